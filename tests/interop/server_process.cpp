#include "tests/interop/server_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/piped_child.h"

namespace interop {
namespace {

// The first number above the standard streams: with the pipe moved here, one close_range call from
// 4 upwards drops everything else.
constexpr int kLifeline = 3;

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void writeText(int fd, const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  [[maybe_unused]] const ssize_t written = write(fd, text, length);
}

// Never blocks: waitpid returns 0 while the child still runs. A true result has consumed the exit
// status, so the pid must not be waited for or signalled again.
bool reaped(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// The whole amount goes into the nanoseconds field, so it must stay below 1000; 20 becomes
// 20,000,000 ns.
void sleepMilliseconds(long milliseconds) {
  timespec pause{0, milliseconds * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

// Runs in a child of a possibly threaded process, so only async-signal-safe calls from here on.
[[noreturn]] void execServer(char* const* argv, const char* logPath) {
  // A descriptor made by dup2 lacks the close-on-exec flag, so without this the server could
  // inherit the guard's pipe end.
  close(kLifeline);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
  if (in > 2) close(in);
  if (out > 2) close(out);
  execv(argv[0], argv);
  // execv returns only on failure, and descriptor 2 is the log by now.
  writeText(2, "could not execute ");
  writeText(2, argv[0]);
  writeText(2, "\n");
  _exit(127);
}

[[noreturn]] void runGuard(int lifeline, char* const* argv, const char* logPath, int stopSignal) {
  // Only the pipe to the test stays open: a guard that kept another guard's pipe open would
  // keep that one from noticing the end of the test.
  if (lifeline != kLifeline && dup2(lifeline, kLifeline) < 0) _exit(126);
  syscall(SYS_close_range, kLifeline + 1, ~0U, 0);

  const pid_t server = fork();
  if (server < 0) _exit(126);
  if (server == 0) execServer(argv, logPath);

  for (;;) {
    if (reaped(server)) _exit(0);
    // The guard never writes: the pipe reports an error once the test, its only reader, is gone.
    pollfd lifelinePoll{kLifeline, 0, 0};
    if (poll(&lifelinePoll, 1, 20) > 0) break;
  }
  kill(server, stopSignal);
  for (int i = 0; i < 150; ++i) {
    if (reaped(server)) _exit(0);
    sleepMilliseconds(20);
  }
  kill(server, SIGKILL);
  int status;
  waitpid(server, &status, 0);
  _exit(0);
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& log,
                             int stopSignal) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string logPath = log.string();
  guard_ = std::make_unique<testing_support::PipedChild>(1, [&](std::span<const int> lifeline) {
    runGuard(lifeline[0], args.data(), logPath.c_str(), stopSignal);
  });
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::running() { return !guard_->ended(); }

void ServerProcess::stop() {
  guard_->closePipes();
  (void)guard_->wait();
}

bool waitUntilListening(ServerProcess& server, int port) {
  using namespace std::chrono_literals;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto giveUp = std::chrono::steady_clock::now() + testing_support::kLongestRun;
  // Asking running() in each round ends the wait early when the server dies.
  while (server.running() && std::chrono::steady_clock::now() < giveUp) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) throwErrno("socket");
    const bool accepted =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (accepted) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

namespace {

// A loopback port that nothing listens on at the moment of the call, picked by the system.
int freeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) throwErrno("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, which lets the kernel choose a free one; getsockname reads the
  // choice back.
  if (bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    close(probe);
    throw std::system_error(error, std::generic_category(), "bind to a free loopback port");
  }
  close(probe);
  return ntohs(address.sin_port);
}

}  // namespace

ReservedPort::ReservedPort() {
  // One folder per user, so that the files of another user's run never stand in the way.
  const auto folder =
      std::filesystem::temp_directory_path() / ("sampleapp-ports-" + std::to_string(geteuid()));
  std::filesystem::create_directories(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    port = freeLoopbackPort();
    lock = open((folder / std::to_string(port)).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) return;
    if (lock >= 0) close(lock);
    lock = -1;
  }
  throw std::runtime_error("no loopback port could be reserved");
}

ReservedPort::~ReservedPort() {
  if (lock >= 0) close(lock);
}

}  // namespace interop
