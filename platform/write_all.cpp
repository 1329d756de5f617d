#include "platform/write_all.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace platform {
namespace {

// A blocking stream would have waited where a non-blocking one refuses the write.
bool retryLater(int fd) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd writable{fd, POLLOUT, 0};
  return poll(&writable, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0 || !retryLater(fd)) {
      return false;
    }
  }
  return true;
}

}  // namespace platform
