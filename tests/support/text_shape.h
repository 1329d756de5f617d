#pragma once

#include <cstddef>
#include <string_view>

namespace testing_support {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How many ASCII digits text starts with.
constexpr std::size_t leadingDigits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && isDigit(text[n])) ++n;
  return n;
}

// Whether text is exactly shape, where each '9' of shape stands for one ASCII digit and every other
// character for itself: "9999-99-99" takes "2026-12-16" but neither "2026-12-1x" nor "2026-12-160".
constexpr bool hasShape(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '9' ? !isDigit(text[i]) : text[i] != shape[i]) return false;
  }
  return true;
}

// Whether text is one or more digits, a point and exactly `places` digits after it: "12.34" for
// two.
constexpr bool isDecimal(std::string_view text, std::size_t places) {
  const std::size_t whole = leadingDigits(text);
  return whole > 0 && whole < text.size() && text[whole] == '.' &&
         leadingDigits(text.substr(whole + 1)) == places && text.size() == whole + 1 + places;
}

}  // namespace testing_support
