/*
 * Reads and writes single configs rows by key, with both directions passing the same key check
 * before any SQL runs.
 */
#include "projects/user_settings.h"

#include "projects/configs_routes.h"

#include <fmt/format.h>

namespace ombrel::projects {
namespace {

std::string refusal(std::string_view key) {
  return fmt::format("설정 키 '{}'는 여기서 읽거나 바꿀 수 없습니다.", key);
}

}  // namespace

bool is_user_settings_key(std::string_view key) {
  for (std::string_view guarded : {"system_password", "db_schema_version", "mqttConfig", "restapiConfig"})
    if (key == guarded) return false;
  // An empty key is refused as well; the names above must match exactly, including case.
  return !key.empty() && !projects::is_secret_config_name(key);
}

std::expected<std::string, std::string> get_user_settings(const database::Pool& pool, std::string_view key) {
  if (!is_user_settings_key(key)) return std::unexpected(refusal(key));
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", key);
  if (!v) return std::unexpected(v.error());
  // The outer test above catches a database error, this inner one a key without a row.
  if (!*v) return std::string("{}");
  return database::value_text(**v).value_or("{}");
}

std::expected<void, std::string> save_user_settings(const database::Pool& pool, std::string_view key,
                                                    std::string_view value) {
  if (!is_user_settings_key(key)) return std::unexpected(refusal(key));
  // A single upsert statement, so no other writer can slip in between a lookup and the write.
  auto r = pool.execute(
      "INSERT INTO configs (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      value);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace ombrel::projects
