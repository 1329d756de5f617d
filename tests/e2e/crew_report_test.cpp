/*
 * Runs the built tool against the fake service and checks the crew step at both ends: the text it
 * prints and the rows it leaves in the register. Runs within one test share a working directory,
 * so the database outlives a run there, while each test starts without one. Where the crew step
 * fails, the output must stop after its banner.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/stored_people.h"
#include "tests/support/text_shape.h"

namespace e2e {
namespace {

using testing_support::CannedResponse;

using testing_support::storedPeople;

TEST_F(RunTest, EveryPersonIsRecordedWithTheInstantsOfTheSighting) {
  const auto result = run();
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const auto people = storedPeople(databasePath());
  // All five people are expected, including the two aboard Tiangong whom the printed report leaves
  // out.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Oleg Kononenko", "ISS"},       {"Ye Guangfu", "Tiangong"}, {"Nikolai Chub", "ISS"},
      {"Tracy Caldwell Dyson", "ISS"}, {"Li Cong", "Tiangong"},
  };
  // Must be an ASSERT: the loop indexes expected by the size of people.
  ASSERT_EQ(people.size(), expected.size());
  for (std::size_t i = 0; i < people.size(); ++i) {
    SCOPED_TRACE(people[i].name);
    EXPECT_EQ(people[i].name, expected[i].first);
    EXPECT_EQ(people[i].craft, expected[i].second);
    EXPECT_TRUE(testing_support::hasShape(people[i].firstAppearance, "9999-99-99T99:99:99.999Z"))
        << people[i].firstAppearance;
    // A first sighting sets both instants alike; only the last one may move in the second run.
    EXPECT_EQ(people[i].firstAppearance, people[i].lastAppearance);
  }

  // A second run sees the same crew again: no new rows, only later sightings.
  ASSERT_EQ(run().exitStatus, 0);
  const auto again = storedPeople(databasePath());
  ASSERT_EQ(again.size(), people.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].firstAppearance, people[i].firstAppearance);
    // Not strictly later, as two quick runs may store the same instant.
    EXPECT_GE(again[i].lastAppearance, people[i].lastAppearance);
  }
}

TEST_F(RunTest, CrewReportVariants) {
  struct Case {
    std::string_view name;
    std::string document;
    std::string report;
  } cases[] = {
      {"nobody aboard the ISS",
       R"({"message":"success","number":1,"people":[{"name":"Ye Guangfu","craft":"Tiangong"}]})",
       "Aktuell an Board der ISS sind:\n\n--\n"},
      {"names with escapes are printed decoded",
       R"({"message":"success","people":[{"name":"J\u00fcrgen \"Jay\" O\\Neil\t","craft":"ISS"}]})",
       "Aktuell an Board der ISS sind:\n1. Jürgen \"Jay\" O\\Neil\t\n\n--\n"},
      {"the same name twice is printed twice",
       R"({"message":"success","people":[{"name":"Anne","craft":"ISS"},{"name":"Anne","craft":"ISS"}]})",
       "Aktuell an Board der ISS sind:\n1. Anne\n2. Anne\n\n--\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the crew answer only; the other two keep the fixture's documents, so the output
    // goes on with the usual position and pass reports.
    service.respond("/astros.json", CannedResponse::ok(c.document));
    const auto result = run();
    // The helper also checks for status 0 and an empty standard error, and cuts off the closing
    // lines, whose elapsed time varies.
    EXPECT_EQ(beforeClosingLines(result), std::string(kCrewBanner) + c.report + kPositionBanner +
                                              kPositionReport + kPassBanner + kPassReport);
  }
}

TEST_F(RunTest, PeopleThatAreNoListEndTheRunWithoutTouchingTheRegister) {
  service.respond("/astros.json",
                  CannedResponse::ok(R"({"message":"success","number":1,"people":{"name":"A"}})"));
  const auto result = run();
  EXPECT_EQ(result.standardOutput, kCrewBanner);
  expectFatal(result,
              "Obviously we failed to parse the json data "
              R"("{\"message\":\"success\",\"number\":1,\"people\":{\"name\":\"A\"}}")"
              "\n with error: cannot decode object into field peopleInSpace.people of type "
              "list of spacedata.Astronauts records\n");
  // No database file at all shows that decoding fails before the register is opened.
  EXPECT_FALSE(std::filesystem::exists(databasePath()));
}

TEST_F(RunTest, RegisterThatCannotBeCreatedEndsTheRun) {
  // A folder where the database file should be: fails for every user, root included.
  std::filesystem::create_directory(databasePath());
  const auto result = run();
  // The crew document itself is good here, yet no report appears, because people are recorded
  // while it is being parsed.
  EXPECT_EQ(result.standardOutput, kCrewBanner);
  EXPECT_EQ(result.exitStatus, 1);
  // Two searches instead of an exact match leave the rest of the line open, such as the error text
  // at its end.
  EXPECT_NE(result.standardError.find("Unable to create table spaceguys in Database "),
            std::string::npos)
      << result.standardError;
  EXPECT_NE(result.standardError.find("at path \"peopleInSpace.db\": error: "), std::string::npos)
      << result.standardError;
}

}  // namespace
}  // namespace e2e
