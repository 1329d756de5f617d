#pragma once

// RAII over the SQLite C API: a connection, a statement, and a transaction, begun IMMEDIATE
// where it writes, that rolls back unless it was committed.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// Every error carries SQLite's own message text (sqlite3_errmsg) unchanged, apart from the few
// that this layer makes itself when a stored value has the wrong type.

class Statement;

// A connection to one database file. Making it does not touch the file: the file is opened, and
// created if missing, by the first statement, read-write, with a busy timeout of 5000 ms and
// synchronous = NORMAL, everything else at SQLite's defaults. A file that cannot be opened
// therefore shows as an error of that first statement. If opening fails, the next statement tries
// again. Not to be shared between threads.
class Connection {
 public:
  // Fails only for a path that SQLite could not be given unchanged (one holding a NUL byte).
  [[nodiscard]] static std::expected<Connection, Error> make(std::string path);

  // Runs every statement of a text in order and stops at the first that fails.
  [[nodiscard]] std::expected<void, Error> exec(std::string_view sql);
  // The first statement of sql, with values bound to its parameters in order (see
  // Statement::bind). A text without a statement (blanks, comments) is an error.
  template <class... Values>
  [[nodiscard]] std::expected<Statement, Error> prepare(std::string_view sql,
                                                        const Values&... values);
  // prepare(sql, values...) stepped once: for a statement that gives no rows.
  template <class... Values>
  [[nodiscard]] std::expected<void, Error> run(std::string_view sql, const Values&... values);
  // The first row of prepare(sql, values...) as read(row) makes it, none where there is no row.
  template <class Read, class... Values>
  [[nodiscard]] auto firstRow(std::string_view sql, Read read, const Values&... values);

  // The row id of the last insert on this connection, 0 if there was none.
  std::int64_t lastInsertRowId() const;
  // The number of rows changed by the last finished INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True while no transaction is open.
  bool autocommit() const;

  const std::string& path() const { return path_; }
  bool isOpen() const { return db_ != nullptr; }

 private:
  explicit Connection(std::string path) : path_(std::move(path)) {}
  [[nodiscard]] std::expected<sqlite3*, Error> handle();
  [[nodiscard]] std::expected<Statement, Error> prepareFirst(std::string_view sql);

  struct Close {
    void operator()(sqlite3* db) const;
  };
  std::string path_;
  std::unique_ptr<sqlite3, Close> db_;
};

// A prepared statement, finished when the value goes. Parameters are numbered from 1, columns
// from 0. It must not outlive its connection.
class Statement {
 public:
  // Binds each value to the parameter of its place (1, 2, ...): a text as TEXT, an integer as
  // INTEGER; stops at the first that fails.
  template <class... Values>
  [[nodiscard]] std::expected<void, Error> bind(const Values&... values) {
    int index = 0;
    std::expected<void, Error> bound;
    (void)((bound = bindValue(++index, values)).has_value() && ...);
    return bound;
  }

  // True when a row is ready to be read, false when the statement has finished.
  [[nodiscard]] std::expected<bool, Error> step();
  // One step, for a statement that gives no rows.
  [[nodiscard]] std::expected<void, Error> run();
  // The first row as read(*this) makes it, an expected of its own; none where there is no row.
  template <class Read>
  [[nodiscard]] auto firstRow(Read read) {
    using Row = typename std::invoke_result_t<Read&, const Statement&>::value_type;
    return andThen(step(), [&](bool hasRow) -> std::expected<std::optional<Row>, Error> {
      if (!hasRow) return std::nullopt;
      return read(std::as_const(*this));
    });
  }

  // A NULL value cannot be read as text; numbers and blobs are read as SQLite renders them.
  [[nodiscard]] std::expected<std::string, Error> columnText(int index) const;
  // Only a value stored as INTEGER reads as an integer.
  [[nodiscard]] std::expected<std::int64_t, Error> columnInt64(int index) const;

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  [[nodiscard]] std::expected<void, Error> bindValue(int index, std::string_view text);
  [[nodiscard]] std::expected<void, Error> bindValue(int index, std::int64_t value);
  [[nodiscard]] Error lastError() const;

  struct Finalize {
    void operator()(sqlite3_stmt* statement) const;
  };
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// Keeps a transaction open on a connection and rolls it back when the value goes, unless commit()
// succeeded. A commit that fails leaves the transaction to be rolled back in the same way. Declare
// it after the connection and before the statements that run inside it, so that they are finished
// before the rollback and the rollback runs before the connection closes.
class Transaction {
 public:
  // BEGIN IMMEDIATE: takes the write lock at once, waiting for it up to the busy timeout.
  [[nodiscard]] static std::expected<Transaction, Error> beginImmediate(Connection& connection);
  ~Transaction();
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;

  [[nodiscard]] std::expected<void, Error> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_;  // null once committed or moved from
};

template <class... Values>
std::expected<Statement, Error> Connection::prepare(std::string_view sql, const Values&... values) {
  auto statement = prepareFirst(sql);
  if (!statement) return statement;
  if (auto bound = statement->bind(values...); !bound) return std::unexpected(bound.error());
  return statement;
}

template <class... Values>
std::expected<void, Error> Connection::run(std::string_view sql, const Values&... values) {
  return andThen(prepare(sql, values...), [](Statement statement) { return statement.run(); });
}

template <class Read, class... Values>
auto Connection::firstRow(std::string_view sql, Read read, const Values&... values) {
  return andThen(prepare(sql, values...),
                 [&](Statement statement) { return statement.firstRow(read); });
}

}  // namespace platform::sqlite
