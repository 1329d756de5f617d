/*
 * Writes text to a descriptor until nothing is left, from one view or from a list of pieces. Both
 * loops drop what the kernel took from the front and ask retryLater whether a failed call may be
 * repeated.
 */
#include "platform/write_all.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace platform {
namespace {

// A blocking stream would have waited where a non-blocking one refuses the write.
bool retryLater(int fd) {
  // Reads the errno of the write that just failed, so no other call may come between the two.
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd writable{fd, POLLOUT, 0};
  // A poll that reports an error or hang-up also returns true; the next write then fails with the
  // real cause.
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

// Uses the caller's array as its cursor, so the views in it are trimmed as bytes go out. Empty
// pieces are dropped first because writev would return 0 for them, which counts as failure below.
bool writeAll(int fd, std::span<std::string_view> pieces) {
  while (!pieces.empty() && pieces.front().empty()) pieces = pieces.subspan(1);
  while (!pieces.empty()) {
    iovec vector[IOV_MAX];
    // writev rejects more than IOV_MAX entries, so a longer list takes several calls.
    const std::size_t count = std::min<std::size_t>(pieces.size(), IOV_MAX);
    for (std::size_t i = 0; i < count; ++i) {
      vector[i] = {const_cast<char*>(pieces[i].data()), pieces[i].size()};
    }
    const ssize_t written = writev(fd, vector, static_cast<int>(count));
    if (written == 0 || (written < 0 && !retryLater(fd))) return false;
    // What was written comes off the front; a piece cut short keeps its rest.
    for (auto left = static_cast<std::size_t>(std::max<ssize_t>(written, 0)); left > 0;) {
      // With "abc" and "de" and 4 bytes written, "abc" is dropped and "de" becomes "e".
      const std::size_t taken = std::min(left, pieces.front().size());
      pieces.front().remove_prefix(taken);
      left -= taken;
      if (pieces.front().empty()) pieces = pieces.subspan(1);
    }
    while (!pieces.empty() && pieces.front().empty()) pieces = pieces.subspan(1);
  }
  return true;
}

}  // namespace platform
