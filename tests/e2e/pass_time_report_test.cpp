/*
 * Checks the pass report of the tool by changing only the service's answer for /iss-pass.json,
 * running the tool and comparing what it printed. The crew and position steps keep the fixture's
 * own answers, so every expected output opens with the same text and differs only after the pass
 * banner.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fake_service.h"

namespace e2e {
namespace {

using testing_support::CannedResponse;

// Ends at the pass banner: a run that fails on the pass request or its decoding prints exactly
// this and no more.
const std::string kBeforePasses =
    std::string(kCrewBanner) + kCrewReport + kPositionBanner + kPositionReport + kPassBanner;

// Times carry the offset in force at that instant: 1553994000 is 01:00 UTC, when Central European
// summer time begins, and prints as 03:00+0200, while 0 prints as 01:00+0100.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.respond("/iss-pass.json", CannedResponse::ok(c.document));
    EXPECT_EQ(beforeClosingLines(run()), kBeforePasses + c.report);
  }
}

// The first pass is well formed, yet not even the heading appears: one bad element rejects the
// whole list before printing starts.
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

// The address in the message includes the query built from the position, with six decimals.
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
