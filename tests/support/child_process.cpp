#include "tests/support/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/piped_child.h"

namespace testing_support {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

// Where the child failed before exec, reported through a pipe that exec closes.
enum Step { kDup, kChdir, kExec };
// Indexed by Step, so the order must match the enumerators.
constexpr const char* kStepNames[] = {"dup2", "chdir", "execve"};

// Travels through the pipe as raw bytes, which works because both ends are the same program; it
// must stay free of pointers and owning members.
struct ChildFailure {
  Step step;
  int error;
};

// Runs in the forked child of a threaded process: only async-signal-safe calls until exec.
[[noreturn]] void becomeChild(const char* executable, char* const* argv, char* const* envp,
                              const char* workingDirectory, int devNull, int out, int err,
                              int failures) {
  auto fail = [failures](Step step) {
    // errno is captured before any other call can change it.
    const ChildFailure failure{step, errno};
    [[maybe_unused]] ssize_t ignored = write(failures, &failure, sizeof failure);
    _exit(127);
  };
  // The copies that dup2 makes survive exec, while the originals carry close-on-exec and disappear
  // there.
  if (dup2(devNull, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) fail(kDup);
  if (chdir(workingDirectory) != 0) fail(kChdir);
  // Descriptors the test process left inheritable (sockets, other pipes) stay out of the child.
  syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  execve(executable, argv, envp);
  fail(kExec);
  _exit(127);
}

}  // namespace

ChildResult run(const std::filesystem::path& executable, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment,
                const std::filesystem::path& workingDirectory) {
  // Everything the child needs is built before fork: after it, only async-signal-safe calls.
  const std::string program = executable.string();
  const std::string directory = workingDirectory.string();
  std::vector<std::string> envStrings;
  envStrings.reserve(environment.size());
  for (const auto& [name, value] : environment)
    envStrings.push_back(std::string(name).append("=").append(value));
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  argv.reserve(args.size() + 2);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const Fd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (devNull.get() < 0) throwErrno(errno, "open /dev/null");
  // Standard output, standard error, and the report of a failure before exec.
  PipedChild child(3, [&](std::span<const int> pipes) {
    becomeChild(program.c_str(), argv.data(), envp.data(), directory.c_str(), devNull.get(),
                pipes[0], pipes[1], pipes[2]);
  });

  ChildResult result;
  std::string failures;
  std::string* const streams[] = {&result.standardOutput, &result.standardError, &failures};
  const bool ended = child.readAll(streams, std::chrono::steady_clock::now() + kLongestRun);
  const int status = child.wait();

  ChildFailure failure{};
  if (failures.size() == sizeof failure) {
    std::memcpy(&failure, failures.data(), sizeof failure);
    throwErrno(failure.error, std::string(kStepNames[failure.step]) + " " +
                                  (failure.step == kChdir ? directory : program));
  }
  if (!ended) {
    throw std::runtime_error(
        program + " was still running after " + std::to_string(kLongestRun.count()) +
        " s and was killed; its standard error so far:\n" + result.standardError);
  }
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  } else {
    result.exitStatus = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace testing_support
