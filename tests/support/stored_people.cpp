/*
 * Reads the table through a read-only SQLite connection of its own, copying each row into strings
 * that outlive the statement.
 */
#include "tests/support/stored_people.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace testing_support {

std::vector<StoredPerson> storedPeople(const std::string& databasePath) {
  std::vector<StoredPerson> people;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(
          db, "SELECT name, craft, firstAppearance, lastAppearance FROM spaceguys ORDER BY id", -1,
          &statement, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle, so the message is read first and the handle then
    // closed.
    ADD_FAILURE() << databasePath << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return people;
  }
  auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    // NULL becomes an empty string, since std::string cannot be built from a null pointer.
    return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
  };
  while (sqlite3_step(statement) == SQLITE_ROW) {
    people.push_back({text(0), text(1), text(2), text(3)});
  }
  // sqlite3_close refuses while a statement is unfinalized.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return people;
}

}  // namespace testing_support
