#pragma once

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

// What Post did: the new row's id after an insert, 1 after an update, 0 with an error when nothing
// was written. A failed commit gives a non-zero rowIndex together with its error; the write is then
// rolled back.
struct [[nodiscard]] PostResult {
  std::int64_t rowIndex = 0;  // the new row's id, but 1 (the changed-row count) after an update
  std::optional<platform::Error> sqliteError;  // also Post's own text when nothing was written
};

// The people aboard a craft. passengers is absent, and error set, when the query fails, also
// while stepping through its rows. A row whose name cannot be read (only a NULL name does that) is
// listed with an empty name and the listing goes on; error then holds the failure of the last such
// row, wherever it stands, next to the complete list.
struct [[nodiscard]] PassengerList {
  std::optional<std::vector<PeopleDataSet>> passengers;
  std::optional<platform::Error> error;
};

// The SQLite file of every person ever reported in space, one row per name and craft with the
// first and the latest sighting. Every operation opens the file on a connection of its own,
// creates the schema where it is missing and closes everything before it returns; other processes
// using the same file are kept apart by SQLite's locks, waiting up to 5000 ms for them. If the
// schema cannot be created, the process ends with the fatal line. Errors carry SQLite's own text.
//
// Every write begins its transaction IMMEDIATE, taking the write lock (or waiting for it) before
// its first read. A deferred transaction reads under a shared lock and upgrades it for the write;
// when another connection holds the write lock by then, SQLite cannot let the two wait for each
// other and fails the upgrade at once with "database is locked", busy timeout or not.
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
