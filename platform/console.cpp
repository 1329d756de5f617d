#include "platform/console.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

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

}  // namespace

void print(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void ignoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void fatal(std::string_view message) {
  const LocalTime now = localTimeNow();
  char stamp[64];
  const int stampLength = snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                                   static_cast<long long>(now.year), now.month, now.day, now.hour,
                                   now.minute, now.second);
  std::string line(stamp, static_cast<std::size_t>(stampLength));
  line += message;
  if (line.back() != '\n') line += '\n';
  writeAll(STDERR_FILENO, line);
  // _exit rather than exit: the run's open handles (the database file, the HTTP connection) are
  // left to the operating system, and no destructor or atexit handler runs after a failure.
  _exit(1);
}

}  // namespace platform::console
