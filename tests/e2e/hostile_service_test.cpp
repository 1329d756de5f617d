#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <string_view>
#include <utility>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/address_space_limits.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/fatal_stamp.h"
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
  ASSERT_TRUE(service.waitUntilConnectionsEnd(testing_support::kLongestRun));
  EXPECT_EQ(service.strayBytes(), "");
}

// Standard error on a full disk: the fatal line is lost, the run still ends at once with status 1;
// also when the line is far longer than what one write takes.
TEST_F(HostileServiceTest, AFatalLineThatCannotBeWrittenStillEndsTheRun) {
  for (const std::string& page : {std::string("<html>gone</html>"), std::string(4 << 20, '\x01')}) {
    SCOPED_TRACE(page.size());
    service.respond("/iss-now.json",
                    CannedResponse{.status = 404, .reason = "Not Found", .body = page});
    const auto result = runAfter("exec 2>/dev/full");
    EXPECT_EQ(result.exitStatus, 1) << result.signal;
    EXPECT_EQ(result.standardOutput, std::string(kCrewBanner) + kCrewReport + kPositionBanner);
    EXPECT_EQ(result.standardError, "");
  }
}

TEST_F(HostileServiceTest, RunningOutOfMemoryIsAFailedBodyRead) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  // A Content-Length far beyond the limit, with the document and then the end of the connection;
  // and a body that never ends.
  CannedResponse claimsAGigabyte = CannedResponse::ok(kAstros);
  claimsAGigabyte.ending = CannedResponse::Ending::kBodyCutShort;
  claimsAGigabyte.missingBytes = (std::size_t{1} << 30) - std::string(kAstros).size();
  // A claim is reserved only once a quarter of it has come, so this read stays within the limit
  // where reserving the whole claim would not.
  CannedResponse quarterSent = CannedResponse::ok(std::string(std::size_t{200} << 20, ' '));
  quarterSent.ending = CannedResponse::Ending::kBodyCutShort;
  quarterSent.missingBytes = std::size_t{600} << 20;
  CannedResponse endless = CannedResponse::ok("");
  endless.ending = CannedResponse::Ending::kEndlessBody;
  struct Case {
    std::string_view name;
    CannedResponse response;
    std::string messageStart;
  } cases[] = {
      {"a gigabyte announced", claimsAGigabyte,
       "Darn, Dude! I did not expect the Astronauts data read to fail, but it did with error: "},
      {"800 MiB announced, a quarter of it sent", quarterSent,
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

// The parse-failure line quotes a body byte by byte, each 0x01 as the four bytes \x01; the line is
// written while it is quoted, so that it needs none of the memory that it would take as a whole.
TEST_F(HostileServiceTest, ParseFailureLineOfAHugeBodyNeedsNoMemoryOfItsOwn) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  constexpr std::size_t kBodySize = std::size_t{150} << 20;
  service.respond("/astros.json", CannedResponse::ok(std::string(kBodySize, '\x01')));
  // Kept in a file: the line is 600 MiB long.
  const auto result = runAfter("ulimit -v 786432; exec 2>fatal-line");
  EXPECT_EQ(result.exitStatus, 1) << result.signal;
  EXPECT_EQ(result.standardOutput, kCrewBanner);

  const std::string head = "Obviously we failed to parse the json data \"";
  const std::string tail =
      "\"\n with error: invalid character '\\x01' looking for beginning of value\n";
  std::ifstream line(workingDirectory.path() / "fatal-line", std::ios::binary);
  std::string stamp(testing_support::kFatalStampLength, '\0');
  std::string start(head.size(), '\0');
  line.read(stamp.data(), testing_support::kFatalStampLength)
      .read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_TRUE(testing_support::startsWithFatalStamp(stamp)) << stamp;
  EXPECT_EQ(start, head);
  // Every quoted byte, whole, in order, however the line was cut into writes.
  std::string quoted(std::size_t{4} * 65536, '\0');
  std::string expected;
  for (std::size_t i = 0; i < 65536; ++i) expected += "\\x01";
  for (std::size_t left = kBodySize; left > 0 && line;) {
    const std::size_t bytes = std::min<std::size_t>(left, 65536);
    quoted.resize(4 * bytes);
    line.read(quoted.data(), static_cast<std::streamsize>(quoted.size()));
    ASSERT_TRUE(line &&
                std::string_view(quoted) == std::string_view(expected).substr(0, quoted.size()))
        << "at byte " << (kBodySize - left) << " of the body";
    left -= bytes;
  }
  std::string end(tail.size() + 1, '\0');
  end.resize(static_cast<std::size_t>(
      line.read(end.data(), static_cast<std::streamsize>(tail.size() + 1)).gcount()));
  EXPECT_EQ(end, tail);
}

// Memory that runs out where nothing expects it (here in decoding a latitude text of 200 MiB and
// writing it again) ends the run with a fatal line that says so, not with an abort.
TEST_F(HostileServiceTest, RunningOutOfMemoryAfterTheBodyEndsTheRunWithAFatalLine) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  std::string document = R"({"message": "success", "iss_position": {"latitude": ")";
  document.append(std::size_t{200} << 20, '7');
  document += R"(", "longitude": "-0.5000"}})";
  service.respond("/iss-now.json", CannedResponse::ok(std::move(document)));
  const auto result = runAfter("ulimit -v 786432");
  EXPECT_EQ(result.standardOutput, std::string(kCrewBanner) + kCrewReport + kPositionBanner);
  expectFatal(result, "unhandled exception: std::bad_alloc\n");
  EXPECT_EQ(result.signal, 0);
}

// Memory that runs out before the runtime has its own for exceptions: every limit from the lowest
// that loads the tool up to the first that lets it complete ends with a line that says so.
TEST_F(HostileServiceTest, MemoryThatRunsOutAtOnceIsCalledOutOfMemory) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  auto runWithin = [&](std::size_t kib) { return runAfter("ulimit -v " + std::to_string(kib)); };
  // The loader reports its own failure with status 127.
  std::size_t refused = 4 << 10;
  std::size_t loads = 256 << 10;
  ASSERT_NE(runWithin(loads).exitStatus, 127);
  while (loads - refused > 4) {
    const std::size_t middle = (refused + loads) / 2;
    (runWithin(middle).exitStatus == 127 ? refused : loads) = middle;
  }
  bool completed = false;
  for (std::size_t kib = loads; kib < loads + (2 << 10) && !completed; kib += 8) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    const auto result = runWithin(kib);
    completed = result.exitStatus == 0;
    if (completed) break;
    EXPECT_EQ(result.exitStatus, 1) << result.signal;
    // A library may have said something before; the tool's own line comes last.
    std::string_view line = result.standardError;
    if (line.ends_with('\n')) line.remove_suffix(1);
    line.remove_prefix(line.rfind('\n') == std::string_view::npos ? 0 : line.rfind('\n') + 1);
    EXPECT_TRUE(line.size() > testing_support::kFatalStampLength &&
                testing_support::startsWithFatalStamp(line))
        << result.standardError;
    // libcurl 8 names the buffer that it could not allocate instead of saying "Out of memory".
    EXPECT_TRUE(line.find("bad_alloc") != std::string_view::npos ||
                line.find("ut of memory") != std::string_view::npos ||
                line.find("could not allocate") != std::string_view::npos)
        << result.standardError;
  }
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace e2e
