#include "platform/sqlite.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform::sqlite
