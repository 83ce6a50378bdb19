// Signing and verifying an application tree: a signed tree verifies; a
// tampered, extra, missing or re-moded file, a link, another team or another
// key does not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <vector>

#include "platform/bundle_signature.hpp"
#include "platform/digest.hpp"
#include "platform/ed25519.hpp"
#include "support/scratch_dir.hpp"

namespace sorvel {
namespace {

namespace fs = std::filesystem;

// Sets the mode explicitly after writing, so the result does not depend on the umask. The ofstream
// temporary is closed at the end of its statement, before permissions runs.
void write(const fs::path& p, std::string_view text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, mode);
}

// Members initialize in declaration order: the scratch folder, then app inside it, then a fresh
// private key and its public half. Each tree therefore has its own key pair.
struct SignedTree {
  test::ScratchDir dir;
  fs::path app = dir.path() / "Sorvel.app";
  std::string key = *ed25519_generate_private_pem();
  Ed25519PublicKey public_key = *ed25519_public_key_of(key);

  SignedTree() {
    write(app / "Contents/MacOS/sorvel", "#!/bin/sh\n", fs::perms(0755));
    write(app / "Contents/Resources/page.html", "<p>page</p>");
    write(app / "Contents/Resources/with space.txt", "s");
    auto signed_tree = sign_bundle(app, "TEAM123456", key);
    // Throwing makes the test fail rather than continue with an unsigned tree.
    if (!signed_tree) throw std::runtime_error(signed_tree.error());
  }
};

TEST(BundleSignature, ManifestListsEveryFileWithDigestAndMode) {
  SignedTree tree;
  std::ifstream in(tree.app / kBundleManifestPath);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The manifest holds a team line, then one line per file with its SHA-256 hex, four-digit octal
  // mode and app-relative path. The space in the name is kept as is.
  EXPECT_EQ(text, "TeamIdentifier=TEAM123456\n" + sha256_hex("#!/bin/sh\n") + " 0755 Contents/MacOS/sorvel\n" +
                      sha256_hex("<p>page</p>") + " 0644 Contents/Resources/page.html\n" + sha256_hex("s") +
                      " 0644 Contents/Resources/with space.txt\n");
  // Checks sha256_hex against the standard SHA-256 test vector for "abc", so the comparison above
  // cannot pass only because both sides share a wrong digest.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BundleSignature, OnlyAnUntouchedTreeUnderTheRightKeyAndTeamVerifies) {
  // The fields after change default to the signing team, the tree's own key and a failing result,
  // so most entries give only a name and a change.
  struct Case {
    const char* what;
    std::function<void(SignedTree&)> change;
    std::string team = "TEAM123456";
    bool other_key = false;
    bool verifies = false;
  };
  const std::vector<Case> cases = {
      {"untouched", [](SignedTree&) {}, "TEAM123456", false, true},
      {"tampered file", [](SignedTree& t) { write(t.app / "Contents/Resources/page.html", "<p>evil</p>"); }},
      {"extra file", [](SignedTree& t) { write(t.app / "Contents/MacOS/extra", "x"); }},
      {"extra file in the signature folder", [](SignedTree& t) { write(t.app / "Contents/_CodeSignature/x", "x"); }},
      {"missing file", [](SignedTree& t) { fs::remove(t.app / "Contents/Resources/page.html"); }},
      {"changed mode", [](SignedTree& t) { fs::permissions(t.app / "Contents/MacOS/sorvel", fs::perms(0777)); }},
      {"link added", [](SignedTree& t) { fs::create_symlink("/etc/passwd", t.app / "Contents/link"); }},
      {"file replaced by a link",
       [](SignedTree& t) {
         fs::remove(t.app / "Contents/Resources/page.html");
         fs::create_symlink("/etc/hostname", t.app / "Contents/Resources/page.html");
       }},
      {"manifest edited",
       [](SignedTree& t) {
         write(t.app / kBundleManifestPath, "TeamIdentifier=TEAM123456\n");
       }},
      {"signature missing", [](SignedTree& t) { fs::remove(t.app / kBundleSignaturePath); }},
      {"another team", [](SignedTree&) {}, "TEAM654321"},
      {"team only as prefix", [](SignedTree&) {}, "TEAM12345"},
      {"another key", [](SignedTree&) {}, "TEAM123456", true},
  };
  // Every case gets a freshly signed tree, so one case's change never reaches another.
  for (const Case& c : cases) {
    SignedTree tree;
    c.change(tree);
    // other_key uses a newly generated pair, unrelated to the key that signed.
    Ed25519PublicKey key = c.other_key ? *ed25519_public_key_of(*ed25519_generate_private_pem()) : tree.public_key;
    auto verified = verify_bundle_signature(tree.app, c.team, key);
    EXPECT_EQ(verified.has_value(), c.verifies) << c.what;
    if (verified) {
      // On success, the returned object names the app folder that was verified.
      EXPECT_EQ(verified->path(), tree.app);
    }
  }
  SignedTree tree;
  // Without a key nothing verifies, and a folder that does not exist is refused too.
  EXPECT_FALSE(verify_bundle_signature(tree.app, "TEAM123456", std::nullopt)) << "no key: nothing verifies";
  EXPECT_FALSE(verify_bundle_signature(tree.dir.path() / "missing.app", "TEAM123456", tree.public_key));
}

TEST(Ed25519, KeysRoundTripThroughHexAndSignaturesCheck) {
  std::string pem = *ed25519_generate_private_pem();
  Ed25519PublicKey key = *ed25519_public_key_of(pem);
  std::string hex = ed25519_public_key_hex(key);
  EXPECT_EQ(hex.size(), 64u);
  EXPECT_EQ(ed25519_public_key_from_hex(hex), key);
  EXPECT_FALSE(ed25519_public_key_from_hex(hex.substr(1)));
  EXPECT_FALSE(ed25519_public_key_from_hex(hex.substr(1) + "g"));
  std::string sig = *ed25519_sign(pem, "message");
  EXPECT_TRUE(ed25519_verify(key, "message", sig));
  EXPECT_FALSE(ed25519_verify(key, "messagf", sig));
  EXPECT_FALSE(ed25519_verify(key, "message", sig.substr(1)));
  EXPECT_FALSE(ed25519_public_key_of("not a key"));
}

}  // namespace
}  // namespace sorvel
