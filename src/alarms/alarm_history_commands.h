#pragma once
// The alarm pages' own reads and writes of `alarm_history` in the current
// project database, beside the rows the alarm engine writes. One statement
// each; a database error is the error text, unchanged. Blocking.
#include "database/pool.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ombrel::alarms {

// Newest first: [{"ack","end_time","id","message","priority","start_time",
// "status","tag_id"}...]; null or mistyped columns read as 0, "" or false.
std::expected<nlohmann::json, std::string> get_alarm_history_logs(const database::Pool& pool, std::uint32_t limit,
                                                                  std::uint32_t offset);
// A new active row started now (local time of the database).
std::expected<void, std::string> insert_alarm_history_log(const database::Pool& pool, std::string_view tag_id,
                                                          std::string_view message, std::string_view priority,
                                                          std::string_view status);
// Closes every active row of the tag now.
std::expected<void, std::string> update_alarm_clear_time(const database::Pool& pool, std::string_view tag_id);
std::expected<void, std::string> ack_alarm(const database::Pool& pool, std::int64_t id);
std::expected<void, std::string> ack_all_alarms(const database::Pool& pool);
// Marks the tag's active rows acknowledged (an alarm acknowledged while raised).
std::expected<void, std::string> ack_active_rows(const database::Pool& pool, std::string_view tag_id);

}  // namespace ombrel::alarms
