// sorvel-sign: the release signer for update packages.
//
//   sorvel-sign keygen KEY.pem            writes a new private key (mode 0600) and
//                                         prints its public key in hex
//   sorvel-sign pubkey KEY.pem            prints the public key of KEY.pem in hex
//   sorvel-sign sign KEY.pem TEAM Sorvel.app
//                                         writes Contents/_CodeSignature/manifest
//                                         and manifest.sig into the tree
//
// The public key goes into the build as SORVEL_UPDATE_PUBLIC_KEY and TEAM as
// SORVEL_UPDATE_TEAM_ID. Keys made with `openssl genpkey -algorithm ed25519`
// work too.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/bundle_signature.hpp"
#include "platform/ed25519.hpp"

namespace {

int usage() {
  std::cerr << "usage: sorvel-sign keygen KEY.pem\n"
               "       sorvel-sign pubkey KEY.pem\n"
               "       sorvel-sign sign KEY.pem TEAM Sorvel.app\n";
  return 2;
}

std::optional<std::string> read_key(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "sorvel-sign: cannot read " << path << "\n";
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int keygen(const char* path) {
  auto pem = sorvel::ed25519_generate_private_pem();
  if (!pem) {
    std::cerr << "sorvel-sign: " << pem.error() << "\n";
    return 1;
  }
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "sorvel-sign: cannot create " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  bool ok = ::write(fd, pem->data(), pem->size()) == static_cast<ssize_t>(pem->size());
  if (::close(fd) != 0 || !ok) {
    std::cerr << "sorvel-sign: cannot write " << path << "\n";
    return 1;
  }
  std::cout << sorvel::ed25519_public_key_hex(*sorvel::ed25519_public_key_of(*pem)) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string command = argv[1];
  if (command == "keygen" && argc == 3) return keygen(argv[2]);
  if ((command == "pubkey" && argc == 3) || (command == "sign" && argc == 5)) {
    auto pem = read_key(argv[2]);
    if (!pem) return 1;
    if (command == "pubkey") {
      auto key = sorvel::ed25519_public_key_of(*pem);
      if (!key) {
        std::cerr << "sorvel-sign: " << key.error() << "\n";
        return 1;
      }
      std::cout << sorvel::ed25519_public_key_hex(*key) << "\n";
      return 0;
    }
    auto signed_tree = sorvel::sign_bundle(argv[4], argv[3], *pem);
    if (!signed_tree) {
      std::cerr << "sorvel-sign: " << signed_tree.error() << "\n";
      return 1;
    }
    return 0;
  }
  return usage();
}
