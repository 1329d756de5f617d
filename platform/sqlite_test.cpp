#include "platform/sqlite.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform::sqlite {
namespace {

// SQLite prepares nothing, and reports success, for a text without a statement; the connection's
// message would then be whatever an earlier call left, "out of memory" on a fresh connection.
TEST(SqliteConnection, PreparingATextWithoutAStatementIsAnError) {
  auto db = Connection::make(":memory:");
  ASSERT_TRUE(db.has_value());
  for (std::string_view sql : {"", "  \n\t", ";", " ; ;", "-- a comment", "/* a comment */"}) {
    SCOPED_TRACE(sql);
    auto statement = db->prepare(sql);
    ASSERT_FALSE(statement.has_value());
    EXPECT_EQ(statement.error().message, "no SQL statement to prepare");
  }
  auto statement = db->prepare("/* a comment */ SELECT 1");
  ASSERT_TRUE(statement.has_value()) << statement.error().message;
  EXPECT_EQ(statement->step(), true);
  EXPECT_EQ(statement->columnInt64(0), 1);
}

// An empty text is a value, not a missing one: a view without data behind it binds '' as well.
TEST(SqliteStatement, AnEmptyTextBindsAsText) {
  auto db = Connection::make(":memory:");
  ASSERT_TRUE(db.has_value());
  for (std::string_view text : {std::string_view(), std::string_view(""), std::string_view("a")}) {
    SCOPED_TRACE(text);
    auto statement = db->prepare("SELECT typeof(?1), ?1");
    ASSERT_TRUE(statement.has_value()) << statement.error().message;
    ASSERT_TRUE(statement->bind(text).has_value());
    ASSERT_EQ(statement->step(), true);
    EXPECT_EQ(statement->columnText(0).value_or("(no text)"), "text");
    EXPECT_EQ(statement->columnText(1).value_or("(no text)"), text);
  }
}

// Values bind to the parameters in their order, each with its own type, and one too many is
// SQLite's error; firstRow gives the first row as read, none without a row, and read's error.
TEST(SqliteStatement, BindsInOrderAndReadsTheFirstRow) {
  auto db = Connection::make(":memory:");
  ASSERT_TRUE(db.has_value());
  // The first row's text, "(none)" without a row, or the error.
  auto firstText = [&](std::string_view sql, const auto&... values) -> std::string {
    const auto row = db->firstRow(
        sql, [](const Statement& found) { return found.columnText(0); }, values...);
    if (!row) return "error: " + row.error().message;
    return row->value_or("(none)");
  };
  ASSERT_TRUE(db->run("CREATE TABLE t (x, y)").has_value());
  ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?)", "a", 7).has_value());
  EXPECT_EQ(firstText("SELECT typeof(x) || typeof(y) || x || y FROM t"), "textintegera7");
  EXPECT_EQ(firstText("SELECT x FROM t WHERE y = ?", 8), "(none)");
  const auto tooMany = db->run("INSERT INTO t VALUES (?, ?)", "b", 8, 9);
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_EQ(tooMany.error().message, "column index out of range");
  EXPECT_EQ(firstText("SELECT count(*) FROM t"), "1");
  EXPECT_EQ(firstText("SELECT NULL AS n"), "error: column n is NULL, not a text");
}

// A deferred constraint fails at COMMIT, and SQLite then keeps the transaction open: the guard
// must still roll it back, or the next transaction on the connection could not begin and the
// rejected row would be committed by whatever ends it.
TEST(SqliteTransaction, AFailedCommitIsRolledBack) {
  auto db = Connection::make(":memory:");
  ASSERT_TRUE(db.has_value());
  ASSERT_TRUE(db->exec("PRAGMA foreign_keys = ON;"
                       "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                       "CREATE TABLE child (parent INTEGER REFERENCES parent (id)"
                       "  DEFERRABLE INITIALLY DEFERRED);")
                  .has_value());
  {
    auto transaction = Transaction::beginImmediate(*db);
    ASSERT_TRUE(transaction.has_value()) << transaction.error().message;
    ASSERT_TRUE(db->exec("INSERT INTO child VALUES (1)").has_value());
    auto committed = transaction->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().message, "FOREIGN KEY constraint failed");
  }
  EXPECT_TRUE(db->autocommit());
  auto again = Transaction::beginImmediate(*db);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  auto count = db->prepare("SELECT count(*) FROM child");
  ASSERT_TRUE(count.has_value());
  ASSERT_EQ(count->step(), true);
  EXPECT_EQ(count->columnInt64(0), 0);
}

}  // namespace
}  // namespace platform::sqlite
