/*
 * Lower-cases UTF-8 text with ICU in three passes: UTF-8 to UTF-16 with U+FFFD for invalid bytes,
 * full lower-casing under root locale rules, and back to UTF-8. Each pass first asks for the
 * needed length with a null buffer, then converts. A failing pass returns the input unchanged.
 */
#include "base/unicode_lower.h"

#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace launcher {

std::string unicode_lower(std::string_view utf8) {
  if (utf8.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  const auto input_length = static_cast<int32_t>(utf8.size());
  // This sizing call with no buffer reports an overflow error in status, so status is reset before
  // the real conversion.
  u_strFromUTF8WithSub(nullptr, 0, &utf16_length, utf8.data(), input_length, 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  // The extra unit leaves room for the terminating NUL that the converter writes.
  std::vector<UChar> utf16(static_cast<std::size_t>(utf16_length) + 1);
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length, utf8.data(), input_length,
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(utf8);

  // Full lower-casing may lengthen the text; ask for the size first.
  status = U_ZERO_ERROR;
  // An empty locale name selects the root locale's rules.
  int32_t lower_length = u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> lower(static_cast<std::size_t>(lower_length) + 1);
  u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), utf16_length, "", &status);
  if (U_FAILURE(status)) return std::string(utf8);

  status = U_ZERO_ERROR;
  int32_t out_length = 0;
  u_strToUTF8(nullptr, 0, &out_length, lower.data(), lower_length, &status);
  status = U_ZERO_ERROR;
  // No room is made for a NUL, so the converter reports U_STRING_NOT_TERMINATED_WARNING, which the
  // check below accepts.
  std::string out(static_cast<std::size_t>(out_length), '\0');
  u_strToUTF8(out.data(), out_length, &out_length, lower.data(), lower_length, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(utf8);
  return out;
}

}  // namespace launcher
