// Ed25519 keys and signatures (OpenSSL). Private keys travel as PKCS#8 PEM
// text, the form `openssl genpkey -algorithm ed25519` writes; public keys as
// their 32 raw bytes, written as 64 hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// A fresh private key as PEM text.
std::expected<std::string, std::string> ed25519_generate_private_pem();
std::expected<Ed25519PublicKey, std::string> ed25519_public_key_of(std::string_view private_pem);
// The 64-byte signature of `message`.
std::expected<std::string, std::string> ed25519_sign(std::string_view private_pem, std::string_view message);
// True only for a valid signature of `message` under `key`.
bool ed25519_verify(const Ed25519PublicKey& key, std::string_view message, std::string_view signature);

// 64 hexadecimal digits (either case) to a key; none for anything else.
std::optional<Ed25519PublicKey> ed25519_public_key_from_hex(std::string_view hex);
std::string ed25519_public_key_hex(const Ed25519PublicKey& key);

}  // namespace sorvel
