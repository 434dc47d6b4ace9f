/*
 * Turns HTTP POST requests into one-shot device operations and JSON replies. Handlers that take
 * parameters parse the body before using it and answer with a rejection when that fails; the
 * discovery, test and write handlers then await the matching routine. The write handler asks
 * whether web control is refused before it even reads the body, and awaits an audit record after
 * the attempt. Discovery of a REST device takes its settings from the configs table instead of the
 * request. The handlers keep no shared state, and register_device_routes binds them to their
 * paths.
 */
#include "control/device_routes.h"
#include "accounts/web_control.h"
#include "accounts/access_logs.h"

#include "modbus/modbus_write.h"
#include "database/swappable_pool.h"
#include "util/log.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "control/control_write.h"
#include "control/device_discovery.h"
#include "http/router.h"
#include "control/rest_control.h"
#include "util/number_text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace ombrel::control {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

// Built with the same Reply::json call as a success, so a client tells the two apart by the
// "success" and "status" members.
Reply failure(const std::string& message) {
  return Reply::json({{"message", message}, {"status", "error"}, {"success", false}});
}

// Lenient lookup: a body that is no object, a missing key and a value of another type all give the
// fallback, so a numeric "port" reads as absent here. bounded_member is the strict counterpart for
// numbers.
std::string text_member(const json& body, const char* key, std::string fallback) {
  if (!body.is_object()) return fallback;
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Runs the query on the blocking pool, so the coroutine's thread is not held up by the database.
// The lambda borrows guard by reference; that holds because this coroutine stays suspended, with
// guard alive in its frame, until the query is done. A failed query and a missing row both give
// nullopt, which parse_restapi_settings turns into default settings.
asio::awaitable<std::optional<std::string>> stored_restapi_config(Request& req) {
  auto guard = co_await database::get_pool(*req.db_pool());
  co_return co_await util::rt::run_blocking([&]() -> std::optional<std::string> {
    auto v = guard.pool().query_value("SELECT value FROM configs WHERE key = ?", std::string_view("restapiConfig"));
    if (!v || !*v) return std::nullopt;
    return database::value_text(**v);
  });
}

asio::awaitable<Reply> discover_device_tags(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // Only the exact text "restapi" selects the stored REST device; a missing, non-text or different
  // commType goes on to the Modbus probe below.
  if (text_member(*body, "commType", "tcp") == "restapi") {
    // The device address comes from the stored settings, never from the
    // request: this route must not become a way to reach arbitrary URLs.
    std::optional<std::string> config;
    {
      // The pool guard lives inside stored_restapi_config and is gone once this await completes,
      // so the database pool is not held during the network exchange that follows.
      auto loading = stored_restapi_config(req);
      config = co_await std::move(loading);
    }
    auto task = discover_tags_restapi(parse_restapi_settings(config));
    json reply = co_await std::move(task);
    co_return Reply::json(reply);
  }
  auto task = discover_tags_native(std::move(*body));
  json reply = co_await std::move(task);
  co_return Reply::json(reply);
}

asio::awaitable<Reply> modbus_discover_tags(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  auto task = discover_tags_native(std::move(*body));
  json reply = co_await std::move(task);
  co_return Reply::json(reply);
}

asio::awaitable<Reply> test_device_connection(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  const std::string type = text_member(*body, "type", "tcp");
  // For a type other than "tcp" no connection is attempted, so the success in this reply says
  // nothing about whether the device can be reached.
  if (type != "tcp")
    co_return Reply::json({{"message", type + " 연결 테스트는 데스크톱 프로그램의 명령 채널에서 처리됩니다."},
                           {"status", "success"},
                           {"success", true}});
  auto task = tcp_connection_test(text_member(*body, "ip", "127.0.0.1"), port_member(*body));
  json reply = co_await std::move(task);
  co_return Reply::json(reply);
}

// A whole number member within [0, max]: absent gives the fallback; present
// and of another kind or outside the range is refused, never wrapped into the
// 8- or 16-bit field of the frame.
std::expected<std::uint64_t, std::string> bounded_member(const json& body, const char* key, std::uint64_t max,
                                                         std::uint64_t fallback) {
  if (!body.is_object()) return fallback;
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  // Non-negative integers parsed from JSON text are held as unsigned and are settled here. The
  // signed check below serves values stored as signed. An unsigned value above 2^63 - 1 reaches it
  // too, turns negative in the conversion and is refused. A float such as 5.0 passes neither test.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= max) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(it->get<std::int64_t>()) <= max)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::unexpected(fmt::format("{} must be a whole number from 0 to {}", key, max));
}

asio::awaitable<Reply> write_modbus_value(Request& req) {
  if (accounts::web_control_refused(req.server_type())) co_return failure(std::string(accounts::kWebControlOffMessage));
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  const std::string port = text_member(*body, "port", "127.0.0.1:502");
  // The three results are collected first and checked in this order, so the reply names the first
  // bad member only. Their limits, 255 and 65535, are what make the narrowing casts after the loop
  // lossless.
  auto slave_in = bounded_member(*body, "slaveId", 255, 1);
  auto fc_in = bounded_member(*body, "fc", 255, 5);
  auto address_in = bounded_member(*body, "address", 65535, 0);
  for (const auto* checked : {&slave_in, &fc_in, &address_in})
    if (!*checked) co_return failure(checked->error());
  const auto slave = static_cast<std::uint8_t>(*slave_in);
  const auto fc = static_cast<std::uint8_t>(*fc_in);
  const auto address = static_cast<std::uint16_t>(*address_in);
  double value = 0;
  if (body->is_object())
    if (auto it = body->find("value"); it != body->end() && !it->is_null()) {
      // An absent or null value keeps the 0 set above, while text such as "1" is refused and not
      // converted.
      if (!it->is_number()) co_return failure("value must be a number");
      value = it->get<double>();
    }
  if (fc != 5 && fc != 6) co_return failure("Unsupported write FC");
  if (fc == 6) {
    // One register: 0..65535, or a negative 16-bit value in two's complement;
    // anything else would be clamped or cut by the wire format.
    if (!std::isfinite(value) || value != std::trunc(value) || value < -32768 || value > 65535)
      co_return failure(fmt::format("Value {} does not fit one register", util::number_text::plain_decimal(value)));
    // Maps -32768..-1 onto 32768..65535, so -1 becomes 65535. The audit record below receives this
    // converted number as well.
    if (value < 0) value += 65536;
  }
  auto task = modbus::native_modbus_write(port, slave, fc, address, value);
  modbus::WriteOutcome outcome = co_await std::move(task);
  {
    const std::string target = fmt::format("{} slave {} fc {} address {}", port, slave, fc, address);
    // Awaited before the outcome is examined, so failed writes are recorded too, with their error
    // text.
    auto audit = accounts::record_control_audit(req, target, value, outcome.has_value(), outcome ? "" : outcome.error());
    co_await std::move(audit);
  }
  if (!outcome) co_return failure(outcome.error());
  co_return Reply::json({{"message", "Modbus write successful"}, {"status", "success"}, {"success", true}});
}

asio::awaitable<Reply> connect_native(Request& req) {
  std::string type = "modbus";
  if (auto body = records::read_json_body<json>(req.content_type(), req.body())) type = text_member(*body, "type", type);
  else co_return Reply::rejection(body.error());
  // The type is used for this log line only; the reply is the same for every body that parses.
  util::log::println(fmt::format("[Devices] connect_native type={}", type));
  co_return Reply::json({{"message", "Connected"}, {"status", "success"}, {"success", true}});
}

asio::awaitable<Reply> modbus_force_poll(Request&) {
  co_return Reply::json({{"message", "Poll forced"}, {"status", "success"}, {"success", true}});
}

asio::awaitable<Reply> modbus_disconnect(Request&) {
  co_return Reply::json({{"message", "Disconnected"}, {"status", "success"}, {"success", true}});
}

}  // namespace

void register_device_routes(http::Router& router) {
  router.route("POST", "/api/discover-tags", discover_device_tags);
  router.route("POST", "/api/modbus/discover-tags", modbus_discover_tags);
  // Reading and discovering share one handler, so both answer with the same tag-list reply. Unlike
  // /api/discover-tags, it does not look at commType and passes the body straight to the Modbus
  // probe.
  router.route("POST", "/api/modbus/read", modbus_discover_tags);
  router.route("POST", "/api/test-connection", test_device_connection);
  router.route("POST", "/api/modbus/test-connection", test_device_connection);
  router.route("POST", "/api/modbus/write", write_modbus_value);
  router.route("POST", "/api/connect", connect_native);
  router.route("POST", "/api/modbus/connect", connect_native);
  router.route("POST", "/api/modbus/force-poll", modbus_force_poll);
  router.route("POST", "/api/modbus/disconnect", modbus_disconnect);
}

}  // namespace ombrel::control
