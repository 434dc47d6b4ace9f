/*
 * Keeps the subscriptions alive in an endless series of passes. Each pass reads tags and settings,
 * reduces them to one subscription per device object, lets the schedule choose those that are due,
 * brings the registry in line and then sends through the server's socket. The result of each send
 * goes back into the schedule, which also determines the pause before the next pass. Schedule and
 * invoke id counter live in the state owned by run_cov_manager and carry over between passes,
 * while the registry is process-wide.
 */
#include "bacnet/cov_manager.h"

#include "bacnet/addressing.h"
#include "bacnet/client.h"
#include "bacnet/ordered_run.h"
#include "bacnet/server.h"
#include "database/swappable_pool.h"
#include "platform/clock.h"
#include "process/panic_hook.h"
#include "records/record.h"
#include "util/runtime.h"
#include "util/text.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using nlohmann::json;
using std::chrono::milliseconds;

std::optional<std::uint16_t> cov_object_type(std::string_view type) {
  if (type.size() != 2) return std::nullopt;
  std::string t;
  for (char c : type) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::map<std::string, std::uint16_t, std::less<>> types = {
      {"AI", 0}, {"AO", 1}, {"AV", 2}, {"BI", 3}, {"BO", 4}, {"BV", 5}, {"MI", 13}, {"MO", 14}, {"MV", 19}};
  auto it = types.find(t);
  if (it == types.end()) return std::nullopt;
  return it->second;
}

Bytes build_subscribe_cov(std::uint16_t network, std::string_view mac, std::uint8_t invoke_id, std::uint16_t type,
                          std::uint32_t instance, std::uint32_t lifetime_s) {
  Bytes data;
  encode_context_unsigned(data, 0, kCovProcessId);
  const std::uint32_t id = encode_object_id(type, instance);
  // 0x1C opens context tag 1 with four octets of content: the object identifier, high octet first.
  data.insert(data.end(), {0x1C, static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                           static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)});
  data.insert(data.end(), {0x29, 0x00});  // issue confirmed notifications: no
  encode_context_unsigned(data, 3, lifetime_s);
  constexpr std::uint8_t kServiceSubscribeCov = 0x05;
  return build_confirmed_request(network, mac, invoke_id, kServiceSubscribeCov, data);
}

std::vector<CovSubscription> plan_cov_subscriptions(const std::vector<CovTagRow>& rows, const json* ip_config) {
  std::vector<CovSubscription> out;
  if (!ip_config) return out;
  // Position in the result of each key already planned, so a repeated object is found without
  // searching the list.
  std::map<CovKey, std::size_t> index;
  for (const auto& r : rows) {
    auto type = cov_object_type(r.type);
    auto instance = util::text::parse_unsigned<std::uint32_t>(r.address);
    if (!type || !instance) continue;
    const BacnetTarget target = resolve_bacnet_target(ip_config, r.comm_port);
    CovKey key;
    key.host = target.address.substr(0, target.address.find(':'));
    // A routed device's notifications carry the router network and the
    // one-octet station address the request was routed to.
    if (target.network != 0) {
      key.network = target.network;
      key.mac = std::to_string(mac_text_to_dadr(target.mac));
    }
    key.type = *type;
    key.instance = *instance;
    // The key holds the host without its port, so two rows can share a key and still differ in
    // address. Both address and tag id are therefore replaced, while the entry keeps the place of
    // the first row.
    if (auto it = index.find(key); it != index.end()) {
      out[it->second].tag_id = r.id;
      out[it->second].address = target.address;
      continue;
    }
    // The index copies the key before the next line moves it away; out.size() is the position the
    // new entry is about to take.
    index.emplace(key, out.size());
    out.push_back({std::move(key), target.address, r.id});
  }
  return out;
}

// With the default lifetime of 300 s, renewal falls at 240 s and the lead is 30 s, so a pass takes
// a subscription along from 210 s after its last send.
CovSchedule::CovSchedule(milliseconds lifetime) : renew_after_(lifetime * 4 / 5), lead_(lifetime / 10) {}

CovSchedule::Pass CovSchedule::plan(const std::vector<CovSubscription>& wanted, TimePoint now) {
  Pass pass;
  std::map<CovKey, Entry> kept;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto& w = wanted[i];
    // A new key, or one whose address changed, starts with neither time set and is therefore due
    // at once.
    Entry e{w.address, std::nullopt, std::nullopt};
    if (auto it = entries_.find(w.key); it != entries_.end() && it->second.address == w.address) e = it->second;
    // A pending retry time decides alone, whatever the last successful send would say.
    const bool due = e.retry ? *e.retry <= now : !e.sent || *e.sent + renew_after_ <= now + lead_;
    if (due) pass.send.push_back(i);
    kept[w.key] = std::move(e);
  }
  // The old entries are compared with the kept ones before they are replaced; swapping these steps
  // would lose the dropped keys.
  for (const auto& [key, e] : entries_)
    if (!kept.contains(key)) pass.dropped.push_back(key);
  entries_ = std::move(kept);
  return pass;
}

void CovSchedule::sent(const CovKey& key, TimePoint at) {
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.sent = at;
    // A retry time left behind would go on overriding the renewal time.
    it->second.retry.reset();
  }
}

void CovSchedule::failed(const CovKey& key, TimePoint at) {
  if (auto it = entries_.find(key); it != entries_.end()) it->second.retry = at + lead_;
}

std::optional<CovSchedule::TimePoint> CovSchedule::next_pass() const {
  std::optional<TimePoint> next;
  for (const auto& [key, e] : entries_) {
    // Entries that were never tried give no time, so without a server the caller falls back to its
    // idle pause.
    if (!e.sent && !e.retry) continue;
    // The lead is subtracted to give the earliest moment at which plan would accept the entry.
    const TimePoint due = e.retry ? *e.retry : *e.sent + renew_after_ - lead_;
    if (!next || due < *next) next = due;
  }
  return next;
}

namespace {

struct PassInputs {
  std::vector<CovTagRow> rows;
  bool tags_failed = false;
  std::optional<json> ip_config;
};

PassInputs read_pass_inputs(const database::Pool& pool) {
  PassInputs in;
  auto rows = pool.query_all("SELECT id, type, address, comm_port FROM tags WHERE comm_port IS NOT NULL");
  if (!rows) {
    // A failed read must stay distinct from an empty table, which would drop every subscription.
    in.tags_failed = true;
    return in;
  }
  for (const auto& r : *rows) {
    if (r.size() < 4) continue;
    auto id = database::value_text(r[0]);
    auto type = database::value_text(r[1]);
    auto address = database::value_text(r[2]);
    auto port = database::value_text(r[3]);
    if (!id || !type || !address || !port) continue;  // unreadable columns leave the tag out
    in.rows.push_back({*id, *type, *address, *port});
  }
  if (auto v = pool.query_value("SELECT value FROM configs WHERE key = ?", std::string("bacnetIpConfig")); v && *v)
    if (auto text = database::value_text(**v))
      if (auto parsed = records::parse_value(*text)) in.ip_config = std::move(*parsed);
  return in;
}

}  // namespace

asio::awaitable<milliseconds> cov_pass(CovManagerState& state, std::shared_ptr<database::SwappableDbPool> db,
                                       const CovManagerOptions& options) {
  const auto clock = options.clock ? options.clock : platform::real_clock();
  CovRegistry& registry = cov_registry();
  PassInputs in;
  {
    auto guard = co_await database::get_pool(*db);
    in = co_await util::rt::run_blocking([&] { return read_pass_inputs(guard.pool()); });
  }
  auto pause_until_due = [&] {
    auto next = state.schedule.next_pass();
    if (!next) return options.idle;
    // An overdue entry gives a negative wait, which is raised to the spacing; a distant one is cut
    // to the idle time.
    return std::clamp(std::chrono::duration_cast<milliseconds>(*next - clock->steady_now()), options.spacing,
                      options.idle);
  };
  // Schedule and registry stay as they were when the tags could not be read.
  if (in.tags_failed) co_return pause_until_due();

  const auto wanted = plan_cov_subscriptions(in.rows, in.ip_config ? &*in.ip_config : nullptr);
  const auto pass = state.schedule.plan(wanted, clock->steady_now());
  // Notifications for objects no tag asks for any more go nowhere, rather
  // than to the tag that once had the object until the device lets the old
  // subscription lapse.
  for (const auto& key : pass.dropped) registry.remove(key);
  // Registered before anything is sent, so a notification that follows a request at once already
  // finds its tag. Subscriptions not due are registered too, which picks up a changed tag id.
  for (const auto& w : wanted) registry.add(w.key, w.tag_id);

  // Without the server nobody would hear the notifications: nothing is sent.
  auto socket = options.socket ? options.socket() : running_server_socket();
  // Nothing is marked as sent or failed here, so the same subscriptions are still due at the next
  // pass.
  if (!socket) co_return options.idle;
  // Rounded down to whole seconds but at least 1, since a lifetime of 0 in SubscribeCOV means one
  // that does not expire.
  const auto lifetime_s = static_cast<std::uint32_t>(
      std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(options.lifetime).count()));
  std::map<std::string, std::optional<asio::ip::udp::endpoint>> endpoints;
  bool first = true;
  for (std::size_t i : pass.send) {
    const auto& w = wanted[i];
    // Each address is resolved once per pass. A failure is remembered as an empty endpoint, so
    // further objects at that address fail without another look-up.
    auto [it, added] = endpoints.try_emplace(w.address);
    if (added)
      if (auto ep = co_await resolve_udp_endpoint(w.address)) it->second = *ep;
    if (!it->second) {
      state.schedule.failed(w.key, clock->steady_now());
      continue;
    }
    if (!first) co_await pause_for(options.spacing);
    first = false;
    // Invoke ids roll on: a device may take a repeated id from the same
    // address for a retransmission and not act on it.
    auto frame = build_subscribe_cov(w.key.network, w.key.mac, state.next_invoke++, w.key.type, w.key.instance,
                                     lifetime_s);
    // Success means the request left the socket; the device's answer is not awaited here.
    if (co_await socket->send_to(std::move(frame), *it->second)) state.schedule.sent(w.key, clock->steady_now());
    else state.schedule.failed(w.key, clock->steady_now());
  }

  co_return pause_until_due();
}

asio::awaitable<void> run_cov_manager(std::shared_ptr<database::SwappableDbPool> db, CovManagerOptions options) {
  co_await pause_for(options.start_delay);
  CovManagerState state{CovSchedule(options.lifetime)};
  for (;;) co_await pause_for(co_await cov_pass(state, db, options));
}

namespace {

std::atomic<bool> g_started{false};

}  // namespace

void start_cov_manager(const asio::any_io_executor& ex, std::shared_ptr<database::SwappableDbPool> db,
                       CovManagerOptions options) {
  // The database is tested first, so a call without one does not use up the single start.
  if (!db || g_started.exchange(true)) return;
  process::spawn_guarded(ex, "cov_manager", run_cov_manager(std::move(db), std::move(options)));
}

}  // namespace ombrel::bacnet
