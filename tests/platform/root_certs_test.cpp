/*
 * Reads every PEM certificate in embedded_root_certificates through an in-memory OpenSSL BIO,
 * checking that each has a subject name and that over a hundred parse in total.
 */
#include "platform/root_certs.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace {

TEST(RootCerts, EmbeddedBundleParsesAsManyCertificates) {
  std::string_view pem = sorvel::embedded_root_certificates();
  ASSERT_FALSE(pem.empty());
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  ASSERT_TRUE(bio);
  int count = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_NAME* subject = X509_get_subject_name(cert);
    EXPECT_NE(subject, nullptr);
    ++count;
    X509_free(cert);
  }
  // Debian's bundle holds well over a hundred public roots.
  EXPECT_GT(count, 100);
}

}  // namespace
