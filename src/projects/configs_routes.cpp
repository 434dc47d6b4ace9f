#include "projects/configs_routes.h"

#include "bridge/bridge_server.h"
#include "database/swappable_pool.h"
#include "process/panic_hook.h"
#include "util/log.h"
#include "process/paths.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "records/http_reader.h"
#include "records/json_writer.h"
#include "records/record.h"
#include "util/runtime.h"
#include "accounts/auth_routes.h"
#include "tags/field_revision.h"
#include "tags/rtu_channels.h"
#include "util/number_text.h"
#include "util/text.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <expected>
#include <span>
#include <set>

namespace ombrel::server {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::configs";

constexpr std::string_view kConfigKeys[] = {
    "ui_commType",         "commType",          "tcpConfig",          "rtuConfig",
    "bacnetIpConfig",      "bacnetMstpConfig",  "restapiConfig",      "lonworksConfig",
    "s7Config",            "historyModels",     "reportModels",       "isOperationMode",
    "autoRefreshHours",    "autoRefreshTime",   "modbusSlaveConfig",  "bacnetServerConfig",
    "bacnetModbusBridge",  "isAutoRotateEnabled", "autoRotateIdleMinutes", "autoRotateIntervalSeconds",
    "autoRotateTargetPages",
};

bool is_secret_name(std::string_view name) {
  auto lower = text::to_lower_ascii(name);
  for (std::string_view word : {"token", "password", "passwd", "secret", "apikey", "api_key", "api-key",
                                "authorization", "credential", "private_key", "privatekey", "cookie"})
    if (lower.find(word) != std::string::npos) return true;
  return lower == "pwd" || lower == "pass" || lower == "auth";
}

// A text that carries a credential whatever member holds it: an HTTP
// authorization value or a whole header line naming a secret.
bool is_secret_text(std::string_view value) {
  auto lower = text::to_lower_ascii(text::trim_ascii(value));
  if (lower.starts_with("bearer ") || lower.starts_with("basic ") || lower.starts_with("digest ")) return true;
  auto colon = lower.find(':');
  return colon != std::string::npos && colon > 0 && lower.find(' ') >= colon &&
         is_secret_name(text::trim_ascii(std::string_view(lower).substr(0, colon)));
}

// A URL's password ("scheme://user:password@host") is cut out.
std::string without_url_password(const std::string& value) {
  auto scheme = value.find("://");
  if (scheme == std::string::npos) return value;
  auto start = scheme + 3;
  auto end = value.find_first_of("/?#", start);
  auto at = value.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at == std::string::npos || at < start) return value;
  auto colon = value.find(':', start);
  if (colon == std::string::npos || colon > at) return value;
  return value.substr(0, colon) + value.substr(at);
}

// Name/value pairs ({"name": "Authorization", "value": "..."}) name their
// secret in another member than the one holding it.
bool names_secret_pair(const json& object) {
  for (const char* member : {"name", "key", "header", "field"})
    if (auto it = object.find(member); it != object.end() && it->is_string() && is_secret_name(it->get<std::string>()))
      return true;
  return false;
}

std::string backup_text(const std::vector<std::string>& tokens) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string rule(36, '=');
  std::string out = rule + "\nOmbrel REST API Token Backup\n" + rule + "\n\n";
  out += fmt::format("Saved at: {:%Y-%m-%d %H:%M:%S}\n\n", local);
  for (std::size_t i = 0; i < tokens.size(); ++i) out += fmt::format("Token [{}]: {}\n", i + 1, tokens[i]);
  out += "\n* Keep this file secure. This token is required to authenticate API requests to Ombrel.";
  return out;
}

void write_token_backup(const json& value) {
  if (!value.is_array()) return;
  std::vector<std::string> tokens;
  for (const auto& e : value) {
    if (!e.is_object()) continue;
    auto it = e.find("token");
    if (it == e.end() || !it->is_string()) continue;
    const auto& t = it->get_ref<const std::string&>();
    if (text::trim_unicode(t).empty()) continue;
    tokens.push_back(t);
  }
  if (tokens.empty()) return;
  if (!platform::documents_dir()) return;
  auto path = paths::data_dir() / "restapi_token_backup.txt";
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (auto r = platform::write_file_atomically(path, backup_text(tokens), 0600); !r)
    log::warn(kLogTarget, "[configs] token backup not written: {}", r.error());
}

asio::awaitable<Reply> get_configs(Request& req) {
  bool lan = req.server_type() != http::ServerType::core;
  json data = co_await run_on_pool(req, [&](const database::Pool& pool) {
    json d = json::object();
    for (auto key : kConfigKeys) {
      auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", key);
      if (!v || !*v) continue;
      auto stored = database::value_text(**v);
      if (!stored) continue;  // NULL: treated as a missing row
      json value = returned_config_value(*stored);
      d[std::string(key)] = lan ? without_secrets(value) : std::move(value);
    }
    return d;
  });
  co_return Reply::json({{"status", "success"}, {"data", std::move(data)}});
}

// The port settings as the Modbus engine reads them: every setting is text.
// A JSON number is taken as its decimal text; a value the engine would skip
// (another kind, or a text it cannot read) is refused with its field's name
// instead of being stored and silently replaced by the engine's default.
enum class SettingKind { whole, data_bits, stop_bits, parity, text };

struct SettingField {
  std::string_view name;
  SettingKind kind;
};

constexpr SettingField kRtuFields[] = {{"baudRate", SettingKind::whole},   {"dataBits", SettingKind::data_bits},
                                       {"stopBits", SettingKind::stop_bits}, {"parity", SettingKind::parity},
                                       {"timeout", SettingKind::whole},    {"retryCount", SettingKind::whole},
                                       {"frameDelay", SettingKind::whole}};
constexpr SettingField kTcpFields[] = {{"ip", SettingKind::text},          {"port", SettingKind::whole},
                                       {"slaveId", SettingKind::whole},    {"interval", SettingKind::whole},
                                       {"timeout", SettingKind::whole},    {"retryCount", SettingKind::whole},
                                       {"frameDelay", SettingKind::whole}};

bool readable_setting(std::string_view text, SettingKind kind) {
  if (text.empty()) return true;  // left unset: the engine's default applies, as the form intends
  switch (kind) {
    case SettingKind::whole: {
      if (text.front() == '+') text.remove_prefix(1);
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    case SettingKind::data_bits: return text == "5" || text == "6" || text == "7" || text == "8";
    case SettingKind::stop_bits: return text == "1" || text == "2";
    case SettingKind::parity: {
      auto p = text::to_lower_ascii(text);
      return p == "none" || p == "odd" || p == "even";
    }
    case SettingKind::text: return true;
  }
  return true;
}

std::expected<json, std::string> checked_port_settings(const std::string& key, const json& value) {
  std::span<const SettingField> fields;
  if (key == "rtuConfig") fields = kRtuFields;
  else if (key == "tcpConfig") fields = kTcpFields;
  else return value;
  if (!value.is_array() && !value.is_object()) return value;
  json out = value;
  const bool list = out.is_array();
  for (std::size_t i = 0; i < (list ? out.size() : 1); ++i) {
    json& element = list ? out[i] : out;
    if (!element.is_object()) continue;
    for (const auto& field : fields) {
      auto it = element.find(std::string(field.name));
      if (it == element.end() || it->is_null()) continue;
      const std::string where = list ? fmt::format("{}[{}].{}", key, i, field.name) : fmt::format("{}.{}", key, field.name);
      if (it->is_number()) *it = it->is_number_float() ? number_text::plain_decimal(it->get<double>()) : it->dump();
      if (!it->is_string()) return std::unexpected(where + " must be a number or a text");
      if (!readable_setting(text::trim_ascii(it->get<std::string>()), field.kind))
        return std::unexpected(fmt::format("{} cannot be read: \"{}\"", where, it->get<std::string>()));
    }
  }
  return out;
}

// One member's store and side effects; the first failed write is reported.
std::optional<std::string> save_member(const database::Pool& pool, const std::string& key, const json& value,
                                       bool& restart_bridge) {
  json to_store = value;
  std::vector<PortChannel> pairs;
  if (key == "rtuConfig" && (value.is_array() || value.is_object())) {
    auto previous = read_rtu_config(pool);
    std::set<std::string> in_use;
    if (auto rows = pool.query_all("SELECT DISTINCT UPPER(TRIM(comm_port)) FROM tags WHERE comm_port LIKE 'CH%'"))
      for (const auto& row : *rows)
        if (auto t = database::value_text(row[0])) in_use.insert(*t);
    auto assigned = assign_rtu_channels(previous, value, in_use);
    to_store = std::move(assigned.config);
    pairs = std::move(assigned.port_channels);
  }
  std::optional<std::string> failure;
  auto stored = pool.execute(
      "INSERT INTO configs (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value=excluded.value", key,
      stored_config_text(to_store));
  if (!stored) failure = stored.error();
  if (!pairs.empty()) {
    if (auto rows = pool.query_all("SELECT rowid, id, comm_port FROM tags")) {
      int count = 0;
      for (const auto& row : *rows) {
        auto rowid = database::value_int64(row[0]);
        auto id = database::value_text(row[1]).value_or("");
        auto port = normalize_tag_comm_port(id, database::value_text(row[2]), pairs);
        if (!rowid || !port) continue;
        if (pool.execute("UPDATE tags SET comm_port = ? WHERE rowid = ?", *port, *rowid)) ++count;
      }
      if (count > 0) log::info(kLogTarget, "[rtu-channels] 통신 설정 저장: {}개 태그를 채널에 연결", count);
    }
  }
  if (key == "bacnetModbusBridge") restart_bridge = true;
  if (key == "restapiConfig") write_token_backup(value);
  return failure;
}

asio::awaitable<Reply> save_configs(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  if (!body->is_object()) co_return Reply::json({{"status", "success"}});
  // Every member is checked before anything is stored.
  for (auto& [key, value] : body->items()) {
    auto checked = checked_port_settings(key, value);
    if (!checked) co_return Reply::json({{"status", "error"}, {"message", checked.error()}});
    value = std::move(*checked);
  }
  bool restart_bridge = false;
  auto failure = co_await run_on_pool(req, [&](const database::Pool& pool) -> std::optional<std::string> {
    std::optional<std::string> first_failure;
    // nlohmann keeps object members in ascending byte order of their names.
    for (const auto& [key, value] : body->items()) {
      // The system password has its own checked route; it is never written
      // here, where no old password is asked for.
      if (key == "system_password") continue;
      auto f = save_member(pool, key, value, restart_bridge);
      if (f && !first_failure) first_failure = fmt::format("{}: {}", key, *f);
    }
    return first_failure;
  });
  // Port settings decide where tags are polled; a failed write may have
  // stored some members.
  tags::note_field_change();
  // Also after a failed write: the bridge then restarts from what is stored.
  if (restart_bridge) {
    auto executor = co_await asio::this_coro::executor;
    spawn_guarded(executor, "restart_bridge", bridge::restart_bridge(req.db_pool()));
  }
  if (failure) {
    log::warn(kLogTarget, "[configs] save failed: {}", *failure);
    co_return Reply::json({{"status", "error"}, {"message", "설정을 저장하지 못했습니다."}});
  }
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

std::string stored_config_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return records::dump_value(value);
}

json returned_config_value(const std::string& stored) {
  auto parsed = records::parse_value(stored);
  if (parsed) return std::move(*parsed);
  return json(stored);
}

json without_secrets(const json& value) {
  if (value.is_object()) {
    const bool pair = names_secret_pair(value);
    json out = json::object();
    for (const auto& [k, v] : value.items()) {
      if (is_secret_name(k) || (v.is_string() && is_secret_text(v.get<std::string>()))) continue;
      if (pair && (k == "value" || k == "val")) continue;
      out[k] = without_secrets(v);
    }
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& v : value)
      if (!(v.is_string() && is_secret_text(v.get<std::string>()))) out.push_back(without_secrets(v));
    return out;
  }
  if (value.is_string()) return without_url_password(value.get<std::string>());
  return value;
}

void register_configs_routes(http::Router& router) {
  router.route("/api/configs", {{"GET", get_configs}, {"POST", save_configs}});
}

bool is_secret_config_name(std::string_view name) { return is_secret_name(name); }

}  // namespace ombrel::server
