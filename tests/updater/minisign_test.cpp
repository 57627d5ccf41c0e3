// The minisign verifier against keys and signatures of the minisign tool itself.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "framework/updater/minisign.h"
#include "minisign_fixture.h"

namespace launcher::fw::updater {
namespace {

using testing::KeyPair;

// Splits on "\n" and drops the newlines; a final newline adds no empty last entry, while empty
// lines inside stay as empty entries. For example "a\n\nb" gives {"a", "", "b"} and "a\n" gives
// {"a"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Ends every part with "\n", so joined(lines(t)) gives back any t that ends in a newline, and an
// edited signature keeps the layout of the one it came from.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += part + "\n";
  return out;
}

// Decodes line `index`, lets edit change the bytes, encodes it again.
std::string edit_line(const std::string& signature, std::size_t index, const std::function<void(std::string&)>& edit) {
  // at throws when the signature has fewer lines than index + 1.
  auto parts = lines(signature);
  auto bytes = decode_base64(parts.at(index));
  EXPECT_TRUE(bytes);
  edit(*bytes);
  // Re-encoded with the original Base64 alphabet, the one the fixture's base64 uses.
  parts[index] = testing::base64(*bytes);
  return joined(parts);
}

class Minisign : public ::testing::Test {
 protected:
  // The members below are already built when SetUp runs, so dir and package exist; the 100000
  // filler bytes give the signed file a body of real size, not a few bytes.
  void SetUp() override {
    test_support::write_file(package, "the new launcher executable\n" + std::string(100000, 'x'));
  }
  // Goes through the setting form, Base64 of the whole public-key file, so each test also reads a
  // key the way the updater's pubkey setting supplies it.
  MinisignPublicKey key_of(const KeyPair& pair) {
    auto key = parse_public_key_setting(pair.setting());
    EXPECT_TRUE(key) << key.error();
    return *key;
  }

  // Declaration order matters: dir is built first, so package and release can use its path in
  // their initializers.
  test_support::TempDir dir;
  std::filesystem::path package = dir.path() / "package";
  // Each test gets a new key pair from the minisign tool; a failing tool call throws from the
  // fixture's run.
  KeyPair release = KeyPair::make(dir.path(), "release");
};

TEST_F(Minisign, AcceptsBothSignatureFormsOfTheTool) {
  const auto key = key_of(release);
  for (bool legacy : {false, true}) {
    const auto signature = release.sign(package, legacy);
    EXPECT_EQ(decode_base64(lines(signature)[1])->substr(0, 2), legacy ? "Ed" : "ED");
    auto verified = verify_file(package, signature, key);
    ASSERT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    // On success verify_file returns the trusted comment rather than judging it; the plugin test
    // builds on this to match the comment against the release the feed offers.
    EXPECT_EQ(*verified, "brenvik launcher update");  // the signed comment, for the caller to check
  }
  // Windows line endings in a signature file that travelled through a text editor.
  auto crlf = release.sign(package);
  // Inserting "\r" before a "\n" moves that "\n" one place right, so the next search starts at at
  // + 2, just past it; starting at at + 1 would find the same newline again and never end.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  EXPECT_TRUE(verify_file(package, crlf, key));
}

TEST_F(Minisign, RefusesEveryBrokenOrForeignSignature) {
  const auto key = key_of(release);
  const KeyPair other = KeyPair::make(dir.path(), "other");
  const auto good = release.sign(package);
  const auto good_legacy = release.sign(package, true);
  const auto tampered = dir.path() / "tampered";
  {
    auto bytes = test_support::read_file(package);
    // Flipping the low bit of the middle byte gives a file of the same size that differs from the
    // signed one in a single bit.
    bytes[bytes.size() / 2] ^= 1;
    test_support::write_file(tampered, bytes);
  }
  // The other key's bytes under the release key's id: the id check passes, the signature must not.
  MinisignPublicKey impostor = key_of(other);
  impostor.key_id = key.key_id;

  struct Case {
    const char* name;
    std::string signature;
    std::filesystem::path file;
    MinisignPublicKey key;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no signature", "", package, key, "malformed"},
      {"wrong key id", edit_line(good, 1, [](std::string& b) { b[2] ^= 1; }), package, key, "another key"},
      {"another key's signature", other.sign(package), package, key, "another key"},
      {"another key with the same id", good, package, impostor, "does not verify"},
      {"tampered file, prehashed", good, tampered, key, "does not verify"},
      {"tampered file, legacy", good_legacy, tampered, key, "does not verify"},
      {"truncated signature line", edit_line(good, 1, [](std::string& b) { b.resize(b.size() - 1); }), package, key,
       "malformed"},
      {"truncated file", joined({lines(good)[0], lines(good)[1]}), package, key, "malformed"},
      {"flipped signature bit", edit_line(good, 1, [](std::string& b) { b[20] ^= 1; }), package, key,
       "does not verify"},
      {"changed trusted comment",
       joined({lines(good)[0], lines(good)[1], "trusted comment: version 9.9.9", lines(good)[3]}), package, key,
       "trusted comment"},
      {"bad global signature", edit_line(good, 3, [](std::string& b) { b[0] ^= 1; }), package, key, "trusted comment"},
      {"malformed base64", joined({lines(good)[0], "*" + lines(good)[1].substr(1), lines(good)[2], lines(good)[3]}),
       package, key, "malformed"},
      {"unknown algorithm", edit_line(good, 1, [](std::string& b) { b[1] = 'X'; }), package, key, "algorithm"},
      {"no untrusted comment", joined({"comment", lines(good)[1], lines(good)[2], lines(good)[3]}), package, key,
       "malformed"},
      {"missing file", good, dir.path() / "absent", key, "Failed to read"},
  };
  // Only a substring of the error is matched, so each reason names what was found and the message
  // can carry more detail.
  for (const auto& c : cases) {
    auto verified = verify_file(c.file, c.signature, c.key);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_NE(verified.error().find(c.reason), std::string::npos) << c.name << ": " << verified.error();
  }
}

TEST_F(Minisign, ReadsOnlyWellFormedPublicKeys) {
  const auto file = release.public_text();
  auto key = parse_public_key_file(file);
  ASSERT_TRUE(key) << key.error();
  // The key line's own bytes: "Ed", id, key.
  const auto raw = *decode_base64(lines(file)[1]);
  EXPECT_EQ(std::string(key->key_id.begin(), key->key_id.end()), raw.substr(2, 8));
  EXPECT_EQ(std::string(key->key.begin(), key->key.end()), raw.substr(10));

  const auto key_line = lines(file)[1];
  // The bad files are: empty, a comment with no key line, a key line with no comment, a key line
  // with its last four Base64 characters (three bytes) cut, and a key line whose algorithm bytes
  // are replaced by "Xx".
  for (const std::string& bad :
       std::vector<std::string>{"", "untrusted comment: x\n", key_line + "\n",
                                "untrusted comment: x\n" + key_line.substr(0, key_line.size() - 4) + "\n",
                                "untrusted comment: x\n" + testing::base64("Xx" + raw.substr(2)) + "\n"}) {
    EXPECT_FALSE(parse_public_key_file(bad)) << bad;
  }
  // The setting has to be Base64 before its decoded text is read as a key file.
  EXPECT_FALSE(parse_public_key_setting("not base64 at all!"));
  EXPECT_TRUE(parse_public_key_setting(release.setting()));
}

}  // namespace
}  // namespace launcher::fw::updater
