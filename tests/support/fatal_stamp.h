#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// The local date and time that start every fatal line, "2026/12/16 08:01:12 ": each '9' stands
// for one digit, every other character for itself.
inline constexpr std::string_view kFatalStampShape = "9999/99/99 99:99:99 ";
inline constexpr std::size_t kFatalStampLength = kFatalStampShape.size();

constexpr bool startsWithFatalStamp(std::string_view text) {
  if (text.size() < kFatalStampLength) return false;
  for (std::size_t i = 0; i < kFatalStampLength; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kFatalStampShape[i] == '9' ? !digit : text[i] != kFatalStampShape[i]) return false;
  }
  return true;
}

// The stamp as a regular expression, for GoogleTest's death-test matcher.
inline const std::string kFatalStamp = [] {
  std::string pattern;
  for (const char c : kFatalStampShape) c == '9' ? pattern.append("[0-9]") : pattern.append(1, c);
  return pattern;
}();

}  // namespace testing_support
