#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/format.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_env.h"

namespace platform::console {
namespace {

constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(ConsoleDeathTest, FatalWritesOneStampedLineAndExitsWithOne) {
  testing_support::ScopedTz zone("UTC");
  EXPECT_EXIT(fatal("something broke"), testing::ExitedWithCode(1),
              std::string("^") + kStamp + "something broke\n$");
  // A message that ends in a line feed gets no second one; inner lines carry no stamp.
  EXPECT_EXIT(fatal("first\n with error: x\n"), testing::ExitedWithCode(1),
              std::string("^") + kStamp + "first\n with error: x\n$");
  EXPECT_EXIT(fatal(""), testing::ExitedWithCode(1), std::string("^") + kStamp + "\n$");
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
  return standardErrorOf([&] { fatal(message); });
}

constexpr std::size_t kStampLength = 20;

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

// The message goes out beside the stamp rather than copied behind it; a message far larger than a
// pipe's buffer must still arrive whole, once, with its line feed.
TEST(ConsoleDeathTest, FatalWritesALargeMessageWhole) {
  const std::string message(3 << 20, 'x');
  const std::string received = standardErrorOfFatal(message);
  ASSERT_EQ(received.size(), kStampLength + message.size() + 1);
  EXPECT_EQ(received.substr(kStampLength), message + "\n");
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

// Takes all the memory that a low address-space limit leaves, down to the smallest blocks, and
// keeps it: after this, nearly every allocation fails.
void exhaustMemory() {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  long pages = 0;
  if (FILE* statm = fopen("/proc/self/statm", "r")) {
    // NOLINTNEXTLINE(cert-err34-c): the kernel writes a page count, which fits a long
    if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
    (void)fclose(statm);
  }
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                   (std::size_t{64} << 20);
  setrlimit(RLIMIT_AS, &limit);
  void* kept = nullptr;
  auto keepAll = [&kept](std::size_t size) {
    while (void* block = malloc(size)) {
      *static_cast<void**>(block) = kept;
      kept = block;
    }
  };
  for (std::size_t size = std::size_t{1} << 20; size > 1024; size /= 2) keepAll(size);
  // Every small size on its own: the allocator keeps freed blocks of each size apart.
  for (std::size_t size = 1024; size >= sizeof(void*); size -= sizeof(void*)) keepAll(size);
}

// Every way in which an exception can end the run gives one stamped fatal line and status 1.
TEST(ConsoleDeathTest, UnhandledExceptionsEndTheRunWithAFatalLine) {
  struct Case {
    std::string_view name;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"caught in main",
       [] {
         try {
           throw std::length_error("basic_string::_M_create");
         } catch (...) {
           fatalForCurrentException();
         }
       },
       "unhandled exception: basic_string::_M_create\n"},
      {"not a std::exception",
       [] {
         try {
           throw 42;
         } catch (...) {
           fatalForCurrentException();
         }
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string received = standardErrorOf(c.fail);
    ASSERT_GE(received.size(), kStampLength) << received;
    EXPECT_TRUE(std::regex_match(received.substr(0, kStampLength), std::regex(kStamp)));
    EXPECT_EQ(received.substr(kStampLength), c.message);
  }
}

TEST(ConsoleDeathTest, TheExceptionLineNeedsNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  const std::string received = standardErrorOf([] {
    endUnhandledExceptionsWithFatalLine();
    exhaustMemory();
    try {
      throw std::bad_alloc();
    } catch (...) {
      fatalForCurrentException();
    }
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
