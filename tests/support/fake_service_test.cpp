#include "tests/support/fake_service.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/child_process.h"

namespace testing_support {
namespace {

// A new client of the service on loopback that has sent a GET of `path` whole. Its reads give up
// after kLongestRun: the test's own bound, which only a failing test waits out.
int clientAsking(const FakeService& service, std::string_view path) {
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(client, 0) << std::strerror(errno);
  const timeval patience{.tv_sec = kLongestRun.count(), .tv_usec = 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  return client;
}

// A client that stops reading an endless body without closing must not keep the service's
// destructor waiting for room in the connection.
TEST(FakeServiceTest, AClientThatStopsReadingCannotHoldUpTheEnd) {
  int client = -1;
  {
    FakeService service;
    CannedResponse endless = CannedResponse::ok("");
    endless.ending = CannedResponse::Ending::kEndlessBody;
    service.respond("/endless", endless);
    client = clientAsking(service, "/endless");
    // Only a failing test waits out the bound: a busy machine may take long to serve.
    const auto giveUp = std::chrono::steady_clock::now() + kLongestRun;
    while (service.requests().empty() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(service.requests().size(), 1u);
  }
  close(client);
}

// A client that waits for what the service never sends, or never reads what it sends, is cut off
// after the service's patience, and the service says what it gave up on.
TEST(FakeServiceTest, GivesUpOnAStalledConnectionAndSaysWhy) {
  FakeService service(std::chrono::milliseconds(100));
  service.respond("/short", {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"});
  CannedResponse endless = CannedResponse::ok("");
  endless.ending = CannedResponse::Ending::kEndlessBody;
  service.respond("/endless", endless);
  struct Case {
    const char* path;
    std::string_view stall;
  } cases[] = {
      {"/short", "nothing came from the client for 100 ms after the answer to GET /short"},
      {"/endless", "the client was still reading the endless body of GET /endless after 100 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int client = clientAsking(service, c.path);
    // Reads everything until the service closes the connection.
    char buffer[65536];
    ssize_t received = 0;
    while ((received = recv(client, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(received, 0) << "the connection was not closed: " << std::strerror(errno);
    close(client);
    const auto stalls = service.stalls();
    ASSERT_FALSE(stalls.empty());
    EXPECT_NE(stalls.back().find(c.stall), std::string::npos) << stalls.back();
  }
  EXPECT_EQ(service.stalls().size(), 2u);
}

// A client that keeps its connection idle and opens another is not kept waiting for the service's
// patience: the idle connection is closed at once, and the service says so.
TEST(FakeServiceTest, AnIdleConnectionDoesNotHoldBackTheNextOne) {
  // Patient beyond the client's own bound, so that a service that waits for the idle connection
  // fails the test however slowly the machine serves.
  FakeService service(2 * kLongestRun);
  service.respond("/ok", CannedResponse::ok("fresh"));
  auto connectAndAsk = [&] {
    const int client = clientAsking(service, "/ok");
    char buffer[4096];
    const ssize_t received = recv(client, buffer, sizeof buffer, 0);
    EXPECT_GT(received, 0) << std::strerror(errno);
    EXPECT_TRUE(std::string_view(buffer, static_cast<std::size_t>(std::max<ssize_t>(received, 0)))
                    .ends_with("fresh"));
    return client;
  };
  const int idle = connectAndAsk();
  const int next = connectAndAsk();
  close(next);
  close(idle);
  const auto stalls = service.stalls();
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_NE(stalls[0].find("connection 0: idle after the answer to GET /ok while the client "
                           "opened another connection"),
            std::string::npos)
      << stalls[0];
}

}  // namespace
}  // namespace testing_support
