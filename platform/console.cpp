#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/format.h"
#include "platform/local_time.h"

namespace platform::console {
namespace {

// A stream that was left non-blocking (the terminal of a shell, a pipe that another program
// shares) refuses a write while it is full; a blocking one would have waited.
bool retryLater(int fd) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd writable{fd, POLLOUT, 0};
  return poll(&writable, 1, -1) >= 0 || errno == EINTR;
}

// One write(2) call carries the whole text; the loop only continues what the kernel cut short.
// False once a write has failed.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (retryLater(fd)) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Like the above for text in pieces, in one writev(2) call.
void writeAll(int fd, std::span<iovec> pieces) {
  while (!pieces.empty()) {
    const ssize_t written = writev(fd, pieces.data(), static_cast<int>(pieces.size()));
    if (written < 0) {
      if (retryLater(fd)) continue;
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

// "2019/10/21 18:33:12 ": the local date and time that begins a fatal line, made without
// allocating.
class Stamp {
 public:
  Stamp() {
    const LocalTime now = localTimeNow();
    appendNumber(now.year, 4);
    bytes_[size_++] = '/';
    appendNumber(now.month, 2);
    bytes_[size_++] = '/';
    appendNumber(now.day, 2);
    bytes_[size_++] = ' ';
    appendNumber(now.hour, 2);
    bytes_[size_++] = ':';
    appendNumber(now.minute, 2);
    bytes_[size_++] = ':';
    appendNumber(now.second, 2);
    bytes_[size_++] = ' ';
  }

  std::string_view text() const { return {bytes_, size_}; }

 private:
  // At least `width` digits, with zeros in front.
  void appendNumber(std::int64_t value, int width) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
      bytes_[size_++] = '-';
      magnitude = 0 - magnitude;
    }
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    for (int i = count; i < width; ++i) bytes_[size_++] = '0';
    while (count > 0) bytes_[size_++] = digits[--count];
  }

  char bytes_[64];
  std::size_t size_ = 0;
};

char fatalLineBuffer[64 * 1024];

// A fatal line on its way to standard error, in a buffer that exists from the start, so that
// writing the line needs no memory: when the line is due, memory may be what ran out. A line that
// fits goes out in one write; a longer one in successive writes of the full buffer, with nothing
// else written between them.
class FatalLine final : public FormatOutput {
 public:
  void begin() {
    breakOff();
    started_ = true;
    write(Stamp().text());
  }

  void write(std::string_view bytes) override {
    if (bytes.empty()) return;
    last_ = bytes.back();
    while (!bytes.empty()) {
      const std::size_t taken = bytes.copy(fatalLineBuffer + used_, sizeof fatalLineBuffer - used_);
      used_ += taken;
      bytes.remove_prefix(taken);
      if (used_ == sizeof fatalLineBuffer) flush();
    }
  }

  // The line feed unless the message ends with one, and out.
  void end() {
    if (last_ != '\n') write("\n");
    flush();
    started_ = false;
  }

  // Ends a line that a failure cut off while it was made, so that the next one starts on a line
  // of its own.
  void breakOff() {
    if (started_) end();
  }

 private:
  void flush() {
    send(std::string_view(fatalLineBuffer, used_));
    used_ = 0;
  }

  // After a failed write (standard error on a full disk, or a closed pipe) nothing more is tried.
  void send(std::string_view bytes) {
    if (!failed_) failed_ = !writeAll(STDERR_FILENO, bytes);
  }

  std::size_t used_ = 0;
  char last_ = '\0';
  bool started_ = false;
  bool failed_ = false;
};

constinit FatalLine fatalLine;

// _exit rather than exit: the run's open handles (the database file, the HTTP connection) are
// left to the operating system, and no destructor or atexit handler runs after a failure.
[[noreturn]] void endRun() { _exit(1); }

[[noreturn]] void onTerminate() noexcept {
  if (std::current_exception()) fatalForCurrentException();
  fatalLine.begin();
  fatalLine.write("terminate called without an active exception");
  fatalLine.end();
  endRun();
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

// SIGPIPE is a valid signal and SIG_IGN a valid action, so this cannot fail.
void ignoreBrokenPipe() { (void)signal(SIGPIPE, SIG_IGN); }

void fatal(std::string_view message) {
  const Stamp stamp;
  // The pieces go out in one writev rather than joined first: the message can be long, and
  // joining would hold a second copy of it.
  const bool endsLine = !message.empty() && message.back() == '\n';
  iovec pieces[] = {
      {const_cast<char*>(stamp.text().data()), stamp.text().size()},
      {const_cast<char*>(message.data()), message.size()},
      {const_cast<char*>("\n"), endsLine ? 0u : 1u},
  };
  writeAll(STDERR_FILENO, pieces);
  endRun();
}

void fatalArgs(std::string_view pattern, std::initializer_list<FormatArg> args) noexcept {
  fatalLine.begin();
  formatArgsTo(fatalLine, pattern, args);
  fatalLine.end();
  endRun();
}

void endUnhandledExceptionsWithFatalLine() {
  // The first local time loads the zone's rules, which takes memory; later ones use them.
  (void)localTimeNow();
  std::set_terminate(onTerminate);
}

void fatalForCurrentException() noexcept {
  // A failure while this very line is written has nothing left to report to.
  static bool entered = false;
  if (entered) endRun();
  entered = true;
  const char* what = nullptr;
  try {
    throw;
  } catch (const std::exception& exception) {
    what = exception.what();
  } catch (...) {  // NOLINT(bugprone-empty-catch): an exception of another type has no text
  }
  fatalLine.begin();
  if (what != nullptr) {
    fatalLine.write("unhandled exception: ");
    fatalLine.write(what);
  } else {
    fatalLine.write("unhandled exception of an unknown type");
  }
  fatalLine.end();
  endRun();
}

}  // namespace platform::console
