/*
 * Reads the present values of all usable tags in repeated cycles and stores them in the tags table
 * and the tag cache. A cycle loads rows and settings, groups the points by device key, cuts the
 * groups into batches and queues these in lanes. Lane workers and a chunk writer then share one
 * CycleReads on a strand, which is why its counters and lists are plain fields. read_batches waits
 * for all of them to end before it closes the sockets and writes what is left. Every cycle returns
 * the pause before the next and reads its settings afresh, so changed settings apply from the next
 * cycle on.
 */
#include "bacnet/polling_engine.h"

#include "bacnet/client.h"
#include "bacnet/ordered_run.h"
#include "bacnet/request_socket.h"
#include "bacnet/scan_progress.h"
#include "database/swappable_pool.h"
#include "process/panic_hook.h"
#include "records/record.h"
#include "tags/tag_cache.h"
#include "util/log.h"
#include "util/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <charconv>
#include <map>
#include <tuple>
#include <unordered_set>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using nlohmann::json;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view kPrefix = "[BACnet Engine]";

struct CycleInputs {
  std::optional<std::string> comm_type;
  std::vector<TagRow> rows;
  bool tags_failed = false;
  std::optional<std::string> modbus_config;
  std::optional<std::string> ip_config;
};

std::optional<std::string> config_text(const database::Pool& pool, const char* key, bool& failed) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", std::string(key));
  if (!v) {
    failed = true;
    return std::nullopt;
  }
  if (!*v) return std::nullopt;
  return database::value_text(**v);
}

CycleInputs read_cycle_inputs(const database::Pool& pool) {
  CycleInputs in;
  bool failed = false;
  in.comm_type = config_text(pool, "commType", failed);
  // An absent setting also compares unequal, so the tags are read only when BACnet is really
  // selected.
  if (in.comm_type != "bacnet") return in;
  {
    // Stepped row by row: a cycle of many tags spends less on copies. The
    // connection goes back before the settings are read.
    auto conn = pool.acquire();
    if (!conn) {
      in.tags_failed = true;
      return in;
    }
    auto st = (*conn)->prepare("SELECT id, type, address, comm_port FROM tags WHERE address IS NOT NULL AND address != ''");
    for (;;) {
      // A failed prepare is turned into a failed step, so both leave through the same exit below.
      auto more = st ? st->step() : std::expected<bool, std::string>(std::unexpected(st.error()));
      if (!more) {
        in.tags_failed = true;
        // Rows already collected are discarded, so a partly read table is not polled as if it were
        // complete.
        in.rows.clear();
        return in;
      }
      if (!*more) break;
      auto id = database::value_text(st->column_value(0));
      auto type = database::value_text(st->column_value(1));
      auto address = database::value_text(st->column_value(2));
      if (!id || !type || !address) continue;  // unreadable rows are left out
      // The comm port may stay empty here; build_poll_plan then puts the tag under the default
      // address.
      in.rows.push_back(
          {std::move(*id), std::move(*type), std::move(*address), database::value_text(st->column_value(3))});
    }
  }
  in.modbus_config = config_text(pool, "modbusConfig", failed);
  in.ip_config = config_text(pool, "bacnetIpConfig", failed);
  return in;
}

void write_values(const database::Pool& pool, const std::vector<std::pair<std::string, double>>& updates) {
  auto conn = pool.acquire();
  if (!conn) return;
  // BEGIN IMMEDIATE takes SQLite's write lock up front. If it fails, the updates still run, each
  // committing by itself, and the COMMIT below is skipped.
  const bool tx = (*conn)->exec("BEGIN IMMEDIATE").has_value();
  // A row that already holds the value is left alone: its text would be the
  // same, and most points of a cycle read what the last one wrote.
  auto update = (*conn)->prepare("UPDATE tags SET value = ?1 WHERE id = ?2 AND value IS NOT ?1");
  for (const auto& [id, value] : updates) {
    if (!update) break;
    update->reset();
    (void)update->bind_all(value, id).run();
  }
  if (tx) (void)(*conn)->exec("COMMIT");
}

bool shared_bus_of(const json& cfg) {
  if (cfg.is_object()) return cfg.contains("sharedBus") && read_loose_flag(cfg["sharedBus"]);
  // One flagged entry in a list is enough to make the whole plan a shared bus.
  if (cfg.is_array())
    for (const auto& e : cfg)
      if (e.is_object() && e.contains("sharedBus") && read_loose_flag(e["sharedBus"])) return true;
  return false;
}

struct Batch {
  std::vector<TagPoint> points;
  Connection conn;
};

// The batches of one device, read `window` at a time.
struct Lane {
  // Indices into the batches of the cycle. The workers of a lane claim them through next, and
  // window limits how many workers there are.
  std::vector<std::size_t> batches;
  std::size_t window = 1;
  std::size_t next = 0;
};

// Values a cycle holds before it writes them while the reads go on.
constexpr std::size_t kWriteChunk = 1000;

// One cycle's reads and writes. Every lane's workers share one socket per
// local interface. The values go into the tags table and the cache in chunks
// while the reads go on, each chunk in a transaction of its own and only while
// the project is still the one whose tags were read (after a switch the rest
// is dropped). A tag id that more than one batch reads waits for the last
// chunk, in batch order, so the later batch's value wins as in a single pass.
// Lives on one strand, so nothing in it is locked.
struct CycleReads {
  CycleReads(const asio::any_io_executor& ex, database::Pool pool) : read_pool(std::move(pool)), done(ex) {}
  std::vector<Batch> batches;
  std::vector<Lane> lanes;
  // One slot per batch, in batch order; a slot stays empty when its read failed.
  std::vector<std::optional<ValueMap>> results;
  std::map<std::optional<std::string>, std::shared_ptr<RequestSocket>> sockets;
  std::shared_ptr<tags::TagCache> cache;
  std::shared_ptr<database::SwappableDbPool> db;
  database::Pool read_pool;
  std::unordered_set<std::string> shared_ids;
  std::vector<std::pair<std::string, double>> pending;
  // True from the moment a chunk writer is spawned until it finds too little left to write, so no
  // second one runs beside it.
  bool writing = false;
  bool dropped = false;
  std::size_t running = 0;  // lane workers and the chunk writer
  // Serves as a signal, not a clock: it is cancelled when the last running task ends.
  asio::steady_timer done;
};

void task_ended(CycleReads& reads) {
  if (--reads.running == 0) reads.done.cancel();
}

asio::awaitable<void> write_values_and_cache(std::shared_ptr<CycleReads> reads,
                                             std::vector<std::pair<std::string, double>> values) {
  if (reads->dropped || values.empty()) co_return;
  auto guard = co_await database::get_pool(*reads->db);
  // Compared anew for each chunk, as the project may have changed during the reads. Once dropped
  // is set, later chunks return at the first line.
  if (!guard.pool().same_pool(reads->read_pool)) {
    reads->dropped = true;
    co_return;
  }
  // The cache too is set off the strand, which keeps to the socket.
  co_await util::rt::run_blocking([&] {
    write_values(guard.pool(), values);
    for (const auto& [id, v] : values) reads->cache->set(id, v);
  });
}

asio::awaitable<void> chunk_writer(std::shared_ptr<CycleReads> reads) {
  // Workers go on adding values while a write is awaited, so the test is repeated. All pending
  // values are taken at once, and a chunk can therefore be larger than kWriteChunk.
  while (reads->pending.size() >= kWriteChunk) {
    auto chunk = std::move(reads->pending);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before workers
    // append again.
    reads->pending.clear();
    co_await write_values_and_cache(reads, std::move(chunk));
  }
  // Nothing is awaited between the last size test and this line. A worker that fills the list
  // therefore either meets a writer that will test again or may start a new one.
  reads->writing = false;
  task_ended(*reads);
}

asio::awaitable<void> lane_worker(std::shared_ptr<CycleReads> reads, std::size_t l) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    Lane& lane = reads->lanes[l];
    if (lane.next >= lane.batches.size()) break;
    // Claiming a batch involves no wait, so on the strand two workers of a lane cannot take the
    // same one.
    const std::size_t i = lane.batches[lane.next++];
    const Batch& batch = reads->batches[i];
    std::vector<ObjectRequest> requests;
    std::vector<Point> points;
    for (const auto& p : batch.points) {
      requests.push_back(ObjectRequest{p.type, p.instance, {kPropPresentValue}});
      points.push_back(Point{p.tag_id, p.type, p.instance});
    }
    // A socket that could not be opened: the reads open their own and
    // report the failure as they always did.
    auto via = reads->sockets[batch.conn.local_ip];
    try {
      reads->results[i] = co_await read_device_points(batch.conn, std::move(requests), std::move(points), via);
    } catch (const std::exception&) {
      // The result slot stays empty and the worker moves on to the next batch of its lane.
      continue;  // a failed batch leaves its points as they were
    }
    for (auto& [id, v] : present_values(batch.points, *reads->results[i]))
      if (!reads->shared_ids.contains(id)) reads->pending.emplace_back(std::move(id), v);
    if (!reads->writing && reads->pending.size() >= kWriteChunk) {
      reads->writing = true;
      // Counted before the spawn, so the total cannot reach zero while the writer is still to run.
      ++reads->running;
      asio::co_spawn(ex, chunk_writer(reads), asio::detached);
    }
  }
  task_ended(*reads);
}

// Reads every batch, each lane with its window of requests outstanding, and
// writes what it read; runs on a strand of its own.
asio::awaitable<void> read_batches(std::vector<Batch> batches, std::vector<Lane> lanes, database::Pool read_pool,
                                   std::shared_ptr<database::SwappableDbPool> db,
                                   std::shared_ptr<tags::TagCache> cache) {
  auto ex = co_await asio::this_coro::executor;
  auto reads = std::make_shared<CycleReads>(ex, std::move(read_pool));
  reads->results.resize(batches.size());
  reads->batches = std::move(batches);
  reads->lanes = std::move(lanes);
  reads->db = std::move(db);
  reads->cache = std::move(cache);
  {
    // The second sighting of an id marks it as shared, even when both points sit in the same
    // batch.
    std::unordered_set<std::string> seen;
    for (const auto& b : reads->batches)
      for (const auto& p : b.points)
        if (!seen.insert(p.tag_id).second) reads->shared_ids.insert(p.tag_id);
  }
  for (const auto& b : reads->batches)
    if (!reads->sockets.contains(b.conn.local_ip)) {
      auto opened = RequestSocket::open(ex, b.conn.local_ip);
      // A failed open is stored as null, so the interface is not tried again for every further
      // batch.
      reads->sockets[b.conn.local_ip] = opened ? *opened : nullptr;
    }
  for (std::size_t l = 0; l < reads->lanes.size(); ++l)
    for (std::size_t w = 0; w < std::min(reads->lanes[l].window, reads->lanes[l].batches.size()); ++w) {
      ++reads->running;
      asio::co_spawn(ex, lane_worker(reads, l), asio::detached);
    }
  // The count is tested before each wait because a cancel wakes only a wait already begun; tasks
  // that ended earlier are seen here instead.
  while (reads->running > 0) {
    reads->done.expires_at(asio::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await reads->done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  // Closed only after every worker has ended, since they all read through these sockets.
  for (auto& [ip, socket] : reads->sockets)
    if (socket) socket->close();

  // Going through the results in batch order makes the outcome independent of which reply came
  // first. If batch 0 read 20.5 for a tag and batch 3 read 21, 21 is kept; if batch 3 failed, 20.5
  // remains.
  std::map<std::string, double> last;
  for (std::size_t i = 0; i < reads->results.size(); ++i)
    if (reads->results[i] && !reads->shared_ids.empty())
      for (auto& [id, v] : present_values(reads->batches[i].points, *reads->results[i]))
        if (reads->shared_ids.contains(id)) last[id] = v;
  auto rest = std::move(reads->pending);
  rest.insert(rest.end(), last.begin(), last.end());
  co_await write_values_and_cache(reads, std::move(rest));
}

asio::awaitable<void> run_bacnet_engine(std::shared_ptr<tags::TagCache> cache, std::shared_ptr<database::SwappableDbPool> db,
                                        PollingOptions options) {
  util::log::println(fmt::format("{} Starting...", kPrefix));
  co_await pause_for(options.start_delay);
  for (;;) co_await pause_for(co_await bacnet_poll_cycle(cache, db, options));
}

}  // namespace

std::uint16_t tag_object_type(std::string_view t) {
  if (t == "AO") return 1;
  if (t == "AV" || t == "AD") return 2;
  if (t == "BI" || t == "DI") return 3;
  if (t == "BO" || t == "DO") return 4;
  if (t == "BV" || t == "BD") return 5;
  return 0;
}

std::uint32_t tag_instance(std::string_view address) {
  // Only the part after the last colon counts, so "2:30" gives 30. The plus sign is removed by
  // hand because from_chars does not accept one. Empty text, trailing characters and numbers
  // beyond 32 bits all give 1.
  if (auto colon = address.rfind(':'); colon != std::string_view::npos) address.remove_prefix(colon + 1);
  if (!address.empty() && address.front() == '+') address.remove_prefix(1);
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(address.data(), address.data() + address.size(), v);
  if (address.empty() || ec != std::errc() || end != address.data() + address.size()) return 1;
  return v;
}

PollPlan build_poll_plan(const std::vector<TagRow>& rows, std::string_view modbus_config,
                         std::optional<std::string_view> bacnet_ip_config) {
  PollPlan plan;
  std::string default_address = "127.0.0.1";
  // Settings that do not parse, or lack a text "ip", leave the loopback address as the default.
  if (auto m = records::parse_value(modbus_config); m && m->is_object())
    if (auto it = m->find("ip"); it != m->end() && it->is_string()) default_address = it->get<std::string>();
  if (bacnet_ip_config)
    if (auto c = records::parse_value(*bacnet_ip_config)) {
      plan.shared_bus = shared_bus_of(*c);
      plan.ip_config = std::move(*c);
    }
  for (const auto& r : rows) {
    // Tags without a comm port join the same group as tags that name the default address outright.
    const std::string key = r.comm_port && !r.comm_port->empty() ? *r.comm_port : default_address;
    plan.groups[key].push_back({r.id, tag_object_type(r.type), tag_instance(r.address)});
  }
  return plan;
}

std::size_t poll_batch_size(const BacnetTarget& target, bool shared_bus) {
  // Twenty points of a directly reached device make batches of 8, 8 and 4; behind a router or on a
  // shared bus they make five of 4.
  return target.network != 0 || shared_bus ? 4 : 8;
}

std::size_t poll_window(const BacnetTarget& target, bool shared_bus) {
  // The shared bus is tested first, so it limits routed devices to one request as well.
  if (shared_bus) return 1;
  return target.network != 0 ? 2 : 4;
}

std::vector<std::pair<std::string, double>> present_values(const std::vector<TagPoint>& points,
                                                           const ValueMap& values) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& p : points) {
    // Looked up by object, so several tags on one object each get the value. Points without a
    // decodable value give no pair, and their tags keep what they had.
    auto it = values.find(object_key(p.type, p.instance));
    if (it == values.end()) continue;
    auto pv = it->second.find(kPropPresentValue);
    if (pv == it->second.end() || pv->second.empty()) continue;
    if (auto v = decode_present_value(pv->second)) out.emplace_back(p.tag_id, *v);
  }
  return out;
}

asio::awaitable<milliseconds> bacnet_poll_cycle(std::shared_ptr<tags::TagCache> cache,
                                                std::shared_ptr<database::SwappableDbPool> db,
                                                const PollingOptions& options) {
  // Standby and a running scan are checked before the database is touched; the short pause after a
  // scan check lets polling resume soon after the scan ends.
  if (options.standby && options.standby()) co_return milliseconds(1000);
  if (bacnet_scan_active()) co_return milliseconds(300);

  std::optional<database::Pool> pool;
  CycleInputs in;
  {
    auto guard = co_await database::get_pool(*db);
    // The pool is copied out because the guard ends with this block, while the writes later
    // compare against the pool the tags came from.
    pool = guard.pool();
    in = co_await util::rt::run_blocking([&] { return read_cycle_inputs(*pool); });
  }
  if (in.comm_type != "bacnet") co_return milliseconds(5000);
  if (in.tags_failed || in.rows.empty()) co_return milliseconds(2000);
  if (!in.modbus_config) co_return milliseconds(5000);

  PollPlan plan = build_poll_plan(in.rows, *in.modbus_config, in.ip_config);
  // The rest begins when the cycle has finished, so the time from one start to the next also
  // includes the reads and writes.
  const milliseconds rest(plan.shared_bus ? 8000 : 2000);
  std::vector<Batch> batches;
  std::vector<Lane> lanes;
  // Lanes by device (address, network, station); on a shared bus one lane
  // carries every request, one at a time.
  std::map<std::tuple<std::string, std::uint16_t, std::string>, std::size_t> lane_of;
  for (const auto& [key, points] : plan.groups) {
    const BacnetTarget target = resolve_bacnet_target(plan.ip_config ? &*plan.ip_config : nullptr, key);
    Connection conn{target.address, target.mac, target.local_ip, target.network, parse_bacnet_port(key)};
    const std::size_t size = poll_batch_size(target, plan.shared_bus);
    // On a shared bus every group gets the same empty key and so the same lane. Otherwise keys
    // that resolve to one device share a lane, so the window limits the device and not each
    // spelling of its address.
    const auto device = plan.shared_bus ? std::tuple<std::string, std::uint16_t, std::string>{}
                                        : std::tuple{normalize_bacnet_address(target.address), target.network,
                                                     target.mac};
    // lanes.size() is the index a new lane will get; if the device is already known, the slot
    // keeps its earlier index and no lane is added.
    auto [slot, fresh] = lane_of.try_emplace(device, lanes.size());
    if (fresh) lanes.push_back(Lane{{}, poll_window(target, plan.shared_bus)});
    for (std::size_t i = 0; i < points.size(); i += size) {
      Batch b;
      b.points.assign(points.begin() + static_cast<std::ptrdiff_t>(i),
                      points.begin() + static_cast<std::ptrdiff_t>(std::min(points.size(), i + size)));
      b.conn = conn;
      // The index is noted before the push, while batches.size() still equals the position of the
      // new batch.
      lanes[slot->second].batches.push_back(batches.size());
      batches.push_back(std::move(b));
    }
  }
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // Awaited to the end, so one engine loop does not start a cycle while the last one is still
  // reading or writing.
  co_await asio::co_spawn(strand, read_batches(std::move(batches), std::move(lanes), *pool, db, cache),
                          asio::use_awaitable);
  co_return rest;
}

void start_bacnet_engine(const asio::any_io_executor& ex, std::shared_ptr<tags::TagCache> cache,
                         std::shared_ptr<database::SwappableDbPool> db, PollingOptions options) {
  process::spawn_guarded(ex, "bacnet_engine", run_bacnet_engine(std::move(cache), std::move(db), std::move(options)));
}

}  // namespace ombrel::bacnet
