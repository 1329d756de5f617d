#include "platform/console.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_tz.h"

namespace platform::console {
namespace {

constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(ConsoleDeathTest, FatalWritesOneStampedLineAndExitsWithOne) {
  testing_support::ScopedTz zone("UTC");
  EXPECT_EXIT(fatal("something broke"), testing::ExitedWithCode(1),
              std::string("^") + kStamp + "something broke\n$");
  // A message that ends in a line feed gets no second one; inner lines carry no stamp.
  EXPECT_EXIT(fatal("first\n with error: x\n"), testing::ExitedWithCode(1),
              std::string("^") + kStamp + "first\n with error: x\n$");
}

TEST(ConsoleTest, PrintWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  print("Hole ");
  print("Daten\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hole Daten\n");
}

}  // namespace
}  // namespace platform::console
