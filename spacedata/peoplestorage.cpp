#include "spacedata/peoplestorage.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/error.h"
#include "platform/sqlite.h"
#include "platform/text/format.h"
#include "spacedata/stored_date.h"

namespace spacedata {

namespace {

using platform::Error;
using platform::sqlite::Connection;
using platform::sqlite::Statement;
using platform::sqlite::Transaction;

// The two versions keep the names the tool's vocabulary gives them (doc/ARCHITECTURE.md, Names).
constexpr std::int64_t initialVersion = 1;
// The version given to a file that has none; a file whose latest version is already 1 or more is
// left as it is.
constexpr std::int64_t currentVersion = 1;

constexpr std::string_view kDefaultDatabaseFile = "./spacecowboys.db";

// The index compares byte by byte, so it alone would let "Anne" and "ANNE" in as two rows; the
// LIKE lookup in writeStatementFor finds the first row before that happens.
constexpr std::string_view kPeopleSchema =
    "CREATE TABLE IF NOT EXISTS spaceguys (id INTEGER NOT NULL PRIMARY KEY, name TEXT, craft TEXT, firstAppearance DATETIME, lastAppearance DATETIME); CREATE UNIQUE INDEX IF NOT EXISTS guySpaceIndex ON spaceguys(name, craft);";
constexpr std::string_view kVersionSchema =
    "CREATE TABLE IF NOT EXISTS version (id INTEGER NOT NULL PRIMARY KEY, version INTEGER);";
constexpr std::string_view kLatestVersion = "SELECT version FROM version ORDER BY id DESC LIMIT 1";
constexpr std::string_view kFirstVersion = "INSERT INTO version (version) VALUES (?)";
// LIKE ignores the case of ASCII letters, so a person is found again under another capitalisation.
constexpr std::string_view kFindPerson =
    R"(SELECT id FROM spaceguys WHERE name LIKE ? ESCAPE '\' AND craft LIKE ? ESCAPE '\')";
constexpr std::string_view kNewPerson =
    "INSERT INTO spaceguys (name, craft, firstAppearance, lastAppearance) VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";
// The row's id is appended to this text; it comes from the database, never from the caller.
constexpr std::string_view kKnownPerson =
    "UPDATE spaceguys SET name = ?, craft = ?, lastAppearance = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ";
constexpr std::string_view kOneRow =
    "SELECT name, craft, firstAppearance, lastAppearance FROM spaceguys WHERE id = ?";
constexpr std::string_view kNamesByCraft = "SELECT name FROM spaceguys WHERE craft LIKE ?";
constexpr std::string_view kNothingWritten =
    "Table creation/update returned rowId and affected row amount of 0 which is ridiculous";

// The connection's state in the fatal line: its file and whether SQLite got as far as opening it.
[[noreturn]] void failSchema(
    platform::text::PatternFor<platform::text::RecordText, std::string, Error> pattern,
    const Connection& db, const Error& error) {
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"Path", db.path()}, {"Open", db.isOpen() ? "true" : "false"}};
  const platform::text::RecordText dump{"sqlite.Connection", fields};
  platform::console::fatal(pattern, dump, db.path(), error);
}

// Makes every character of text match only itself in a LIKE with ESCAPE '\'.
std::string likeLiteral(std::string_view text) {
  // For example, 50%_a becomes 50\%\_a; unescaped, the underscore would match any one character
  // and could lead to another person's row. The backslash is doubled because it is the escape
  // itself.
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The first column of a row, read as an integer.
std::expected<std::int64_t, Error> firstInteger(const Statement& row) { return row.columnInt64(0); }

[[nodiscard]] std::expected<std::optional<std::int64_t>, Error> latestVersion(Connection& db) {
  return db.firstRow(kLatestVersion, firstInteger);
}

// A stored 0 counts as no version; the row then added has a higher id and so becomes the latest.
bool hasVersion(const std::optional<std::int64_t>& latest) {
  return latest.has_value() && *latest >= initialVersion;
}

// Processes that start on a new file together all find no version row; the write lock, taken
// before the second look, lets only the first of them insert one.
[[nodiscard]] std::expected<void, Error> insertFirstVersion(Connection& db) {
  auto transaction = Transaction::beginImmediate(db);
  if (!transaction) return std::unexpected(transaction.error());
  auto latest = latestVersion(db);
  if (!latest) return std::unexpected(latest.error());
  if (!hasVersion(*latest)) {
    if (auto inserted = db.run(kFirstVersion, currentVersion); !inserted) return inserted;
  }
  return transaction->commit();
}

// The write that records d: an update of the first row that matches d, or an insert.
[[nodiscard]] std::expected<std::string, Error> writeStatementFor(Connection& db,
                                                                  const PeopleDataSet& d) {
  auto foundRow = db.firstRow(kFindPerson, firstInteger, likeLiteral(d.Name), likeLiteral(d.Craft));
  if (!foundRow) return std::unexpected(foundRow.error());
  if (!*foundRow) return std::string(kNewPerson);
  return std::string(kKnownPerson) + std::to_string(**foundRow);
}

}  // namespace

std::expected<void, Error> PeopleStorage::checkDatabase() {
  // The path is worked out once: "data/" and "peopleInSpace.db" give "data/peopleInSpace.db", and
  // after that changes to DatabasePath or DatabaseName have no effect here. With both empty the
  // default file is used.
  if (databaseFilePath.empty()) {
    databaseFilePath = DatabasePath + DatabaseName;
    if (databaseFilePath.empty()) databaseFilePath = kDefaultDatabaseFile;
  }
  auto db = Connection::make(databaseFilePath);
  if (!db) {
    platform::console::fatal("Unable to open database %#v db: error: %v", databaseFilePath,
                             db.error());
  }
  // The file is opened, or created, here: a file that cannot be opened fails this statement.
  if (auto created = db->exec(kPeopleSchema); !created) {
    failSchema("Unable to create table spaceguys in Database %#v at path %#v: error: %v", *db,
               created.error());
  }
  if (auto created = db->exec(kVersionSchema); !created) {
    failSchema("Unable to create table version in Database %#v at path %#v: error: %v", *db,
               created.error());
  }
  auto latest = latestVersion(*db);
  if (!latest) return std::unexpected(latest.error());
  // The usual case ends here, without taking the write lock.
  if (hasVersion(*latest)) return {};
  return insertFirstVersion(*db);
}

PostResult PeopleStorage::Post(const PeopleDataSet& d) {
  if (auto checked = checkDatabase(); !checked) return {0, checked.error()};
  auto db = Connection::make(databaseFilePath);
  if (!db) return {0, db.error()};
  auto transaction = Transaction::beginImmediate(*db);
  if (!transaction) return {0, transaction.error()};

  // SQLite's row id and changed-row count then tell what the write did.
  auto written = platform::andThen(writeStatementFor(*db, d), [&](const std::string& sqlStatement) {
    return db->run(sqlStatement, d.Name, d.Craft);
  });
  if (!written) return {0, written.error()};

  const std::int64_t row = db->lastInsertRowId();
  const std::int64_t affected = db->changes();
  if (row == 0 && affected == 0) {
    return {0, Error{std::string(kNothingWritten)}};
  }
  const std::int64_t rowIndex = row != 0 ? row : affected;
  if (auto committed = transaction->commit(); !committed) return {rowIndex, committed.error()};
  return {rowIndex, std::nullopt};
}

std::expected<std::optional<PeopleDataSet>, Error> PeopleStorage::Get(std::int64_t row) {
  // A row that cannot be read whole is an error.
  auto personIn = [](const Statement& found) -> std::expected<PeopleDataSet, Error> {
    std::string columns[4];
    for (int i = 0; i < 4; ++i) {
      auto column = found.columnText(i);
      if (!column) return std::unexpected(column.error());
      columns[i] = std::move(*column);
    }
    PeopleDataSet person(std::move(columns[0]), std::move(columns[1]));
    person.firstIsoDate = rfc3339FromStoredDate(columns[2]);
    person.lastIsoDate = rfc3339FromStoredDate(columns[3]);
    return person;
  };
  if (auto checked = checkDatabase(); !checked) return std::unexpected(checked.error());
  auto db = Connection::make(databaseFilePath);
  if (!db) return std::unexpected(db.error());
  // At most one person, though the name is plural: id is the primary key.
  auto loadedGuys = db->firstRow(kOneRow, personIn, row);
  return loadedGuys;
}

PassengerList PeopleStorage::GetPassengers(std::string_view craft) {
  if (auto checked = checkDatabase(); !checked) return {std::nullopt, checked.error()};
  auto db = Connection::make(databaseFilePath);
  if (!db) return {std::nullopt, db.error()};
  auto query = db->prepare(kNamesByCraft, craft);
  if (!query) return {std::nullopt, query.error()};

  std::vector<PeopleDataSet> result;
  std::optional<Error> rowError;
  for (;;) {
    auto hasRow = query->step();
    if (!hasRow) return {std::nullopt, hasRow.error()};
    if (!*hasRow) break;
    auto name = query->columnText(0);
    if (!name) rowError = name.error();
    result.emplace_back(name.value_or(""), std::string(craft));
  }
  return {std::move(result), std::move(rowError)};
}

}  // namespace spacedata
