#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/libcurl_says.h"

namespace e2e {
namespace {

using testing_support::CannedResponse;

class HostileServiceTest : public RunTest {
 protected:
  // The tool started by a shell that first runs `setUp` (a resource limit, closed streams).
  testing_support::ChildResult runAfter(const std::string& setUp) {
    return testing_support::run("/bin/sh", {"-c", setUp + "; exec \"$0\"", SAMPLEAPP_BINARY},
                                toolEnvironment(service.url()), workingDirectory.path());
  }
};

TEST_F(HostileServiceTest, ClosedStandardStreamsNeverReachTheService) {
  service.respond(
      "/iss-now.json",
      CannedResponse{.status = 404, .reason = "Not Found", .body = "<html>gone</html>"});
  const auto result = runAfter("exec <&- >&- 2>&-");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(service.requests().size(), 2u);
  // The fatal line went to /dev/null, not down the connection that took descriptor 2; the bytes
  // are only all in once the service has seen the connection end.
  ASSERT_TRUE(service.waitUntilConnectionsEnd(std::chrono::seconds(10)));
  EXPECT_EQ(service.strayBytes(), "");
}

TEST_F(HostileServiceTest, RunningOutOfMemoryIsAFailedBodyRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  // A Content-Length far beyond the limit, with the document and then the end of the connection;
  // and a body that never ends.
  CannedResponse claimsAGigabyte = CannedResponse::ok(kAstros);
  claimsAGigabyte.ending = CannedResponse::Ending::kBodyCutShort;
  claimsAGigabyte.missingBytes = (std::size_t{1} << 30) - std::string(kAstros).size();
  CannedResponse endless = CannedResponse::ok("");
  endless.ending = CannedResponse::Ending::kEndlessBody;
  struct Case {
    std::string_view name;
    CannedResponse response;
    std::string messageStart;
  } cases[] = {
      {"a gigabyte announced", claimsAGigabyte,
       "Darn, Dude! I did not expect the Astronauts data read to fail, but it did with error: "},
      {"an endless body", endless,
       "Darn, Dude! I did not expect the Astronauts data read to fail, but it did with error: "
       "out of memory after "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.respond("/astros.json", c.response);
    // Where the transfer itself fails, the text is the one libcurl gives for it.
    const std::string libcurlText =
        c.response.ending == CannedResponse::Ending::kBodyCutShort
            ? testing_support::libcurlSays("http://api.open-notify.org/astros.json", service.url())
            : "";
    const auto result = runAfter("ulimit -v 786432");
    EXPECT_EQ(result.standardOutput, kCrewBanner);
    EXPECT_EQ(result.exitStatus, 1);
    const std::string expected =
        libcurlText.empty() ? c.messageStart : c.messageStart + libcurlText + "\n";
    EXPECT_NE(result.standardError.find(expected), std::string::npos) << result.standardError;
    EXPECT_FALSE(std::filesystem::exists(databasePath()));
  }
}

}  // namespace
}  // namespace e2e
