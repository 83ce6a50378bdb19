// TLS material made at test time with OpenSSL: a private CA and a leaf
// certificate for 127.0.0.1 and localhost signed by it. Give `ca_pem` to the
// client under test as its extra trusted root (EngineOptions::extra_ca_pem),
// and the whole TestCa to LocalHttpServer for an HTTPS server.
#pragma once

#include <cstddef>
#include <string>

namespace sorvel::test {

struct TestCa {
  std::string ca_pem;         // CA certificate
  std::string leaf_cert_pem;  // leaf certificate (127.0.0.1, ::1, localhost)
  std::string leaf_key_pem;   // leaf private key (PKCS#8 PEM)
  std::size_t leaf_der_size = 0;  // length of the leaf certificate in DER form

  // A fresh CA and leaf (EC P-256, valid from an hour ago for a day).
  static TestCa generate();
  // One instance shared by a whole test program (generated on first use).
  static const TestCa& shared();
};

}  // namespace sorvel::test
