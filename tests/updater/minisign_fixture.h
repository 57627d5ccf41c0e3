#pragma once
// Key pairs and signatures made by the minisign tool at test time.
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "test_files.h"

namespace launcher::fw::updater::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline void run(const std::string& command) {
  if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

struct KeyPair {
  std::filesystem::path public_file, secret_file;

  // A fresh pair without a password, in dir.
  static KeyPair make(const std::filesystem::path& dir, const std::string& name) {
    KeyPair pair{dir / (name + ".pub"), dir / (name + ".key")};
    run("minisign -G -W -f -p '" + pair.public_file.string() + "' -s '" + pair.secret_file.string() + "'");
    return pair;
  }

  std::string public_text() const { return test_support::read_file(public_file); }
  // The updater's `pubkey` setting: Base64 of the whole public-key file.
  std::string setting() const { return base64(public_text()); }

  // The text of the .minisig file of file; legacy signs the file itself ("Ed"), else its digest ("ED").
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "brenvik launcher update") const {
    // Beside the key, not the file: parallel tests sign the same file.
    const auto signature = secret_file.string() + "." + file.filename().string() + ".minisig";
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret_file.string() + "' -m '" + file.string() +
        "' -x '" + signature + "' -t '" + trusted_comment + "'");
    auto text = test_support::read_file(signature);
    std::filesystem::remove(signature);
    return text;
  }
};

}  // namespace launcher::fw::updater::testing
