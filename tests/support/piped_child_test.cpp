#include "tests/support/piped_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/child_process.h"

namespace testing_support {
namespace {

// Writes text whole to fd, or ends the child.
void writeOrExit(int fd, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) _exit(2);
    done += static_cast<std::size_t>(n);
  }
}

// Each pipe holds far more than a pipe's buffer, written in turns: a reader that drained one pipe
// before the other would wait for ever.
TEST(PipedChildTest, ReadsEveryPipeWhileTheChildWrites) {
  const std::string first(1 << 20, 'a');
  const std::string second(1 << 20, 'b');
  PipedChild child(2, [&](std::span<const int> pipes) {
    const std::string_view half(second.data(), second.size() / 2);
    writeOrExit(pipes[1], half);
    writeOrExit(pipes[0], first);
    writeOrExit(pipes[1], std::string_view(second).substr(half.size()));
    _exit(7);
  });
  std::string one, two;
  std::string* const into[] = {&one, &two};
  ASSERT_TRUE(child.readAll(into, std::chrono::steady_clock::now() + kLongestRun));
  EXPECT_TRUE(one == first);
  EXPECT_TRUE(two == second);
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// A child that never closes its pipe is killed at the deadline, so a hanging child fails a test
// instead of holding it.
TEST(PipedChildTest, KillsAChildWhosePipeIsStillOpenAtTheDeadline) {
  PipedChild child(1, [](std::span<const int> pipes) {
    writeOrExit(pipes[0], "started\n");
    for (;;) pause();
  });
  std::string out;
  std::string* const into[] = {&out};
  EXPECT_FALSE(
      child.readAll(into, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  const int status = child.wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace testing_support
