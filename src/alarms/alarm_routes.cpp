/*
 * Answers the pages' calls to acknowledge alarms and to read or replace the project's alarm rules.
 * An acknowledgement first marks the live alarm in the broadcast's shared acks, then updates the
 * history rows through run_blocking, so the mark stands even when the database fails. The rule
 * routes work directly on the rule file of the current project: a read falls back to an empty
 * list, while a write has to pass parsing and rule_set_fault before the file is touched.
 */
#include "alarms/alarm_routes.h"

#include "alarms/alarm_engine.h"

#include "alarms/alarm_broadcast.h"
#include "alarms/alarm_history_commands.h"
#include "database/swappable_pool.h"
#include "http/router.h"
#include "platform/atomic_file.h"
#include "process/paths.h"
#include "records/http_reader.h"
#include "records/record.h"
#include "util/log.h"
#include "util/runtime.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace ombrel::alarms {

namespace asio = boost::asio;
using http::Reply;
using http::Request;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::alarms::ack";

struct AlarmAckPayload {
  static constexpr std::string_view kName = "AlarmAckPayload";
  std::string id;
  static constexpr auto describe() {
    using namespace records::field;
    return std::tuple{required("id", &AlarmAckPayload::id)};
  }
};

Reply acknowledged_reply(std::size_t n) {
  return Reply::json({{"status", "success"}, {"acknowledged", n}});
}

// The rows stay as the pages' history reads them; a database error leaves
// the live mark in place and is only logged.
void note(const std::expected<void, std::string>& r) {
  if (!r) util::log::warn(kLogTarget, "[Alarm] acknowledgement not stored: {}", r.error());
}

asio::awaitable<Reply> ack_route(Request& req) {
  auto body = records::read_json_body<AlarmAckPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  auto tag = req.alarm_broadcast().acks().acknowledge(body->id);
  // An id for which acknowledge yields no tag is answered as success with a count of 0, and the
  // database is left alone.
  if (!tag) co_return acknowledged_reply(0);
  const database::SwappableDbPool& db = *req.db_pool();
  const std::string& tag_id = *tag;
  co_await util::rt::run_blocking([&] {
    auto guard = db.read_blocking();
    note(ack_active_rows(guard.pool(), tag_id));
  });
  co_return acknowledged_reply(1);
}

asio::awaitable<Reply> ack_all_route(Request& req) {
  // The count in the reply comes from the live marks alone; the history update below runs even
  // when there were none.
  const std::vector<std::string> tags = req.alarm_broadcast().acks().acknowledge_all();
  const database::SwappableDbPool& db = *req.db_pool();
  co_await util::rt::run_blocking([&] {
    auto guard = db.read_blocking();
    note(ack_all_alarms(guard.pool()));
  });
  co_return acknowledged_reply(tags.size());
}

Reply error_reply(std::string message) { return Reply::json({{"status", "error"}, {"message", std::move(message)}}); }

// Worked out anew on each call, so nothing here holds on to an earlier project's path.
std::filesystem::path rule_file() {
  return current_project_folder(process::projects_dir(), process::last_project_file()) / kRuleFileName;
}

asio::awaitable<Reply> get_rules_route(Request&) {
  auto text = co_await util::rt::run_blocking([] { return platform::read_file(rule_file()); });
  // A missing, unreadable, empty or malformed file, and JSON that is not an array, all give the
  // empty list with status success.
  nlohmann::json rules = nlohmann::json::array();
  if (text && !text->empty()) {
    auto parsed = records::parse_value(*text);
    if (parsed && parsed->is_array()) rules = std::move(*parsed);
  }
  co_return Reply::json({{"status", "success"}, {"rules", std::move(rules)}});
}

// Why a rule set cannot be the project's rules, or nothing.
std::optional<std::string> rule_set_fault(const records::AlarmFile& rules) {
  static constexpr std::array<std::string_view, 6> kConditions{">", ">=", "<", "<=", "==", "!="};
  // Views into the ids of `rules`, which outlives the set, so no id is copied.
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& r = rules[i];
    if (r.id.empty()) return fmt::format("rule {}: no id", i + 1);
    // Positions count from 1: ids a, b, a give "rule 3: id a twice". Only the first fault found is
    // reported.
    if (!ids.insert(r.id).second) return fmt::format("rule {}: id {} twice", i + 1, r.id);
    if (std::find(kConditions.begin(), kConditions.end(), r.condition) == kConditions.end())
      return fmt::format("rule {}: condition '{}'", i + 1, r.condition);
  }
  return std::nullopt;
}

// The body is the rule list itself, written as it came once it reads as
// rules, so the keys the engine does not read (sound files) stay.
asio::awaitable<Reply> put_rules_route(Request& req) {
  auto rules = records::read_json_body<records::AlarmFile>(req.content_type(), req.body());
  if (!rules) co_return Reply::rejection(rules.error());
  if (auto fault = rule_set_fault(*rules)) co_return error_reply(*fault);
  // Copied into the coroutine's frame, which stays alive across the co_await, because the lambda
  // below takes it by reference.
  const std::string text(req.body());
  auto written = co_await util::rt::run_blocking([&] {
    const auto file = rule_file();
    std::error_code ec;
    // The error code keeps create_directories from throwing; if the folder is missing afterwards,
    // the write below reports it.
    std::filesystem::create_directories(file.parent_path(), ec);
    return platform::write_file_atomically(file, text, 0644);
  });
  if (!written) co_return error_reply(written.error());
  util::log::println(fmt::format("[Alarm] {} rules written", rules->size()));
  co_return Reply::json({{"status", "success"}, {"count", rules->size()}});
}

}  // namespace

void register_alarm_routes(http::Router& router) {
  router.route("POST", "/api/alarms/ack", ack_route);
  router.route("POST", "/api/alarms/ack-all", ack_all_route);
  router.route("/api/alarm-rules", {{"GET", get_rules_route}, {"PUT", put_rules_route}});
}

}  // namespace ombrel::alarms
