#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One character read from the front of a text. An ill-formed or cut-off sequence (overlong forms,
// surrogates and values above U+10FFFF included) is read as one invalid byte, so every byte of
// broken input is accounted for on its own.
struct Rune {
  char32_t value;
  std::size_t length;
  bool valid;
};

// Decodes the character at the start of text, which must not be empty.
Rune decode(std::string_view text);

void append(std::string& out, char32_t character);

}  // namespace platform::text::utf8
