/*
 * Checks that ParseResponse returns the crew by craft and records the persons in a real database
 * file. The tests work in temporary folders, call the provider, then read the file back with
 * storedPeople or check that it was never made. Document and register are compared apart, because
 * they treat repeated persons differently and because a failed write must not change the document.
 */
#include "spacedata/peopleprovider.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/forked_child.h"
#include "tests/support/stored_people.h"
#include "tests/support/temp_dir.h"

namespace spacedata {
namespace {

using testing_support::storedPeople;

// GoogleTest builds a new fixture for every test, so none sees rows that another has stored.
class PeopleProviderTest : public testing::Test {
 protected:
  PeopleProviderTest() { provider.DatabaseDirectory = folder.prefix(); }

  std::string databasePath() const { return folder.prefix() + "peopleInSpace.db"; }

  testing_support::TempDir folder;
  PeopleProvider provider;
};

// The document groups by craft, so Bob, third in the body, comes right after Anne; the register
// keeps the body's order. The unknown member role is dropped.
TEST_F(PeopleProviderTest, CrewByCraftAndEveryPersonRecorded) {
  const auto document = provider.ParseResponse(
      R"({"message":"success","number":7,"people":[{"name":"Anne","craft":"ISS"},)"
      R"({"name":"Ye","craft":"Tiangong"},{"name":"Bob","craft":"ISS"},)"
      R"({"name":"Li","craft":"Tiangong"},{"name":"<Chen>","craft":"ISS","role":"x"}]})");
  ASSERT_TRUE(document.has_value()) << document.error().message;
  EXPECT_EQ(*document,
            "{\"ISS\":[\"Anne\",\"Bob\",\"\\u003cChen\\u003e\"],\"Tiangong\":[\"Ye\",\"Li\"]}\n");

  const auto rows = storedPeople(databasePath());
  // Stops the test on a wrong count, since the loop below indexes both lists.
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Anne", "ISS"}, {"Ye", "Tiangong"}, {"Bob", "ISS"}, {"Li", "Tiangong"}, {"<Chen>", "ISS"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first);
    EXPECT_EQ(rows[i].craft, expected[i].second);
  }
}

// The last body names people twice: the later null clears the list that the first one filled.
TEST_F(PeopleProviderTest, DocumentsThatListNobodyLeaveTheRegisterUntouched) {
  for (std::string_view body :
       {R"({"message":"success","number":0,"people":[]})", R"({"message":"success"})",
        R"({"message":"success","people":null})",
        R"({"message":"success","people":[{"name":"A","craft":"ISS"}],"people":null})"}) {
    SCOPED_TRACE(body);
    const auto document = provider.ParseResponse(body);
    EXPECT_TRUE(document.has_value()) << document.error().message;
    if (!document) continue;
    EXPECT_EQ(*document, "{}\n");
  }
  // The file is created on the first post, so with nobody to store it must be absent.
  EXPECT_FALSE(std::filesystem::exists(databasePath()));
}

// Decoding ends before the first post. In the row with "Bob" as a bare text, Anne is already
// valid, yet she is not stored because the whole document is refused.
TEST_F(PeopleProviderTest, FailuresStoreNothing) {
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {"", "empty or unset jsonData parameter"},
      {R"({"message":"failure","people":[{"name":"Anne","craft":"ISS"}]})",
       "result json contains error message: failure"},
      {R"({"message":"success","number":1.0,"people":[{"name":"Anne","craft":"ISS"}]})",
       "cannot decode number 1.0 into field peopleInSpace.number of type integer"},
      {R"({"message":"success","people":[{"name":"Anne","craft":"ISS"},"Bob"]})",
       "cannot decode string into value of type spacedata.Astronauts"},
      {R"({"message":"success","people":[{"name":"Anne","craft":7}]})",
       "cannot decode number into field peopleInSpace.people.craft of type text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto document = provider.ParseResponse(c.body);
    EXPECT_FALSE(document.has_value());
    if (document) continue;
    EXPECT_EQ(document.error().message, c.error);
  }
  EXPECT_FALSE(std::filesystem::exists(databasePath()));
}

// The document repeats what the body says, while the register holds one row for a name and craft
// regardless of letter case. "Anne" on "iss" and then "ANNE" on "ISS" give two keys but one row,
// with the later spelling. The same name on two crafts gives two rows.
TEST_F(PeopleProviderTest, RepeatedPeopleAndCrafts) {
  struct Case {
    std::string_view name;
    std::string_view body;
    std::string_view document;
    std::vector<std::pair<std::string, std::string>> rows;
  } cases[] = {
      {"one name aboard two crafts",
       R"({"message":"success","people":[{"name":"Anne","craft":"ISS"},{"name":"Anne","craft":"Soyuz"}]})",
       "{\"ISS\":[\"Anne\"],\"Soyuz\":[\"Anne\"]}\n",
       {{"Anne", "ISS"}, {"Anne", "Soyuz"}}},
      {"one person listed twice",
       R"({"message":"success","people":[{"name":"Anne","craft":"ISS"},{"name":"Anne","craft":"ISS"}]})",
       "{\"ISS\":[\"Anne\",\"Anne\"]}\n",
       {{"Anne", "ISS"}}},
      {"crafts that differ in letter case",
       R"({"message":"success","people":[{"name":"Anne","craft":"iss"},{"name":"ANNE","craft":"ISS"}]})",
       "{\"ISS\":[\"ANNE\"],\"iss\":[\"Anne\"]}\n",
       {{"ANNE", "ISS"}}},
      {"a person without craft",
       R"({"message":"success","people":[{"name":"Anne"}]})",
       "{\"\":[\"Anne\"]}\n",
       {{"Anne", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per row: in a shared one "Anne" on "ISS" would still be there from the row before.
    testing_support::TempDir own;
    provider.DatabaseDirectory = own.prefix();
    const auto document = provider.ParseResponse(c.body);
    EXPECT_TRUE(document.has_value()) << document.error().message;
    if (!document) continue;
    EXPECT_EQ(*document, c.document);
    const auto rows = storedPeople(own.prefix() + "peopleInSpace.db");
    EXPECT_EQ(rows.size(), c.rows.size());
    if (rows.size() != c.rows.size()) continue;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].name, c.rows[i].first);
      EXPECT_EQ(rows[i].craft, c.rows[i].second);
    }
  }
}

TEST_F(PeopleProviderTest, RegisterThatCannotBeWrittenCostsNoPartOfTheDocument) {
  // The register must exist with its tables and version row before it is locked, as creating them
  // afterwards would fail.
  ASSERT_TRUE(
      provider.ParseResponse(R"({"message":"success","people":[{"name":"Anne","craft":"ISS"}]})"));
  const auto before = storedPeople(databasePath());
  namespace fs = std::filesystem;
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(databasePath(), readOnly);
  // SQLite puts its journal beside the database, so the folder loses its write permission too; the
  // execute bits stay so that the file can still be reached.
  fs::permissions(folder.path(), readOnly | fs::perms::owner_exec | fs::perms::group_exec |
                                     fs::perms::others_exec);

  // Root is not held back by permission bits, hence a child that runs as kNobody.
  testing_support::ForkedChild child(
      [&] {
        const auto document = provider.ParseResponse(
            R"({"message":"success","people":[{"name":"Anne","craft":"ISS"},{"name":"Bob","craft":"ISS"}]})");
        return document ? *document : "error: " + document.error().message;
      },
      testing_support::ForkedChild::User::kNobody);

  EXPECT_EQ(child.finish(), "{\"ISS\":[\"Anne\",\"Bob\"]}\n");
  const auto after = storedPeople(databasePath());
  ASSERT_EQ(after.size(), 1u);
  // An unchanged time shows that Anne's row was not updated, as the single row shows that Bob was
  // not added.
  EXPECT_EQ(after[0].lastAppearance, before[0].lastAppearance);
}

}  // namespace
}  // namespace spacedata
