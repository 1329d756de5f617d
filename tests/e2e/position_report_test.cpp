/*
 * Checks how the tool handles the answer for /iss-now.json, both in what it prints and in what it
 * asks for next. Each test sets that answer, runs the tool and compares its output; where the
 * position is usable, the query of the last request shows which coordinates were passed on to the
 * pass request. A bad coordinate text lets the run go on, whereas a failed transfer or a document
 * that cannot be used ends it after the position banner.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/libcurl_says.h"

namespace e2e {
namespace {

using testing_support::CannedResponse;

// What a run has printed by the time it asks for the position; a failure there leaves standard
// output at exactly this text.
const std::string kBeforePosition = std::string(kCrewBanner) + kCrewReport + kPositionBanner;

// Latitude 95 becomes 90 in the printed line, in the map link and in the pass query alike, so the
// clamping has to happen before the first of these uses. Longitude 10 is in range and stays as it
// is.
TEST_F(RunTest, LatitudeBeyondThePoleIsClampedEverywhere) {
  service.respond("/iss-now.json",
                  CannedResponse::ok(R"({"message":"success","iss_position":)"
                                     R"({"latitude":"95.0000","longitude":"10.0000"}})"));
  const auto result = run();
  const std::string out = beforeClosingLines(result);
  EXPECT_NE(out.find("Längengrad: 10; Breitengrad: 90\n"
                     "Weitere Informationen liefert Google Maps unter \n"
                     "https://www.google.com/maps/search/90,10\n\n--\n"),
            std::string::npos)
      << out;
  // The pass request comes last in a run, so back() is the one that carries the coordinates.
  EXPECT_EQ(service.requests().back().query, "lat=90.000000&lon=10.000000");
}

// The unreadable latitude counts as 0 and the run continues. The parse message has no newline of
// its own, so the heading follows it on the same line. Longitude 0.00005 also shows the two number
// formats: 5e-05 in the report and the link, 0.000050 in the query.
TEST_F(RunTest, CoordinateThatIsNoNumberIsReportedBeforeTheHeading) {
  service.respond("/iss-now.json",
                  CannedResponse::ok(R"({"message":"success","iss_position":)"
                                     R"({"latitude":"abc","longitude":"0.00005"}})"));
  const auto result = run();
  const std::string out = beforeClosingLines(result);
  EXPECT_NE(out.find(kBeforePosition +
                     "Parsing latitude from spacedata.Coordinate "
                     "spacedata.Coordinate{Latitude:\"abc\", Longitude:\"0.00005\"} failed: error: "
                     "parsing \"abc\": invalid syntax"
                     "Die ISS befindet sich aktuell ungefähr hier:\n"
                     "Längengrad: 5e-05; Breitengrad: 0\n"
                     "Weitere Informationen liefert Google Maps unter \n"
                     "https://www.google.com/maps/search/0,5e-05\n\n--\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(service.requests().back().query, "lat=0.000000&lon=0.000050");
}

TEST_F(RunTest, PositionFailuresEndTheRunAfterItsBanner) {
  CannedResponse notFound{.status = 404,
                          .reason = "Not Found",
                          .headers = {{"Content-Type", "text/html"}},
                          .body = "<html>\n<body>\t\"Not Found\"</body>\n</html>\n"};
  CannedResponse gzipped = CannedResponse::ok("<p>zipped</p>");
  gzipped.gzip = true;
  // The whole document arrives, after 200 spaces, but 90 announced bytes never do. The run must
  // still fail, so a complete document does not make up for an incomplete transfer.
  CannedResponse cutShort = CannedResponse::ok(std::string(200, ' ') + kIssNow);
  cutShort.ending = CannedResponse::Ending::kBodyCutShort;
  cutShort.missingBytes = 90;
  CannedResponse noAnswer;
  noAnswer.ending = CannedResponse::Ending::kNoAnswer;
  // Listens where a redirect points, to show that nothing connects there.
  testing_support::FakeService ftp;
  // The body stays coded because the tool did not ask for this coding, so the parser stops at its
  // first byte, '('. The message quotes printable bytes as they are and others as \x escapes.
  CannedResponse zstdCoded = CannedResponse::ok(std::string("\x28\xb5\x2f\xfd\x04\x58", 6) + "{}");
  zstdCoded.headers = {{"Content-Encoding", "zstd"}};
  const std::string ftpAddress = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/pos.json";
  // Where a message ends in libcurl's own text, that text is what the linked libcurl says when it
  // fetches libcurlFetches itself.
  struct Case {
    std::string_view name;
    CannedResponse response;
    // The full text after the stamp, or only its beginning when libcurlFetches is set; the loop
    // then appends libcurl's text and a newline.
    std::string message;
    std::string libcurlFetches = "";
  } cases[] = {
      {"404 with an HTML page", notFound,
       "Obviously we failed to parse the json data "
       "\"<html>\\n<body>\\t\\\"Not Found\\\"</body>\\n</html>\\n\"\n"
       " with error: invalid character '<' looking for beginning of value\n"},
      {"empty body", CannedResponse::ok(""),
       "Obviously we failed to parse the json data \"\"\n"
       " with error: empty or unset jsonData parameter\n"},
      {"gzip is undone before parsing", gzipped,
       "Obviously we failed to parse the json data \"<p>zipped</p>\"\n"
       " with error: invalid character '<' looking for beginning of value\n"},
      {"message of failure", CannedResponse::ok(R"({"message":"failure"})"),
       "Obviously we failed to parse the json data \"{\\\"message\\\":\\\"failure\\\"}\"\n"
       " with error: result json contains error message: failure\n"},
      {"body cut short", cutShort,
       "Darn, Dude! I did not expect the ISS position data read to fail, but it did with error: ",
       "http://api.open-notify.org/iss-now.json"},
      {"redirect loop", CannedResponse::redirect("http://api.open-notify.org/iss-now.json"),
       "Darn, Dude! I did not expect the ISS position request uri string "
       "\"http://api.open-notify.org/iss-now.json\" to be invalid, but it threw: Maximum (10) "
       "redirects followed\n"},
      {"closed without an answer", noAnswer,
       "Darn, Dude! I did not expect the ISS position request uri string "
       "\"http://api.open-notify.org/iss-now.json\" to be invalid, but it threw: Empty reply "
       "from server\n"},
      {"redirect to FTP", CannedResponse::redirect(ftpAddress),
       "Darn, Dude! I did not expect the ISS position request uri string "
       "\"http://api.open-notify.org/iss-now.json\" to be invalid, but it threw: ",
       ftpAddress},
      {"a coding that was not offered", zstdCoded,
       "Obviously we failed to parse the json data \"(\\xb5/\\xfd\\x04X{}\"\n"
       " with error: invalid character '(' looking for beginning of value\n"},
  };
  // The service keeps running across the cases; each one replaces the answer for the same path
  // before its run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.respond("/iss-now.json", c.response);
    const auto result = run();
    EXPECT_EQ(result.standardOutput, kBeforePosition);
    // libcurlSays fetches through the same service while this case's answer is still in place, so
    // it meets the same failure as the tool did.
    expectFatal(
        result,
        c.libcurlFetches.empty()
            ? c.message
            : c.message + testing_support::libcurlSays(c.libcurlFetches, service.url()) + "\n");
  }
  // Checked after the loop, so it covers the tool's run and also the comparison fetch of the FTP
  // address.
  EXPECT_EQ(ftp.connections(), 0);
}

// Parsing stops after the first JSON value. The trailing object would end the run if it were read
// as the document, as the "message of failure" case shows, and <html> is not JSON at all, yet the
// output is that of a normal run.
TEST_F(RunTest, SecondValueAfterThePositionDocumentIsIgnored) {
  service.respond("/iss-now.json",
                  CannedResponse::ok(std::string(kIssNow) + "\n{\"message\":\"failure\"} <html>"));
  const auto result = run();
  EXPECT_EQ(beforeClosingLines(result), std::string(kCrewBanner) + kCrewReport + kPositionBanner +
                                            kPositionReport + kPassBanner + kPassReport);
}

}  // namespace
}  // namespace e2e
