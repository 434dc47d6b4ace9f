#include "database/sqlite.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <unordered_map>

namespace ombrel::database {

// Nothing is converted: a stored integer 5 gives nullopt here, not "5".
std::optional<std::string> value_text(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> value_int64(const Value& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::nullopt;
}

std::optional<double> value_double(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  // Integers beyond 2^53 may be rounded by this conversion.
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      lent_(std::exchange(other.lent_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must be finalized or given back first, or its handle would leak or
    // its cache entry stay lent.
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    lent_ = std::exchange(other.lent_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Clearing stmt_ at the end makes a second call a no-op, so a moved-from or default statement can
// be destroyed freely.
void Statement::release() {
  if (!stmt_) return;
  if (lent_) {
    // A kept statement left mid-step would hold its read snapshot open.
    sqlite3_reset(stmt_);
    // A reset alone keeps the bound values; clearing them keeps one caller's parameters from
    // reaching the next borrower.
    sqlite3_clear_bindings(stmt_);
    *lent_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  lent_ = nullptr;
}

Statement& Statement::record_bind(int rc) {
  // Only the first failure is kept, so a chain of binds reports its original cause. The text is
  // copied at once because later calls on the connection overwrite it.
  if (rc != SQLITE_OK && bind_error_.empty()) {
    bind_error_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  }
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) { return record_bind(sqlite3_bind_null(stmt_, index)); }
Statement& Statement::bind(int index, std::int64_t v) { return record_bind(sqlite3_bind_int64(stmt_, index, v)); }
Statement& Statement::bind(int index, double v) { return record_bind(sqlite3_bind_double(stmt_, index, v)); }
Statement& Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer need not
  // outlive it.
  return record_bind(sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Statement& Statement::bind(int index, std::span<const std::uint8_t> v) {
  // A zero-length blob is still a blob, not NULL.
  static const std::uint8_t empty = 0;
  return record_bind(sqlite3_bind_blob64(stmt_, index, v.empty() ? &empty : v.data(), v.size(), SQLITE_TRANSIENT));
}
Statement& Statement::bind(int index, const Value& v) {
  // The held alternative picks the overload, so monostate ends up as a NULL bind.
  return std::visit([&](const auto& x) -> Statement& { return bind(index, x); }, v);
}

std::expected<bool, std::string> Statement::step() {
  if (!stmt_) return std::unexpected(std::string("statement is not prepared"));
  // A failed bind blocks execution until clear_bindings() drops the error; reset() alone does not.
  if (!bind_error_.empty()) return std::unexpected(bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(std::string(sqlite3_errmsg(db_)));
}

std::expected<void, std::string> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

// Makes the statement runnable again from its start, with the bound values kept.
void Statement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

void Statement::clear_bindings() {
  if (stmt_) sqlite3_clear_bindings(stmt_);
  bind_error_.clear();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

bool Statement::column_is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::column_text(int col) const {
  // The text is fetched before its length: this call may convert the value to UTF-8, and the byte
  // count must describe the converted form. Using that count also preserves embedded NUL
  // characters.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::column_optional_text(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_text(col);
}

Blob Statement::column_blob(int col) const {
  auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  int n = sqlite3_column_bytes(stmt_, col);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an
  // empty Blob here; column_value() tells them apart by the column type.
  if (!p || n <= 0) return {};
  return Blob(p, p + n);
}

Value Statement::column_value(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return column_int64(col);
    case SQLITE_FLOAT: return column_double(col);
    case SQLITE_TEXT: return column_text(col);
    case SQLITE_BLOB: return column_blob(col);
    default: return std::monostate{};
  }
}

Row Statement::row() const {
  Row r;
  int n = column_count();
  r.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) r.push_back(column_value(i));
  return r;
}

// ---- Connection ----

namespace detail {
// Compiled statements keyed by their exact SQL text. An entry with lent set is in use by one
// Statement, whose release() clears the flag through its address.
struct StatementCache {
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  // Node-based: an entry's address (handed to the statement it lends) stays
  // put while others are added.
  std::unordered_map<std::string, Entry> entries;

  ~StatementCache() {
    for (auto& [sql, e] : entries) sqlite3_finalize(e.stmt);
  }
};
}  // namespace detail

Connection::Connection() = default;
Connection::Connection(sqlite3* db) : db_(db) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      serial_(std::exchange(other.serial_, 0)),
      cache_(std::move(other.cache_)) {}

namespace {

std::atomic<std::uint64_t> g_connection_serials{0};
std::atomic<std::uint64_t> g_settings_changes{0};

// Every row change made through a connection of this process passes here;
// those of the settings table are counted (a rolled-back one too: a
// needless re-read at worst).
void note_row_change(void*, int, const char*, const char* table, sqlite3_int64) {
  if (std::strcmp(table, "configs") == 0) g_settings_changes.fetch_add(1, std::memory_order_acq_rel);
}

// A DELETE without a WHERE clause empties a table without passing its rows
// by the update hook, and a table dropped or altered passes none either:
// such statements on the settings table are counted as they are prepared,
// before they run on the connection that prepares them.
int note_settings_statement(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
  // For ALTER TABLE the authorizer receives the database name first and the table second; the
  // other actions checked here pass the table first.
  const char* table = action == SQLITE_ALTER_TABLE ? arg2 : arg1;
  // SQLITE_DELETE is also reported for a DELETE with a WHERE clause, so that one is counted when
  // compiled and again for each row removed; the extra count only costs a re-read.
  const bool whole_table = action == SQLITE_DELETE || action == SQLITE_DROP_TABLE || action == SQLITE_ALTER_TABLE ||
                           action == SQLITE_CREATE_TABLE;
  if (whole_table && table && std::strcmp(table, "configs") == 0)
    g_settings_changes.fetch_add(1, std::memory_order_acq_rel);
  // Permits the action: this authorizer observes and denies nothing.
  return SQLITE_OK;
}

}  // namespace

void Connection::close() {
  cache_.reset();  // kept statements are finalized before their connection goes
  // With a plain statement still outstanding, close_v2 defers the actual close until that
  // statement is finalized.
  if (db_) sqlite3_close_v2(std::exchange(db_, nullptr));
}

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& path, int flags) {
  if (flags == 0) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // Each connection is used by one thread at a time (the pool hands it out
  // whole), so SQLite's own per-connection mutex is not needed.
  flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still yield a handle. It carries the error text, so the message is copied
    // before the handle is closed.
    std::string err = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(err);
  }
  sqlite3_update_hook(db, note_row_change, nullptr);
  sqlite3_set_authorizer(db, note_settings_statement, nullptr);
  Connection conn(db);
  // Serials start at 1, leaving 0 for a connection that is closed by move or was never opened.
  // Relaxed order suffices, as only uniqueness matters.
  conn.serial_ = g_connection_serials.fetch_add(1, std::memory_order_relaxed) + 1;
  return conn;
}

std::optional<SettingsStamp> settings_stamp(Connection& conn) {
  SettingsStamp stamp;
  stamp.connection = conn.serial();
  // Counted first: a change made while the version is read shows next time.
  stamp.own_changes = g_settings_changes.load(std::memory_order_acquire);
  auto version = conn.query_value(Cached{"PRAGMA data_version"});
  if (!version || !*version) return std::nullopt;
  auto v = value_int64(**version);
  if (!v) return std::nullopt;
  stamp.file_version = *v;
  return stamp;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    serial_ = std::exchange(other.serial_, 0);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

std::expected<void, std::string> Connection::exec(std::string_view sql) {
  if (!db_) return std::unexpected(std::string("connection is closed"));
  // sqlite3_exec needs a terminated string, which a string_view does not guarantee.
  std::string text(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return std::unexpected(msg);
  }
  return {};
}

std::expected<Statement, std::string> Connection::prepare(std::string_view sql) {
  if (!db_) return std::unexpected(std::string("connection is closed"));
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in the text is compiled; the null tail argument means anything after
  // it is ignored.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return std::unexpected(std::string(sqlite3_errmsg(db_)));
  }
  // Blank or comment-only text compiles without error but yields no statement.
  if (!stmt) return std::unexpected(std::string("empty statement"));
  return Statement(db_, stmt);
}

std::expected<Statement, std::string> Connection::prepare(Cached sql) {
  if (!db_) return std::unexpected(std::string("connection is closed"));
  if (!cache_) cache_ = std::make_unique<detail::StatementCache>();
  // Finds the existing entry or adds one with a null statement, to be compiled below.
  auto [it, added] = cache_->entries.try_emplace(std::string(sql.sql));
  auto& entry = it->second;
  // The kept statement is busy, for instance in an outer loop over the same query, so this caller
  // gets a separate one that is finalized on release.
  if (entry.lent) return prepare(sql.sql);
  if (!entry.stmt) {
    int rc = sqlite3_prepare_v3(db_, sql.sql.data(), static_cast<int>(sql.sql.size()), SQLITE_PREPARE_PERSISTENT,
                                &entry.stmt, nullptr);
    if (rc != SQLITE_OK || !entry.stmt) {
      std::string err = rc != SQLITE_OK ? sqlite3_errmsg(db_) : "empty statement";
      if (entry.stmt) sqlite3_finalize(entry.stmt);
      // Dropping the entry leaves no trace of the failed text, so the next call compiles it
      // afresh.
      cache_->entries.erase(it);
      return std::unexpected(err);
    }
  }
  entry.lent = true;
  return Statement(db_, entry.stmt, &entry.lent);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
// The mask reduces an extended code to its primary one: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
// SQLITE_BUSY.
int Connection::last_error_code() const { return db_ ? (sqlite3_errcode(db_) & 0xff) : SQLITE_MISUSE; }
// Autocommit is off from BEGIN until COMMIT or ROLLBACK.
bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

}  // namespace ombrel::database
