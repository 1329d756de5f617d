/*
 * Forks the process to run a function and gathers, through one pipe, what it prints and returns.
 * The child points both standard streams at the write end and leaves by _exit, with 3 for a failed
 * setup, 4 for a failed write and 5 for a throw. The parent reads until end of file or the
 * deadline, then reaps the child and appends its status. A positive pid_ marks a child still to be
 * reaped, by finish() or else by the destructor.
 */
#include "tests/support/forked_child.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/write_all.h"

namespace testing_support {
namespace {

// Far beyond what any forked test function takes, sanitizers and a busy machine included.
constexpr std::chrono::seconds kLongestChild{300};

using platform::writeAll;

// The groups go before the user, because after setuid the process may no longer change them.
// Without root there is nothing to drop, which counts as success.
bool dropToNobody() {
  if (geteuid() != 0) return true;
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr && setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
         setuid(nobody->pw_uid) == 0;
}

// The child's whole life: it never returns into the caller, whatever body does.
[[noreturn]] void runChild(const std::function<std::string()>& body, ForkedChild::User user,
                           int out) {
  if (dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0) _exit(3);
  if (user == ForkedChild::User::kNobody && !dropToNobody()) {
    writeAll(out, "cannot drop to the user nobody\n");
    _exit(3);
  }
  try {
    // The body ends before its text is written, so its own prints come first. _exit skips the
    // stdio flush, so text that the parent had buffered at the fork is not printed twice.
    _exit(writeAll(out, body()) ? 0 : 4);
  } catch (const std::exception& e) {
    // Nothing here may throw again: the child must not leave this function.
    writeAll(out, "the child threw: ");
    writeAll(out, e.what());
    writeAll(out, "\n");
  } catch (...) {
    writeAll(out, "the child threw\n");
  }
  _exit(5);
}

std::string statusLine(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return "child exited with status " + std::to_string(WEXITSTATUS(status)) + "\n";
  }
  if (WIFSIGNALED(status))
    return "child ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
  return "child ended with wait status " + std::to_string(status) + "\n";
}

}  // namespace

ForkedChild::ForkedChild(const std::function<std::string()>& body, User user) {
  int fds[2];
  if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  pid_ = fork();
  if (pid_ < 0) {
    const int error = errno;
    close(fds[0]);
    close(fds[1]);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (pid_ == 0) {
    close(fds[0]);
    runChild(body, user, fds[1]);
  }
  // With a write end still open in the parent, read() would never report end of file.
  close(fds[1]);
  fd_ = fds[0];
}

ForkedChild::~ForkedChild() {
  if (pid_ <= 0) return;
  close(fd_);
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string ForkedChild::finish() {
  if (pid_ <= 0) return {};
  std::string out;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + kLongestChild;
  bool ended = false;
  for (;;) {
    // Taken anew for each round, so that a child that keeps printing cannot stretch the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) break;
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (!ended) {
    // The kill lets waitpid below return; the text then normally ends with this line and "child
    // ended by signal 9".
    kill(pid_, SIGKILL);
    out += "child still running after " + std::to_string(kLongestChild.count()) + " s: killed\n";
  }
  close(fd_);
  fd_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return out + statusLine(status);
}

// Where exhaustMemory keeps its blocks: reachable from here, so that the compiler cannot drop the
// allocations as unused.
static void* volatile exhaustedMemory = nullptr;

void exhaustMemory() {
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  long pages = 0;
  if (FILE* statm = fopen("/proc/self/statm", "r")) {
    // NOLINTNEXTLINE(cert-err34-c): the kernel writes a page count, which fits a long
    if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
    (void)fclose(statm);
  }
  // The current address space plus 64 MiB: 50000 pages of 4096 bytes give 204800000 + 67108864 =
  // 271908864.
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                   (std::size_t{64} << 20);
  setrlimit(RLIMIT_AS, &limit);
  void* kept = nullptr;
  auto keepAll = [&kept](std::size_t size) {
    // The start of a block holds the address of the one before, so keeping them takes no further
    // memory; size must be at least that of a pointer.
    while (void* block = malloc(size)) {
      *static_cast<void**>(block) = kept;
      kept = block;
    }
  };
  for (std::size_t size = std::size_t{1} << 20; size > 1024; size /= 2) keepAll(size);
  // Every small size on its own: the allocator keeps freed blocks of each size apart.
  for (std::size_t size = 1024; size >= sizeof(void*); size -= sizeof(void*)) keepAll(size);
  exhaustedMemory = kept;
}

// The body returns an empty string, so nothing is added to the printed text. print must flush
// stdio itself, as _exit does not.
std::string printedBy(const std::function<void()>& print) {
  return ForkedChild([&] {
           print();
           return std::string();
         })
      .finish();
}

}  // namespace testing_support
