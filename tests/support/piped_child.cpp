/*
 * Forks a child that writes into pipes, collects their contents in the parent and reaps the child.
 * The constructor leaves the parent only the read ends; readAll drains them until end of file or
 * the deadline, and wait or ended then takes the exit status. reaped_ records that the status has
 * been taken, so that the pid is not waited for or killed again.
 */
#include "tests/support/piped_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {
namespace {

[[noreturn]] void throwErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

void closeAll(std::vector<int>& fds) {
  for (int& fd : fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace

PipedChild::PipedChild(std::size_t pipes, const std::function<void(std::span<const int>)>& child) {
  std::vector<int> writes;
  reads_.reserve(pipes);
  writes.reserve(pipes);
  for (std::size_t i = 0; i < pipes; ++i) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      // Saved first, since the close calls may overwrite errno.
      const int error = errno;
      closeAll(reads_);
      closeAll(writes);
      throwErrno(error, "pipe2");
    }
    reads_.push_back(fds[0]);
    writes.push_back(fds[1]);
  }
  pid_ = fork();
  if (pid_ < 0) {
    const int error = errno;
    closeAll(reads_);
    closeAll(writes);
    throwErrno(error, "fork");
  }
  if (pid_ == 0) {
    for (const int fd : reads_) close(fd);
    child(writes);
    // Reached only if child returns; it keeps the forked copy from running on in the caller's
    // code.
    _exit(127);
  }
  // A write end left open here would keep readAll from ever seeing end of file.
  closeAll(writes);
}

PipedChild::~PipedChild() {
  closeAll(reads_);
  // Once reaped, the pid may belong to another process, so it must not be signalled.
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// into needs a string for each pipe, in the same order, as the index is not checked.
bool PipedChild::readAll(std::span<std::string* const> into,
                         std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> fds;
  fds.reserve(reads_.size());
  for (const int fd : reads_) fds.push_back({fd, POLLIN, 0});
  std::size_t open = fds.size();
  char buffer[65536];
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so a remainder of 0.9 ms already counts as the
    // deadline. The killed child still has to be reaped, by wait or the destructor.
    if (left.count() <= 0) {
      kill(pid_, SIGKILL);
      closePipes();
      return false;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "poll");
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        // poll skips negative descriptors. The real one stays in reads_, where closePipes closes
        // it.
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  closePipes();
  return true;
}

void PipedChild::closePipes() { closeAll(reads_); }

bool PipedChild::ended() {
  if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

// Call it after readAll when the child may write a lot: a child blocked on a full pipe does not
// end.
int PipedChild::wait() {
  while (!reaped_) {
    if (waitpid(pid_, &status_, 0) == pid_) {
      reaped_ = true;
    } else if (errno != EINTR) {
      throwErrno(errno, "waitpid");
    }
  }
  return status_;
}

}  // namespace testing_support
