/*
 * Tests the printing halves of the three reports and the pass-time query on fixed documents, with
 * no HTTP client involved. Normal output is captured by printedBy and compared as a whole,
 * including heading and separator. Failures end the process, so they run under EXPECT_EXIT, which
 * checks the exit code and matches standard error against a pattern.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <string_view>

#include "sampleapp/crew_report.h"
#include "sampleapp/pass_time_report.h"
#include "sampleapp/position_report.h"
#include "tests/support/fatal_stamp.h"
#include "tests/support/forked_child.h"
#include "tests/support/scoped_env.h"

namespace sampleapp {
namespace {

using testing_support::kFatalStamp;

using testing_support::printedBy;

// Keys that differ in case or by a trailing blank must not count as the ISS, null stands for an
// empty list or map, and a name that occurs twice is printed twice with its own number.
TEST(CrewReportTest, PrintsOnlyThoseAboardIss) {
  struct Case {
    std::string_view document;
    std::string_view output;
  } cases[] = {
      {R"({"ISS":["Anne","Bob","Chen"],"Tiangong":["Dai","Eve"]})",
       "Aktuell an Board der ISS sind:\n1. Anne\n2. Bob\n3. Chen\n\n--\n"},
      {R"({"iss":["Anne"],"ISS ":["Bob"]})", "Aktuell an Board der ISS sind:\n\n--\n"},
      {R"({"ISS":[]})", "Aktuell an Board der ISS sind:\n\n--\n"},
      {R"({"ISS":null})", "Aktuell an Board der ISS sind:\n\n--\n"},
      {"{}", "Aktuell an Board der ISS sind:\n\n--\n"},
      {"null", "Aktuell an Board der ISS sind:\n\n--\n"},
      {R"({"ISS":["A\"nn\\e\u00e9","A\"nn\\e\u00e9"]})",
       "Aktuell an Board der ISS sind:\n1. A\"nn\\eé\n2. A\"nn\\eé\n\n--\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    EXPECT_EQ(printedBy([&] { printPeopleOnISS(c.document); }), c.output);
  }
}

TEST(CrewReportDeathTest, DocumentThatIsNotAListOfNamesEndsTheRun) {
  // The anchors at both ends show that the fatal line is all that reaches standard error.
  EXPECT_EXIT(printPeopleOnISS(R"({"ISS":"Anne"})"), testing::ExitedWithCode(1),
              std::string("^") + kFatalStamp +
                  "decoding people in space returned error: cannot decode string into value of "
                  "type list of texts\n$");
  EXPECT_EXIT(printPeopleOnISS(R"({"ISS":[1]})"), testing::ExitedWithCode(1),
              "decoding people in space returned error: cannot decode number");
}

// Rounding happens in the text: -89.9999995 goes out as -90.000000 and 1e-7 as 0.000000. A
// negative zero keeps its sign, and a value that is not a number becomes NaN.
TEST(PassTimeReportTest, QueryHasSixDecimals) {
  struct Case {
    double lat, lon;
    std::string_view query;
  } cases[] = {
      {51.6441, -0.5, "?lat=51.644100&lon=-0.500000"},
      {90, 180, "?lat=90.000000&lon=180.000000"},
      {0.00004, -0.00004, "?lat=0.000040&lon=-0.000040"},
      {-0.0, 0, "?lat=-0.000000&lon=0.000000"},
      {std::numeric_limits<double>::quiet_NaN(), 1e-7, "?lat=NaN&lon=0.000000"},
      {0.0000005, -89.9999995, "?lat=0.000000&lon=-90.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(passTimeQuery(c.lat, c.lon), c.query);
  }
}

TEST(PassTimeReportTest, PrintsOneLinePerPassInDocumentOrder) {
  // Pass times print in local time, so the zone is fixed for the expected text. Berlin is two
  // hours ahead of UTC in October 2019 and one hour ahead in January 1970, which gives the two
  // offsets.
  testing_support::ScopedTz zone("Europe/Berlin");
  // The second pass is earlier than the first and has a negative duration, so the expected text
  // shows that passes are neither sorted nor filtered.
  EXPECT_EQ(printedBy([] {
              printEstimatesRisings(
                  R"([{"risetime":1571675592,"duration":634},{"risetime":0,"duration":-1}])");
            }),
            "Die ISS schaut vermutlich wieder vorbei:\n"
            "Ab 2019-10-21T18:33:12+0200 für etwa 634 Sekunden\n"
            "Ab 1970-01-01T01:00:00+0100 für etwa -1 Sekunden\n"
            "\n--\n");
  EXPECT_EQ(printedBy([] { printEstimatesRisings("null\n"); }),
            "Die ISS schaut vermutlich wieder vorbei:\n\n--\n");
}

TEST(PassTimeReportDeathTest, DecodeFailureFollowsTheHeading) {
  // Standard output joins standard error so that the order of heading and fatal line shows.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        printEstimatesRisings(R"([{"risetime":"soon"}])");
      },
      testing::ExitedWithCode(1),
      std::string("^Die ISS schaut vermutlich wieder vorbei:\n") + kFatalStamp +
          "decoding estimated risings returned error: cannot decode string into field "
          "Risings.risetime of type integer\n$");
}

// Both streams are joined here too: the pattern begins with the fatal stamp, so a heading printed
// before it would break the match.
TEST(PositionReportDeathTest, DecodeFailureEndsTheRunBeforeTheHeading) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        printCurrentPosition("[]");
      },
      testing::ExitedWithCode(1),
      std::string("^") + kFatalStamp +
          "decoding iss coordinate returned error: cannot decode array into value of type "
          "spacedata.Coordinate\n$");
}

}  // namespace
}  // namespace sampleapp
