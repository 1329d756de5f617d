#pragma once

#include <poll.h>

#include <cerrno>

namespace testing_support {

enum class Wait { kReady, kStopped, kFailed };

// Waits until fd is ready for events (or has ended) or until stop becomes readable, whichever
// comes first; stop wins when both are ready. A signal that interrupts the wait does not end it.
inline Wait waitFor(int fd, short events, int stop) {
  for (;;) {
    pollfd fds[] = {{fd, events, 0}, {stop, POLLIN, 0}};
    if (poll(fds, 2, -1) >= 0) return fds[1].revents != 0 ? Wait::kStopped : Wait::kReady;
    if (errno != EINTR) return Wait::kFailed;
  }
}

// Until fd has something to read, or has ended.
inline Wait waitReadable(int fd, int stop) { return waitFor(fd, POLLIN, stop); }

}  // namespace testing_support
