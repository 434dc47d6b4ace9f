/*
 * Runs one SQL statement per call on alarm_history and turns the result into JSON or a plain
 * success or error. The writes share done(), which drops the integer from execute. Rows are tied
 * together by tag_id and the exact status text 'Active': clearing a tag or acknowledging its
 * active rows finds them by both.
 */
#include "alarms/alarm_history_commands.h"

namespace ombrel::alarms {
namespace {

// An UPDATE that matches no row is not an SQL error, so acknowledging an unknown id still counts
// as success.
std::expected<void, std::string> done(const std::expected<int, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string text_or_empty(const database::Value& v) {
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
}

}  // namespace

std::expected<nlohmann::json, std::string> get_alarm_history_logs(const database::Pool& pool, std::uint32_t limit,
                                                                  std::uint32_t offset) {
  // Ordered by id, not by start_time. Limit 50 with offset 100 gives the 101st to 150th newest
  // rows. Widening the unsigned values to 64 bits keeps them from turning negative, which SQLite
  // would read as no limit.
  auto rows = pool.query_all(
      "SELECT id, start_time, end_time, tag_id, message, priority, status, ack FROM alarm_history "
      "ORDER BY id DESC LIMIT ? OFFSET ?",
      static_cast<std::int64_t>(limit), static_cast<std::int64_t>(offset));
  if (!rows) return std::unexpected(rows.error());
  nlohmann::json out = nlohmann::json::array();
  for (const auto& row : *rows) {
    auto integer = [&](std::size_t i) -> std::int64_t {
      return std::holds_alternative<std::int64_t>(row[i]) ? std::get<std::int64_t>(row[i]) : 0;
    };
    // The indexes follow the column order of the SELECT above, so both must change together.
    out.push_back({{"id", integer(0)},
                   {"start_time", text_or_empty(row[1])},
                   {"end_time", text_or_empty(row[2])},
                   {"tag_id", text_or_empty(row[3])},
                   {"message", text_or_empty(row[4])},
                   {"priority", text_or_empty(row[5])},
                   {"status", text_or_empty(row[6])},
                   {"ack", integer(7) != 0}});
  }
  return out;
}

std::expected<void, std::string> insert_alarm_history_log(const database::Pool& pool, std::string_view tag_id,
                                                          std::string_view message, std::string_view priority,
                                                          std::string_view status) {
  // end_time and ack are not named here and take the table's defaults. A status other than
  // 'Active' leaves the row out of reach of update_alarm_clear_time and ack_active_rows.
  return done(pool.execute(
      "INSERT INTO alarm_history (start_time, tag_id, message, priority, status) "
      "VALUES (datetime('now', 'localtime'), ?, ?, ?, ?)",
      tag_id, message, priority, status));
}

std::expected<void, std::string> update_alarm_clear_time(const database::Pool& pool, std::string_view tag_id) {
  // The status filter protects the end time of rows already closed: a second call for the same tag
  // changes nothing until a new active row appears.
  return done(pool.execute(
      "UPDATE alarm_history SET end_time = datetime('now', 'localtime'), status = 'Cleared' "
      "WHERE tag_id = ? AND status = 'Active'",
      tag_id));
}

std::expected<void, std::string> ack_alarm(const database::Pool& pool, std::int64_t id) {
  return done(pool.execute("UPDATE alarm_history SET ack = 1 WHERE id = ?", id));
}

std::expected<void, std::string> ack_active_rows(const database::Pool& pool, std::string_view tag_id) {
  return done(pool.execute("UPDATE alarm_history SET ack = 1 WHERE tag_id = ? AND status = 'Active'", tag_id));
}

std::expected<void, std::string> ack_all_alarms(const database::Pool& pool) {
  // Covers cleared rows as well as active ones; the filter spares rows already acknowledged from
  // being rewritten.
  return done(pool.execute("UPDATE alarm_history SET ack = 1 WHERE ack = 0"));
}

}  // namespace ombrel::alarms
