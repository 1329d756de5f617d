#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <ios>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/text/format.h"
#include "platform/text/quote.h"
#include "tests/support/address_space_limits.h"
#include "tests/support/fatal_stamp.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace platform::console {
namespace {

using testing_support::kFatalStamp;
using text::format;
using text::PatternFor;
using text::quote;

TEST(ConsoleDeathTest, FatalWritesOneStampedLineAndExitsWithOne) {
  testing_support::ScopedTz zone("UTC");
  EXPECT_EXIT(fatal("something broke"), testing::ExitedWithCode(1),
              std::string("^") + kFatalStamp + "something broke\n$");
  // A message that ends in a line feed gets no second one; inner lines carry no stamp.
  EXPECT_EXIT(fatal("first\n with error: x\n"), testing::ExitedWithCode(1),
              std::string("^") + kFatalStamp + "first\n with error: x\n$");
  EXPECT_EXIT(fatal("first\n with error: x"), testing::ExitedWithCode(1),
              std::string("^") + kFatalStamp + "first\n with error: x\n$");
  EXPECT_EXIT(fatal(""), testing::ExitedWithCode(1), std::string("^") + kFatalStamp + "\n$");
  // An operand's percent signs are no verbs.
  EXPECT_EXIT(fatal("%v", "100% %v %d%% %#v"), testing::ExitedWithCode(1),
              std::string("^") + kFatalStamp + "100% %v %d%% %#v\n$");
}

// Runs `fail` in a forked child and returns what it wrote to standard error; the child must end
// with status 1. With nonBlocking, standard error refuses writes while the pipe is full.
std::string standardErrorOf(const std::function<void()>& fail, bool nonBlocking = false) {
  std::string received = testing_support::ForkedChild([&]() -> std::string {
                           if (nonBlocking) fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK);
                           fail();
                           return "returned";
                         }).finish();
  constexpr std::string_view kExitedWithOne = "child exited with status 1\n";
  EXPECT_TRUE(received.ends_with(kExitedWithOne)) << received.substr(0, 200);
  if (received.ends_with(kExitedWithOne)) received.resize(received.size() - kExitedWithOne.size());
  return received;
}

std::string standardErrorOfFatal(const std::string& message) {
  return standardErrorOf([&] { fatal("%v", message); });
}

constexpr std::size_t kStampLength = testing_support::kFatalStampLength;

// The stamp is the local date and time of the call (here in UTC), year, month and day in that
// order.
TEST(ConsoleDeathTest, FatalStampsTheTimeOfTheCall) {
  testing_support::ScopedTz zone("UTC");
  const std::time_t before = std::time(nullptr);
  const std::string received = standardErrorOfFatal("x");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(received.size(), kStampLength + 2) << received;
  std::tm stamp{};
  const char* end = strptime(received.c_str(), "%Y/%m/%d %H:%M:%S ", &stamp);
  ASSERT_EQ(end, received.c_str() + kStampLength) << received;
  const std::time_t stamped = timegm(&stamp);
  EXPECT_LE(before, stamped) << received;
  EXPECT_LE(stamped, after) << received;
}

// A message far larger than a pipe's buffer arrives whole, once, in order, with its line feed, also
// on a stream that takes only part of each write.
TEST(ConsoleDeathTest, FatalWritesALargeMessageWhole) {
  std::string message;
  for (int i = 0; message.size() < (3 << 20); ++i) message += std::to_string(i) + ' ';
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    const std::string received = standardErrorOf([&] { fatal("%v", message); }, nonBlocking);
    ASSERT_EQ(received.size(), kStampLength + message.size() + 1);
    EXPECT_TRUE(received.substr(kStampLength) == message + "\n");
  }
}

// Runs `fail` in a forked child whose standard error keeps each write a record of its own (a socket
// of type SOCK_SEQPACKET), and returns the records; the child must end with status 1. A record may
// hold a few hundred KiB: the sending socket's buffer bounds it.
std::vector<std::string> writesToStandardError(const std::function<void()>& fail) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) {
    ADD_FAILURE() << "socketpair failed";
    return {};
  }
  const int sendBuffer = 1 << 20;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  testing_support::ForkedChild child([&]() -> std::string {
    close(pair[1]);
    if (dup2(pair[0], STDERR_FILENO) < 0) return "no dup2";
    fail();
    return "returned";
  });
  close(pair[0]);
  // Read while the child writes, so that a line in many pieces cannot fill the socket.
  std::vector<std::string> records;
  std::thread reader([&] {
    std::string buffer(1 << 20, '\0');
    for (ssize_t received; (received = recv(pair[1], buffer.data(), buffer.size(), 0)) > 0;) {
      records.emplace_back(buffer.data(), static_cast<std::size_t>(received));
    }
  });
  EXPECT_EQ(child.finish(), "child exited with status 1\n");
  reader.join();
  close(pair[1]);
  return records;
}

// A quoted body of each kind: text, every escape of quote() with invalid and cut UTF-8, NUL bytes.
std::string bodyOfKind(std::string_view kind, std::size_t size) {
  std::string_view piece = "<p class=\"detail\">The upstream server did not answer.</p>\n";
  if (kind == "mixed")
    piece =
        "t \"q\" \\ \a\b\f\n\r\t\v\x01\x7f \xff \xc2\xa0 \xe2\x82\xac \xf0\x9f\x9a\x80 \xe2\x82";
  if (kind == "nul") piece = std::string_view("\0", 1);
  std::string body;
  while (body.size() < size) body.append(piece.substr(0, size - body.size()));
  return body;
}

// Every fatal line goes out in one write, whether it fits the buffer that exists from the start,
// only just does not, or quotes a body in the body's own memory.
TEST(ConsoleDeathTest, FatalWritesEachLineInOneWrite) {
  constexpr std::size_t kFirstBuffer = 64 << 10;
  struct Case {
    std::string name;
    std::function<void()> fail;
    std::string message;
  };
  std::vector<Case> cases;
  // The stamp and the line feed take 21 bytes of a line.
  for (const std::size_t size : {kFirstBuffer - 21, kFirstBuffer - 20, kFirstBuffer,
                                 kFirstBuffer + 1, std::size_t{100'000}}) {
    std::string message(size, 'x');
    cases.push_back({"a message of " + std::to_string(size) + " bytes",
                     [message] { fatal("%v", message); }, message + "\n"});
  }
  const std::string nul = bodyOfKind("nul", 40'000);
  cases.push_back({"a formatted line", [nul] { fatal("%#v", nul); }, quote(nul) + "\n"});
  for (const auto& [kind, size] : {std::pair{"text", 150'000}, std::pair{"mixed", 80'000},
                                   std::pair{"nul", 40'000}, std::pair{"text", 60'000}}) {
    const std::string body = bodyOfKind(kind, static_cast<std::size_t>(size));
    cases.push_back({std::string("a body quoted in place: ") + kind + " of " + std::to_string(size),
                     [body] {
                       std::string taken = body;
                       fatalQuotingBody("data %#v\n with error: %v", std::move(taken),
                                        Error{"boom"});
                     },
                     "data " + quote(body) + "\n with error: boom\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> records = writesToStandardError(c.fail);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_GE(records[0].size(), kStampLength);
    EXPECT_TRUE(testing_support::startsWithFatalStamp(records[0]));
    EXPECT_TRUE(records[0].substr(kStampLength) == c.message)
        << records[0].size() - kStampLength << " bytes for " << c.message.size();
  }
}

// The line that fatalQuotingBody(pattern, body, args...) writes, on a blocking or a non-blocking
// standard error, is that of fatal(pattern, body, args...) byte for byte.
template <class... Args>
void expectQuotingBodyWritesTheLineOfFatal(const std::string& name,
                                           PatternFor<std::string, Args...> pattern,
                                           const std::string& body, const Args&... args) {
  std::string expected = format(pattern, body, args...);
  if (!expected.ends_with('\n')) expected += '\n';
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(name + (nonBlocking ? ", non-blocking" : ", blocking"));
    const std::string received = standardErrorOf(
        [&] {
          std::string taken = body;
          fatalQuotingBody(pattern, std::move(taken), args...);
        },
        nonBlocking);
    ASSERT_GE(received.size(), kStampLength);
    EXPECT_TRUE(received.substr(kStampLength) == expected)
        << received.size() - kStampLength << " bytes for " << expected.size();
  }
}

// The body's own memory gives the line of fatal(pattern, body, ...) byte for byte, also where
// quoting makes it four times the body, where the pattern ends in a line feed or with the body,
// and on a stream that takes only part of each write.
TEST(ConsoleDeathTest, FatalQuotingBodyWritesTheLineOfFatal) {
  const Error boom{"boom"};
  expectQuotingBodyWritesTheLineOfFatal("no body", "data %#v\n with error: %v", "", boom);
  expectQuotingBodyWritesTheLineOfFatal("text", "data %#v\n with error: %v",
                                        bodyOfKind("text", 3 << 20), boom);
  expectQuotingBodyWritesTheLineOfFatal("mixed, ending in a cut sequence", "%% data %#v: %v\n",
                                        bodyOfKind("mixed", 1 << 20), boom);
  expectQuotingBodyWritesTheLineOfFatal("NUL bytes, the pattern ending with the body", "data %#v",
                                        bodyOfKind("nul", 1 << 20));
  // Then the body is not the operand that a %#v quotes.
  expectQuotingBodyWritesTheLineOfFatal("the first verb a %v", "%v: %#v\n",
                                        bodyOfKind("text", 1 << 20), std::string("\x01tail"));
  EXPECT_EQ(standardErrorOf([] {
              fatalQuotingBody("data %#v: %v", std::string("<p>\n"), "x");
            }).substr(kStampLength),
            "data \"<p>\\n\": x\n");
}

// Without memory for a long line, it goes out in pieces: a body is then quoted as fatal() quotes
// it.
TEST(ConsoleDeathTest, FatalWithoutMemoryStillWritesTheLine) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  const std::string body = bodyOfKind("nul", 1 << 20);
  const std::string expected = "data " + quote(body) + "\n";
  const std::function<void(std::string &&)> fails[] = {
      [](std::string&& taken) { fatalQuotingBody("data %#v", std::move(taken)); },
      [](std::string&& taken) { fatal("data %#v", taken); },
  };
  for (const auto& fail : fails) {
    const std::string received = standardErrorOf([&] {
      std::string taken = body;
      testing_support::exhaustMemory();
      fail(std::move(taken));
    });
    ASSERT_GE(received.size(), kStampLength);
    EXPECT_TRUE(received.substr(kStampLength) == expected)
        << received.size() - kStampLength << " bytes for " << expected.size();
  }
}

// Runs that append their fatal lines to one file at the same time, as cron or a service manager
// has them, leave each line whole, also one that is quoted while it is written and is far longer
// than the line's own buffer.
TEST(ConsoleDeathTest, FatalLinesOfParallelRunsStayWhole) {
  testing_support::TempDir folder;
  constexpr int kRuns = 6;
  // Each control byte is quoted as four bytes: a line of 512 KiB.
  auto bodyOf = [](int run) { return std::string(128 << 10, static_cast<char>(1 + run)); };
  std::vector<std::string> lines;
  lines.reserve(kRuns);
  for (int run = 0; run < kRuns; ++run) lines.push_back(quote(bodyOf(run)));
  // Whether writes meet is up to the scheduler: a few rounds make a meeting near certain.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string log = (folder.path() / ("log" + std::to_string(round))).string();
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<std::unique_ptr<testing_support::ForkedChild>> runs;
    runs.reserve(kRuns);
    for (int run = 0; run < kRuns; ++run) {
      runs.push_back(std::make_unique<testing_support::ForkedChild>([&, run]() -> std::string {
        close(start[1]);
        const int appended = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        if (appended < 0 || dup2(appended, STDERR_FILENO) < 0) return "cannot open the log";
        char go;
        if (read(start[0], &go, 1) != 0) return "no start";
        fatal("%#v", bodyOf(run));
      }));
    }
    close(start[0]);
    // Every run waits for this end of the pipe to close, so that all write at once.
    close(start[1]);
    for (auto& run : runs) EXPECT_EQ(run->finish(), "child exited with status 1\n");

    std::ifstream file(log, std::ios::binary);
    std::string line;
    std::vector<int> seen;
    while (std::getline(file, line)) {
      ASSERT_GE(line.size(), kStampLength);
      EXPECT_TRUE(testing_support::startsWithFatalStamp(line));
      const auto found = std::find(lines.begin(), lines.end(), line.substr(kStampLength));
      ASSERT_NE(found, lines.end()) << "a spliced line of " << line.size() << " bytes";
      seen.push_back(static_cast<int>(found - lines.begin()));
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
}

// A formatted fatal line is written while it is formatted; one that is far longer than its buffer
// and the pipe's arrives whole and in order, also on a stream that refuses writes while full.
TEST(ConsoleDeathTest, FatalFormatsALongLineWhileWritingIt) {
  const std::string body = std::string(1 << 20, '\x01') + "<p class=\"x\">\n";
  const std::string quoted = quote(body);
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    const std::string received = standardErrorOf(
        [&] { fatal("data %#v\n with error: %v", body, Error{"boom"}); }, nonBlocking);
    ASSERT_EQ(received.size(), kStampLength + 5 + quoted.size() + 19);
    EXPECT_TRUE(received.substr(kStampLength) == "data " + quoted + "\n with error: boom\n");
  }
  // The line feed rule of fatal(message) holds as well.
  EXPECT_EQ(standardErrorOf([] { fatal("%v", "ends in a line feed\n"); }).substr(kStampLength),
            "ends in a line feed\n");
}

[[gnu::noinline]] void throwLengthError() { throw std::length_error("basic_string::_M_create"); }

// An exception that leaves a noexcept function calls std::terminate before anything catches it.
// NOLINTNEXTLINE(bugprone-exception-escape): escaping is what this function is for
void failInsideNoexcept() noexcept { throwLengthError(); }

[[gnu::noinline]] void throwBadAlloc() { throw std::bad_alloc(); }
// NOLINTNEXTLINE(bugprone-exception-escape): escaping is what this function is for
void failWithBadAllocInsideNoexcept() noexcept { throwBadAlloc(); }

// Every way in which an exception can end the run gives one stamped fatal line and status 1.
TEST(ConsoleDeathTest, UnhandledExceptionsEndTheRunWithAFatalLine) {
  struct Case {
    std::string_view name;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"caught in main and ended with std::terminate",
       [] {
         endUnhandledExceptionsWithFatalLine();
         try {
           throw std::length_error("basic_string::_M_create");
         } catch (...) {
           std::terminate();
         }
       },
       "unhandled exception: basic_string::_M_create\n"},
      {"not a std::exception, leaving a thread",
       [] {
         endUnhandledExceptionsWithFatalLine();
         std::thread([] { throw 42; }).join();
       },
       "unhandled exception of an unknown type\n"},
      {"through a noexcept function",
       [] {
         endUnhandledExceptionsWithFatalLine();
         failInsideNoexcept();
       },
       "unhandled exception: basic_string::_M_create\n"},
      {"std::terminate without an exception",
       [] {
         endUnhandledExceptionsWithFatalLine();
         std::terminate();
       },
       "terminate called without an active exception\n"},
      // An allocation that failed and was handled is no reason for a later terminate.
      {"std::terminate after a failed allocation was handled",
       [] {
         endUnhandledExceptionsWithFatalLine();
         try {
           // What operator new calls when the allocator has no memory left.
           std::get_new_handler()();
         } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): handled by going on
         }
         std::terminate();
       },
       "terminate called without an active exception\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string received = standardErrorOf(c.fail);
    ASSERT_GE(received.size(), kStampLength) << received;
    EXPECT_TRUE(testing_support::startsWithFatalStamp(received));
    EXPECT_EQ(received.substr(kStampLength), c.message);
  }
}

// The line, stamped with the local time, when there is no memory left: in a zone whose offset
// (+05:30) no stamp in UTC or a whole-hour zone can show.
TEST(ConsoleDeathTest, TheExceptionLineNeedsNoMemory) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  const std::time_t before = std::time(nullptr);
  const std::string received = standardErrorOf([] {
    setenv("TZ", "Asia/Kolkata", 1);
    endUnhandledExceptionsWithFatalLine();
    testing_support::exhaustMemory();
    failWithBadAllocInsideNoexcept();
  });
  const std::time_t after = std::time(nullptr);
  ASSERT_GE(received.size(), kStampLength) << received;
  EXPECT_EQ(received.substr(kStampLength), "unhandled exception: std::bad_alloc\n");
  std::tm stamp{};
  ASSERT_EQ(strptime(received.c_str(), "%Y/%m/%d %H:%M:%S ", &stamp), received.c_str() + 20);
  const std::time_t stamped = timegm(&stamp) - (5 * 3600 + 30 * 60);
  EXPECT_LE(before, stamped) << received;
  EXPECT_LE(stamped, after) << received;
}

// Without memory for the zone's rules the C library would give every local time in UTC, and the
// run would print its passes hours off with status 0.
TEST(ConsoleDeathTest, ZoneRulesWithoutMemoryEndTheRun) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  const std::string received = standardErrorOf([] {
    // A zone that no other test reads, so that the rules are not those of the parent already.
    setenv("TZ", "America/St_Johns", 1);
    testing_support::exhaustMemory();
    endUnhandledExceptionsWithFatalLine();
  });
  ASSERT_GE(received.size(), kStampLength) << received;
  EXPECT_EQ(received.substr(kStampLength), "unhandled exception: std::bad_alloc\n");
}

TEST(ConsoleTest, PrintWritesToStandardOutput) {
  EXPECT_EQ(testing_support::printedBy([] {
              print("Hole ");
              print("Daten\n");
            }),
            "Hole Daten\n");
  // A text far larger than a pipe's buffer, on a stream that refuses writes while it is full.
  std::string text;
  for (int i = 0; text.size() < (3 << 20); ++i) text += std::to_string(i) + ' ';
  const std::string printed = testing_support::printedBy([&] {
    fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    print(text);
  });
  EXPECT_EQ(printed.size(), text.size());
  EXPECT_TRUE(printed == text);
}

// Each standard stream that is closed becomes /dev/null, open for reading and writing, in its own
// place; a child closes one at a time.
TEST(ConsoleTest, OpenClosedStandardStreamsPutsDevNullInTheGap) {
  struct stat devNull {};
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  for (int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    SCOPED_TRACE(closed);
    testing_support::ForkedChild child([&] {
      close(closed);
      openClosedStandardStreams();
      struct stat opened {};
      std::string found;
      if (fstat(closed, &opened) != 0) {
        found = "still closed";
      } else if (!S_ISCHR(opened.st_mode) || opened.st_rdev != devNull.st_rdev) {
        found = "not /dev/null";
      } else if ((fcntl(closed, F_GETFL) & O_ACCMODE) != O_RDWR) {
        found = "not open for reading and writing";
      }
      return found;
    });
    EXPECT_EQ(child.finish(), "");
  }
}

}  // namespace
}  // namespace platform::console
