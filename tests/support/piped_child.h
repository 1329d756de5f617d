#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace testing_support {

// Far beyond what any child in a test takes, sanitizers and a busy machine included.
inline constexpr std::chrono::seconds kLongestRun{300};

// A forked child of the test process with pipes from it back to the test: the one fork that
// run(), ForkedChild and the interop servers' guards all start from. The child never outlives the
// object: one that wait() has not reaped is killed and reaped by the destructor.
class PipedChild {
 public:
  // Makes `pipes` pipes (close-on-exec) and forks. The child closes the read ends and calls
  // `child` with the write ends, in order; `child` must not return but end in exec or _exit, and
  // may make only async-signal-safe calls, as the test process may have threads. The parent keeps
  // only the read ends. Throws std::system_error when a pipe or the fork cannot be made.
  PipedChild(std::size_t pipes, const std::function<void(std::span<const int>)>& child);
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  // Reads each pipe into the string of the same index until every pipe has closed; all at once,
  // so a child that fills one pipe while the test waits on another cannot stall. False when the
  // deadline comes first: the child is killed then. The pipes are closed on return.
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
