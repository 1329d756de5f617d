#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/text_shape.h"

namespace testing_support {

// The local date and time that start every fatal line, "2026/12/16 08:01:12 ": each '9' stands
// for one digit, every other character for itself.
inline constexpr std::string_view kFatalStampShape = "9999/99/99 99:99:99 ";
inline constexpr std::size_t kFatalStampLength = kFatalStampShape.size();

constexpr bool startsWithFatalStamp(std::string_view text) {
  return hasShape(text.substr(0, kFatalStampLength), kFatalStampShape);
}

// The stamp as a regular expression, for GoogleTest's death-test matcher.
inline const std::string kFatalStamp = [] {
  std::string pattern;
  for (const char c : kFatalStampShape) c == '9' ? pattern.append("[0-9]") : pattern.append(1, c);
  return pattern;
}();

}  // namespace testing_support
