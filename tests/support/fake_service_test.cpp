#include "tests/support/fake_service.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

namespace testing_support {
namespace {

// A client that stops reading an endless body without closing must not keep the service's
// destructor waiting for room in the connection.
TEST(FakeServiceTest, AClientThatStopsReadingCannotHoldUpTheEnd) {
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  {
    FakeService service;
    CannedResponse endless = CannedResponse::ok("");
    endless.ending = CannedResponse::Ending::kEndlessBody;
    service.respond("/endless", endless);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(service.port()));
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    constexpr std::string_view kRequest = "GET /endless HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(send(client, kRequest.data(), kRequest.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(kRequest.size()));
    for (int tries = 0; tries < 1000 && service.requests().empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(service.requests().size(), 1u);
  }
  close(client);
}

}  // namespace
}  // namespace testing_support
