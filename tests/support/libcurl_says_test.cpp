/*
 * Checks the comparison on fixed strings, so no transfer runs and no libcurl wording matters.
 */
#include "tests/support/libcurl_says.h"

#include <gtest/gtest.h>

#include <string_view>

namespace testing_support {
namespace {

TEST(LibcurlSaysTest, SaysLikeLibcurlTakesAnyElapsedTimeAndNothingElseThatDiffers) {
  constexpr std::string_view kText = "Failed to connect to 127.0.0.1 port 9 after 0 ms: Refused";
  struct Case {
    std::string_view said;
    bool alike;
  };
  // The rows without a digit after "after " fail because a time must be present, though its value
  // is free. The last row fails because said runs out while text still has ": Refused".
  const Case cases[] = {
      {kText, true},
      {"Failed to connect to 127.0.0.1 port 9 after 1503 ms: Refused", true},
      {"Failed to connect to 127.0.0.1 port 9 after  ms: Refused", false},
      {"Failed to connect to 127.0.0.1 port 9 after x ms: Refused", false},
      {"Failed to connect to 127.0.0.1 port 8 after 0 ms: Refused", false},
      {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Refused!", false},
      {"Failed to connect to 127.0.0.1 port 9 after 0 ms", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(saysLikeLibcurl(c.said, kText), c.alike);
  }
  // Where libcurl names no time, its text is taken literally.
  EXPECT_TRUE(saysLikeLibcurl("after ms", "after ms"));
  // With no digits in the expected text, the comparison goes character by character and stops at
  // '5' against 'm'.
  EXPECT_FALSE(saysLikeLibcurl("after 5 ms", "after ms"));
}

}  // namespace
}  // namespace testing_support
