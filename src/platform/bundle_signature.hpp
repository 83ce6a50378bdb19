// The signature of an application tree (Sorvel.app): a manifest at
// Contents/_CodeSignature/manifest and its Ed25519 signature beside it in
// manifest.sig (the 64 raw signature bytes).
//
// Manifest text, one line each, every line ending in "\n":
//   TeamIdentifier=<team identifier>
//   <sha-256, 64 lower-case hex> <mode, 4 octal digits> <path relative to the tree>
// File lines list every regular file of the tree except the two signature
// files, sorted by path bytes; folders are not listed. A tree that holds a
// link or anything else that is no file or folder cannot be signed or verified.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ed25519.hpp"

namespace sorvel {

inline constexpr std::string_view kBundleManifestPath = "Contents/_CodeSignature/manifest";
inline constexpr std::string_view kBundleSignaturePath = "Contents/_CodeSignature/manifest.sig";

// A tree whose signature checked out. Only verify_bundle_signature makes one,
// so code that takes it can only be handed a verified tree.
class VerifiedBundle {
 public:
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit VerifiedBundle(std::filesystem::path path) : path_(std::move(path)) {}
  friend std::optional<VerifiedBundle> verify_bundle_signature(const std::filesystem::path&, std::string_view,
                                                               const std::optional<Ed25519PublicKey>&);
  std::filesystem::path path_;
};

// The tree at `app` when: it is a folder (not a link); the signature over the
// manifest is valid under `key`; the manifest's team line names exactly
// `team_id`; and the tree's files are exactly the listed ones, each with the
// listed digest and mode, with no link or special file anywhere. No key: none.
std::optional<VerifiedBundle> verify_bundle_signature(const std::filesystem::path& app, std::string_view team_id,
                                                      const std::optional<Ed25519PublicKey>& key);

// The manifest text of the tree at `app` as it stands, or why it cannot be made.
std::expected<std::string, std::string> bundle_manifest_text(const std::filesystem::path& app,
                                                             std::string_view team_id);

// Writes the manifest and its signature into the tree (for releases and tests).
std::expected<void, std::string> sign_bundle(const std::filesystem::path& app, std::string_view team_id,
                                             std::string_view private_pem);

}  // namespace sorvel
