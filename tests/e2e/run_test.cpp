#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/fatal_stamp.h"
#include "tests/support/libcurl_says.h"
#include "tests/support/text_shape.h"

namespace e2e {
namespace {

using testing_support::CannedResponse;

// The seconds of the first "Das waren jetzt S Sekunden" in output whose S has whole seconds and two
// decimals, as printed.
std::optional<std::string> printedSeconds(std::string_view output) {
  constexpr std::string_view kBefore = "Das waren jetzt ";
  constexpr std::string_view kAfter = " Sekunden";
  for (std::size_t at = output.find(kBefore); at != std::string_view::npos;
       at = output.find(kBefore, at + 1)) {
    const std::string_view rest = output.substr(at + kBefore.size());
    const std::size_t end = rest.find(' ');
    if (end != std::string_view::npos && testing_support::isDecimal(rest.substr(0, end), 2) &&
        rest.substr(end).starts_with(kAfter)) {
      return std::string(rest.substr(0, end));
    }
  }
  return std::nullopt;
}

TEST_F(RunTest, WholeRunPrintsTheThreeReportsAndTheClosingLines) {
  // A service that takes more than a second for one answer makes the run last longer than that.
  constexpr std::chrono::milliseconds kDelay{1200};
  CannedResponse slowPasses = CannedResponse::ok(kIssPass);
  slowPasses.delay = kDelay;
  service.respond("/iss-pass.json", slowPasses);
  const auto started = std::chrono::steady_clock::now();
  const auto result = run();
  const std::chrono::duration<double> wallTime = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(beforeClosingLines(result), std::string(kCrewBanner) + kCrewReport + kPositionBanner +
                                            kPositionReport + kPassBanner + kPassReport);
  // The run's own measure of its time, whole seconds included, lies between the service's delay
  // and the time taken around the run; the printed value may be rounded by half a hundredth.
  const auto printed = printedSeconds(result.standardOutput);
  ASSERT_TRUE(printed) << result.standardOutput;
  const double seconds = std::stod(*printed);
  EXPECT_GE(seconds, std::chrono::duration<double>(kDelay).count() - 0.005) << *printed;
  EXPECT_LE(seconds, wallTime.count() + 0.005) << *printed;

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "http://api.open-notify.org/astros.json");
  EXPECT_EQ(requests[1].target, "http://api.open-notify.org/iss-now.json");
  EXPECT_EQ(requests[2].target,
            "http://api.open-notify.org/iss-pass.json?lat=51.644100&lon=-0.500000");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    // One kept-alive connection serves the whole run.
    EXPECT_EQ(request.connection, 0);
  }
}

TEST_F(RunTest, ServiceUnreachableEndsTheRunAfterTheFirstBanner) {
  int closedPort;
  {
    testing_support::FakeService gone;
    closedPort = gone.port();
  }
  const auto result = run("http://127.0.0.1:" + std::to_string(closedPort));
  EXPECT_EQ(result.standardOutput, kCrewBanner);
  EXPECT_EQ(result.exitStatus, 1);
  // libcurl's text names the time the attempt took, so any time matches there.
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort);
  constexpr std::string_view kSaid =
      "Darn, Dude! I did not expect the Astronauts request uri string "
      "\"http://api.open-notify.org/astros.json\" to be invalid, but it threw: ";
  std::string_view said = result.standardError;
  const bool stamped = testing_support::startsWithFatalStamp(said);
  if (stamped) said.remove_prefix(testing_support::kFatalStampLength);
  EXPECT_TRUE(stamped && said.starts_with(kSaid) && said.ends_with('\n') &&
              testing_support::saysLikeLibcurl(
                  said.substr(kSaid.size(), said.size() - kSaid.size() - 1),
                  testing_support::libcurlSays("http://api.open-notify.org/astros.json", proxy)))
      << result.standardError;
}

TEST_F(RunTest, ConnectionClosedBetweenRequestsIsReopened) {
  CannedResponse astros = CannedResponse::ok(kAstros);
  astros.keepAlive = false;
  service.respond("/astros.json", astros);
  const auto result = run();
  EXPECT_EQ(beforeClosingLines(result), std::string(kCrewBanner) + kCrewReport + kPositionBanner +
                                            kPositionReport + kPassBanner + kPassReport);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].connection, 1);
}

// Every print fails into a pipe without reader, and the run still makes all three requests and
// ends normally; the named pipe starts the tool only once the reader is gone.
TEST_F(RunTest, OutputIntoAPipeWithoutReaderStopsNoRequest) {
  const auto result = testing_support::run(
      "/bin/sh",
      {"-c",
       "mkfifo started && { read -r _ < started; \"$0\"; echo \"tool exited with $?\" >&2; } | "
       "{ exec <&-; echo > started; }",
       SAMPLEAPP_BINARY},
      toolEnvironment(service.url()), workingDirectory.path());
  EXPECT_EQ(result.standardError, "tool exited with 0\n");
  EXPECT_EQ(service.requests().size(), 3u);
}

}  // namespace
}  // namespace e2e
