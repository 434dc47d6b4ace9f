/*
 * Decides whether a database file taken from an archive may replace a project's database. The file
 * has to pass a series of gates in turn: header bytes, read-only open, integrity check, presence
 * of the project tables and the user columns, and then a comparison of triggers and accounts with
 * the current database. Both databases are reduced to the same set of facts by one reader, so the
 * comparison works on plain maps and sets. The first gate that fails ends the review with an error
 * text. Changed accounts are not an error and are returned as a list of names.
 */
#include "projects/imported_db.h"

#include "database/sqlite.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <utility>

namespace ombrel::projects {
namespace fs = std::filesystem;

namespace {

// The length is given explicitly because the header's sixteenth byte is a NUL, which a view built
// from the bare literal would leave out.
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr std::array<std::string_view, 3> kRequiredTables = {"tags", "users", "configs"};

struct Account {
  std::optional<std::string> password_hash;
  std::optional<std::string> role;
};

// Accounts are keyed by user name. Triggers are held as pairs, so one that keeps a known name but
// has a different statement counts as a different trigger.
struct DbFacts {
  std::map<std::string, Account> accounts;
  std::set<std::pair<std::string, std::string>> triggers;  // name, statement
};

// A file shorter than the 16 bytes makes the read fail, so empty and truncated files are refused
// here before SQLite opens them.
bool has_sqlite_header(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(kSqliteMagic.size(), '\0');
  return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == kSqliteMagic;
}

// A file URI for `file`: the path may hold '?', '#' or '%', which a URI
// would read as its own syntax.
std::string file_uri(const fs::path& file, std::string_view query) {
  std::string out = "file:";
  const fs::path whole = fs::absolute(file);
  // Works byte by byte: "/tmp/a b?.db" becomes "file:/tmp/a%20b%3F.db". The unsigned type keeps
  // isalnum defined for the bytes of non-ASCII names, which would be negative as plain char.
  for (unsigned char c : whole.native()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      out.push_back(static_cast<char>(c));
    else
      out += fmt::format("%{:02X}", c);
  }
  out += query;
  return out;
}

// With immutable set, SQLite takes the file as unchanging and skips locking, which suits a
// candidate nobody else writes. The current database may be in use, so it is opened with mode=ro,
// which still takes part in locking.
std::expected<database::Connection, std::string> open_read_only(const fs::path& file, bool immutable) {
  auto conn = database::Connection::open(file_uri(file, immutable ? "?immutable=1" : "?mode=ro"),
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!conn) return conn;
  // Functions named in views or defaults of a foreign schema are not run.
  if (auto r = conn->exec("PRAGMA trusted_schema = OFF"); !r) return std::unexpected(r.error());
  return conn;
}

// Needs the users table and its three columns, or the second query fails; for the candidate,
// check_project_schema has established them beforehand.
std::expected<DbFacts, std::string> read_facts(database::Connection& conn) {
  DbFacts facts;
  auto triggers = conn.query_all("SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type = 'trigger'");
  if (!triggers) return std::unexpected(triggers.error());
  for (const auto& row : *triggers)
    facts.triggers.emplace(database::value_text(row[0]).value_or(""), database::value_text(row[1]).value_or(""));
  auto users = conn.query_all("SELECT username, password_hash, role FROM users");
  if (!users) return std::unexpected(users.error());
  for (const auto& row : *users) {
    auto name = database::value_text(row[0]);
    // A row whose user name is NULL cannot be matched to an account and is passed over.
    if (!name) continue;
    facts.accounts[*name] = Account{database::value_text(row[1]), database::value_text(row[2])};
  }
  return facts;
}

std::expected<void, std::string> check_project_schema(database::Connection& conn) {
  for (std::string_view table : kRequiredTables) {
    auto present = conn.query_value("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", table);
    if (!present) return std::unexpected(present.error());
    if (!*present) return std::unexpected(fmt::format("'{}' 테이블이 없습니다", table));
  }
  auto columns = conn.query_all("SELECT name FROM pragma_table_info('users')");
  if (!columns) return std::unexpected(columns.error());
  std::set<std::string> names;
  for (const auto& row : *columns) names.insert(database::value_text(row[0]).value_or(""));
  for (const char* c : {"username", "password_hash", "role"})
    if (!names.contains(c)) return std::unexpected(fmt::format("'users' 테이블에 '{}' 열이 없습니다", c));
  return {};
}

}  // namespace

std::expected<ImportedDbReview, std::string> review_imported_db(const fs::path& candidate,
                                                                const std::optional<fs::path>& current) {
  if (!has_sqlite_header(candidate))
    return std::unexpected(std::string("가져올 데이터베이스가 SQLite 데이터베이스 파일이 아닙니다."));
  auto conn = open_read_only(candidate, true);
  if (!conn) return std::unexpected(fmt::format("가져올 데이터베이스를 열 수 없습니다: {}", conn.error()));
  auto integrity = conn->query_value("PRAGMA integrity_check(1)");
  if (!integrity) return std::unexpected(fmt::format("가져올 데이터베이스가 손상되었습니다: {}", integrity.error()));
  // SQLite answers a sound file with the single text "ok". A missing row or a NULL becomes an
  // empty verdict and is refused like a reported problem.
  const std::string verdict = *integrity ? database::value_text(**integrity).value_or("") : "";
  if (verdict != "ok") return std::unexpected(fmt::format("가져올 데이터베이스가 손상되었습니다: {}", verdict));
  if (auto r = check_project_schema(*conn); !r)
    return std::unexpected(fmt::format("가져올 데이터베이스가 프로젝트 데이터베이스가 아닙니다: {}", r.error()));
  auto incoming = read_facts(*conn);
  if (!incoming) return std::unexpected(fmt::format("가져올 데이터베이스를 읽을 수 없습니다: {}", incoming.error()));

  DbFacts before;
  before.accounts["admin"] = {};  // what a new database is seeded with; its password is not known here
  std::error_code ec;
  // Stays false when there is no current database. The seeded admin entry then has neither hash
  // nor role to compare, so an incoming admin is not listed, while other names are.
  bool compare_values = false;
  if (current && fs::exists(*current, ec)) {
    auto cur = open_read_only(*current, false);
    if (!cur) return std::unexpected(fmt::format("현재 프로젝트 데이터베이스를 열 수 없습니다: {}", cur.error()));
    auto facts = read_facts(*cur);
    if (!facts) return std::unexpected(fmt::format("현재 프로젝트 데이터베이스를 읽을 수 없습니다: {}", facts.error()));
    before = std::move(*facts);
    compare_values = true;
  }

  std::vector<std::string> foreign_triggers;
  // Name and statement must both match. A trigger "t1" with a changed body is therefore foreign
  // even though the current database also has a "t1".
  for (const auto& t : incoming->triggers)
    if (!before.triggers.contains(t)) foreign_triggers.push_back(t.first);
  if (!foreign_triggers.empty())
    return std::unexpected(fmt::format("가져올 데이터베이스에 현재 프로젝트에 없는 트리거가 있어 가져오지 않았습니다: {}",
                                       fmt::join(foreign_triggers, ", ")));

  ImportedDbReview review;
  for (const auto& [name, account] : incoming->accounts) {
    // With current accounts admin and kim, an archive holding admin unchanged, kim with another
    // role and a new lee yields kim and lee.
    auto it = before.accounts.find(name);
    const bool changed = it == before.accounts.end() ||
                         (compare_values && (it->second.password_hash != account.password_hash ||
                                             it->second.role != account.role));
    if (changed) review.changed_accounts.push_back(name);
  }
  return review;
}

}  // namespace ombrel::projects
