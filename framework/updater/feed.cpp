/*
 * Builds the update feed's address from an endpoint template and turns the feed's JSON body into a
 * FeedOffer for one target. feed_address accepts only https endpoints and fills each placeholder
 * in both its literal and its percent-encoded spelling. read_feed parses without exceptions and
 * requires a readable version, plus a platforms entry for the target with an https url and a
 * Base64 signature. It reports the first missing or malformed part as text. Date and notes stay
 * empty unless they are strings.
 */
#include "framework/updater/feed.h"

#include <algorithm>
#include <cctype>

#include "framework/updater/minisign.h"
#include "framework/version.h"

namespace launcher::fw::updater {
namespace {

using Failure = std::unexpected<std::string>;

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Replaces every occurrence of name, matched without regard to case (for the hex digits of "%7B").
void replace_all_nocase(std::string& text, std::string_view name, std::string_view value) {
  // Scanning resumes after the inserted value, so a value that contains the name is not replaced
  // again. With name "{{arch}}" and value "{{arch}}", the loop ends after one pass.
  for (std::size_t at = 0; at + name.size() <= text.size();) {
    if (starts_with_nocase(std::string_view(text).substr(at), name)) {
      text.replace(at, name.size(), value);
      at += value.size();
    } else {
      ++at;
    }
  }
}

std::expected<std::string, std::string> text_member(const nlohmann::json& object, const char* key,
                                                    std::string_view where) {
  auto it = object.find(key);
  // An empty string counts as missing, so "version": "" fails with the same message as an absent
  // version.
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return Failure("The update feed is unreadable: " + std::string(where) + " has no text \"" + key + "\"");
  }
  return it->get<std::string>();
}

}  // namespace

std::expected<std::string, std::string> feed_address(std::string_view endpoint, const FeedValues& values) {
  if (!starts_with_nocase(endpoint, "https://")) return Failure(std::string(INSECURE_ENDPOINT));
  std::string address(endpoint);
  // Each name is replaced in two spellings, "{{arch}}" and "%7B%7Barch%7D%7D". Because matching
  // ignores case, "%7b%7barch%7d%7d" is replaced as well.
  for (auto [name, value] : {std::pair{"target", &values.target}, std::pair{"arch", &values.arch},
                             std::pair{"current_version", &values.current_version}}) {
    replace_all_nocase(address, "{{" + std::string(name) + "}}", *value);
    replace_all_nocase(address, "%7B%7B" + std::string(name) + "%7D%7D", *value);
  }
  return address;
}

std::expected<FeedOffer, std::string> read_feed(std::string_view body, std::string_view target) {
  const auto document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return Failure("The update feed is unreadable: it is not a JSON object");
  }
  FeedOffer offer;
  auto version = text_member(document, "version", "the document");
  if (!version) return Failure(version.error());
  if (auto parsed = parse_version(*version); !parsed) {
    return Failure("The update feed is unreadable: " + parsed.error());
  }
  // Without its leading "v": the page writes one itself, and the signed comment names the bare version.
  offer.version = version->starts_with('v') ? version->substr(1) : *version;
  if (auto it = document.find("pub_date"); it != document.end() && it->is_string()) offer.date = it->get<std::string>();
  if (auto it = document.find("notes"); it != document.end() && it->is_string()) offer.notes = it->get<std::string>();

  auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) {
    return Failure("The update feed is unreadable: it has no \"platforms\" object");
  }
  // The target is a key under "platforms", such as "linux"; entries for other targets are ignored.
  auto entry = platforms->find(target);
  if (entry == platforms->end() || !entry->is_object()) {
    return Failure("The update feed offers no package for " + std::string(target));
  }
  const std::string where = "the package for " + std::string(target);
  auto url = text_member(*entry, "url", where);
  if (!url) return Failure(url.error());
  // The endpoint's rule holds for what it leads to.
  if (!starts_with_nocase(*url, "https://")) {
    return Failure("The update feed names a package address that is not https: " + *url);
  }
  auto signature = text_member(*entry, "signature", where);
  if (!signature) return Failure(signature.error());
  // The feed carries the .minisig file in Base64; the decoded text is what verify_file later
  // splits into lines.
  auto signature_file = decode_base64(*signature);
  if (!signature_file) return Failure("The update feed is unreadable: the signature of " + where + " is not Base64");
  offer.url = *url;
  offer.signature = *signature_file;
  offer.raw = document;
  return offer;
}

}  // namespace launcher::fw::updater
