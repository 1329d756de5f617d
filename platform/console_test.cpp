#include "platform/console.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>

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
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDERR_FILENO);
    fatal(message);
  }
  close(pipeEnds[1]);
  std::string received;
  char buffer[65536];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeEnds[0]);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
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
  testing::internal::CaptureStdout();
  print("Hole ");
  print("Daten\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hole Daten\n");
}

}  // namespace
}  // namespace platform::console
