#include "spacedata/peoplestorage.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/console.h"
#include "platform/format.h"
#include "platform/sqlite.h"

namespace spacedata {

namespace {

using platform::Error;
using platform::sqlite::Connection;
using platform::sqlite::Statement;
using platform::sqlite::Transaction;

constexpr std::int64_t initialVersion = 1;
constexpr std::int64_t currentVersion = 1;

constexpr std::string_view kDefaultDatabaseFile = "./spacecowboys.db";

constexpr std::string_view kPeopleSchema =
    "CREATE TABLE IF NOT EXISTS spaceguys (id INTEGER NOT NULL PRIMARY KEY, name TEXT, craft TEXT, firstAppearance DATETIME, lastAppearance DATETIME); CREATE UNIQUE INDEX IF NOT EXISTS guySpaceIndex ON spaceguys(name, craft);";
constexpr std::string_view kVersionSchema =
    "CREATE TABLE IF NOT EXISTS version (id INTEGER NOT NULL PRIMARY KEY, version INTEGER);";
constexpr std::string_view kLatestVersion = "SELECT version FROM version ORDER BY id DESC LIMIT 1";
constexpr std::string_view kFirstVersion = "INSERT INTO version (version) VALUES (?)";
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
[[noreturn]] void failSchema(std::string_view pattern, const Connection& db, const Error& error) {
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"Path", db.path()}, {"Open", db.isOpen() ? "true" : "false"}};
  const platform::RecordText dump{"sqlite.Connection", fields};
  platform::console::fatal(platform::format(pattern, dump, db.path(), error));
}

// Makes every character of text match only itself in a LIKE with ESCAPE '\'.
std::string likeLiteral(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::expected<std::optional<std::int64_t>, Error> latestVersion(Connection& db) {
  auto query = db.prepare(kLatestVersion);
  if (!query) return std::unexpected(query.error());
  auto hasRow = query->step();
  if (!hasRow) return std::unexpected(hasRow.error());
  if (!*hasRow) return std::nullopt;
  auto version = query->columnInt64(0);
  if (!version) return std::unexpected(version.error());
  return *version;
}

std::optional<Error> insertVersion(Connection& db, std::int64_t version) {
  auto insert = db.prepare(kFirstVersion);
  if (!insert) return insert.error();
  if (auto bound = insert->bindInt64(1, version); !bound) return bound.error();
  if (auto done = insert->step(); !done) return done.error();
  return std::nullopt;
}

bool hasVersion(const std::optional<std::int64_t>& latest) {
  return latest.has_value() && *latest >= initialVersion;
}

// Processes that start on a new file together all find no version row; the write lock, taken
// before the second look, lets only the first of them insert one.
std::optional<Error> insertFirstVersion(Connection& db) {
  auto transaction = Transaction::begin(db, Transaction::Mode::kImmediate);
  if (!transaction) return transaction.error();
  auto latest = latestVersion(db);
  if (!latest) return latest.error();
  if (!hasVersion(*latest)) {
    if (auto error = insertVersion(db, currentVersion)) return error;
  }
  if (auto committed = transaction->commit(); !committed) return committed.error();
  return std::nullopt;
}

// The write that records d: an update of the first row that matches d, or an insert.
std::expected<std::string, Error> writeStatementFor(Connection& db, const PeopleDataSet& d) {
  auto lookup = db.prepare(kFindPerson);
  if (!lookup) return std::unexpected(lookup.error());
  if (auto bound = lookup->bindText(1, likeLiteral(d.Name)); !bound) {
    return std::unexpected(bound.error());
  }
  if (auto bound = lookup->bindText(2, likeLiteral(d.Craft)); !bound) {
    return std::unexpected(bound.error());
  }
  auto hasRow = lookup->step();
  if (!hasRow) return std::unexpected(hasRow.error());
  if (!*hasRow) return std::string(kNewPerson);
  auto foundRow = lookup->columnInt64(0);
  if (!foundRow) return std::unexpected(foundRow.error());
  return std::string(kKnownPerson) + std::to_string(*foundRow);
}

// Runs the write with name and craft bound; SQLite's row id and changed-row count tell the rest.
std::optional<Error> runWrite(Connection& db, const std::string& sql, const PeopleDataSet& d) {
  auto write = db.prepare(sql);
  if (!write) return write.error();
  if (auto bound = write->bindText(1, d.Name); !bound) return bound.error();
  if (auto bound = write->bindText(2, d.Craft); !bound) return bound.error();
  if (auto done = write->step(); !done) return done.error();
  return std::nullopt;
}

// A stored DATETIME text read as an instant: YYYY-MM-DD, then optionally a blank or T and hh:mm,
// then optionally :ss, a fraction and a numeric zone offset ±hh:mm. UTC unless an offset is given.
struct Instant {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::string fraction;   // nanosecond digits without trailing zeros
  int offsetMinutes = 0;  // east of UTC
};

class InstantReader {
 public:
  explicit InstantReader(std::string_view text) : rest_(text) {}

  std::optional<Instant> read() {
    Instant t;
    if (!number(4, t.year) || !literal('-') || !number(2, t.month) || !literal('-') ||
        !number(2, t.day)) {
      return std::nullopt;
    }
    if (!rest_.empty()) {
      if (!literal(' ') && !literal('T')) return std::nullopt;
      if (!number(2, t.hour) || !literal(':') || !number(2, t.minute)) return std::nullopt;
      if (!rest_.empty() && !seconds(t)) return std::nullopt;
    }
    if (!rest_.empty() || !valid(t)) return std::nullopt;
    return t;
  }

 private:
  bool seconds(Instant& t) {
    if (!literal(':') || !number(2, t.second)) return false;
    if (literal('.')) {
      const std::size_t digits = countDigits();
      if (digits == 0) return false;
      // Finer than a nanosecond is cut off.
      t.fraction = std::string(rest_.substr(0, std::min<std::size_t>(digits, 9)));
      rest_.remove_prefix(digits);
      while (!t.fraction.empty() && t.fraction.back() == '0') t.fraction.pop_back();
    }
    if (rest_.empty()) return true;
    const int sign = literal('+') ? 1 : literal('-') ? -1 : 0;
    int hours = 0, minutes = 0;
    if (sign == 0 || !number(2, hours) || !literal(':') || !number(2, minutes)) return false;
    if (hours > 23 || minutes > 59) return false;
    t.offsetMinutes = sign * (hours * 60 + minutes);
    return true;
  }

  static bool valid(const Instant& t) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1) return false;
    const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
    const int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    return t.day <= days && t.hour < 24 && t.minute < 60 && t.second < 60;
  }

  bool literal(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  std::size_t countDigits() const {
    std::size_t n = 0;
    while (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9') ++n;
    return n;
  }

  bool number(std::size_t width, int& value) {
    if (countDigits() < width) return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value * 10 + (rest_[i] - '0');
    rest_.remove_prefix(width);
    return true;
  }

  std::string_view rest_;
};

std::string rfc3339(const Instant& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string out = text;
  if (!t.fraction.empty()) out += "." + t.fraction;
  if (t.offsetMinutes == 0) return out + "Z";
  const int offset = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
  std::snprintf(text, sizeof text, "%c%02d:%02d", t.offsetMinutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return out + text;
}

// A stored DATETIME text in RFC 3339 form; a text in none of the accepted forms gives the zero
// instant.
std::string isoDate(std::string_view stored) {
  if (stored.ends_with('Z')) stored.remove_suffix(1);
  return rfc3339(InstantReader(stored).read().value_or(Instant{}));
}

}  // namespace

std::optional<Error> PeopleStorage::checkDatabase() {
  if (databaseFilePath.empty()) {
    databaseFilePath = DatabasePath + DatabaseName;
    if (databaseFilePath.empty()) databaseFilePath = kDefaultDatabaseFile;
  }
  auto db = Connection::make(databaseFilePath);
  if (!db) {
    platform::console::fatal(platform::format("Unable to open database %#v db: error: %v",
                                              databaseFilePath, db.error()));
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
  if (!latest) return latest.error();
  if (hasVersion(*latest)) return std::nullopt;
  return insertFirstVersion(*db);
}

PostResult PeopleStorage::Post(const PeopleDataSet& d) {
  if (auto error = checkDatabase()) return {0, std::move(error)};
  auto db = Connection::make(databaseFilePath);
  if (!db) return {0, db.error()};
  // IMMEDIATE takes the write lock before the look-up. Two deferred transactions that had both
  // read would both need to upgrade their lock, and SQLite would fail one at once with "database
  // is locked" instead of letting it wait.
  auto transaction = Transaction::begin(*db, Transaction::Mode::kImmediate);
  if (!transaction) return {0, transaction.error()};

  auto sqlStatement = writeStatementFor(*db, d);
  if (!sqlStatement) return {0, sqlStatement.error()};
  if (auto error = runWrite(*db, *sqlStatement, d)) return {0, std::move(error)};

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
  if (auto error = checkDatabase()) return std::unexpected(std::move(*error));
  auto db = Connection::make(databaseFilePath);
  if (!db) return std::unexpected(db.error());
  auto query = db->prepare(kOneRow);
  if (!query) return std::unexpected(query.error());
  if (auto bound = query->bindInt64(1, row); !bound) return std::unexpected(bound.error());

  // id is the primary key: there is at most one row.
  std::optional<PeopleDataSet> loaded;
  for (;;) {
    auto hasRow = query->step();
    if (!hasRow) return std::unexpected(hasRow.error());
    if (!*hasRow) break;
    std::expected<std::string, Error> columns[4];
    for (int i = 0; i < 4; ++i) {
      columns[i] = query->columnText(i);
      if (!columns[i]) return std::unexpected(columns[i].error());
    }
    if (loaded) continue;
    loaded.emplace(std::move(*columns[0]), std::move(*columns[1]));
    loaded->firstIsoDate_ = isoDate(*columns[2]);
    loaded->lastIsoDate_ = isoDate(*columns[3]);
  }
  return loaded;
}

PassengerList PeopleStorage::GetPassengers(std::string_view craft) {
  if (auto error = checkDatabase()) return {std::nullopt, std::move(error)};
  auto db = Connection::make(databaseFilePath);
  if (!db) return {std::nullopt, db.error()};
  auto query = db->prepare(kNamesByCraft);
  if (!query) return {std::nullopt, query.error()};
  if (auto bound = query->bindText(1, craft); !bound) return {std::nullopt, bound.error()};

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
