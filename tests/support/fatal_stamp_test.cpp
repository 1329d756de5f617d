#include "tests/support/fatal_stamp.h"

#include <gtest/gtest.h>

#include <string_view>

namespace testing_support {
namespace {

// A check that let anything through would make every fatal-line test pass.
TEST(FatalStampTest, StartsWithFatalStampTakesOnlyTheWholeShape) {
  struct Case {
    std::string_view text;
    bool stamp;
  };
  const Case cases[] = {
      {"2026/12/16 08:01:12 boom\n", true},
      {"2026/12/16 08:01:12 ", true},
      {"2026/12/16 08:01:12", false},
      {"2026-12-16 08:01:12 boom\n", false},
      {"2026/12/16 08:01:1x boom\n", false},
      {"226/12/16 08:01:12 boom\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(startsWithFatalStamp(c.text), c.stamp);
  }
}

}  // namespace
}  // namespace testing_support
