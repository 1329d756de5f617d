/*
 * Checks zero padding, both ends of the signed 64-bit range and the cut at a full buffer.
 */
#include "platform/text/fixed_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace platform::text {
namespace {

TEST(FixedTextTest, AppendDecimal) {
  struct Case {
    std::int64_t value;
    // The minus sign is not counted: -7 with 4 gives five bytes.
    int minDigits;
    std::string_view text;
  } cases[] = {
      {0, 1, "0"},
      {7, 4, "0007"},
      {-7, 4, "-0007"},
      {12345, 2, "12345"},
      {std::numeric_limits<std::int64_t>::max(), 1, "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), 1, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FixedText<24>().appendDecimal(c.value, c.minDigits).view(), c.text);
  }
  // The sign and 19 digits fill decimal's 20 bytes exactly; a smaller buffer would lose the last
  // digit.
  EXPECT_EQ(decimal(std::numeric_limits<std::int64_t>::min()).view(), "-9223372036854775808");
}

TEST(FixedTextTest, AppendCutsOffWhatDoesNotFit) {
  FixedText<4> text;
  EXPECT_EQ(text.append("ab").append("cdef").append("g").view(), "abcd");
  // The sign takes one of the three bytes, so only 12 still fits.
  EXPECT_EQ(FixedText<3>().appendDecimal(-12345).view(), "-12");
}

}  // namespace
}  // namespace platform::text
