#pragma once
// A thin RAII layer over the SQLite C API: one Connection owns a sqlite3
// handle, one Statement owns a prepared statement. Errors are values carrying
// SQLite's own message text; nothing here throws.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ombrel::database {

using Blob = std::vector<std::uint8_t>;
// One column value as SQLite stores it: NULL, INTEGER, REAL, TEXT, BLOB.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;
using Row = std::vector<Value>;

// Strict reads of a column value: nullopt for NULL and for a value of another
// kind (an integer is accepted where a double is asked for).
std::optional<std::string> value_text(const Value& v);
std::optional<std::int64_t> value_int64(const Value& v);
std::optional<double> value_double(const Value& v);

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in SQLite. A failed bind is remembered and
  // reported by the next step().
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::monostate) { return bind(index, nullptr); }
  Statement& bind(int index, std::int64_t v);
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, std::span<const std::uint8_t> v);
  Statement& bind(int index, const Blob& v) { return bind(index, std::span<const std::uint8_t>(v)); }
  Statement& bind(int index, const Value& v);
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, std::int64_t>)
  Statement& bind(int index, T v) { return bind(index, static_cast<std::int64_t>(v)); }
  Statement& bind(int index, float v) { return bind(index, static_cast<double>(v)); }
  template <class T>
  Statement& bind(int index, const std::optional<T>& v) {
    return v ? bind(index, *v) : bind(index, nullptr);
  }

  // Binds every argument in order, starting at parameter 1.
  template <class... A>
  Statement& bind_all(const A&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // true: a row is ready; false: the statement is done.
  std::expected<bool, std::string> step();
  // Steps to the end, ignoring rows.
  std::expected<void, std::string> run();
  void reset();
  void clear_bindings();

  int column_count() const;
  std::string column_name(int col) const;
  bool column_is_null(int col) const;
  std::int64_t column_int64(int col) const;
  double column_double(int col) const;
  // Text of the column; empty for NULL.
  std::string column_text(int col) const;
  std::optional<std::string> column_optional_text(int col) const;
  Blob column_blob(int col) const;
  Value column_value(int col) const;
  Row row() const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* lent = nullptr) : db_(db), stmt_(stmt), lent_(lent) {}
  Statement& record_bind(int rc);
  void release();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // Set for a statement the connection keeps: released by a reset, not
  // finalized, and marked free for the next caller.
  bool* lent_ = nullptr;
  std::string bind_error_;
};

// Statement text the connection keeps compiled for the next call with the
// same text: for fixed statements on hot paths only, never for text built per
// call (each distinct text stays with the connection until it closes). A
// kept statement is given back before its connection closes.
struct Cached {
  std::string_view sql;
};

namespace detail {
struct StatementCache;
}

class Connection {
 public:
  // Flags are SQLite's open flags; the default opens read-write and creates
  // the file when missing.
  static std::expected<Connection, std::string> open(const std::filesystem::path& path, int flags = 0);

  Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  explicit operator bool() const { return db_ != nullptr; }

  // Runs a batch of statements (no parameters), rows are ignored.
  std::expected<void, std::string> exec(std::string_view sql);
  std::expected<Statement, std::string> prepare(std::string_view sql);
  // The kept statement of this text, compiled on first use. While one caller
  // holds it, a second gets a statement of its own.
  std::expected<Statement, std::string> prepare(Cached sql);

  // Prepares, binds the arguments and steps to the end; returns the number of
  // rows changed.
  template <class S, class... A>
  std::expected<int, std::string> execute(const S& sql, const A&... args) {
    auto st = prepare(sql_text(sql));
    if (!st) return std::unexpected(st.error());
    st->bind_all(args...);
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    return changes();
  }

  // The first row of a query, if any.
  template <class S, class... A>
  std::expected<std::optional<Row>, std::string> query_row(const S& sql, const A&... args) {
    auto st = prepare(sql_text(sql));
    if (!st) return std::unexpected(st.error());
    st->bind_all(args...);
    auto more = st->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::optional<Row>{};
    return std::optional<Row>(st->row());
  }

  template <class S, class... A>
  std::expected<std::vector<Row>, std::string> query_all(const S& sql, const A&... args) {
    auto st = prepare(sql_text(sql));
    if (!st) return std::unexpected(st.error());
    st->bind_all(args...);
    std::vector<Row> rows;
    for (;;) {
      auto more = st->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return rows;
      rows.push_back(st->row());
    }
  }

  // The first column of the first row, NULL and no row both giving nullopt.
  template <class S, class... A>
  std::expected<std::optional<Value>, std::string> query_value(const S& sql, const A&... args) {
    auto r = query_row(sql, args...);
    if (!r) return std::unexpected(r.error());
    if (!*r || (*r)->empty()) return std::optional<Value>{};
    return std::optional<Value>(std::move((**r)[0]));
  }

  std::int64_t last_insert_rowid() const;
  int changes() const;
  // SQLite's primary result code of the last failed call (SQLITE_BUSY...).
  int last_error_code() const;
  // True while a transaction is open on this connection.
  bool in_transaction() const;

  sqlite3* handle() const { return db_; }
  // Names this connection for the life of the process (a handle's address
  // may be reused by a later connection; this never is).
  std::uint64_t serial() const { return serial_; }

 private:
  explicit Connection(sqlite3* db);
  // Text stays text (whatever string type it came as); Cached stays Cached.
  static std::string_view sql_text(std::string_view sql) { return sql; }
  static Cached sql_text(Cached sql) { return sql; }
  void close();

  sqlite3* db_ = nullptr;
  std::uint64_t serial_ = 0;
  std::unique_ptr<detail::StatementCache> cache_;
};

// Tells whether the settings table (`configs`) may have changed since a
// reader last looked through the same connection: equal stamps mean nothing
// changed it, neither another connection (another program included) nor this
// process. Each pooled connection has its own stamps.
struct SettingsStamp {
  std::uint64_t connection = 0;
  // PRAGMA data_version: moves with every commit of any other connection to
  // the file, never with this connection's own.
  std::int64_t file_version = 0;
  // Rows of `configs` changed through any connection of this process (this
  // one's own writes included), counted as they are made, and statements of
  // this process that empty, drop or alter the table, counted as they are
  // compiled (a kept statement emptying it is seen its first time only).
  std::uint64_t own_changes = 0;
  bool operator==(const SettingsStamp&) const = default;
};
// Taken before the settings are read: a change during the read then shows
// in the next stamp.
std::optional<SettingsStamp> settings_stamp(Connection& conn);

}  // namespace ombrel::database
