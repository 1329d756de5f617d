#include "platform/sqlite.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace platform::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// The message describes the latest failed call on db, so it must be read before another call
// replaces it.
Error errorOf(sqlite3* db) { return Error{sqlite3_errmsg(db)}; }

// Before the first open starts SQLite: each connection stays on one thread at a time and nobody
// reads SQLite's memory statistics, so neither a mutex per connection nor a locked count at every
// allocation is needed; the process-wide mutexes stay, for threads that open their own
// connections. Once SQLite has started (other code opened a database first) both are refused.
void configureSqlite() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace

// sqlite3_close refuses to close while a prepared statement remains, so statements must be
// finalized first.
void Connection::Close::operator()(sqlite3* db) const { sqlite3_close(db); }

void Statement::Finalize::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

std::expected<Connection, Error> Connection::make(std::string path) {
  // SQLite reads the path up to its first NUL, which would silently open a different file.
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(Error{"database path holds a NUL byte"});
  }
  return Connection(std::move(path));
}

std::expected<sqlite3*, Error> Connection::handle() {
  if (db_) return db_.get();
  configureSqlite();
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite hands out a handle even when opening fails; it carries the message and must be closed.
  std::unique_ptr<sqlite3, Close> db(raw);
  if (rc != SQLITE_OK) {
    return std::unexpected(db ? errorOf(db.get()) : Error{sqlite3_errstr(rc)});
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  if (sqlite3_exec(db.get(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(errorOf(db.get()));
  }
  db_ = std::move(db);
  return db_.get();
}

std::expected<void, Error> Connection::exec(std::string_view sql) {
  auto db = handle();
  if (!db) return std::unexpected(db.error());
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(*db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(errorOf(*db));
  }
  return {};
}

std::expected<Statement, Error> Connection::prepareFirst(std::string_view sql) {
  auto db = handle();
  if (!db) return std::unexpected(db.error());
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(*db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::unexpected(errorOf(*db));
  }
  // SQLite succeeds without a statement for a text of blanks and comments; the connection's
  // message would still be that of an earlier call.
  if (statement == nullptr) return std::unexpected(Error{"no SQL statement to prepare"});
  return Statement(statement);
}

// Asking does not open the file: an unopened connection answers 0.
std::int64_t Connection::lastInsertRowId() const {
  return db_ ? sqlite3_last_insert_rowid(db_.get()) : 0;
}

std::int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_.get()) : 0; }

bool Connection::autocommit() const { return !db_ || sqlite3_get_autocommit(db_.get()) != 0; }

// Finds the connection through the statement itself, so a Statement needs no pointer to its
// Connection.
Error Statement::lastError() const { return errorOf(sqlite3_db_handle(statement_.get())); }

std::expected<void, Error> Statement::bindValue(int index, std::string_view text) {
  // A null pointer would bind NULL instead of an empty text.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  if (sqlite3_bind_text64(statement_.get(), index, bytes, text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return std::unexpected(lastError());
  }
  return {};
}

std::expected<void, Error> Statement::bindValue(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK) {
    return std::unexpected(lastError());
  }
  return {};
}

std::expected<bool, Error> Statement::step() {
  switch (sqlite3_step(statement_.get())) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return std::unexpected(lastError());
  }
}

std::expected<void, Error> Statement::run() {
  return andThen(step(), [](bool) { return std::expected<void, Error>(); });
}

std::expected<std::string, Error> Statement::columnText(int index) const {
  sqlite3_stmt* statement = statement_.get();
  // The type is checked before the conversion below, so a null pointer from sqlite3_column_text
  // can only mean a failure.
  if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
    return std::unexpected(Error{std::string("column ") + sqlite3_column_name(statement, index) +
                                 " is NULL, not a text"});
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
  if (bytes == nullptr) return std::unexpected(lastError());
  // The size is asked for after the conversion to text, so it counts the converted bytes: an
  // integer 42 gives 2. Using it also keeps NUL bytes inside the value.
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

std::expected<std::int64_t, Error> Statement::columnInt64(int index) const {
  sqlite3_stmt* statement = statement_.get();
  const int type = sqlite3_column_type(statement, index);
  // SQLite would otherwise convert silently, reading NULL as 0 and the text '12x' as 12.
  if (type == SQLITE_INTEGER) return sqlite3_column_int64(statement, index);
  const char* typeName = type == SQLITE_NULL    ? "NULL"
                         : type == SQLITE_FLOAT ? "a REAL"
                         : type == SQLITE_TEXT  ? "a TEXT"
                                                : "a BLOB";
  return std::unexpected(Error{std::string("column ") + sqlite3_column_name(statement, index) +
                               " is " + typeName + ", not an integer"});
}

// BEGIN fails inside an open transaction; no guard is then made, so the outer transaction is left
// alone.
std::expected<Transaction, Error> Transaction::beginImmediate(Connection& connection) {
  auto begun = connection.exec("BEGIN IMMEDIATE");
  if (!begun) return std::unexpected(begun.error());
  return Transaction(connection);
}

// Clearing the source leaves one guard responsible for the rollback.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // SQLite ends the transaction itself after some failures; a ROLLBACK would then only fail.
  if (connection_ != nullptr && !connection_->autocommit()) {
    (void)connection_->exec("ROLLBACK");
  }
}

// Must not be called again after success or on a moved-from guard, because connection_ is then
// null.
std::expected<void, Error> Transaction::commit() {
  auto committed = connection_->exec("COMMIT");
  if (committed) connection_ = nullptr;
  return committed;
}

}  // namespace platform::sqlite
