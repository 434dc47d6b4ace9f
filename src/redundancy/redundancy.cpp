/*
 * Keeps one mutex-guarded redundancy state per process and runs a coroutine that polls the peer
 * while this node stands by. Settings enter that state through apply_redundancy_config, either
 * from the database when the monitor starts or from a POST that has first been stored. The monitor
 * works on a snapshot each turn, sends a heartbeat without holding the lock, then records the
 * result under the lock and may switch the active role. The configured role and the role in force
 * are separate fields, so a promotion changes only the running state and not the stored settings.
 */
#include "redundancy/redundancy.h"

#include "util/log.h"
#include "records/http_reader.h"
#include "util/race.h"
#include "util/runtime.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <shared_mutex>

namespace ombrel::redundancy {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using http::Reply;
using http::Request;

namespace {

constexpr std::string_view kHeartbeatPath = "/api/redundancy/heartbeat";
// Covers the whole exchange: name lookup, connect, request and reply header together.
constexpr std::chrono::milliseconds kHeartbeatTimeout{2000};
constexpr std::chrono::seconds kIdleWait{2};
// A heartbeat reply is a short JSON object; its head is all we look at.
constexpr std::uint32_t kReplyHeaderLimit = 8 * 1024;

// The mutex guards every field of the state; readers take it shared, writers exclusively.
struct SharedState {
  std::shared_mutex mutex;
  RedundancyState state;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
SharedState& shared() {
  static SharedState s;
  return s;
}

// Fallback for settings that can't be loaded: disabled and SINGLE, so the monitor only idles.
records::RedundancyConfig default_config() {
  records::RedundancyConfig c;
  c.enabled = false;
  c.role = std::string(kRoleSingle);
  c.peer_url.clear();
  c.interval_sec = 2;
  c.fail_threshold = 3;
  return c;
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// The request itself; the caller bounds it with the time-out.
asio::awaitable<bool> heartbeat_exchange(PeerAddress peer) {
  // The peer is taken by value, so the strings used across the suspensions below live in the
  // coroutine frame. Network failures are thrown as exceptions and handled in send_heartbeat.
  auto ex = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(ex);
  auto endpoints = co_await resolver.async_resolve(peer.host, std::to_string(peer.port), asio::use_awaitable);
  beast::tcp_stream stream(ex);
  co_await stream.async_connect(endpoints, asio::use_awaitable);
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, peer.target, 11};
  req.set(bhttp::field::host, peer.port == 80 ? peer.host : fmt::format("{}:{}", peer.host, peer.port));
  req.set(bhttp::field::connection, "close");
  co_await bhttp::async_write(stream, req, asio::use_awaitable);
  beast::flat_buffer buffer(kReplyHeaderLimit);
  // Only the header is read, because the status code alone decides the result; the body is never
  // parsed.
  bhttp::response_parser<bhttp::empty_body> parser;
  parser.header_limit(kReplyHeaderLimit);
  co_await bhttp::async_read_header(stream, buffer, parser, asio::use_awaitable);
  const unsigned status = parser.get().result_int();
  // The status is already known here, so an error while shutting down must not turn a good
  // heartbeat into a miss.
  beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  co_return status >= 200 && status < 300;
}

// Answers whatever role this node has. The role in the body is informative, since send_heartbeat
// on the other side checks only the status.
asio::awaitable<Reply> redundancy_heartbeat(Request&) {
  std::string role = redundancy_snapshot().active_role;
  co_return Reply::json({{"status", "success"}, {"role", role}});
}

asio::awaitable<Reply> redundancy_status(Request&) {
  RedundancyState s = redundancy_snapshot();
  co_return Reply::json({{"enabled", s.enabled},
                         {"config_role", s.role},
                         {"active_role", s.active_role},
                         {"peer_url", s.peer_url},
                         {"last_heartbeat_success", s.last_heartbeat_success},
                         {"consecutive_failures", s.consecutive_failures}});
}

// Stores first and applies afterwards, so a failed write leaves the running state as it was and
// the caller gets the error message.
asio::awaitable<Reply> save_redundancy_config(Request& req) {
  auto body = records::read_json_body<records::RedundancyConfig>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  records::RedundancyConfig config = std::move(*body);
  const std::string text = redundancy_config_json(config);
  // This initial error stands if the request has no pool handle; otherwise the result of the write
  // replaces it.
  std::expected<int, std::string> saved = std::unexpected(std::string("no project database"));
  if (const auto& handle = req.db_pool()) {
    auto guard = co_await database::get_pool(*handle);
    // The statement runs off the coroutine through run_blocking. Capturing by reference works
    // because the awaiting frame keeps guard and text alive until it finishes.
    saved = co_await util::rt::run_blocking([&] {
      return guard->execute(
          "INSERT INTO configs (key, value) VALUES ('redundancyConfig', ?) ON CONFLICT(key) DO UPDATE SET value = "
          "excluded.value",
          text);
    });
  }
  if (!saved) co_return Reply::json({{"status", "error"}, {"message", "설정 저장 실패: " + saved.error()}});
  apply_redundancy_config(config, true);
  co_return Reply::json({{"status", "success"}, {"message", "이중화 설정이 업데이트되었습니다."}});
}

}  // namespace

// Returns a copy, so callers can keep using it across a co_await without holding the lock.
RedundancyState redundancy_snapshot() {
  auto& s = shared();
  std::shared_lock lock(s.mutex);
  return s.state;
}

// Tests the flag under the lock without copying the strings of the state.
bool redundancy_is_standby() {
  auto& s = shared();
  std::shared_lock lock(s.mutex);
  return s.state.standby();
}

void apply_redundancy_config(const records::RedundancyConfig& config, bool reset_health) {
  auto& s = shared();
  std::unique_lock lock(s.mutex);
  s.state.enabled = config.enabled;
  s.state.role = config.role;
  s.state.peer_url = config.peer_url;
  s.state.interval_sec = config.interval_sec;
  s.state.fail_threshold = config.fail_threshold;
  // Overwrites any earlier promotion: a node that had become ACTIVE goes back to STANDBY when a
  // STANDBY configuration is applied.
  s.state.active_role = config.role;
  if (reset_health) {
    s.state.consecutive_failures = 0;
    s.state.last_heartbeat_success = true;
  }
}

void reset_redundancy_state() {
  auto& s = shared();
  std::unique_lock lock(s.mutex);
  s.state = RedundancyState{};
}

// A failed query, a missing row, a value that isn't text and JSON that doesn't fit the record all
// lead to the same defaults, so callers have no error to handle.
records::RedundancyConfig load_redundancy_config(const database::Pool& pool) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = 'redundancyConfig'");
  if (!v || !*v) return default_config();
  auto text = database::value_text(**v);
  if (!text) return default_config();
  auto config = records::read_json<records::RedundancyConfig>(*text);
  if (!config) return default_config();
  return *config;
}

std::string redundancy_config_json(const records::RedundancyConfig& config) { return records::write_json(config); }

std::optional<PeerAddress> parse_peer_url(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  constexpr std::string_view kScheme = "http://";
  if (url.size() < kScheme.size()) return std::nullopt;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return std::nullopt;
  url.remove_prefix(kScheme.size());
  size_t slash = url.find('/');
  // Without a slash the position is npos, so substr takes the whole rest as authority and the base
  // stays empty.
  std::string_view authority = url.substr(0, slash);
  std::string_view base = slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
  // No credentials, query or fragment: the heartbeat goes to the named host
  // and nothing in the setting can change what is sent.
  if (authority.empty() || authority.find_first_of("@?#") != std::string_view::npos) return std::nullopt;
  if (base.find_first_of("?# \r\n") != std::string_view::npos) return std::nullopt;
  PeerAddress out;
  std::string_view host = authority;
  // Brackets keep the colons of an IPv6 literal apart from the port: "[::1]:8080" gives host "::1"
  // and rest ":8080".
  if (authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      authority = rest;
    } else {
      authority = {};
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    authority = authority.substr(colon);
  } else {
    authority = {};
  }
  // From here authority holds either nothing, which leaves the default port 80, or a colon
  // followed by the port text.
  if (!authority.empty()) {
    std::string_view port = authority.substr(1);
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be a number from 1 to 65535: "80a" stops before the end, and "host:" has
    // no digits, so both are refused.
    if (port.empty() || ec != std::errc{} || p != port.data() + port.size() || value == 0 || value > 65535)
      return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '/' || c == '\\') return std::nullopt;
  out.host = std::string(host);
  out.target = std::string(base) + std::string(kHeartbeatPath);
  return out;
}

asio::awaitable<bool> send_heartbeat(std::string peer_url, std::chrono::milliseconds timeout) {
  auto peer = parse_peer_url(peer_url);
  // An address that doesn't parse counts as a missed heartbeat, without touching the network.
  if (!peer) co_return false;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  bool alive = false;
  try {
    auto outcome =
        co_await util::rt::race(heartbeat_exchange(std::move(*peer)), timer.async_wait(asio::use_awaitable));
    // Index 0 means the exchange finished before the timer; if the timer wins, alive stays false.
    if (outcome.index() == 0) alive = std::get<0>(outcome);
  } catch (const std::exception&) {
    // Lookup, connection and protocol errors all become a plain miss, so they can't end the
    // monitor loop.
    alive = false;
  }
  co_return alive;
}

asio::awaitable<void> redundancy_monitor(database::SwappableDbPool pool) {
  records::RedundancyConfig config = default_config();
  {
    // The scope gives the pool guard back before the endless loop starts.
    auto guard = co_await database::get_pool(pool);
    config = co_await util::rt::run_blocking([&] { return load_redundancy_config(guard.pool()); });
  }
  // Passing false leaves the miss count and the last heartbeat result untouched.
  apply_redundancy_config(config, false);

  for (;;) {
    // A fresh snapshot on each turn lets saved settings take effect without restarting the task.
    RedundancyState s = redundancy_snapshot();
    // A promoted node is no longer standby, so it stops polling and idles here until a
    // configuration makes it standby again.
    if (!(s.standby() && !s.peer_url.empty())) {
      co_await sleep_for(kIdleWait);
      continue;
    }
    bool ok = co_await send_heartbeat(s.peer_url, kHeartbeatTimeout);
    // Log lines are gathered under the lock and printed after it is released, so readers of the
    // state don't wait for logging.
    std::vector<std::string> lines;
    {
      auto& shared_state = shared();
      std::unique_lock lock(shared_state.mutex);
      auto& st = shared_state.state;
      st.last_heartbeat_success = ok;
      if (ok) {
        // One good reply clears the count, so only consecutive misses lead to promotion.
        st.consecutive_failures = 0;
      } else {
        st.consecutive_failures += 1;
        lines.push_back(fmt::format("[Redundancy Monitor] Peer heartbeat failed (count: {}/{})",
                                    st.consecutive_failures, s.fail_threshold));
        // With a threshold of 3, misses one and two only log; the third makes this node ACTIVE and
        // sets the count back to 0.
        if (st.consecutive_failures >= s.fail_threshold) {
          lines.emplace_back("[Redundancy Monitor] Failover threshold reached! Promoting self to ACTIVE.");
          st.active_role = std::string(kRoleActive);
          st.consecutive_failures = 0;
        }
      }
    }
    for (const auto& line : lines) util::log::println(line);
    // Bounded so an absurd setting cannot overflow the timer.
    co_await sleep_for(std::chrono::seconds(std::min<std::uint64_t>(s.interval_sec, 1'000'000'000)));
  }
}

void register_redundancy_routes(http::Router& router) {
  // This path must match kHeartbeatPath, which the peer appends to its configured base.
  router.route("GET", "/api/redundancy/heartbeat", redundancy_heartbeat);
  router.route("GET", "/api/redundancy/status", redundancy_status);
  router.route("POST", "/api/redundancy/config", save_redundancy_config);
}

}  // namespace ombrel::redundancy
