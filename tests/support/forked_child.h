#pragma once

// A function of the test run in a forked copy of the test process, and the project's capture of
// standard output.

#include <functional>
#include <string>

#include "tests/support/piped_child.h"

namespace testing_support {

// A forked copy of the test process that runs a function, so that a test can run code as another
// user, as several processes at once, or where it may end the process (the fatal line) or touch
// its standard streams. The tool itself, a program of its own, is started with run() from
// child_process.h instead: exec needs a child that does nothing but async-signal-safe calls
// before it, while here the child runs any test code.
//
// Everything the child writes to standard output and standard error is collected, then the text
// that the function returns. The child always ends with _exit, whether the function returns,
// throws or fails to drop to nobody, so it never runs on inside GoogleTest.
class ForkedChild {
 public:
  enum class User {
    kCurrent,
    // Drops to the user nobody when running as root, which ignores file modes otherwise.
    kNobody,
  };

  explicit ForkedChild(const std::function<std::string()>& body, User user = User::kCurrent);
  // A child that finish() has not waited for (a test that returned early) is killed and reaped.
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // Waits for the child: what it wrote and returned, then a status line unless it exited with 0
  // ("child exited with status 1"). A child still running after kLongestRun is killed.
  std::string finish();

 private:
  PipedChild child_;
  bool finished_ = false;
};

// In a ForkedChild: takes all the memory that a low address-space limit leaves, down to the
// smallest blocks, and keeps it; after this, nearly every allocation fails.
void exhaustMemory();

// What print writes to standard output, run in a ForkedChild: the text, then the status line if
// the child did not exit with status 0.
std::string printedBy(const std::function<void()>& print);

}  // namespace testing_support
