#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/local_time.h"
#include "platform/text/format.h"
#include "platform/write_all.h"

namespace platform::console {
namespace {

using text::FormatArg;
using text::formatArgsTo;
using text::FormatOutput;
using text::formattedSize;
using text::quoteInPlace;

// "2019/10/21 18:33:12 ": the local date and time that begin a fatal line, made without
// allocating.
DateTimeText stampNow() { return dateTimeText(localTimeNow().dateTime, '/', ' ').append(" "); }

char fatalLineBuffer[64 * 1024];

constexpr std::span<const FormatArg> kNoArgs;

// A fatal line on its way to standard error. The whole line goes out in one write, so that the
// lines of runs that append to one log stay whole: in a buffer that exists from the start when it
// fits there, since memory may be what ran out, or else in one allocated for the line. Only when
// that memory cannot be had either does the line go out in successive writes of the first buffer,
// with nothing else written between them.
class FatalLine final : public FormatOutput {
 public:
  // Starts a line whose message will be messageSize bytes long.
  void begin(std::size_t messageSize) {
    breakOff();
    started_ = true;
    const DateTimeText stamp = stampNow();
    buffer_ = fatalLineBuffer;
    capacity_ = sizeof fatalLineBuffer;
    const std::size_t stampAndLineFeed = stamp.view().size() + 1;
    if (messageSize > capacity_ - stampAndLineFeed && messageSize <= SIZE_MAX - stampAndLineFeed) {
      // Never freed: the process ends with this line. The capacity is what the allocator gave,
      // so that the line is never written past the end of what it got.
      if (void* whole = std::malloc(messageSize + stampAndLineFeed)) {
        buffer_ = static_cast<char*>(whole);
        capacity_ = malloc_usable_size(whole);
      }
    }
    write(stamp.view());
  }

  // The line of fatal(head + "%#v" + tail, page, tailArgs...) written at once, with the page quoted
  // in the page's own memory, so that the run holds the line and not the page besides: what comes
  // before the quoted page and what quoting adds to the page go in memory of their own, then the
  // page itself, then the rest of the line. False, with nothing written, where the line fits the
  // first buffer anyway, or where that memory cannot be had or the line's size not be held.
  bool writeQuotingInPlace(std::string_view head, std::string& page, std::string_view tail,
                           std::span<const FormatArg> tailArgs) {
    breakOff();
    const DateTimeText stamp = stampNow();
    const std::size_t quoted = formattedSize("%#v", {FormatArg(page)});
    const std::size_t tailSize = formattedSize(tail, tailArgs);
    if (quoted == SIZE_MAX || tailSize == SIZE_MAX) return false;
    LastByte last;
    formatArgsTo(last, tail, tailArgs);
    const bool lineFeed = (tailSize == 0 ? '"' : last.byte) != '\n';
    // Checked sums throughout: on 32 bits, a quoted page can outgrow the address space.
    std::size_t frontSize = stamp.view().size() + formattedSize(head, kNoArgs);
    std::size_t backSize = tailSize;
    std::size_t lineSize = 0;
    std::size_t ownSize = 0;
    if (!addTo(frontSize, quoted - page.size()) || !addTo(backSize, lineFeed ? 1 : 0) ||
        !addTo(lineSize, frontSize) || !addTo(lineSize, page.size()) ||
        !addTo(lineSize, backSize) || !addTo(ownSize, frontSize) || !addTo(ownSize, backSize)) {
      return false;
    }
    // writev refuses a line beyond SSIZE_MAX bytes.
    if (lineSize > SSIZE_MAX || lineSize <= sizeof fatalLineBuffer) return false;
    // Never freed: the process ends with this line.
    auto* const own = static_cast<char*>(std::malloc(ownSize));
    if (own == nullptr) return false;

    Filling front(own);
    front.write(stamp.view());
    formatArgsTo(front, head, kNoArgs);
    quoteInPlace({front.end(), quoted - page.size()}, {page.data(), page.size()});
    Filling back(own + frontSize);
    formatArgsTo(back, tail, tailArgs);
    if (lineFeed) back.write("\n");
    std::string_view pieces[] = {{own, frontSize}, page, {own + frontSize, backSize}};
    if (!failed_) failed_ = !writeAll(STDERR_FILENO, pieces);
    return true;
  }

  void write(std::string_view bytes) override {
    if (bytes.empty()) return;
    last_ = bytes.back();
    while (!bytes.empty()) {
      const std::size_t taken = bytes.copy(buffer_ + used_, capacity_ - used_);
      used_ += taken;
      bytes.remove_prefix(taken);
      if (used_ == capacity_) flush();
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
  // Where formatted pieces are copied one after the other, into memory known to hold them.
  class Filling final : public FormatOutput {
   public:
    explicit Filling(char* start) : next_(start) {}
    void write(std::string_view bytes) override {
      next_ = std::copy(bytes.begin(), bytes.end(), next_);
    }
    char* end() const { return next_; }

   private:
    char* next_;
  };

  // Keeps only the last byte of what is formatted.
  struct LastByte final : FormatOutput {
    char byte = '\0';
    void write(std::string_view bytes) override {
      if (!bytes.empty()) byte = bytes.back();
    }
  };

  // size += more, unless the sum would reach SIZE_MAX, the size that stands for one beyond reach.
  static bool addTo(std::size_t& size, std::size_t more) {
    if (more >= SIZE_MAX - size) return false;
    size += more;
    return true;
  }

  // After a failed write (standard error on a full disk, or a closed pipe) nothing more is tried.
  void flush() {
    if (!failed_) failed_ = !writeAll(STDERR_FILENO, std::string_view(buffer_, used_));
    used_ = 0;
  }

  char* buffer_ = fatalLineBuffer;
  std::size_t capacity_ = sizeof fatalLineBuffer;
  std::size_t used_ = 0;
  char last_ = '\0';
  bool started_ = false;
  bool failed_ = false;
};

constinit FatalLine fatalLine;

// _exit rather than exit: the run's open handles (the database file, the HTTP connection) are
// left to the operating system, and no destructor or atexit handler runs after a failure.
[[noreturn]] void endRun() { _exit(1); }

// The line for an exception that nothing handled, given its what() or null for a type that has
// none.
[[noreturn]] void endWithExceptionLine(const char* what) {
  fatalLine.begin(0);
  if (what != nullptr) {
    fatalLine.write("unhandled exception: ");
    fatalLine.write(what);
  } else {
    fatalLine.write("unhandled exception of an unknown type");
  }
  fatalLine.end();
  endRun();
}

// Set from the moment an allocation has failed for good until its std::bad_alloc exists. The
// runtime needs memory for the exception object too; when even that cannot be had, it calls
// std::terminate without any exception, and this tells why.
bool throwingOutOfMemory = false;

struct OutOfMemory : std::bad_alloc {
  OutOfMemory() noexcept { throwingOutOfMemory = false; }
};

// Called by operator new when the allocator has no memory left; throws what operator new would
// throw without it.
void onOutOfMemory() {
  throwingOutOfMemory = true;
  throw OutOfMemory();
}

[[noreturn]] void onTerminate() noexcept {
  if (throwingOutOfMemory) endWithExceptionLine(std::bad_alloc().what());
  if (std::current_exception()) fatalForCurrentException();
  fatalLine.begin(0);
  fatalLine.write("terminate called without an active exception");
  fatalLine.end();
  endRun();
}

[[noreturn]] void writeLineAndEnd(std::string_view pattern,
                                  std::span<const FormatArg> args) noexcept {
  fatalLine.begin(formattedSize(pattern, args));
  formatArgsTo(fatalLine, pattern, args);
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

void fatal(std::string_view message) { fatalArgs("%v", {message}); }

void fatalArgs(std::string_view pattern, std::initializer_list<FormatArg> args) noexcept {
  writeLineAndEnd(pattern, {args.begin(), args.size()});
}

void fatalQuotingPageArgs(std::string_view pattern, std::string& page,
                          std::initializer_list<FormatArg> pageAndArgs) noexcept {
  const std::span<const FormatArg> args(pageAndArgs.begin(), pageAndArgs.size());
  const std::size_t verb = pattern.find("%#v");
  if (verb != std::string_view::npos &&
      fatalLine.writeQuotingInPlace(pattern.substr(0, verb), page, pattern.substr(verb + 3),
                                    args.subspan(1))) {
    endRun();
  }
  writeLineAndEnd(pattern, args);
}

void endUnhandledExceptionsWithFatalLine() {
  // Reading the zone's rules takes memory; the stamps of later lines use them as read now.
  const bool zoneRead = loadLocalTimeZone();
  std::set_new_handler(onOutOfMemory);
  std::set_terminate(onTerminate);
  // Without them every time that the run prints would be in UTC, hours off.
  if (!zoneRead) endWithExceptionLine(std::bad_alloc().what());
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
  endWithExceptionLine(what);
}

}  // namespace platform::console
