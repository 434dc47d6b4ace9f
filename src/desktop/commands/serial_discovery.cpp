/*
 * Finds candidate Modbus tags by reading one block of a device, either through the core API or
 * directly on a serial line. For the serial path the order matters: stop the polling engine, wait
 * for its loops to let go, open the line with retries, read, close the line, and only then start
 * the engine again. An EngineResume guard covers the ways out that do not reach an explicit
 * resume. Blocking line work runs on the pool, and the coroutine awaits each step, so the session
 * is used by one task at a time.
 */
#include "desktop/commands/serial_discovery.h"

#include "modbus/modbus_native.h"
#include "modbus/modbus_session.h"
#include "modbus/serial_params.h"
#include "util/log.h"
#include "util/runtime.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <string_view>

namespace ombrel::desktop::commands {

namespace asio = boost::asio;
using modbus::close_session;
using modbus::is_timeout_error;
using modbus::lenient_uint;
using modbus::ModbusAppHandle;
using modbus::ModbusSession;
using modbus::NativeEngineState;
using modbus::open_session;
using modbus::SerialTarget;
using modbus::serial_line_params;
using modbus::session_read;
using modbus::start_native_engine;
using modbus::text_param;
using nlohmann::json;
using records::ModbusCommandResult;

namespace {

struct DiscoveryTiming {
  std::chrono::milliseconds engine_pause{1500};  // for the engine's loops to let go of the line
  // Ten failed tries add 10 x 300 ms = 3 s of pauses, on top of the time the opens themselves
  // take.
  int open_attempts = 10;
  std::chrono::milliseconds open_retry{300};
  std::uint64_t line_timeout_ms = 1500;
  std::uint64_t read_timeout_ms = 3000;
};
constexpr DiscoveryTiming timing;

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Starts the paused engine again exactly once, on whichever way the
// discovery ends: an engine left paused would stop all polling of the
// process until someone noticed.
class EngineResume {
 public:
  // Keeps a reference to the app, so the app must outlive the guard. With paused false the guard
  // does nothing, and an engine that was not running stays stopped.
  EngineResume(const ModbusAppHandle& app, bool paused) : app_(app), paused_(paused) {}
  EngineResume(const EngineResume&) = delete;
  EngineResume& operator=(const EngineResume&) = delete;
  ~EngineResume() {
    // An exception leaving a destructor would end the process, so a failed restart is swallowed
    // here.
    try {
      resume("[Modbus RTU] Restarted polling engine after discovery failure");
    } catch (...) {
    }
  }
  void resume(std::string_view line) {
    if (!paused_) return;
    // Cleared before the start, so the destructor does not start the engine a second time after an
    // explicit resume, even if that start throws.
    paused_ = false;
    start_native_engine(app_);
    util::log::println(line);
  }

 private:
  const ModbusAppHandle& app_;
  bool paused_;
};

ModbusCommandResult failure(std::string message) {
  return ModbusCommandResult{false, std::move(message), std::nullopt, std::nullopt};
}

// The address is the position within the block, while the name carries the device offset: offset
// 100 and position 2 give address 2 and "Point_102". The sum is wider than 16 bits, so it does not
// wrap past 65535.
json discovered_tag(std::size_t position, std::uint32_t offset, json value) {
  return json{{"address", position},
              {"name", fmt::format("Point_{}", offset + position)},
              {"value", std::move(value)},
              {"status", "OK"}};
}

asio::awaitable<ModbusCommandResult> discover_serial(const json& params, const ModbusAppHandle& app) {
  const SerialTarget line = serial_line_params(params, timing.line_timeout_ms);
  NativeEngineState& engine = *app.engine;
  const bool was_running = engine.running->load();
  // Created before the flag is cleared, so an exception or the destruction of the coroutine from
  // here on still restarts the engine.
  EngineResume resume(app, was_running);
  if (was_running) {
    // Only the flag: the resume's start moves the generation, which ends any
    // loop of the paused engine that has not yet seen the flag.
    engine.running->store(false);
    util::log::println(fmt::format("[Modbus RTU] Pausing polling engine for tag discovery on {}", line.device));
    co_await sleep_for(timing.engine_pause);
  }

  const auto slave_id = static_cast<std::uint8_t>(lenient_uint(params, "slaveId", 8, 1));
  const auto fc = static_cast<std::uint8_t>(lenient_uint(params, "fc", 8, 3));
  const auto offset = static_cast<std::uint16_t>(lenient_uint(params, "offset", 16, 0));
  const auto length = static_cast<std::uint16_t>(lenient_uint(params, "length", 16, 20));

  // The claim is exclusive: while a poll loop (of this engine not yet gone,
  // or of the other program) holds the line, the open fails and is retried.
  ModbusSession session;
  // Each failure overwrites this, so the message to the page carries the reason of the last try.
  std::string last_error;
  bool opened = false;
  for (int attempt = 0; attempt < timing.open_attempts && !opened; ++attempt) {
    auto r = co_await util::rt::run_blocking([&] { return open_session(session, line, 0, slave_id); });
    if (r) {
      opened = true;
    } else {
      last_error = std::move(r.error());
      co_await sleep_for(timing.open_retry);
    }
  }
  if (!opened) {
    resume.resume("[Modbus RTU] Restarted polling engine after discovery failure");
    co_return failure(fmt::format("포트 열기 실패 ({}). 엔진 포트 잠금 대기 초과: {}", line.device, last_error));
  }

  std::string error;
  json tags = json::array();
  // Only function codes 1 to 4 read data. Another code sets the error and skips the read, but
  // still passes through the close and the restart below.
  if (fc < 1 || fc > 4) {
    error = fmt::format("지원하지 않는 FC: {}", fc);
  } else {
    // The response time limit bounds the whole request: a device that stays
    // silent is given up after it.
    const std::uint64_t read_timeout = timing.read_timeout_ms;
    auto words = co_await util::rt::run_blocking(
        [&] { return session_read(session, slave_id, fc, offset, length, read_timeout); });
    if (!words) {
      // A timeout is reported by its limit, here 3000 / 1000, so "Timeout (3s)"; other errors keep
      // their own text.
      error = is_timeout_error(words.error()) ? fmt::format("Timeout ({}s)", read_timeout / 1000)
                                              : std::move(words.error());
    } else {
      for (std::size_t i = 0; i < words->size(); ++i) {
        const std::uint16_t w = (*words)[i];
        // Codes 1 and 2 read single bits and give 0 or 1. Codes 3 and 4 read registers, shown as
        // signed 16-bit numbers: 65535 becomes -1.
        json value = fc <= 2 ? json(w ? 1 : 0) : json(static_cast<std::int16_t>(w));
        tags.push_back(discovered_tag(i, offset, std::move(value)));
      }
    }
  }
  // The line must be released before the engine restarts, since the claim is exclusive and the
  // engine's own open would otherwise meet it. This runs after a failed read too.
  co_await util::rt::run_blocking([&] { close_session(session); });

  resume.resume("[Modbus RTU] Restarted polling engine after discovery");
  if (!error.empty()) co_return failure("Modbus 읽기 실패: " + error);
  co_return ModbusCommandResult{true, std::nullopt, std::move(tags), std::nullopt};
}

}  // namespace

asio::awaitable<ModbusCommandResult> modbus_rtu_discover_tags(json params, const ModbusAppHandle& app,
                                                             ApiPort api_port) {
  if (text_param(params, "commType", "tcp") != "rtu") {
    auto task = forward_to_core(api_port, "/api/modbus/discover-tags", std::move(params));
    const ForwardedReply forwarded = co_await std::move(task);
    ModbusCommandResult r = result_of(forwarded);
    // find is meant for objects, so other JSON is passed over; the server's "tags" are returned
    // under "data", where the serial path puts its own.
    if (forwarded.reply && forwarded.reply->is_object())
      if (auto it = forwarded.reply->find("tags"); it != forwarded.reply->end()) r.data = *it;
    co_return r;
  }
  // discover_serial takes params by reference; they live in this coroutine's frame, which stays
  // suspended until the task ends.
  auto task = discover_serial(params, app);
  co_return co_await std::move(task);
}

}  // namespace ombrel::desktop::commands
