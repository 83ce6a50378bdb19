/*
 * Wraps OpenSSL for Ed25519. Private keys arrive as PEM text on every call and are parsed each
 * time by read_private, which also rejects keys of any other algorithm. Public keys stay as 32 raw
 * bytes and are rebuilt into an EVP_PKEY only when verifying. Failures come back as text that
 * openssl_error builds from the oldest queued OpenSSL error, and it clears the queue. Ed25519
 * signs the whole message in one pass, so signing and verifying use the one-shot EVP_DigestSign
 * and EVP_DigestVerify with no digest named.
 */
#include "platform/ed25519.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "platform/digest.hpp"

namespace sorvel {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// ERR_get_error takes the oldest queued error and ERR_clear_error drops the rest, so a later
// report does not pick up stale entries. With none queued, only `what` is returned.
std::string openssl_error(std::string_view what) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(what);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

std::expected<Key, std::string> read_private(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return std::unexpected(openssl_error("out of memory"));
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!key) return std::unexpected(openssl_error("not a PEM private key"));
  // A key of any other algorithm parses as PEM just as well, so the type is checked here.
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return std::unexpected(std::string("not an Ed25519 key"));
  return key;
}

// Returns -1 for anything that is not a hex digit; the caller treats that as a rejection.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<std::string, std::string> ed25519_generate_private_pem() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
  if (!key) return std::unexpected(openssl_error("key generation failed"));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // The key is written unencrypted, with no cipher or passphrase.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::unexpected(openssl_error("key encoding failed"));
  char* data = nullptr;
  // data points into the BIO's own buffer, so the string copies it before the BIO is freed on
  // return.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::expected<Ed25519PublicKey, std::string> ed25519_public_key_of(std::string_view private_pem) {
  auto key = read_private(private_pem);
  if (!key) return std::unexpected(key.error());
  Ed25519PublicKey out{};
  // n passes in the buffer size and comes back as the count written; anything but 32 is treated as
  // a failure.
  std::size_t n = out.size();
  if (EVP_PKEY_get_raw_public_key(key->get(), out.data(), &n) != 1 || n != out.size())
    return std::unexpected(openssl_error("public key not available"));
  return out;
}

std::expected<std::string, std::string> ed25519_sign(std::string_view private_pem, std::string_view message) {
  auto key = read_private(private_pem);
  if (!key) return std::unexpected(key.error());
  MdContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The buffer is sized for the fixed 64-byte signature; n reports the length written and the
  // resize trims to it.
  std::string signature(kEd25519SignatureSize, '\0');
  std::size_t n = signature.size();
  // No digest is named in the init call because Ed25519 hashes the message itself.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &n,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    return std::unexpected(openssl_error("signing failed"));
  signature.resize(n);
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message, std::string_view signature) {
  // A signature of the wrong length is rejected before any OpenSSL work.
  if (signature.size() != kEd25519SignatureSize) return false;
  Key pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  MdContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
            EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // A failed verification leaves errors queued; clearing them keeps them out of a later
  // openssl_error message.
  ERR_clear_error();
  return ok;
}

std::optional<Ed25519PublicKey> ed25519_public_key_from_hex(std::string_view hex) {
  Ed25519PublicKey key{};
  // Exactly 64 characters; each pair becomes one byte, high digit first: "0a" gives 10 and "A0"
  // gives 160.
  if (hex.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return key;
}

std::string ed25519_public_key_hex(const Ed25519PublicKey& key) {
  return hex_text(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

}  // namespace sorvel
