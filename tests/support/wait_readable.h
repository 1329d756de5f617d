#pragma once

#include <poll.h>

#include <cerrno>

namespace testing_support {

enum class Wait { kReadable, kStopped, kFailed };

// Waits until fd has something to read (or has ended) or until stop becomes readable, whichever
// comes first; stop wins when both are ready. A signal that interrupts the wait does not end it.
inline Wait waitReadable(int fd, int stop) {
  for (;;) {
    pollfd fds[] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    if (poll(fds, 2, -1) >= 0) return fds[1].revents != 0 ? Wait::kStopped : Wait::kReadable;
    if (errno != EINTR) return Wait::kFailed;
  }
}

}  // namespace testing_support
