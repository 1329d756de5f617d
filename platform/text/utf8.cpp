/*
 * Converts between UTF-8 bytes and code points, one character per call, by way of utf8proc.
 */
#include "platform/text/utf8.h"

#include <utf8proc.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text::utf8 {

Rune decode(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_int32_t character = 0;
  utf8proc_ssize_t length =
      utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size()), &character);
  if (length <= 0) {
    // The cast through unsigned char keeps a byte such as 0xFF at 255 where char is signed.
    return {static_cast<unsigned char>(text[0]), 1, false};
  }
  return {static_cast<char32_t>(character), static_cast<std::size_t>(length), true};
}

void append(std::string& out, char32_t character) {
  // Four bytes hold the longest UTF-8 sequence.
  utf8proc_uint8_t buffer[4];
  utf8proc_ssize_t length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(character), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace platform::text::utf8
