#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/piped_child.h"

namespace interop {

// A server program that a test starts and that never outlives the test. Between the test and the
// server stands a small guard process that holds one end of a pipe to the test: when the test
// process ends, however it ends, the pipe closes and the guard stops the server. Both output
// streams of the server go to `log`; standard input is /dev/null.
class ServerProcess {
 public:
  // The guard stops the server with `stopSignal`, then SIGKILL after a few seconds. A server that
  // cannot be executed simply ends, with the reason in the log.
  ServerProcess(const std::vector<std::string>& argv, const std::filesystem::path& log,
                int stopSignal);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // False once the server has ended of its own accord (or has been stopped).
  bool running();

  // Stops the server and waits until it has ended. Idempotent.
  void stop();

 private:
  std::unique_ptr<testing_support::PipedChild> guard_;
};

// Waits until something accepts TCP connections on 127.0.0.1:`port`, or `server` ends, or
// kLongestRun passes (a server that fails to start ends long before); true in the first case.
bool waitUntilListening(ServerProcess& server, int port);

// A loopback port that nothing listened on when the system picked it, held by a lock file until
// destroyed. The system may hand a port that one test has just closed to another test, which
// would then reach the first test's server; tests that take their ports here never share one.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  int number() const { return port; }

 private:
  int port = 0;
  int lock = -1;
};

}  // namespace interop
