#include "modbus/modbus_native.h"

#include "process/local_api.h"
#include "modbus/modbus_native_port.h"
#include "modbus/modbus_write.h"
#include "modbus/value_collector.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "records/http_bodies.h"
#include "records/port_settings.h"
#include "records/read_blocks.h"
#include "records/record.h"
#include "util/runtime.h"
#include "process/runtime_contract.h"
#include "util/text.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace ombrel::commands {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kPrefix = "[Native Modbus]";
using BatchChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, std::shared_ptr<Batch>)>;

std::mutex g_handle_mutex;
std::optional<ModbusAppHandle>& bound_handle() {
  static auto* cell = new std::optional<ModbusAppHandle>();  // lives for the process
  return *cell;
}

std::uint16_t api_port_of(const ModbusAppHandle& app) {
  return app.api_port ? app.api_port() : runtime_contract::backend_port();
}

struct PortGroup {
  std::string device;  // the first block's port text, trimmed: the path to open
  std::vector<records::ModbusBlock> blocks;
};

void spawn_port_thread(std::string key, PortGroup group, std::vector<records::RtuConfig> rtu,
                       std::vector<records::TcpConfig> tcp, NativeEngineState engine, std::uint64_t generation,
                       std::shared_ptr<BatchChannel> channel, std::shared_ptr<std::atomic<int>> live) {
  live->fetch_add(1);
  std::thread([key = std::move(key), group = std::move(group), rtu = std::move(rtu), tcp = std::move(tcp),
               engine = std::move(engine), generation, channel = std::move(channel), live]() mutable {
    // The channel belongs to the engine's executor: it is let go before the
    // thread counts itself out, and the engine waits for that count.
    auto held = std::move(channel);
    try {
      BatchSink sink = [channel = held](Batch&& batch) {
        auto message = std::make_shared<Batch>(std::move(batch));
        // A full channel holds the loop back (back-pressure) until the
        // collector takes a batch or goes away.
        while (channel->is_open()) {
          if (channel->try_send(boost::system::error_code{}, message)) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
      };
      PortLoop loop(key, group.device, std::move(group.blocks), rtu, tcp, engine, generation, std::move(sink));
      loop.run();
    } catch (...) {
      report_panic(panic_message(std::current_exception()), fmt::format("task 'port_poll_loop {}'", key));
    }
    held.reset();
    live->fetch_sub(1);
  }).detach();
}

}  // namespace

std::optional<double> parse_cache_value(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

asio::awaitable<void> native_engine_main(ModbusAppHandle app, std::uint64_t generation) {
  const NativeEngineState engine = *app.engine;
  auto is_current = [&] { return engine.running->load() && engine.generation->load() == generation; };
  const std::uint16_t port = api_port_of(app);

  log::println(fmt::format("{} Fetching block definitions from the local API (port {})...", kPrefix, port));
  std::vector<records::ModbusBlock> blocks;
  auto blocks_reply = co_await rt::run_blocking(
      [port] { return local_api_get(port, "/api/rtu-blocks", std::chrono::seconds(5)); });
  if (!blocks_reply) {
    log::println(fmt::format("{} Failed to fetch blocks: {}", kPrefix, blocks_reply.error()));
  } else if (auto r = records::read_json<records::RtuBlocksResponse>(blocks_reply->body); r && r->blocks) {
    blocks = std::move(*r->blocks);
  }
  log::println(fmt::format("{} Received {} blocks to poll", kPrefix, blocks.size()));

  std::map<std::string, PortGroup> groups;
  for (auto& b : blocks) {
    const auto trimmed = text::trim_ascii(b.port);
    auto& g = groups[text::to_upper_ascii(trimmed)];
    if (g.blocks.empty()) g.device = std::string(trimmed);
    g.blocks.push_back(std::move(b));
  }

  log::println(fmt::format("{} Fetching serial and TCP port settings from the local API...", kPrefix));
  std::vector<records::RtuConfig> rtu;
  std::vector<records::TcpConfig> tcp;
  auto configs_reply = co_await rt::run_blocking(
      [port] { return local_api_get(port, "/api/configs", std::chrono::seconds(5)); });
  if (configs_reply) {
    if (auto r = records::read_json<records::ConfigResponse>(configs_reply->body)) {
      if (r->data.rtuConfig) rtu = std::move(*r->data.rtuConfig);
      if (r->data.tcpConfig) tcp = std::move(*r->data.tcpConfig);
    }
  }

  auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<BatchChannel>(executor, 100);
  auto live = std::make_shared<std::atomic<int>>(0);
  std::set<std::string> active;
  for (auto& [key, group] : groups) {
    active.insert(key);
    spawn_port_thread(key, std::move(group), rtu, tcp, engine, generation, channel, live);
  }

  using namespace asio::experimental::awaitable_operators;
  ValueCollector collector;
  auto last_post = std::chrono::steady_clock::now();
  std::exception_ptr failure;
  try {
    while (is_current()) {
      asio::steady_timer timer(executor, std::chrono::milliseconds(100));
      auto got = co_await (channel->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
      if (got.index() == 0) {
        // The "tag-updates" page event belongs to the desktop program's own
        // engine; this process has no pages to tell.
        collector.take(*std::get<0>(got), app.tag_cache ? app.tag_cache.get() : nullptr);
      }

      answer_unserved_writes(active);

      if (collector.has_pending() && std::chrono::steady_clock::now() - last_post >= std::chrono::seconds(1)) {
        std::string text = records::write_json(collector.take_pending());
        const std::uint16_t ingest_port = api_port_of(app);
        // The outcome is not looked at: values that did not arrive are
        // superseded by the next post.
        auto post = [ingest_port, text = std::move(text)] {
          return local_api_post_json(ingest_port, "/api/rtu-ingest", text, std::chrono::seconds(5));
        };
        auto posted = co_await rt::run_blocking(std::move(post));
        (void)posted;
        last_post = std::chrono::steady_clock::now();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  channel->close();
  // A port loop sees the stop after the blocking call it is in; the engine
  // (and so its executor's work) lasts until the last loop has ended.
  for (int i = 0; live->load() > 0 && i < 1500; ++i) {
    asio::steady_timer wait(executor, std::chrono::milliseconds(20));
    co_await wait.async_wait(asio::use_awaitable);
  }
  if (failure) std::rethrow_exception(failure);
}

bool start_native_engine(ModbusAppHandle app) {
  auto& state = *app.engine;
  if (state.running->load()) return true;
  const std::uint64_t generation = state.generation->fetch_add(1) + 1;
  state.running->store(true);
  log::println(fmt::format("{} Starting Native Modbus TCP Engine... (gen {})", kPrefix, generation));
  auto executor = app.executor;
  spawn_guarded(executor, "native_engine_main", native_engine_main(std::move(app), generation));
  return true;
}

void native_engine_stop_steps(NativeEngineState& state) {
  state.generation->fetch_add(1);
  state.running->store(false);
  log::println(fmt::format("{} Native Engine stopped.", kPrefix));
}

bool bind_modbus_service_handle(ModbusAppHandle app) {
  std::lock_guard lock(g_handle_mutex);
  if (bound_handle()) return false;
  bound_handle() = std::move(app);
  return true;
}

std::optional<ModbusAppHandle> modbus_service_handle() {
  std::lock_guard lock(g_handle_mutex);
  return bound_handle();
}

std::expected<bool, std::string> stop_native_engine() {
  auto handle = modbus_service_handle();
  if (!handle) return std::unexpected(std::string(kNotBound));
  native_engine_stop_steps(*handle->engine);
  return true;
}

std::expected<bool, std::string> start_bound_engine(const ModbusAppHandle& app) { return start_native_engine(app); }

asio::awaitable<std::expected<bool, std::string>> restart_native_engine() {
  auto handle = modbus_service_handle();
  if (!handle) co_return std::unexpected(std::string(kNotBound));
  native_engine_stop_steps(*handle->engine);
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(3));
  co_await timer.async_wait(asio::use_awaitable);
  co_return start_bound_engine(*handle);
}

bool engine_is_running() {
  auto handle = modbus_service_handle();
  return handle && handle->engine->running->load();
}

}  // namespace ombrel::commands
