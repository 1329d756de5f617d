/*
 * Runs a program to its end and collects its output and exit status. run() prepares all arguments,
 * forks, and then keeps a fixed order: close its own write ends, read both streams until they end
 * or the deadline passes, reap the child, and only then look at the failure pipe. In the child,
 * becomeChild sets up streams and directory and calls execve, and reports a step that failed as a
 * ChildFailure through that pipe.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Sole owner of a descriptor, with -1 for none. Copying is deleted so that no descriptor is closed
// twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Fd can be neither copied nor moved, so the result has to be built in place, as a returned
// temporary is.
Pipe makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throwErrno(errno, "pipe2");
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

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

// False when the child's streams were still open at the deadline.
bool readBoth(int out, int err, ChildResult& result,
              std::chrono::steady_clock::time_point deadline) {
  pollfd fds[] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* targets[] = {&result.standardOutput, &result.standardError};
  char buffer[65536];
  int openStreams = 2;
  while (openStreams > 0) {
    // Recomputed in each round, so output that keeps coming cannot extend the deadline. The cast
    // truncates: less than 1 ms left counts as 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "poll");
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents, so the end of a stream is found by the read below returning
      // 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // poll ignores negative descriptors, so this takes the finished stream out of the set
        // while the other is still read.
        fds[i].fd = -1;
        --openStreams;
        continue;
      }
      targets[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  return true;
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
  // argv and envp only point into program, args and envStrings, so those strings must stay
  // unchanged until the child has called execve.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  argv.reserve(args.size() + 2);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  Fd devNull(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (devNull.get() < 0) throwErrno(errno, "open /dev/null");
  Pipe out = makePipe();
  Pipe err = makePipe();
  Pipe failures = makePipe();

  const pid_t pid = fork();
  if (pid < 0) throwErrno(errno, "fork");
  if (pid == 0) {
    becomeChild(program.c_str(), argv.data(), envp.data(), directory.c_str(), devNull.get(),
                out.write.get(), err.write.get(), failures.write.get());
  }
  // While the parent held write ends of its own, the reads of these pipes would never reach end of
  // file, and the read of the failure pipe would block after a successful exec.
  out.write.reset();
  err.write.reset();
  failures.write.reset();

  ChildResult result;
  const bool ended = readBoth(out.read.get(), err.read.get(), result,
                              std::chrono::steady_clock::now() + kLongestRun);
  // A killed child is still reaped below, so no zombie is left.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throwErrno(errno, "waitpid");
  }

  ChildFailure failure{};
  // A successful exec closes the pipe with nothing in it, and read returns 0. A whole record means
  // that the program never started, so this is tested before the status, whose 127 would otherwise
  // pass for the program's own.
  if (read(failures.read.get(), &failure, sizeof failure) == sizeof failure) {
    throwErrno(failure.error, std::string(kStepNames[failure.step]) + " " +
                                  (failure.step == kChdir ? directory : program));
  }
  if (!ended) {
    throw std::runtime_error(
        program + " was still running after " + std::to_string(kLongestRun.count()) +
        " s and was killed; its standard error so far:\n" + result.standardError);
  }
  // Only one of the two fields is set; the other keeps its default, -1 or 0.
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  } else {
    result.exitStatus = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace testing_support
