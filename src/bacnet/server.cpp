/*
 * Exposes tags as BACnet objects over one UDP socket. At start the stored configuration and tag
 * rows are read, rows are mapped to object instances, and a receive loop is spawned on a strand.
 * The loop hands each received datagram to answer_datagram, which reads live values from the tag
 * cache and passes change notifications back into it; replies go to the sender or, for Who-Is,
 * through the pacer. Other code can borrow the socket through running_server_socket, and its sends
 * are moved onto the same strand.
 */
#include "bacnet/server.h"

#include "bacnet/cov.h"
#include "database/swappable_pool.h"
#include "platform/clock.h"
#include "process/panic_hook.h"
#include "records/record.h"
#include "tags/tag_cache.h"
#include "util/log.h"
#include "util/runtime.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

namespace ombrel::bacnet {

// Text that does not parse to an object gives the defaults, and a key of the wrong type leaves
// just its own field at the default.
ServerConfig read_server_config(std::string_view text) {
  ServerConfig c;
  auto v = records::parse_value(text);
  if (!v || !v->is_object()) return c;
  const auto& o = *v;
  if (auto it = o.find("enabled"); it != o.end() && it->is_boolean()) c.enabled = it->get<bool>();
  // Only whole non-negative numbers count; the low bits are kept as stated.
  auto whole = [&](const char* key) -> std::optional<std::uint64_t> {
    auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // A JSON value may hold a non-negative number in signed form, so that form is accepted as
    // well.
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
  };
  if (auto p = whole("port")) c.port = static_cast<std::uint16_t>(*p);
  if (auto d = whole("deviceId")) c.device_id = static_cast<std::uint32_t>(*d);
  return c;
}

// Works in two passes so that automatic numbers cannot take a fixed one that appears later.
// Example: rows A (none), B (1), C (none) give A = 2, B = 1, C = 3. Automatic numbers follow row
// order, so a different order can move them. If two exposed rows have the same fixed number, the
// later one takes the entry.
BacnetObjectMap build_object_map(const std::vector<TagExposure>& rows) {
  auto fixed = [](const TagExposure& r) -> std::optional<std::uint32_t> {
    // A missing or negative number means the row gets an automatic one.
    if (!r.object_id || *r.object_id < 0) return std::nullopt;
    return static_cast<std::uint32_t>(*r.object_id);
  };
  std::set<std::uint32_t> used;
  // Rows that are not exposed also reserve their fixed number, so hiding a tag does not hand its
  // instance to another.
  for (const auto& r : rows)
    if (auto f = fixed(r)) used.insert(*f);
  BacnetObjectMap map;
  std::uint32_t next = 1;
  for (const auto& r : rows) {
    if (!r.expose) continue;
    std::uint32_t instance;
    if (auto f = fixed(r)) {
      instance = *f;
    } else {
      while (used.contains(next)) ++next;
      instance = next++;
      used.insert(instance);
    }
    map[instance] = r.id;
  }
  return map;
}

struct IAmPacer::State {
  std::shared_ptr<platform::Clock> clock;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> answered;
  std::optional<std::chrono::steady_clock::time_point> broadcast;
  // A full table is swept at most once per interval, so a flood from many
  // addresses costs one sweep, not one per datagram.
  std::chrono::steady_clock::time_point next_sweep{};
};

namespace {
// Requesters remembered at once; a flood from more (spoofed) addresses than
// this within one interval goes unanswered instead of growing the table.
constexpr std::size_t kPacedRequesters = 4096;
}  // namespace

IAmPacer::IAmPacer(std::shared_ptr<platform::Clock> clock) : state_(std::make_unique<State>()) {
  state_->clock = std::move(clock);
}
IAmPacer::~IAmPacer() = default;

// Limits direct answers per requester and broadcasts across all requesters. With interval T: A at
// 0 gets both, B at 0.5T only the direct answer, A at 0.5T nothing, and B at 1.5T both again. A
// requester that is held back returns early, so it cannot trigger a broadcast either.
IAmPacer::Sends IAmPacer::on_who_is(const std::string& requester) {
  auto& s = *state_;
  const auto now = s.clock->steady_now();
  const auto due = [&](std::chrono::steady_clock::time_point last) { return now - last >= kIAmInterval; };
  Sends sends;
  if (auto it = s.answered.find(requester); it != s.answered.end()) {
    if (!due(it->second)) return sends;
    it->second = now;
  } else {
    if (s.answered.size() >= kPacedRequesters && now >= s.next_sweep) {
      // Entries whose interval has passed no longer hold anything back, so dropping them changes
      // no decision.
      std::erase_if(s.answered, [&](const auto& e) { return due(e.second); });
      s.next_sweep = now + kIAmInterval;
    }
    // Still full after the sweep, or no sweep due yet: a new requester is turned away unrecorded,
    // while those already in the table keep being served.
    if (s.answered.size() >= kPacedRequesters) return sends;
    s.answered.emplace(requester, now);
  }
  sends.to_requester = true;
  if (!s.broadcast || due(*s.broadcast)) {
    s.broadcast = now;
    sends.broadcast = true;
  }
  return sends;
}

}  // namespace ombrel::bacnet

// ---- the socket around the pure answering ----
namespace ombrel::bacnet {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
constexpr std::string_view kServerLog = "ombrel_lib::server::bacnet_server";
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Everything on the socket (the serving loop and sends lent to others)
// runs on one strand, so no two threads ever start work on it at once.
struct ServerState final : ServerSocket, std::enable_shared_from_this<ServerState> {
  ServerState(asio::strand<asio::any_io_executor> strand_, udp::socket socket_, std::uint32_t device_,
              std::uint16_t port_, BacnetObjectMap objects_, std::shared_ptr<tags::TagCache> cache_)
      : strand(std::move(strand_)),
        socket(std::move(socket_)),
        device(device_),
        bound_port(port_),
        objects(std::move(objects_)),
        cache(std::move(cache_)),
        pacer(platform::real_clock()) {}
  std::uint16_t port() const override { return bound_port; }
  asio::awaitable<bool> send_to(Bytes frame, udp::endpoint to) override;

  asio::strand<asio::any_io_executor> strand;
  udp::socket socket;
  std::uint32_t device = 0;
  std::uint16_t bound_port = 0;
  BacnetObjectMap objects;
  std::shared_ptr<tags::TagCache> cache;
  IAmPacer pacer;  // used on the strand only
};

// Takes the state and frame by value, so both outlive the asynchronous send. True means the whole
// frame was handed to the network without error, not that it arrived.
asio::awaitable<bool> send_on_strand(std::shared_ptr<ServerState> s, Bytes frame, udp::endpoint to) {
  auto [ec, n] = co_await s->socket.async_send_to(asio::buffer(frame), to, use_tuple);
  co_return !ec && n == frame.size();
}

// Callers may be on any executor: the send itself runs on the strand and the caller resumes on its
// own. The body starts only when awaited, so the caller must keep its pointer to the server until
// then.
asio::awaitable<bool> ServerState::send_to(Bytes frame, udp::endpoint to) {
  auto op = asio::co_spawn(strand, send_on_strand(shared_from_this(), std::move(frame), to), asio::use_awaitable);
  co_return co_await std::move(op);
}

// Serves one datagram at a time: the next receive starts after the replies to the last are sent,
// so a single buffer is enough. The shared pointer parameter keeps socket, object map and cache
// alive while the loop runs.
asio::awaitable<void> run_bacnet_server(std::shared_ptr<ServerState> s) {
  // Larger than any APDU we accept, so an oversized request is still seen
  // whole and rejected; a longer one arrives cut short and its BVLC length
  // no longer matches, so it is dropped.
  std::vector<std::uint8_t> buf(2048);
  const LiveValue value_of = [cache = s->cache](const std::string& id) { return cache->get(id); };
  // Captured by reference in the sink below, so it has to be set for each datagram before
  // answer_datagram is called.
  std::string sender_host;
  // Only a registered (host, router network, station, object) reaches a tag:
  // a notification from any other sender is acknowledged and dropped.
  const CovSink on_cov = [&sender_host, cache = s->cache](const CovValue& v) {
    if (auto tag = cov_registry().find({sender_host, v.network, v.mac, v.object.type, v.object.instance}))
      cache->set(*tag, v.value);
  };
  for (;;) {
    udp::endpoint from;
    auto [ec, n] = co_await s->socket.async_receive_from(asio::buffer(buf), from, use_tuple);
    if (ec) {
      // Cancelling or closing the socket ends the loop; other receive errors are logged and it
      // goes on.
      if (ec == asio::error::operation_aborted) co_return;
      util::log::warn(kServerLog, "BACnet server recv error: {}", ec.message());
      continue;
    }
    sender_host = from.address().to_string();
    auto reply = answer_datagram(ByteView(buf.data(), n), s->device, s->objects, value_of, on_cov);
    if (!reply) continue;
    if (reply->kind == ServerReply::Kind::to_sender) {
      // The error comes back in the tuple instead of being thrown, so a failed send does not end
      // the loop.
      co_await s->socket.async_send_to(asio::buffer(reply->frame), from, use_tuple);
    } else {
      // Paced by address without the port, so requests from several ports of one host share one
      // allowance.
      const auto sends = s->pacer.on_who_is(sender_host);
      if (sends.to_requester) {
        // Goes to the server's own port number at the requester's address, not to the port the
        // request came from.
        co_await s->socket.async_send_to(asio::buffer(reply->frame), udp::endpoint(from.address(), s->bound_port),
                                         use_tuple);
      }
      if (sends.broadcast) {
        co_await s->socket.async_send_to(asio::buffer(reply->frame),
                                         udp::endpoint(asio::ip::address_v4::broadcast(), s->bound_port), use_tuple);
      }
    }
  }
}

struct StartInputs {
  std::string config_text;
  std::vector<TagExposure> rows;
};

StartInputs read_start_inputs(const database::Pool& pool) {
  StartInputs in;
  if (auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", std::string("bacnetServerConfig"));
      v && *v) {
    in.config_text = database::value_text(**v).value_or("");
  }
  // Without stored configuration text the tags are not queried at all.
  if (in.config_text.empty()) return in;
  auto rows = pool.query_all("SELECT id, bacnet_object_id, bacnet_expose FROM tags");
  if (!rows) {
    util::log::warn(kServerLog, "BACnet server could not read the tags: {}", rows.error());
    // A failed tag query still returns the configuration, with an empty row list.
    return in;
  }
  for (const auto& r : *rows) {
    if (r.size() < 3) continue;
    auto id = database::value_text(r[0]);
    if (!id) continue;
    auto expose = database::value_int64(r[2]);
    // A null expose column counts as exposed; only a stored 0 hides the tag. A null object number
    // is passed on and later becomes an automatic one.
    in.rows.push_back({*id, database::value_int64(r[1]), !expose || *expose != 0});
  }
  return in;
}

std::atomic<bool> g_started{false};

// The server of start_bacnet_server; weak, so the socket goes with its
// runtime.
std::mutex g_running_mutex;
std::weak_ptr<ServerState> g_running;

}  // namespace

// Null when no server was started or its state is gone. A returned pointer keeps the socket alive
// for as long as it is held.
std::shared_ptr<ServerSocket> running_server_socket() {
  std::lock_guard lock(g_running_mutex);
  return g_running.lock();
}

// Returns null if opening, setting or binding the socket fails; each step runs only if the one
// before succeeded. The spawned loop holds its own reference, so serving continues even if the
// caller drops the result.
std::shared_ptr<ServerSocket> serve_bacnet(const asio::any_io_executor& ex, ServerConfig config,
                                           BacnetObjectMap objects, std::shared_ptr<tags::TagCache> cache) {
  const std::string address = fmt::format("0.0.0.0:{}", config.port);
  auto strand = asio::make_strand(ex);
  udp::socket sock(strand);
  boost::system::error_code ec;
  sock.open(udp::v4(), ec);
  // Needed for the loop's sends to the broadcast address, which the system otherwise refuses.
  if (!ec) sock.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) sock.bind(udp::endpoint(udp::v4(), config.port), ec);
  if (ec) {
    util::log::error(kServerLog, "Failed to bind BACnet Server UDP socket on {}: {}", address, ec.message());
    return nullptr;
  }
  // Read back from the socket because a configured port of 0 lets the system choose one.
  const std::uint16_t port = sock.local_endpoint().port();
  util::log::info(kServerLog, "BACnet Server Gateway listening on 0.0.0.0:{}", port);
  auto state = std::make_shared<ServerState>(strand, std::move(sock), config.device_id, port, std::move(objects),
                                             std::move(cache));
  process::spawn_guarded(strand, "bacnet_server", run_bacnet_server(state));
  return state;
}

// Gives the bound port, or 0 if the socket could not be set up.
std::uint16_t start_bacnet_server_with(const asio::any_io_executor& ex, ServerConfig config, BacnetObjectMap objects,
                                       std::shared_ptr<tags::TagCache> cache) {
  auto s = serve_bacnet(ex, config, std::move(objects), std::move(cache));
  return s ? s->port() : 0;
}

asio::awaitable<void> start_bacnet_server(std::shared_ptr<tags::TagCache> cache,
                                          std::shared_ptr<database::SwappableDbPool> db) {
  // The pointers are tested before the exchange, so a call without them does not use up the single
  // start.
  if (!cache || !db || g_started.exchange(true)) co_return;
  auto guard = co_await database::get_pool(*db);
  // Database work runs off the event loop. The guard lives in this coroutine's frame, so the
  // captured reference stays valid while it is suspended.
  StartInputs in = co_await util::rt::run_blocking([&] { return read_start_inputs(guard.pool()); });
  const ServerConfig config = read_server_config(in.config_text);
  if (!config.enabled) {
    // Clears the flag so a later call can start the server once it is enabled.
    g_started = false;
    co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  auto served = serve_bacnet(ex, config, build_object_map(in.rows), std::move(cache));
  // Locked only after the last await, so the mutex is not held across a suspension.
  std::lock_guard lock(g_running_mutex);
  g_running = std::static_pointer_cast<ServerState>(served);
}

}  // namespace ombrel::bacnet
