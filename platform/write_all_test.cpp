#include "platform/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace platform {
namespace {

using std::chrono::steady_clock;

// How long a writer may go without being seen asleep, or without a byte of its text arriving,
// before it counts as stuck: far beyond what one that waits for room takes on a loaded machine.
constexpr std::chrono::seconds kStuck{5};

// Either form of writeAll, for the same text: whole, or in pieces with empty ones among them.
bool writeWith(bool inPieces, int fd, std::string_view text) {
  if (!inPieces) return writeAll(fd, text);
  std::array<std::string_view, 5> pieces = {"", text.substr(0, 1000), "", text.substr(1000), ""};
  return writeAll(fd, std::span(pieces));
}

// Whether the process sleeps in the kernel, as one that waits in write or poll does; false once
// kStuck has passed without that, or when it has ended.
bool seenAsleep(pid_t pid) {
  const auto giveUp = steady_clock::now() + kStuck;
  do {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command's name, which is in parentheses and may hold any byte.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return false;
    const char state = line[nameEnd + 2];
    if (state == 'S') return true;
    if (state == 'Z' || state == 'X') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (steady_clock::now() < giveUp);
  return false;
}

// Reads from fd until its end; stuck when nothing came for kStuck.
struct Drained {
  std::string bytes;
  bool stuck = false;
};
Drained drain(int fd) {
  Drained drained;
  char buffer[65536];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(kStuck.count() * 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      drained.stuck = true;
      return drained;
    }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return drained;
    drained.bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// The child's signal handler reports each signal on this pipe.
int signalReport = -1;
void reportSignal(int) {
  const char signalled = 's';
  (void)!write(signalReport, &signalled, 1);
}

// Waits for one byte on fd, for kStuck at most.
bool oneByteCame(int fd) {
  pollfd readable{fd, POLLIN, 0};
  char byte;
  return poll(&readable, 1, static_cast<int>(kStuck.count() * 1000)) == 1 &&
         read(fd, &byte, 1) == 1;
}

// A stream that is full when the write begins makes writeAll wait for room: asleep, not spinning,
// and on for the rest once a reader takes what the stream held, also when a signal interrupts the
// wait. Each child fills a pipe, then writes a text several times the pipe's size into it.
TEST(WriteAllTest, WaitsForRoomOnAFullStreamAndGoesOnAfterASignal) {
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i) text += std::to_string(i) + ' ';
  struct Case {
    const char* name;
    bool nonBlocking;
    bool interrupted;
  } cases[] = {
      {"blocking", false, false},
      {"non-blocking", true, false},
      {"blocking, interrupted by a signal", false, true},
      {"non-blocking, interrupted by a signal", true, true},
  };
  for (const Case& c : cases) {
    for (const bool inPieces : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (inPieces ? ", in pieces" : ", whole"));
      int stream[2];
      int report[2];
      ASSERT_EQ(pipe2(stream, O_CLOEXEC), 0);
      ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
      fcntl(stream[1], F_SETFL, O_NONBLOCK);
      std::size_t held = 0;
      for (const std::string filler(4096, '.');;) {
        const ssize_t written = write(stream[1], filler.data(), filler.size());
        if (written <= 0) break;
        held += static_cast<std::size_t>(written);
      }
      if (!c.nonBlocking) fcntl(stream[1], F_SETFL, 0);

      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Without SA_RESTART, the signal interrupts a write or poll that waits.
        signalReport = report[1];
        struct sigaction action {};
        action.sa_handler = reportSignal;
        sigaction(SIGUSR1, &action, nullptr);
        const char started = 'r';
        (void)!write(report[1], &started, 1);
        _exit(writeWith(inPieces, stream[1], text) ? 0 : 1);
      }
      close(stream[1]);
      close(report[1]);
      EXPECT_TRUE(oneByteCame(report[0])) << "the child did not start";
      EXPECT_TRUE(seenAsleep(pid)) << "the writer was not seen waiting for room";
      if (c.interrupted) {
        kill(pid, SIGUSR1);
        EXPECT_TRUE(oneByteCame(report[0])) << "the signal was not handled";
        EXPECT_TRUE(seenAsleep(pid)) << "the writer did not wait again after the signal";
      }
      const Drained drained = drain(stream[0]);
      EXPECT_FALSE(drained.stuck) << "no byte came for " << kStuck.count() << " s after "
                                  << drained.bytes.size() << " bytes";
      if (drained.stuck) kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writeAll failed";
      EXPECT_EQ(drained.bytes.size(), held + text.size());
      EXPECT_TRUE(drained.bytes.substr(std::min(held, drained.bytes.size())) == text);
      close(stream[0]);
      close(report[0]);
      // A writer that is stuck is likely stuck in each case: one wait for it is enough.
      if (HasFailure()) return;
    }
  }
}

TEST(WriteAllTest, NothingToWriteIsWrittenAtOnce) {
  int stream[2];
  ASSERT_EQ(pipe2(stream, O_CLOEXEC | O_NONBLOCK), 0);
  std::array<std::string_view, 3> empty = {"", "", ""};
  EXPECT_TRUE(writeAll(stream[1], ""));
  EXPECT_TRUE(writeAll(stream[1], std::span(empty)));
  EXPECT_TRUE(writeAll(stream[1], std::span<std::string_view>()));
  char byte;
  EXPECT_EQ(read(stream[0], &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(stream[0]);
  close(stream[1]);
}

}  // namespace
}  // namespace platform
