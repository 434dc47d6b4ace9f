/*
 * Serves a file of the current project to the pages and runs upkeep on the project database over
 * HTTP. The handlers check the request first, then hand file access and SQL to
 * util::rt::run_blocking and turn the outcome into a JSON body with a "status" member. The
 * database handlers borrow the pool through a read guard that has to stay alive while the
 * statements run. Which folder is current is read from disk on each request, so no project state
 * is kept here.
 */
#include "projects/project_files.h"

#include "database/maintenance_gate.h"

#include "database/pool.h"
#include "database/swappable_pool.h"
#include "util/log.h"
#include "process/paths.h"
#include "platform/atomic_file.h"
#include "records/http_bodies.h"
#include "records/http_queries.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ombrel::projects {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::project";

// Compared byte for byte with the result of file_extension, so each entry needs its leading dot
// and ".SPG" does not match.
constexpr std::array<std::string_view, 8> kAllowedKinds = {".spg", ".sst", ".sws", ".shs",
                                                           ".srp", ".stg", ".scf", ".proj"};

// An empty string is refused, so a missing part never passes as a number.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

Reply error_reply(std::string message) { return Reply::json({{"status", "error"}, {"message", std::move(message)}}); }

// The kind is checked before the shape of the name, so "../x.txt" is answered with the file type
// error and "../x.spg" with the file name error.
asio::awaitable<Reply> get_project_file(Request& req) {
  auto query = records::read_query<records::ProjectFileQuery>(req.query());
  if (!query) co_return Reply::rejection(query.error());
  const std::string name = query->name.value_or("");
  if (name.empty()) co_return error_reply("Missing 'name' parameter");
  if (!is_allowed_project_file(name)) co_return error_reply("File type not allowed");
  // Only files of the current project folder are served; a name that walks
  // elsewhere is refused before any file is touched.
  if (!is_bare_file_name(name)) co_return error_reply("Invalid file name");

  // Capturing by reference works because the coroutine stays suspended, with `name` alive in its
  // frame, until the blocking work is done.
  auto content = co_await util::rt::run_blocking([&]() -> std::optional<std::string> {
    const fs::path file = current_project_dir() / name;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    auto bytes = platform::read_file(file);
    // JSON text has to be UTF-8, so a file with other bytes can't be sent; it is answered like a
    // missing one.
    if (!bytes || !util::text::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
  });
  if (!content) co_return error_reply("File not found: " + name);
  co_return Reply::json({{"status", "success"}, {"content", std::move(*content)}});
}

asio::awaitable<Reply> clean_history_route(Request& req) {
  // The body names a project, but the clean-up always works on the database
  // in service.
  auto body = records::read_json_body<records::ProjectPathPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  const database::SwappableDbPool& db = *req.db_pool();
  auto result = co_await util::rt::run_blocking([&] {
    // The guard is a local of the blocking function, so it is held until clean_history has
    // returned its result.
    auto guard = db.read_blocking();
    return clean_history(guard.pool());
  });
  if (!result) co_return error_reply("History clean failed: " + result.error());
  co_return Reply::json({{"status", "success"}, {"message", "History cleaned successfully"}});
}

asio::awaitable<Reply> vacuum_db_route(Request& req) {
  const database::SwappableDbPool& db = *req.db_pool();
  auto result = co_await util::rt::run_blocking([&] {
    // Taken before the maintenance gate and, as locals are destroyed in reverse order, released
    // after it.
    auto guard = db.read_blocking();
    // The history writers' batches wait for the compaction, not time out.
    std::unique_lock alone(database::maintenance_gate());
    return guard.pool().execute("VACUUM");
  });
  if (!result) co_return error_reply("최적화 실패: " + result.error());
  co_return Reply::json({{"status", "success"}, {"message", "데이터베이스 최적화가 완료되었습니다."}});
}

// Stopping the server belongs to the quit route; this one only answers.
asio::awaitable<Reply> shutdown_route(Request&) { co_return Reply::json({{"status", "success"}}); }

}  // namespace

// A missing, non-UTF-8 or blank file leads to the default folder; text such as "/work/p1" followed
// by a newline gives "/work/p1".
fs::path current_project_dir() {
  if (auto content = platform::read_file(process::last_project_file());
      content && util::text::is_valid_utf8(*content)) {
    std::string_view trimmed = util::text::trim_unicode(*content);
    if (!trimmed.empty()) return fs::path(std::string(trimmed));
  }
  return process::projects_dir() / "default_project";
}

// Both separators are honoured, so in "a.b/readme" the dot of the folder does not count and the
// result is none.
std::optional<std::string> file_extension(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  // Without this check the second dot, at index 1, would pass as the start of an extension ".".
  if (last == "..") return std::nullopt;
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(last.substr(dot));
}

bool is_allowed_project_file(std::string_view name) {
  auto ext = file_extension(name);
  if (!ext) return false;
  for (auto kind : kAllowedKinds)
    if (*ext == kind) return true;
  return false;
}

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the searched set; a view built from the bare literal
  // would end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// For "tag_history_2024_05" the prefix takes 12 characters and the rest, "2024_05", 7. The length
// test comes first so that the fixed positions below are in range. Only the shape counts: a month
// of 99 passes too.
bool is_history_table_name(std::string_view name) {
  if (name == "tag_history" || name == "tag_history_legacy") return true;
  // tag_history_YYYY_MM
  constexpr std::string_view prefix = "tag_history_";
  if (name.size() != prefix.size() + 7 || !name.starts_with(prefix)) return false;
  std::string_view rest = name.substr(prefix.size());
  return all_digits(rest.substr(0, 4)) && rest[4] == '_' && all_digits(rest.substr(5, 2));
}

std::expected<void, std::string> clean_history(const database::Pool& pool) {
  std::vector<std::string> failures;
  auto note = [&](const std::expected<int, std::string>& r) {
    if (!r) failures.push_back(r.error());
  };
  // In LIKE an underscore matches any single character, so this query can return more than the
  // history tables; is_history_table_name makes the real choice.
  auto tables = pool.query_all(
      "SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE 'tag_history_%' OR name = 'tag_history')");
  if (!tables) {
    failures.push_back(tables.error());
  } else {
    for (const auto& row : *tables) {
      auto name = database::value_text(row[0]);
      // The name comes from the database itself; only the known history
      // table shapes ever reach the statement text.
      if (!name || !is_history_table_name(*name)) {
        if (name) util::log::debug(kLogTarget, "clean-history passes over table {}", *name);
        continue;
      }
      // Rows go but the table stays, so the monthly partitions still exist afterwards.
      note(pool.execute("DELETE FROM \"" + *name + "\""));
    }
  }
  note(pool.execute("DELETE FROM alarm_history"));
  note(pool.execute("DELETE FROM audit_log"));
  // Runs last so that the pages freed by the deletes above are given back to the file system.
  note(pool.execute("VACUUM"));
  if (failures.empty()) return {};
  std::string text;
  for (const auto& f : failures) text += (text.empty() ? "" : "; ") + f;
  util::log::warn(kLogTarget, "clean-history: {}", text);
  return std::unexpected(text);
}

void register_project_file_routes(http::Router& router) {
  router.route("GET", "/api/project-file", get_project_file);
  router.route("POST", "/api/clean-history", clean_history_route);
  router.route("POST", "/api/vacuum-db", vacuum_db_route);
  router.route("POST", "/api/shutdown", shutdown_route);
}

}  // namespace ombrel::projects
