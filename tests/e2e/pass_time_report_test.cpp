/*
 * Runs the built tool against the fixture's fake service and compares what it prints about the
 * passes, character for character. Successful runs are checked without their closing lines, while
 * failing runs must stop right after the pass banner, and their error text is checked as well. The
 * zone tests write their own compiled zone files and hand them to the tool through TZ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ios>
#include <limits>
#include <string>
#include <string_view>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

using testing_support::CannedResponse;

const std::string kBeforePasses =
    std::string(kCrewBanner) + kCrewReport + kPositionBanner + kPositionReport + kPassBanner;

// A null list must read the same as an empty one. The rise times are printed as local time with
// the offset valid at that instant: 1571681400 is 18:10 UTC and prints as 20:10 with +0200, while
// 1553994000 is 01:00 UTC on 31 March 2019, the second in which summer time begins, so it prints
// as 03:00 and not 02:00.
TEST_F(RunTest, PassListVariants) {
  struct Case {
    std::string_view name;
    std::string document;
    std::string report;
  } cases[] = {
      {"empty list", R"({"message":"success","response":[]})",
       "Die ISS schaut vermutlich wieder vorbei:\n\n--\n"},
      {"null list", R"({"message":"success","response":null})",
       "Die ISS schaut vermutlich wieder vorbei:\n\n--\n"},
      {"three passes keep the document's order",
       R"({"message":"success","response":[{"risetime":1571681400,"duration":1},)"
       R"({"risetime":0,"duration":2},{"risetime":1553994000,"duration":3}]})",
       "Die ISS schaut vermutlich wieder vorbei:\n"
       "Ab 2019-10-21T20:10:00+0200 für etwa 1 Sekunden\n"
       "Ab 1970-01-01T01:00:00+0100 für etwa 2 Sekunden\n"
       "Ab 2019-03-31T03:00:00+0200 für etwa 3 Sekunden\n\n--\n"},
      {"the most negative duration",
       R"({"message":"success","response":[{"risetime":0,"duration":-9223372036854775808}]})",
       "Die ISS schaut vermutlich wieder vorbei:\n"
       "Ab 1970-01-01T01:00:00+0100 für etwa -9223372036854775808 Sekunden\n\n--\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.respond("/iss-pass.json", CannedResponse::ok(c.document));
    EXPECT_EQ(beforeClosingLines(run()), kBeforePasses + c.report);
  }
}

// A compiled zone file as the C library reads it (version 1): no transitions, and one local time
// type with this offset and the abbreviation XYZ.
std::string zoneFileWithOffset(std::int32_t offsetSeconds) {
  std::string file = "TZif";
  // The version byte, zero for version 1, and 15 reserved bytes.
  file.append(16, '\0');
  auto appendBigEndian = [&file](std::uint32_t value) {
    // Highest byte first, so 4 becomes 00 00 00 04.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<char>(value >> shift));
  };
  // The counts: UT/local indicators, standard/wall indicators, leap seconds, transitions, types
  // and abbreviation bytes.
  for (std::uint32_t count : {0U, 0U, 0U, 0U, 1U, 4U}) appendBigEndian(count);
  // The cast keeps the bit pattern, so the most negative offset is written as 80 00 00 00.
  appendBigEndian(static_cast<std::uint32_t>(offsetSeconds));
  // The explicit length is needed because the text starts with a zero byte, at which a plain
  // append would stop and add nothing.
  file.append("\0\0XYZ\0", 6);  // not daylight time; the abbreviation at index 0
  return file;
}

// The offset is printed whole at both ends of its range, most negative included.
TEST_F(RunTest, PassTimesInZonesAtTheEndsOfTheOffsetRange) {
  // The offset prints as hours and minutes with the rest dropped: 2147483648 seconds are 596523
  // hours, 14 minutes and 8 seconds, hence -59652314. The largest offset is one second shorter and
  // gives the same digits.
  struct Case {
    std::int32_t offsetSeconds;
    std::string report;
  } cases[] = {
      {std::numeric_limits<std::int32_t>::min(),
       "Die ISS schaut vermutlich wieder vorbei:\n"
       "Ab 1951-10-03T13:19:04-59652314 für etwa 634 Sekunden\n"
       "Ab 1951-10-03T14:55:52-59652314 für etwa 512 Sekunden\n\n--\n"},
      {std::numeric_limits<std::int32_t>::max(),
       "Die ISS schaut vermutlich wieder vorbei:\n"
       "Ab 2087-11-08T19:47:19+59652314 für etwa 634 Sekunden\n"
       "Ab 2087-11-08T21:24:07+59652314 für etwa 512 Sekunden\n\n--\n"},
  };
  const testing_support::TempDir zones;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetSeconds);
    const std::string zone = zones.prefix() + std::to_string(c.offsetSeconds);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool starts.
    std::ofstream(zone, std::ios::binary) << zoneFileWithOffset(c.offsetSeconds);
    auto environment = toolEnvironment(service.url());
    environment["TZ"] = zone;
    const auto result = testing_support::run(SAMPLEAPP_BINARY, {SAMPLEAPP_BINARY}, environment,
                                             workingDirectory.path());
    EXPECT_EQ(beforeClosingLines(result), kBeforePasses + c.report);
  }
}

// The first element is a valid object, yet not even the heading appears, so the list has to be
// decoded whole before any of it is printed.
TEST_F(RunTest, PassThatIsNoObjectEndsTheRunBeforeTheHeading) {
  service.respond("/iss-pass.json",
                  CannedResponse::ok(R"({"message":"success","response":[{"risetime":1},2]})"));
  const auto result = run();
  EXPECT_EQ(result.standardOutput, kBeforePasses);
  expectFatal(result,
              "Obviously we failed to parse the json data "
              R"("{\"message\":\"success\",\"response\":[{\"risetime\":1},2]}")"
              "\n with error: cannot decode number into value of type spacedata.Risings\n");
}

TEST_F(RunTest, FailedPassRequestQuotesTheAddressWithItsQuery) {
  CannedResponse noAnswer;
  noAnswer.ending = CannedResponse::Ending::kNoAnswer;
  service.respond("/iss-pass.json", noAnswer);
  const auto result = run();
  EXPECT_EQ(result.standardOutput, kBeforePasses);
  expectFatal(result,
              "Darn, Dude! I did not expect the ISS position request uri string "
              "\"http://api.open-notify.org/iss-pass.json?lat=51.644100&lon=-0.500000\" to be "
              "invalid, but it threw: Empty reply from server\n");
}

}  // namespace
}  // namespace e2e
