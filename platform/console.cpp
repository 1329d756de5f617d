#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
#include "platform/text/quote.h"
#include "platform/write_all.h"

namespace platform::console {
namespace {

using text::FormatArg;
using text::formatArgsTo;
using text::FormatOutput;
using text::formattedSize;

// Holds a line of up to 64 KiB without allocating, since memory may be what ran out, and the
// pieces of a longer line where memory for it cannot be had.
char reserve[64 * 1024];

constexpr std::span<const FormatArg> kNoArgs;

// "2019/10/21 18:33:12 ": the local date and time that begin a fatal line, made without
// allocating.
DateTimeText stampNow() { return dateTimeText(localTimeNow().dateTime, '/', ' ').append(" "); }

// size += more, unless the sum would reach SIZE_MAX, the size that stands for one beyond reach.
bool addTo(std::size_t& size, std::size_t more) {
  if (more >= SIZE_MAX - size) return false;
  size += more;
  return true;
}

// Copies what it is handed into memory of a known size; what does not fit is dropped.
class Filling final : public FormatOutput {
 public:
  Filling(char* start, std::size_t size) : start_(start), next_(start), end_(start + size) {}
  void write(std::string_view bytes) override {
    next_ += bytes.copy(next_, static_cast<std::size_t>(end_ - next_));
  }
  std::string_view text() const { return {start_, next_}; }

 private:
  char* start_;
  char* next_;
  char* end_;
};

// Hands a line to standard error in pieces of the reserve, one write after the other. After a
// failed write (a full disk, a closed pipe) nothing more is tried.
class Pieces final : public FormatOutput {
 public:
  void write(std::string_view bytes) override {
    if (bytes.empty()) return;
    last_ = bytes.back();
    while (!bytes.empty()) {
      const std::size_t taken = bytes.copy(reserve + used_, sizeof reserve - used_);
      used_ += taken;
      bytes.remove_prefix(taken);
      if (used_ == sizeof reserve) flush();
    }
  }
  void end() {
    if (last_ != '\n') write("\n");
    flush();
  }

 private:
  void flush() {
    if (!failed_) failed_ = !writeAll(STDERR_FILENO, std::string_view(reserve, used_));
    used_ = 0;
  }
  std::size_t used_ = 0;
  char last_ = '\0';
  bool failed_ = false;
};

// The whole line goes out in one write, so that the lines of runs that append to one log stay
// whole: from the reserve, or from memory allocated for it, or else in pieces.
void writeLine(std::string_view pattern, std::span<const FormatArg> args) {
  const DateTimeText stamp = stampNow();
  std::size_t lineSize = stamp.view().size() + 1;
  if (addTo(lineSize, formattedSize(pattern, args))) {
    // Never freed: the process ends with this line.
    auto* const memory =
        lineSize <= sizeof reserve ? reserve : static_cast<char*>(std::malloc(lineSize));
    if (memory != nullptr) {
      Filling line(memory, lineSize);
      line.write(stamp.view());
      formatArgsTo(line, pattern, args);
      // The stamp ends in a blank, so an empty message gets its line feed too.
      if (!line.text().ends_with('\n')) line.write("\n");
      writeAll(STDERR_FILENO, line.text());
      return;
    }
  }
  Pieces line;
  line.write(stamp.view());
  formatArgsTo(line, pattern, args);
  line.end();
}

// The line of head + "%#v" + tail, with body quoted in its own memory: what comes before the
// quoted body and what quoting adds to it go in memory of their own, then the body, then the rest
// of the line. False, with nothing written, where the line fits the reserve anyway, or where that
// memory cannot be had or the line's size not be held.
bool writeQuotingInPlace(std::string_view head, std::string& body, std::string_view tail,
                         std::span<const FormatArg> tailArgs) {
  const DateTimeText stamp = stampNow();
  const std::size_t quoted = text::quotedSize(body);
  // Checked sums throughout: on 32 bits, a quoted body can outgrow the address space. The back
  // holds the tail and its line feed.
  std::size_t frontSize = stamp.view().size() + formattedSize(head, kNoArgs);
  std::size_t ownSize = 1;
  std::size_t lineSize = body.size();
  if (quoted == SIZE_MAX || !addTo(frontSize, quoted - body.size()) ||
      !addTo(ownSize, formattedSize(tail, tailArgs)) || !addTo(ownSize, frontSize) ||
      !addTo(lineSize, ownSize)) {
    return false;
  }
  // writev refuses a line beyond SSIZE_MAX bytes.
  if (lineSize > SSIZE_MAX || lineSize <= sizeof reserve) return false;
  // Never freed: the process ends with this line.
  auto* const own = static_cast<char*>(std::malloc(ownSize));
  if (own == nullptr) return false;

  Filling front(own, frontSize);
  front.write(stamp.view());
  formatArgsTo(front, head, kNoArgs);
  const std::size_t headEnd = front.text().size();
  text::quoteInPlace({own + headEnd, frontSize - headEnd}, {body.data(), body.size()});
  Filling back(own + frontSize, ownSize - frontSize);
  formatArgsTo(back, tail, tailArgs);
  // An empty tail leaves the line ending in the body's closing quote.
  if (!back.text().ends_with('\n')) back.write("\n");
  std::string_view pieces[] = {{own, frontSize}, body, back.text()};
  writeAll(STDERR_FILENO, pieces);
  return true;
}

// _exit rather than exit: the run's open handles (the database file, the HTTP connection) are
// left to the operating system, and no destructor or atexit handler runs after a failure.
[[noreturn]] void endRun() { _exit(1); }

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

// The line that names an exception by its what().
[[noreturn]] void endWithExceptionLine(const char* what) {
  const FormatArg named[] = {FormatArg(what)};
  writeLine("unhandled exception: %v", named);
  endRun();
}

// The line for an exception that nothing handled, made without allocating.
[[noreturn]] void onTerminate() noexcept {
  // A failure while this very line is made has nothing left to report to.
  static bool entered = false;
  if (entered) endRun();
  entered = true;
  std::string_view message = "terminate called without an active exception";
  const char* what = nullptr;
  if (throwingOutOfMemory) {
    what = std::bad_alloc().what();
  } else if (std::current_exception()) {
    message = "unhandled exception of an unknown type";
    try {
      throw;
    } catch (const std::exception& exception) {
      what = exception.what();
    } catch (...) {  // NOLINT(bugprone-empty-catch): an exception of another type has no text
    }
  }
  if (what != nullptr) endWithExceptionLine(what);
  const FormatArg named[] = {FormatArg(message)};
  writeLine("%v", named);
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

void fatalArgs(std::string_view pattern, std::initializer_list<FormatArg> args,
               std::string* body) noexcept {
  const std::span<const FormatArg> all(args.begin(), args.size());
  const auto verb = text::findFormatVerb(pattern);
  if (body != nullptr && verb && verb->verb == text::FormatVerb::kSource &&
      writeQuotingInPlace(pattern.substr(0, verb->start), *body, pattern.substr(verb->end),
                          all.subspan(1))) {
    endRun();
  }
  writeLine(pattern, all);
  endRun();
}

void endUnhandledExceptionsWithFatalLine() {
  // Reading the zone's rules takes memory; the stamps of later lines use them as read now.
  const bool zoneRead = loadLocalTimeZone();
  std::set_new_handler(onOutOfMemory);
  std::set_terminate(onTerminate);
  // Without them every time that the run prints would be in UTC, hours off.
  if (!zoneRead) endWithExceptionLine(std::bad_alloc().what());
}

}  // namespace platform::console
