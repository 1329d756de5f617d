#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace testing_support {

enum class Wait { kReady, kStopped, kFailed, kTimedOut };

// Waits until fd is ready for events (or has ended) or until stop becomes readable, whichever
// comes first; stop wins when both are ready. Gives up after timeout when one is given. A signal
// that interrupts the wait does not end it.
inline Wait waitFor(int fd, short events, int stop,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
  const bool bounded = timeout.count() >= 0;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int wait = -1;
    if (bounded) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
    }
    pollfd fds[] = {{fd, events, 0}, {stop, POLLIN, 0}};
    const int ready = poll(fds, 2, wait);
    if (ready > 0) return fds[1].revents != 0 ? Wait::kStopped : Wait::kReady;
    if (ready == 0) return Wait::kTimedOut;
    if (errno != EINTR) return Wait::kFailed;
  }
}

// Until fd has something to read, or has ended.
inline Wait waitReadable(int fd, int stop,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
  return waitFor(fd, POLLIN, stop, timeout);
}

}  // namespace testing_support
