#include "tests/support/forked_child.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/write_all.h"
#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"

namespace testing_support {
namespace {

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

ForkedChild::ForkedChild(const std::function<std::string()>& body, User user)
    : child_(1, [&](std::span<const int> pipes) { runChild(body, user, pipes[0]); }) {}

ForkedChild::~ForkedChild() = default;

std::string ForkedChild::finish() {
  if (finished_) return {};
  finished_ = true;
  std::string out;
  std::string* const into[] = {&out};
  if (!child_.readAll(into, std::chrono::steady_clock::now() + kLongestRun)) {
    out += "child still running after " + std::to_string(kLongestRun.count()) + " s: killed\n";
  }
  return out + statusLine(child_.wait());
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
