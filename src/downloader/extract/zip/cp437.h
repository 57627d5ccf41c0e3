#pragma once
// Code page 437, the encoding of ZIP entry names written without the UTF-8 flag.
#include <string>
#include <string_view>

namespace launcher::zip {

// UTF-8 text of a name in code page 437 (bytes below 0x80 are ASCII).
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace launcher::zip
