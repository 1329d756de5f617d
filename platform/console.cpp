#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/uio.h>
#include <unistd.h>

#include <span>
#include <string_view>

#include "platform/local_time.h"

namespace platform::console {
namespace {

// One write(2) call carries the whole text; the loop only continues what the kernel cut short.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Like the above for text in pieces, in one writev(2) call.
void writeAll(int fd, std::span<iovec> pieces) {
  while (!pieces.empty()) {
    const ssize_t written = writev(fd, pieces.data(), static_cast<int>(pieces.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    auto left = static_cast<std::size_t>(written);
    while (!pieces.empty() && left >= pieces.front().iov_len) {
      left -= pieces.front().iov_len;
      pieces = pieces.subspan(1);
    }
    if (!pieces.empty()) {
      pieces.front().iov_base = static_cast<char*>(pieces.front().iov_base) + left;
      pieces.front().iov_len -= left;
    }
  }
}

}  // namespace

void print(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, which is fd, since the ones below it are open.
    const int opened = open("/dev/null", O_RDWR);
    if (opened != fd) _exit(1);
  }
}

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void fatal(std::string_view message) {
  const LocalTime now = localTimeNow();
  char stamp[64];
  const int stampLength = snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                                   static_cast<long long>(now.year), now.month, now.day, now.hour,
                                   now.minute, now.second);
  // The pieces go out in one writev rather than joined first: the message can quote a whole
  // response body, and joining would hold a second copy of it.
  const bool endsLine = !message.empty() && message.back() == '\n';
  iovec pieces[] = {
      {stamp, static_cast<std::size_t>(stampLength)},
      {const_cast<char*>(message.data()), message.size()},
      {const_cast<char*>("\n"), endsLine ? 0u : 1u},
  };
  writeAll(STDERR_FILENO, pieces);
  // _exit rather than exit: the run's open handles (the database file, the HTTP connection) are
  // left to the operating system, and no destructor or atexit handler runs after a failure.
  _exit(1);
}

}  // namespace platform::console
