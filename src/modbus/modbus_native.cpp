#include "modbus/modbus_native.h"

#include "modbus/modbus_native_port.h"
#include "modbus/modbus_write.h"
#include "modbus/rtu_blocks.h"
#include "modbus/value_collector.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "records/http_bodies.h"
#include "records/port_settings.h"
#include "records/read_blocks.h"
#include "records/record.h"
#include "tags/field_revision.h"
#include "util/runtime.h"
#include "util/text.h"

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

namespace ombrel::modbus {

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

struct PortGroup {
  std::string device;  // the first block's port text, trimmed: the path to open
  std::vector<records::ModbusBlock> blocks;
};

// Blocks by port key (trimmed, upper case), in reply order.
std::map<std::string, PortGroup> group_by_port(std::vector<records::ModbusBlock> blocks) {
  std::map<std::string, PortGroup> groups;
  for (auto& b : blocks) {
    const auto trimmed = util::text::trim_ascii(b.port);
    auto& g = groups[util::text::to_upper_ascii(trimmed)];
    if (g.blocks.empty()) g.device = std::string(trimmed);
    g.blocks.push_back(std::move(b));
  }
  return groups;
}

// The read blocks are asked for again at once when this process changed tags
// or port settings (each port loop takes its new blocks at its next cycle),
// and at this interval for changes made to the database file from outside.
// A fetch costs about 0.2 s of CPU at 50,000 tags, hence the long interval.
constexpr auto kBlocksRefresh = std::chrono::seconds(30);

// The read blocks of the current project; none without a pool.
asio::awaitable<std::vector<records::ModbusBlock>> fetch_blocks(const ModbusAppHandle& app) {
  if (!app.db) co_return std::vector<records::ModbusBlock>{};
  auto guard = co_await database::get_pool(*app.db);
  auto built = co_await util::rt::run_blocking([&] { return build_rtu_blocks(guard.pool()); });
  co_return built.blocks ? std::move(*built.blocks) : std::vector<records::ModbusBlock>{};
}

struct PortConfigs {
  std::vector<records::RtuConfig> rtu;
  std::vector<records::TcpConfig> tcp;
};

// The serial and TCP port settings as stored; a value that does not read as
// its list gives none.
PortConfigs read_port_configs(const database::Pool& pool) {
  PortConfigs out;
  auto text = [&](std::string_view key) -> std::optional<std::string> {
    auto v = pool.query_value(database::Cached{"SELECT value FROM configs WHERE key = ?"}, key);
    if (!v || !*v) return std::nullopt;
    return database::value_text(**v);
  };
  if (auto t = text("rtuConfig"))
    if (auto r = records::read_json<std::vector<records::RtuConfig>>(*t)) out.rtu = std::move(*r);
  if (auto t = text("tcpConfig"))
    if (auto r = records::read_json<std::vector<records::TcpConfig>>(*t)) out.tcp = std::move(*r);
  return out;
}

asio::awaitable<PortConfigs> fetch_port_configs(const ModbusAppHandle& app) {
  if (!app.db) co_return PortConfigs{};
  auto guard = co_await database::get_pool(*app.db);
  co_return co_await util::rt::run_blocking([&] { return read_port_configs(guard.pool()); });
}

void spawn_port_thread(std::string key, PortGroup group, const PortConfigs& configs, NativeEngineState engine,
                       std::uint64_t generation, std::shared_ptr<BatchChannel> channel,
                       std::shared_ptr<std::atomic<int>> live, std::shared_ptr<PortFeed> feed) {
  live->fetch_add(1);
  std::thread([key = std::move(key), group = std::move(group), rtu = configs.rtu, tcp = configs.tcp,
               engine = std::move(engine), generation, channel = std::move(channel), live,
               feed = std::move(feed)]() mutable {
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
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
      };
      PortLoop loop(key, group.device, std::move(group.blocks), rtu, tcp, engine, generation, std::move(sink));
      loop.follow(std::move(feed));
      loop.run();
    } catch (...) {
      process::report_panic(process::panic_message(std::current_exception()), fmt::format("task 'port_poll_loop {}'", key));
    }
    held.reset();
    live->fetch_sub(1);
  }).detach();
}

// The port loops of one engine run, kept in step with the read blocks.
class PortLoops {
 public:
  PortLoops(NativeEngineState engine, std::uint64_t generation, std::shared_ptr<BatchChannel> channel,
            std::shared_ptr<std::atomic<int>> live)
      : engine_(std::move(engine)), generation_(generation), channel_(std::move(channel)), live_(std::move(live)) {}

  // New ports get a loop, changed ports their new blocks, ports without
  // blocks lose their loop; the others are left alone.
  void apply(std::vector<records::ModbusBlock> blocks, const PortConfigs& configs) {
    auto groups = group_by_port(std::move(blocks));
    std::erase_if(ports_, [&](auto& entry) {
      if (groups.contains(entry.first)) return false;
      entry.second.feed->retire();
      return true;
    });
    for (auto& [key, group] : groups) {
      auto it = ports_.find(key);
      if (it == ports_.end()) {
        auto feed = std::make_shared<PortFeed>();
        ports_.emplace(key, Running{group.blocks, feed});
        spawn_port_thread(key, std::move(group), configs, engine_, generation_, channel_, live_, std::move(feed));
      } else if (it->second.blocks != group.blocks) {
        it->second.blocks = group.blocks;
        it->second.feed->offer(std::move(group.blocks));
      }
    }
    keys_.clear();
    for (const auto& [key, _] : ports_) keys_.insert(key);
  }
  const std::set<std::string>& keys() const { return keys_; }

 private:
  struct Running {
    std::vector<records::ModbusBlock> blocks;
    std::shared_ptr<PortFeed> feed;
  };
  NativeEngineState engine_;
  std::uint64_t generation_;
  std::shared_ptr<BatchChannel> channel_;
  std::shared_ptr<std::atomic<int>> live_;
  std::map<std::string, Running> ports_;
  std::set<std::string> keys_;
};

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

  util::log::println(fmt::format("{} Reading block definitions...", kPrefix));
  // Read before the fetch: a change during it is fetched again.
  const std::uint64_t revision_at_fetch = tags::field_revision();
  auto fetched = fetch_blocks(app);
  std::vector<records::ModbusBlock> blocks = co_await std::move(fetched);
  std::vector<records::ModbusBlock> last_blocks = blocks;
  util::log::println(fmt::format("{} Received {} blocks to poll", kPrefix, blocks.size()));

  util::log::println(fmt::format("{} Reading serial and TCP port settings...", kPrefix));
  auto read_configs = fetch_port_configs(app);
  PortConfigs configs = co_await std::move(read_configs);

  auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<BatchChannel>(executor, 100);
  auto live = std::make_shared<std::atomic<int>>(0);
  PortLoops loops(engine, generation, channel, live);
  loops.apply(std::move(blocks), configs);
  auto last_refresh = std::chrono::steady_clock::now();
  std::uint64_t seen_revision = revision_at_fetch;

  ValueCollector collector;
  auto last_post = std::chrono::steady_clock::now();
  std::exception_ptr failure;
  try {
    while (is_current()) {
      auto got = co_await util::rt::take_within<std::shared_ptr<Batch>>(*channel, std::chrono::milliseconds(100),
                                                                   std::chrono::milliseconds(5));
      if (got && *got) {
        // The "tag-updates" page event belongs to the desktop program's own
        // engine; this process has no pages to tell.
        collector.take(**got, app.tag_cache ? app.tag_cache.get() : nullptr);
      }

      const std::uint64_t revision = tags::field_revision();
      if (revision != seen_revision || std::chrono::steady_clock::now() - last_refresh >= kBlocksRefresh) {
        auto again_task = fetch_blocks(app);
        auto again = co_await std::move(again_task);
        last_refresh = std::chrono::steady_clock::now();
        // An unchanged set of blocks (the usual case) leaves the loops alone.
        seen_revision = revision;
        if (again != last_blocks && is_current()) {
          util::log::println(fmt::format("{} Read blocks changed: {} blocks to poll", kPrefix, again.size()));
          // A new port's settings may have come with it.
          auto reread = fetch_port_configs(app);
          configs = co_await std::move(reread);
          last_blocks = again;
          loops.apply(std::move(again), configs);
        }
      }

      answer_unserved_writes(loops.keys());

      if (collector.has_pending() && std::chrono::steady_clock::now() - last_post >= std::chrono::seconds(1)) {
        // The collector put the values into the cache as they came; the
        // ingest stores them. Its outcome is not looked at: values that did
        // not arrive are superseded by the next batch.
        records::RtuIngestBody batch = collector.take_pending();
        if (app.ingest) {
          auto stored = app.ingest(std::move(batch), app.tag_cache ? tags::IngestCache::already_written
                                                                   : tags::IngestCache::write);
          (void)co_await std::move(stored);
        }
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
  util::log::println(fmt::format("{} Starting Native Modbus TCP Engine... (gen {})", kPrefix, generation));
  auto executor = app.executor;
  process::spawn_guarded(executor, "native_engine_main", native_engine_main(std::move(app), generation));
  return true;
}

void native_engine_stop_steps(NativeEngineState& state) {
  state.generation->fetch_add(1);
  state.running->store(false);
  // A restart may come from a project switch: its devices are other ones.
  drop_write_connections();
  util::log::println(fmt::format("{} Native Engine stopped.", kPrefix));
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

}  // namespace ombrel::modbus
