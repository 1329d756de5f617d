#pragma once

// The crew register, a SQLite file: a sighting posted per person, and the rows read back. Only the
// crew provider posts to it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace spacedata {

// One person aboard one craft. The two sighting dates are filled only by PeopleStorage::Get, in
// RFC 3339 form (2019-10-05T14:03:27.51Z); GetPassengers leaves them empty.
class PeopleDataSet {
 public:
  PeopleDataSet() = default;
  PeopleDataSet(std::string name, std::string craft)
      : Name(std::move(name)), Craft(std::move(craft)) {}

  std::string Name;
  std::string Craft;

  const std::string& firstSighting() const { return firstIsoDate; }
  const std::string& lastSighting() const { return lastIsoDate; }

  bool operator==(const PeopleDataSet&) const = default;

 private:
  friend class PeopleStorage;
  std::string firstIsoDate;
  std::string lastIsoDate;
};

// What Post did: rowIndex 0 and an error when nothing was written; after a failed commit, rowIndex
// and the error together, the write rolled back.
struct [[nodiscard]] PostResult {
  std::int64_t rowIndex = 0;  // the new row's id, but 1 (the changed-row count) after an update
  std::optional<platform::Error> sqliteError;  // also Post's own text when nothing was written
};

// The people aboard a craft, or no list and an error when the query fails. A NULL name is listed
// as empty, and error then holds the last such failure next to the complete list.
struct [[nodiscard]] PassengerList {
  std::optional<std::vector<PeopleDataSet>> passengers;
  std::optional<platform::Error> error;
};

// The SQLite file of every person ever reported in space, one row per name and craft with the
// first and latest sighting. Each operation opens its own connection, creates a missing schema
// (or ends the process with the fatal line) and waits up to 5000 ms for other processes' locks.
//
// Writes begin IMMEDIATE: a deferred one that must upgrade its lock while another connection
// writes fails at once with "database is locked", whatever the busy timeout.
class PeopleStorage {
 public:
  std::string DatabaseName;
  // Put in front of DatabaseName as it stands, so a folder needs its trailing separator. Both
  // empty means ./spacecowboys.db. The path is fixed by the first operation and kept from then on.
  std::string DatabasePath;

  // Records that d.Name was seen aboard d.Craft now: updates the row of that person, matched
  // literally except for the case of ASCII letters, with the spelling given, or inserts one.
  PostResult Post(const PeopleDataSet& d);

  // The person stored under id row, none when there is no such row. A row that cannot be read
  // (a NULL column) or a failure while stepping through the result is an error.
  [[nodiscard]] std::expected<std::optional<PeopleDataSet>, platform::Error> Get(std::int64_t row);

  // Everyone whose craft matches the SQL LIKE pattern craft (% and _ are wildcards, ASCII letters
  // match in either case), each listed with Craft as passed and without dates.
  PassengerList GetPassengers(std::string_view craft);

 private:
  [[nodiscard]] std::expected<void, platform::Error> checkDatabase();

  std::string databaseFilePath;
};

}  // namespace spacedata
