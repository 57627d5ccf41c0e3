#pragma once
// Verification of minisign signatures (Ed25519 over the file, or over its
// BLAKE2b-512 digest) with libsodium.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher::fw::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a public-key file: an untrusted comment line, then the Base64 of
// "Ed", the 8-byte key id and the 32-byte key.
std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view text);

// Base64 of a whole public-key file, as the updater's `pubkey` setting holds it.
std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view base64);

// Checks file against the text of a .minisig file: an untrusted comment line,
// the Base64 of the algorithm ("Ed": the file itself is signed, "ED": its
// BLAKE2b-512 digest), key id and signature, a "trusted comment: " line, and the
// Base64 of the global signature over signature and trusted comment. Every
// part must be well formed and both signatures must verify with key. The
// answer is the trusted comment, which the key has signed.
std::expected<std::string, std::string> verify_file(const std::filesystem::path& file, std::string_view signature_text,
                                                    const MinisignPublicKey& key);

// Base64 (standard alphabet, padded) to bytes; none when malformed.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace launcher::fw::updater
