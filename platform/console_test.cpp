#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <string_view>

#include "tests/support/forked_child.h"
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
  EXPECT_EXIT(fatal(""), testing::ExitedWithCode(1), std::string("^") + kStamp + "\n$");
}

// Calls fatal(message) in a forked child and returns what it wrote to standard error; the child
// must end with status 1.
std::string standardErrorOfFatal(const std::string& message) {
  std::string received =
      testing_support::ForkedChild([&]() -> std::string { fatal(message); }).finish();
  constexpr std::string_view kExitedWithOne = "child exited with status 1\n";
  EXPECT_TRUE(received.ends_with(kExitedWithOne)) << received.substr(0, 200);
  if (received.ends_with(kExitedWithOne)) received.resize(received.size() - kExitedWithOne.size());
  return received;
}

constexpr std::size_t kStampLength = 20;

// The stamp is the local date and time of the call (here in UTC), year, month and day in that
// order.
TEST(ConsoleDeathTest, FatalStampsTheTimeOfTheCall) {
  testing_support::ScopedTz zone("UTC");
  const std::time_t before = std::time(nullptr);
  const std::string received = standardErrorOfFatal("x");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(received.size(), kStampLength + 2) << received;
  std::tm stamp{};
  const char* end = strptime(received.c_str(), "%Y/%m/%d %H:%M:%S ", &stamp);
  ASSERT_EQ(end, received.c_str() + kStampLength) << received;
  const std::time_t stamped = timegm(&stamp);
  EXPECT_LE(before, stamped) << received;
  EXPECT_LE(stamped, after) << received;
}

// The message goes out beside the stamp rather than copied behind it; a message far larger than a
// pipe's buffer must still arrive whole, once, with its line feed.
TEST(ConsoleDeathTest, FatalWritesALargeMessageWhole) {
  const std::string message(3 << 20, 'x');
  const std::string received = standardErrorOfFatal(message);
  ASSERT_EQ(received.size(), kStampLength + message.size() + 1);
  EXPECT_EQ(received.substr(kStampLength), message + "\n");
}

TEST(ConsoleTest, PrintWritesToStandardOutput) {
  EXPECT_EQ(testing_support::printedBy([] {
              print("Hole ");
              print("Daten\n");
            }),
            "Hole Daten\n");
}

// Each standard stream that is closed becomes /dev/null, open for reading and writing, in its own
// place; a child closes one at a time.
TEST(ConsoleTest, OpenClosedStandardStreamsPutsDevNullInTheGap) {
  struct stat devNull {};
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  for (int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(closed);
    testing_support::ForkedChild child([&] {
      close(closed);
      openClosedStandardStreams();
      struct stat opened {};
      std::string found;
      if (fstat(closed, &opened) != 0) {
        found = "still closed";
      } else if (!S_ISCHR(opened.st_mode) || opened.st_rdev != devNull.st_rdev) {
        found = "not /dev/null";
      } else if ((fcntl(closed, F_GETFL) & O_ACCMODE) != O_RDWR) {
        found = "not open for reading and writing";
      }
      return found;
    });
    EXPECT_EQ(child.finish(), "");
  }
}

}  // namespace
}  // namespace platform::console
