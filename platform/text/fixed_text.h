#pragma once

// Short texts made without allocating: numbers in a formatted line, and the stamp of a fatal line
// when memory may be what ran out.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::text {

// A short text in a buffer of its own, so that making it allocates nothing: numbers in a formatted
// line, and the date that stamps a fatal line when memory may be what ran out. What does not fit
// in N bytes is cut off.
template <std::size_t N>
struct FixedText {
  char bytes[N];
  std::size_t size = 0;

  std::string_view view() const { return {bytes, size}; }

  FixedText& append(std::string_view text) {
    size += text.copy(bytes + size, N - size);
    return *this;
  }

  // The integer in decimal digits, at least minDigits of them with zeros in front, after a minus
  // sign if it is negative.
  FixedText& appendDecimal(std::int64_t value, int minDigits = 1) {
    auto magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
      append("-");
      magnitude = 0 - magnitude;
    }
    char digits[20];
    const auto written = std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits;
    for (auto zeros = minDigits - written; zeros > 0; --zeros) append("0");
    return append({digits, static_cast<std::size_t>(written)});
  }
};

// The integer in decimal digits, with a minus sign if it is negative: at most 20 bytes.
inline FixedText<20> decimal(std::int64_t value) { return FixedText<20>().appendDecimal(value); }

}  // namespace platform::text
