#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace testing_support {

// A forked child with pipes back to the test: the one fork under run(), ForkedChild and the
// interop servers' guards. A child that wait() has not reaped is killed and reaped on destruction.
class PipedChild {
 public:
  // Forks with `pipes` close-on-exec pipes and calls `child` with their write ends. `child` ends in
  // exec or _exit, and where the test has threads it should make only async-signal-safe calls.
  PipedChild(std::size_t pipes, const std::function<void(std::span<const int>)>& child);
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Reads each pipe into its string until all have closed, all at once so that no full pipe stalls
  // the child; false, with the child killed, at the deadline.
  bool readAll(std::span<std::string* const> into, std::chrono::steady_clock::time_point deadline);

  // Closes the read ends still open, which a child that watches for its reader sees.
  void closePipes();

  // Whether the child has ended, without waiting for it; reaps it if so.
  bool ended();

  // Waits for the child to end and returns its wait status; the same status on later calls.
  int wait();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::vector<int> reads_;
};

}  // namespace testing_support
