#include <array>
#include <charconv>
#include <cstddef>
#include <optional>

#include "base/utf8.h"
#include "commands/game/game_commands.h"
#include "config/locations.h"
#include "platform/file_access.h"

namespace launcher {

namespace {

constexpr std::string_view GRAPHICS_ENGINE_PREFIX = "graphicsEngine:";

// Strips Unicode white space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    auto c = decode_utf8_at(text, next);
    if (!c || !is_unicode_white_space(*c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    auto c = decode_utf8_at(text, next);
    if (!c || next != end || !is_unicode_white_space(*c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// An optional single sign, then one or more ASCII digits and nothing else, within int32.
std::optional<std::int32_t> parse_int32(std::string_view text) {
  std::size_t digits_at = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (digits_at == text.size()) return std::nullopt;
  for (std::size_t i = digits_at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  // from_chars takes "-" but not "+", so it reads the digits with a leading minus kept.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  std::int32_t value = 0;
  auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::int32_t graphics_engine_from_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return 0;
  std::size_t line_start = 0;
  while (line_start <= bytes.size()) {
    std::size_t line_end = bytes.find('\n', line_start);
    const bool last = line_end == std::string_view::npos;
    if (last) line_end = bytes.size();
    std::string_view line = bytes.substr(line_start, line_end - line_start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view stripped = trim(line);
    if (stripped.starts_with(GRAPHICS_ENGINE_PREFIX)) {
      if (auto value = parse_int32(trim(stripped.substr(GRAPHICS_ENGINE_PREFIX.size())))) return *value;
    }
    if (last) break;
    line_start = line_end + 1;
  }
  return 0;
}

Result<std::int32_t> get_graphics_engine() {
  auto data_dir = client_data_dir();
  if (!data_dir) return fail(data_dir.error());
  // Every problem with the file gives 0: missing, unreadable, not a regular
  // file (a FIFO is never waited on, a device never read), or larger than any
  // settings file the game writes.
  try {
    auto file = sys::InputFile::open(*data_dir / "config.otml");
    if (!file) return 0;
    std::string bytes;
    std::array<std::byte, 64 * 1024> buffer;
    for (;;) {
      auto got = file->read(buffer);
      if (!got) return 0;
      if (*got == 0) break;
      if (*got > MAX_CONFIG_OTML_BYTES - bytes.size()) return 0;
      bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    return graphics_engine_from_text(bytes);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace launcher
