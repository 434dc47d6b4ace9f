/*
 * Runs the maintenance pages' Modbus commands, most of them as one POST to the local core API
 * whose answer becomes a ModbusCommandResult. forward_to_core does the HTTP work on the blocking
 * pool; connect, read, write and the server-side test then take success and message through
 * result_of, and connect and read also copy one further reply field. Connect and disconnect update
 * the ModbusState that modbus_rtu_status reports: connect after the server has accepted,
 * disconnect before the server is asked. The state's two mutexes are taken one after the other,
 * and neither is held across a co_await.
 */
#include "desktop/commands/maintenance_commands.h"

#include "modbus/modbus_session.h"
#include "modbus/serial_params.h"
#include "process/local_api.h"
#include "process/runtime_contract.h"
#include "records/record.h"
#include "util/runtime.h"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

namespace ombrel::desktop::commands {

namespace asio = boost::asio;
using nlohmann::json;
using records::ModbusCommandResult;

namespace {

// Looks a key up without throwing: a reply that is an array or a scalar counts as having no
// members. A key that is present with the value null still gives a filled optional holding JSON
// null, so callers check the type before they convert.
std::optional<json> member(const json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(key);
  if (it == reply.end()) return std::nullopt;
  return *it;
}

}  // namespace

std::uint16_t maintenance_api_port() { return process::backend_port(); }

asio::awaitable<ForwardedReply> forward_to_core(ApiPort api_port, std::string path,
                                                std::optional<json> body) {
  // An absent body is sent as empty text, not as the JSON text "null". The text lives in the
  // coroutine frame, which stays alive while the pool task reads it by reference.
  const std::string text = body ? body->dump() : std::string();
  // A zero limit is no limit.
  auto posted = co_await util::rt::run_blocking([&] {
    return process::local_api_post_json(api_port ? *api_port : maintenance_api_port(), path, text,
                               std::chrono::milliseconds(0));
  });
  if (!posted) co_return ForwardedReply{std::nullopt, std::move(posted.error())};
  auto parsed = records::parse_value(posted->body);
  if (!parsed) co_return ForwardedReply{std::nullopt, "Invalid response"};
  co_return ForwardedReply{std::move(*parsed), {}};
}

ModbusCommandResult result_of(const ForwardedReply& forwarded) {
  ModbusCommandResult r;
  if (!forwarded.reply) {
    r.message = forwarded.error;
    return r;
  }
  const json& reply = *forwarded.reply;
  if (auto s = member(reply, "success"); s && s->is_boolean()) r.success = s->get<bool>();
  if (auto m = member(reply, "message"); m && m->is_string()) r.message = m->get<std::string>();
  return r;
}

asio::awaitable<ModbusCommandResult> modbus_rtu_connect(modbus::ModbusState& state, json config, ApiPort api_port) {
  // The config is copied into the request because the original is still needed for the remembered
  // state below.
  auto task = forward_to_core(api_port, "/api/modbus/connect", config);
  const ForwardedReply forwarded = co_await std::move(task);
  ModbusCommandResult r = result_of(forwarded);
  if (forwarded.reply) r.results = member(*forwarded.reply, "results");
  if (r.success) {
    {
      std::lock_guard lock(state.connected_mutex);
      state.connected = true;
    }
    std::lock_guard lock(state.configs_mutex);
    // The remembered list is replaced, not extended: an array of two configs gives two entries, a
    // single object gives one.
    if (config.is_array())
      state.configs.assign(config.begin(), config.end());
    else
      state.configs = {std::move(config)};
  }
  co_return r;
}

asio::awaitable<ModbusCommandResult> modbus_rtu_disconnect(modbus::ModbusState& state, ApiPort api_port) {
  {
    std::lock_guard lock(state.connected_mutex);
    state.connected = false;
  }
  {
    std::lock_guard lock(state.configs_mutex);
    state.configs.clear();
  }
  // The screen is disconnected whatever the server says.
  auto task = forward_to_core(api_port, "/api/modbus/disconnect", std::nullopt);
  (void)co_await std::move(task);
  co_return ModbusCommandResult{true, "Disconnected", std::nullopt, std::nullopt};
}

asio::awaitable<ModbusCommandResult> modbus_rtu_read(json request, ApiPort api_port) {
  auto task = forward_to_core(api_port, "/api/modbus/read", std::move(request));
  const ForwardedReply forwarded = co_await std::move(task);
  ModbusCommandResult r = result_of(forwarded);
  // Copied whatever the success flag says; a reply without "data" leaves the field empty.
  if (forwarded.reply) r.data = member(*forwarded.reply, "data");
  co_return r;
}

asio::awaitable<ModbusCommandResult> modbus_rtu_write(json request, ApiPort api_port) {
  auto task = forward_to_core(api_port, "/api/modbus/write", std::move(request));
  const ForwardedReply forwarded = co_await std::move(task);
  co_return result_of(forwarded);
}

asio::awaitable<ModbusCommandResult> modbus_rtu_test_connection(json config, ApiPort api_port) {
  // A config without a type counts as "tcp" and so goes to the server.
  if (modbus::text_param(config, "type", "tcp") != "rtu") {
    auto task = forward_to_core(api_port, "/api/modbus/test-connection", std::move(config));
    const ForwardedReply forwarded = co_await std::move(task);
    co_return result_of(forwarded);
  }
  const modbus::SerialTarget line = modbus::serial_line_params(config, 500);
  // Only opening the port is tested; no register is read here. The session lives entirely inside
  // the pool task and is closed there on both outcomes, so the line is released before the page
  // gets its answer.
  auto opened = co_await util::rt::run_blocking([&] {
    modbus::ModbusSession session;
    auto r = modbus::open_session(session, line, 0, 1);
    modbus::close_session(session);
    return r;
  });
  if (!opened)
    co_return ModbusCommandResult{false, fmt::format("포트 열기 실패 ({}): {}", line.device, opened.error()),
                                  std::nullopt, std::nullopt};
  co_return ModbusCommandResult{true, fmt::format("{} 포트 열기 성공 (연결 테스트 정상)", line.device), std::nullopt,
                                std::nullopt};
}

asio::awaitable<ModbusCommandResult> force_tags_update(ApiPort api_port) {
  auto task = forward_to_core(api_port, "/api/modbus/force-poll", std::nullopt);
  ForwardedReply forwarded = co_await std::move(task);
  ModbusCommandResult r{true, std::nullopt, std::nullopt, std::nullopt};
  if (forwarded.reply) {
    // Only a boolean false changes the result; a missing or non-boolean "success" leaves it true.
    // This has to be read before the whole reply is moved into results on the next line.
    if (auto s = member(*forwarded.reply, "success"); s && s->is_boolean() && !s->get<bool>()) r.success = false;
    r.results = std::move(*forwarded.reply);
  }
  co_return r;
}

// Copies each field under its own mutex and releases the first before taking the second, as
// connect and disconnect do, so these functions cannot deadlock on each other. With nothing
// remembered, configs is an empty array rather than null.
json modbus_rtu_status(modbus::ModbusState& state) {
  bool connected = false;
  {
    std::lock_guard lock(state.connected_mutex);
    connected = state.connected;
  }
  json configs = json::array();
  {
    std::lock_guard lock(state.configs_mutex);
    for (const auto& c : state.configs) configs.push_back(c);
  }
  return json{{"connected", connected}, {"configs", std::move(configs)}};
}

}  // namespace ombrel::desktop::commands
