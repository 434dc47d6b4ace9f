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
#include <cctype>
#include <ctime>
#include <expected>
#include <span>
#include <set>

namespace ombrel::projects {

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
    "autoRotateTargetPages", "mqttConfig",        "opcUaServerConfig", "psychrometricConfig",
    "aiServiceUrl",
};

// Secrets of the settings dialog's records are never sent back, not even to
// this PC's own screens: the broker password of the MQTT settings and the
// token of each REST endpoint. The screens learn only whether one is stored,
// and a save that brings none keeps the stored one.
constexpr std::string_view kMqttKey = "mqttConfig";
constexpr std::string_view kRestKey = "restapiConfig";
constexpr std::string_view kPasswordSetMember = "passwordSet";
constexpr std::string_view kTokenSetMember = "tokenSet";
// The place of the endpoint in the stored list when it was read: a save
// takes that endpoint's token only while the address is still the same, so
// a stored token never goes to an address it was not given for.
constexpr std::string_view kTokenIdMember = "tokenId";

bool filled(const json& v) { return v.is_string() && !util::text::trim_unicode(v.get_ref<const std::string&>()).empty(); }

std::optional<json> stored_json(const database::Pool& pool, std::string_view key) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", key);
  if (!v || !*v) return std::nullopt;
  auto text = database::value_text(**v);
  if (!text) return std::nullopt;
  auto parsed = records::parse_value(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

json without_mqtt_password(json value) {
  if (!value.is_object()) return value;
  auto it = value.find("password");
  const bool set = it != value.end() && filled(*it);
  if (it != value.end()) value.erase(it);
  value[std::string(kPasswordSetMember)] = set;
  return value;
}

json with_kept_mqtt_password(json posted, const database::Pool& pool) {
  if (!posted.is_object()) return posted;
  posted.erase(std::string(kPasswordSetMember));
  if (auto it = posted.find("password"); it != posted.end() && !it->is_null()) return posted;
  posted.erase("password");
  auto stored = stored_json(pool, kMqttKey);
  if (!stored || !stored->is_object()) return posted;
  if (auto pw = stored->find("password"); pw != stored->end() && pw->is_string()) posted["password"] = *pw;
  return posted;
}

// The authorization scheme a token starts with ("Bearer "), as the form
// offers them; the rest is the secret.
std::size_t token_scheme_length(std::string_view token) {
  for (std::string_view scheme : {"bearer ", "basic ", "token "})
    if (util::text::to_lower_ascii(token.substr(0, scheme.size())) == scheme) return scheme.size();
  return 0;
}

json without_rest_tokens(json value) {
  if (!value.is_array()) return value;
  for (std::size_t i = 0; i < value.size(); ++i) {
    json& e = value[i];
    if (!e.is_object()) continue;
    auto it = e.find("token");
    if (it == e.end() || !it->is_string()) continue;
    const std::string token = it->get<std::string>();
    const auto scheme = token_scheme_length(token);
    const bool set = !util::text::trim_unicode(std::string_view(token).substr(scheme)).empty();
    *it = token.substr(0, scheme);
    e[std::string(kTokenSetMember)] = set;
    if (set) e[std::string(kTokenIdMember)] = i;
  }
  return value;
}

json with_kept_rest_tokens(json posted, const database::Pool& pool) {
  if (!posted.is_array()) return posted;
  std::optional<json> stored;
  bool read = false;
  for (json& e : posted) {
    if (!e.is_object()) continue;
    const auto flag = e.find(std::string(kTokenSetMember));
    const bool kept = flag != e.end() && flag->is_boolean() && flag->get<bool>();
    const auto id = e.find(std::string(kTokenIdMember));
    const std::optional<std::size_t> index =
        id != e.end() && id->is_number_unsigned() ? std::optional(id->get<std::size_t>()) : std::nullopt;
    e.erase(std::string(kTokenSetMember));
    e.erase(std::string(kTokenIdMember));
    const auto posted_member = e.find("token");
    const std::string posted_token =
        posted_member != e.end() && posted_member->is_string() ? posted_member->get<std::string>() : std::string();
    const auto scheme = token_scheme_length(posted_token);
    if (!kept || !index || !util::text::trim_unicode(std::string_view(posted_token).substr(scheme)).empty()) continue;
    if (!read) {
      stored = stored_json(pool, kRestKey);
      read = true;
    }
    if (!stored || !stored->is_array() || *index >= stored->size()) continue;
    const json& was = (*stored)[*index];
    if (!was.is_object() || was.value("endpointUrl", json()) != e.value("endpointUrl", json())) continue;
    auto token = was.find("token");
    if (token == was.end() || !token->is_string()) continue;
    const std::string& secret = token->get_ref<const std::string&>();
    e["token"] = posted_token.substr(0, scheme) + secret.substr(token_scheme_length(secret));
  }
  return posted;
}

// The words of a name in lower case: split at anything but letters and
// digits and where a lower-case letter meets an upper-case one
// ("X-Functions-Key", "accessKey", "db_pwd").
std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words(1);
  char previous = 0;
  for (char c : name) {
    const bool alnum = std::isalnum(static_cast<unsigned char>(c));
    const bool upper = std::isupper(static_cast<unsigned char>(c));
    if (!alnum || (upper && std::islower(static_cast<unsigned char>(previous)))) {
      if (!words.back().empty()) words.emplace_back();
    }
    if (alnum) words.back().push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    previous = c;
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

bool is_secret_name(std::string_view name) {
  auto lower = util::text::to_lower_ascii(name);
  for (std::string_view part : {"token", "password", "passwd", "passphrase", "secret", "apikey", "api_key", "api-key",
                                "authorization", "credential", "private_key", "privatekey", "cookie"})
    if (lower.find(part) != std::string::npos) return true;
  const auto words = name_words(name);
  for (std::string_view word : {"pwd", "pass", "pin", "auth"})
    if (std::find(words.begin(), words.end(), word) != words.end()) return true;
  // "<kind> key" names a key that opens something: an access, subscription
  // or function key; "meterKey" or "sortKey" name no secret.
  if (words.size() >= 2 && words.back() == "key") {
    const std::string& kind = words[words.size() - 2];
    for (std::string_view opening : {"access", "auth", "api", "private", "secret", "subscription", "function",
                                     "functions", "master", "shared", "account", "client", "signing", "encryption",
                                     "app", "host", "device", "sas"})
      if (kind == opening) return true;
  }
  return false;
}

// A URL query parameter that carries a credential: a secret name, or the
// short names services use for keys and signatures ("code", "sig").
bool is_secret_query_name(std::string_view name) {
  auto lower = util::text::to_lower_ascii(util::text::percent_decode(name));
  return is_secret_name(lower) || lower == "code" || lower == "sig" || lower == "signature" || lower == "key" ||
         lower == "sas";
}

// Headers a service's settings may carry that never hold a credential; any
// other header, custom ones included, may be one.
bool is_plain_header_name(std::string_view name) {
  auto lower = util::text::to_lower_ascii(util::text::trim_ascii(name));
  for (std::string_view plain : {"accept", "accept-charset", "accept-encoding", "accept-language", "cache-control",
                                 "connection", "content-language", "content-type", "pragma", "user-agent"})
    if (lower == plain) return true;
  return false;
}

// The name of a "Name: value" line, none for other texts.
std::optional<std::string_view> header_line_name(std::string_view line) {
  line = util::text::trim_ascii(line);
  auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || line.find(' ') < colon) return std::nullopt;
  return util::text::trim_ascii(line.substr(0, colon));
}

// A text that carries a credential whatever member holds it: an HTTP
// authorization value or a whole header line naming a secret.
bool is_secret_text(std::string_view value) {
  auto lower = util::text::to_lower_ascii(util::text::trim_ascii(value));
  if (lower.starts_with("bearer ") || lower.starts_with("basic ") || lower.starts_with("digest ")) return true;
  auto name = header_line_name(value);
  return name && is_secret_name(*name);
}

// A URL's password ("scheme://user:password@host") and the query parameters
// that carry a credential are cut out.
std::string without_url_secrets(const std::string& value) {
  auto scheme = value.find("://");
  if (scheme == std::string::npos) return value;
  std::string out = value;
  const auto start = scheme + 3;
  const auto end = out.find_first_of("/?#", start);
  const auto at = out.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= start) {
    auto colon = out.find(':', start);
    if (colon != std::string::npos && colon < at) out = out.substr(0, colon) + out.substr(at);
  }
  const auto question = out.find('?');
  if (question == std::string::npos) return out;
  const auto hash = out.find('#', question);
  const std::string_view query = std::string_view(out).substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
  std::string kept;
  std::size_t from = 0;
  while (from <= query.size()) {
    auto amp = query.find('&', from);
    if (amp == std::string_view::npos) amp = query.size();
    auto param = query.substr(from, amp - from);
    if (!param.empty() && !is_secret_query_name(param.substr(0, param.find('=')))) {
      if (!kept.empty()) kept += '&';
      kept += param;
    }
    from = amp + 1;
  }
  return out.substr(0, question) + (kept.empty() ? "" : "?" + kept) +
         (hash == std::string::npos ? "" : out.substr(hash));
}

constexpr std::string_view kPairNameMembers[] = {"name", "key", "header", "field", "headerName", "headerKey"};
constexpr std::string_view kPairValueMembers[] = {"value", "val", "headerValue"};

bool is_pair(const json& object) {
  for (std::string_view member : kPairNameMembers)
    if (auto it = object.find(member); it != object.end() && it->is_string()) return true;
  return false;
}

// Name/value pairs ({"name": "Authorization", "value": "..."}) name their
// secret in another member than the one holding it. Within headers, every
// header but the plain ones counts.
bool names_secret_pair(const json& object, bool in_headers) {
  for (std::string_view member : kPairNameMembers)
    if (auto it = object.find(member); it != object.end() && it->is_string()) {
      const auto& name = it->get_ref<const std::string&>();
      if (is_secret_name(name) || (in_headers && !is_plain_header_name(name))) return true;
    }
  return false;
}

bool is_pair_value_member(std::string_view key) {
  return std::find(std::begin(kPairValueMembers), std::end(kPairValueMembers), key) != std::end(kPairValueMembers);
}

// Members named like "headers" or "customHeaders" hold HTTP headers.
bool names_headers(std::string_view key) { return util::text::to_lower_ascii(key).find("header") != std::string::npos; }

json filtered(const json& value, bool in_headers) {
  if (value.is_object()) {
    const bool pair = is_pair(value);
    const bool secret_pair = pair && names_secret_pair(value, in_headers);
    json out = json::object();
    for (const auto& [k, v] : value.items()) {
      if (is_secret_name(k) || (v.is_string() && is_secret_text(v.get<std::string>()))) continue;
      if (secret_pair && is_pair_value_member(k)) continue;
      // A header map ({"X-Custom": "..."}): only plain headers keep their value.
      if (in_headers && !pair && !v.is_structured() && !is_plain_header_name(k)) continue;
      out[k] = filtered(v, in_headers || names_headers(k));
    }
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& v : value) {
      if (v.is_string()) {
        const auto& t = v.get_ref<const std::string&>();
        if (is_secret_text(t)) continue;
        if (in_headers) {
          auto name = header_line_name(t);
          if (!name || !is_plain_header_name(*name)) continue;
        }
      }
      out.push_back(filtered(v, in_headers));
    }
    return out;
  }
  if (value.is_string()) return without_url_secrets(value.get<std::string>());
  return value;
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
    if (util::text::trim_unicode(t).empty()) continue;
    tokens.push_back(t);
  }
  if (tokens.empty()) return;
  if (!platform::documents_dir()) return;
  auto path = process::data_dir() / "restapi_token_backup.txt";
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (auto r = platform::write_file_atomically(path, backup_text(tokens), 0600); !r)
    util::log::warn(kLogTarget, "[configs] token backup not written: {}", r.error());
}

asio::awaitable<Reply> get_configs(Request& req) {
  bool lan = req.server_type() != http::ServerType::core;
  json data = co_await accounts::run_on_pool(req, [&](const database::Pool& pool) {
    json d = json::object();
    for (auto key : kConfigKeys) {
      auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", key);
      if (!v || !*v) continue;
      auto stored = database::value_text(**v);
      if (!stored) continue;  // NULL: treated as a missing row
      json value = returned_config_value(*stored);
      if (key == kMqttKey) value = without_mqtt_password(std::move(value));
      if (key == kRestKey) value = without_rest_tokens(std::move(value));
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
  // The range of a whole number: outside it the engine would fall back to its
  // default (port 502, slave 1) or wait for ever.
  std::uint64_t min = 0;
  std::uint64_t max = 0;
};

constexpr std::uint64_t kMaxTimeoutMs = 600'000;
constexpr std::uint64_t kMaxRetries = 100;
constexpr std::uint64_t kMaxFrameDelayMs = 60'000;

// A serial line's slave ids are 1 to 247; the engine would keep only the low
// 8 bits of a larger one and poll another device.
constexpr SettingField kRtuFields[] = {{"baudRate", SettingKind::whole, 1, 4'000'000},
                                       {"slaveId", SettingKind::whole, 1, 247},
                                       {"dataBits", SettingKind::data_bits},
                                       {"stopBits", SettingKind::stop_bits},
                                       {"parity", SettingKind::parity},
                                       {"timeout", SettingKind::whole, 1, kMaxTimeoutMs},
                                       {"retryCount", SettingKind::whole, 0, kMaxRetries},
                                       {"frameDelay", SettingKind::whole, 0, kMaxFrameDelayMs}};
constexpr SettingField kTcpFields[] = {{"ip", SettingKind::text},
                                       {"port", SettingKind::whole, 1, 65535},
                                       {"slaveId", SettingKind::whole, 0, 255},
                                       {"interval", SettingKind::whole, 0, 3'600'000},
                                       {"timeout", SettingKind::whole, 1, kMaxTimeoutMs},
                                       {"retryCount", SettingKind::whole, 0, kMaxRetries},
                                       {"frameDelay", SettingKind::whole, 0, kMaxFrameDelayMs}};

// Why the engine could not use the setting, or none.
std::optional<std::string> setting_refusal(std::string_view where, const std::string& raw, const SettingField& field) {
  const std::string_view text = util::text::trim_ascii(raw);
  if (text.empty()) return std::nullopt;  // left unset: the engine's default applies, as the form intends
  auto unreadable = [&] { return fmt::format("{} cannot be read: \"{}\"", where, raw); };
  switch (field.kind) {
    case SettingKind::whole: {
      std::string_view digits = text.front() == '+' ? text.substr(1) : text;
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return unreadable();
      auto value = util::text::parse_unsigned<std::uint64_t>(text);
      if (!value || *value < field.min || *value > field.max)
        return fmt::format("{} must be {} to {}: \"{}\"", where, field.min, field.max, raw);
      return std::nullopt;
    }
    case SettingKind::data_bits:
      if (text == "5" || text == "6" || text == "7" || text == "8") return std::nullopt;
      return unreadable();
    case SettingKind::stop_bits:
      if (text == "1" || text == "2") return std::nullopt;
      return unreadable();
    case SettingKind::parity: {
      auto p = util::text::to_lower_ascii(text);
      if (p == "none" || p == "odd" || p == "even") return std::nullopt;
      return unreadable();
    }
    case SettingKind::text: return std::nullopt;
  }
  return std::nullopt;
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
      if (it->is_number()) *it = it->is_number_float() ? util::number_text::plain_decimal(it->get<double>()) : it->dump();
      if (!it->is_string()) return std::unexpected(where + " must be a number or a text");
      if (auto refusal = setting_refusal(where, it->get<std::string>(), field)) return std::unexpected(*refusal);
    }
  }
  return out;
}

// One member's store and side effects; the first failed write is reported.
std::optional<std::string> save_member(const database::Pool& pool, const std::string& key, const json& value,
                                       bool& restart_bridge) {
  json to_store = key == kMqttKey   ? with_kept_mqtt_password(value, pool)
                  : key == kRestKey ? with_kept_rest_tokens(value, pool)
                                    : value;
  std::vector<tags::PortChannel> pairs;
  if (key == "rtuConfig" && (value.is_array() || value.is_object())) {
    auto previous = tags::read_rtu_config(pool);
    std::set<std::string> in_use;
    if (auto rows = pool.query_all("SELECT DISTINCT UPPER(TRIM(comm_port)) FROM tags WHERE comm_port LIKE 'CH%'"))
      for (const auto& row : *rows)
        if (auto t = database::value_text(row[0])) in_use.insert(*t);
    auto assigned = tags::assign_rtu_channels(previous, value, in_use);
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
        auto port = tags::normalize_tag_comm_port(id, database::value_text(row[2]), pairs);
        if (!rowid || !port) continue;
        if (pool.execute("UPDATE tags SET comm_port = ? WHERE rowid = ?", *port, *rowid)) ++count;
      }
      if (count > 0) util::log::info(kLogTarget, "[rtu-channels] 통신 설정 저장: {}개 태그를 채널에 연결", count);
    }
  }
  if (key == "bacnetModbusBridge") restart_bridge = true;
  if (key == kRestKey) write_token_backup(to_store);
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
  auto failure = co_await accounts::run_on_pool(req, [&](const database::Pool& pool) -> std::optional<std::string> {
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
    process::spawn_guarded(executor, "restart_bridge", bridge::restart_bridge(req.db_pool()));
  }
  if (failure) {
    util::log::warn(kLogTarget, "[configs] save failed: {}", *failure);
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

json without_secrets(const json& value) { return filtered(value, false); }

void register_configs_routes(http::Router& router) {
  router.route("/api/configs", {{"GET", get_configs}, {"POST", save_configs}});
}

bool is_secret_config_name(std::string_view name) { return is_secret_name(name); }

}  // namespace ombrel::projects
