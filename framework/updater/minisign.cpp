/*
 * Parses minisign public keys and checks .minisig signatures with libsodium. The Base64 decoding,
 * line splitting and the two ways of reading the package all serve verify_file. That function
 * checks the line layout, then the algorithm tag and key id, then the signature over the file or
 * over its BLAKE2b-512 digest, and last the global signature over that signature plus the trusted
 * comment. libsodium is initialised once, on first use, through sodium_ready.
 */
#include "framework/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace launcher::fw::updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment:";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::size_t SIGNATURE_BYTES = 64;

using Failure = std::unexpected<std::string>;

// Splits on "\n" and drops one trailing "\r" per line, so CRLF text parses the same as LF text. A
// final newline adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool sodium_ready() {
  // The function-local static runs sodium_init once, even with concurrent callers, and keeps its
  // outcome for every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::expected<std::string, std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure("Failed to read the update package " + file.string());
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Failure("Failed to read the update package " + file.string());
  return data;
}

std::expected<std::array<unsigned char, crypto_generichash_BYTES_MAX>, std::string> blake2b_512(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Failure("Failed to read the update package " + file.string());
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // The file is hashed in 64 KiB reads, so the package never has to fit in memory; gcount still
  // counts the last, short read.
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  if (in.bad()) return Failure("Failed to read the update package " + file.string());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return Failure("libsodium could not be initialised");
  // Every 4 Base64 characters give at most 3 bytes, and the extra 3 cover a tail. For example, 56
  // characters leave room for 45 bytes, enough for the 42-byte key blob.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Failure("malformed Base64");
  }
  out.resize(length);
  return out;
}

std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return Failure("The update public key is not a minisign public key");
  }
  auto raw = decode_base64(lines[1]);
  // The key blob is "Ed", then the 8-byte key id at offset 2, then the 32-byte key at offset 10,
  // matching the memcpy offsets below.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) {
    return Failure("The update public key is not a minisign public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + 10, key.key.size());
  return key;
}

// The setting holds the whole key file in Base64, so decoding happens twice: once here to get the
// file's text, and again inside for its second line.
std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return Failure("The update public key is not a minisign public key");
  return parse_public_key_file(*text);
}

std::expected<std::string, std::string> verify_file(const std::filesystem::path& file, std::string_view signature_text,
                                                    const MinisignPublicKey& key) {
  if (!sodium_ready()) return Failure("libsodium could not be initialised");
  const auto lines = lines_of(signature_text);
  if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX)) {
    return Failure("The update signature is malformed");
  }
  auto signature = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // The signature line must decode to 2 + 8 + 64 bytes (algorithm, key id, signature), and the
  // global signature line to exactly 64.
  if (!signature || signature->size() != 2 + 8 + SIGNATURE_BYTES || !global || global->size() != SIGNATURE_BYTES) {
    return Failure("The update signature is malformed");
  }
  const std::string algorithm = signature->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return Failure("The update signature uses an unknown algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const std::uint8_t*>(signature->data() + 2))) {
    return Failure("The update was signed with another key than the launcher's");
  }
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

  bool valid = false;
  // "ED" means the digest is signed, so the file is streamed through BLAKE2b-512. "Ed" means the
  // file itself is signed, so it is read whole into memory.
  if (algorithm == "ED") {
    auto digest = blake2b_512(file);
    if (!digest) return Failure(digest.error());
    valid = crypto_sign_verify_detached(sig, digest->data(), digest->size(), key.key.data()) == 0;
  } else {
    auto data = read_whole(file);
    if (!data) return Failure(data.error());
    valid = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data->data()), data->size(),
                                        key.key.data()) == 0;
  }
  if (!valid) return Failure("The update package's signature does not verify");

  // The trusted comment is signed together with the signature, so neither can be swapped.
  std::string signed_comment(sig, sig + SIGNATURE_BYTES);
  // The global signature covers the 64 signature bytes followed by the trusted comment text
  // without its prefix.
  signed_comment += lines[2].substr(TRUSTED_PREFIX.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0) {
    return Failure("The update signature's trusted comment does not verify");
  }
  return std::string(lines[2].substr(TRUSTED_PREFIX.size()));
}

}  // namespace launcher::fw::updater
