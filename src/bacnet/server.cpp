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

namespace {

constexpr std::uint16_t kAnalogValue = 2;
constexpr std::uint16_t kDeviceObject = 8;

// Reply NPDU header: the control octet is the one our fixed frames have
// always carried, whatever route the request took.
constexpr std::uint8_t kReplyNpdu[] = {0x01, 0x04};

// Reject reasons, abort reasons, error classes and codes we answer with.
constexpr std::uint8_t kRejectBufferOverflow = 1;
constexpr std::uint8_t kRejectInvalidTag = 4;
constexpr std::uint8_t kRejectMissingParameter = 5;
constexpr std::uint8_t kRejectUnrecognizedService = 9;
constexpr std::uint8_t kAbortSegmentationNotSupported = 4;
constexpr std::uint8_t kErrorClassObject = 1;
constexpr std::uint8_t kErrorClassProperty = 2;
constexpr std::uint8_t kErrorUnknownObject = 31;
constexpr std::uint8_t kErrorUnknownProperty = 32;
constexpr std::uint8_t kErrorValueNotInitialized = 72;

std::uint32_t be_at(ByteView d, std::size_t pos, std::size_t len) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < len; ++i) v = (v << 8) | d[pos + i];
  return v;
}

Bytes unicast_frame(std::initializer_list<std::uint8_t> apdu_head, ByteView apdu_tail = {}) {
  Bytes out = {0x81, 0x0A, 0x00, 0x00};
  out.insert(out.end(), std::begin(kReplyNpdu), std::end(kReplyNpdu));
  out.insert(out.end(), apdu_head);
  out.insert(out.end(), apdu_tail.begin(), apdu_tail.end());
  out[2] = static_cast<std::uint8_t>(out.size() >> 8);
  out[3] = static_cast<std::uint8_t>(out.size());
  return out;
}

ServerReply reject(std::uint8_t invoke, std::uint8_t reason) {
  return {ServerReply::Kind::to_sender, unicast_frame({0x60, invoke, reason})};
}

ServerReply error(std::uint8_t invoke, std::uint8_t service, std::uint8_t cls, std::uint8_t code) {
  return {ServerReply::Kind::to_sender, unicast_frame({0x50, invoke, service, 0x91, cls, 0x91, code})};
}

// ReadProperty service data: context 0 object identifier, context 1
// property identifier (1-4 octets), optional context 2 array index.
struct ReadRequest {
  ObjectId object;
  std::uint32_t property = 0;
};
std::optional<ReadRequest> read_request(ByteView d, std::size_t q) {
  const std::size_t n = d.size();
  if (q + 5 > n || d[q] != 0x0C) return std::nullopt;
  ReadRequest r;
  r.object = decode_object_id(be_at(d, q + 1, 4));
  q += 5;
  if (q >= n || (d[q] & 0xF8) != 0x18) return std::nullopt;
  const std::size_t len = d[q] & 0x07;
  if (len < 1 || len > 4 || q + 1 + len > n) return std::nullopt;
  r.property = be_at(d, q + 1, len);
  q += 1 + len;
  if (q < n) {
    // Only an array index may follow, and Present_Value has no elements, so
    // the index is read past and not used.
    if ((d[q] & 0xF8) != 0x28) return std::nullopt;
    const std::size_t ilen = d[q] & 0x07;
    if (ilen < 1 || ilen > 4 || q + 1 + ilen != n) return std::nullopt;
  }
  return r;
}

ServerReply answer_read(ByteView d, std::size_t p, std::uint8_t invoke, const BacnetObjectMap& objects,
                        const LiveValue& value_of) {
  auto r = read_request(d, p + 4);
  if (!r) return reject(invoke, d.size() <= p + 4 ? kRejectMissingParameter : kRejectInvalidTag);
  if (r->object.type != kAnalogValue) {
    return error(invoke, kServiceReadProperty, kErrorClassObject, kErrorUnknownObject);
  }
  auto it = objects.find(r->object.instance);
  if (it == objects.end()) return error(invoke, kServiceReadProperty, kErrorClassObject, kErrorUnknownObject);
  if (r->property != kPropPresentValue) {
    return error(invoke, kServiceReadProperty, kErrorClassProperty, kErrorUnknownProperty);
  }
  auto value = value_of ? value_of(it->second) : std::nullopt;
  if (!value) return error(invoke, kServiceReadProperty, kErrorClassProperty, kErrorValueNotInitialized);
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(*value));
  const std::uint32_t id = encode_object_id(kAnalogValue, r->object.instance);
  const std::uint8_t tail[] = {0x0C,
                               static_cast<std::uint8_t>(id >> 24),
                               static_cast<std::uint8_t>(id >> 16),
                               static_cast<std::uint8_t>(id >> 8),
                               static_cast<std::uint8_t>(id),
                               0x19,
                               kPropPresentValue,
                               0x3E,
                               0x44,
                               static_cast<std::uint8_t>(bits >> 24),
                               static_cast<std::uint8_t>(bits >> 16),
                               static_cast<std::uint8_t>(bits >> 8),
                               static_cast<std::uint8_t>(bits),
                               0x3F};
  return {ServerReply::Kind::to_sender, unicast_frame({0x30, invoke, kServiceReadProperty}, tail)};
}

// Who-Is range: context 0 low limit, context 1 high limit; other tags are
// stepped over. An instance outside a given limit is not ours to answer.
bool whois_matches(ByteView d, std::size_t q, std::uint32_t device) {
  std::optional<std::uint32_t> low, high;
  const std::size_t n = d.size();
  while (q < n) {
    const std::uint8_t t = d[q];
    const auto step = step_over_tag(d, q);
    if ((t & 0x08) && (t & 0x07) <= 4) {
      const std::size_t len = t & 0x07;
      if (q + 1 + len > n) return false;
      const std::uint32_t v = len == 0 ? 0 : be_at(d, q + 1, len);
      if ((t >> 4) == 0) low = v;
      if ((t >> 4) == 1) high = v;
    }
    if (step.next <= q) break;
    q = step.next;
  }
  return (!low || device >= *low) && (!high || device <= *high);
}

// The notification's Present_Values: the monitored object (context 2) and
// the list of values (opening tag 4) with property identifiers (context 0)
// and values (opening tag 2); anything else is stepped over.
std::size_t read_cov_value(ByteView d, std::size_t q, std::uint32_t property, const std::optional<ObjectId>& object,
                           std::vector<std::pair<ObjectId, double>>& out) {
  const std::size_t n = d.size();
  if (q >= n) return n;
  const unsigned type = d[q] >> 4;
  std::size_t len = d[q] & 0x07, content = q + 1;
  if (len == 5) {
    if (q + 1 >= n) return n;
    len = d[q + 1];
    content = q + 2;
  }
  std::size_t end = type == 1 ? content : content + len;
  if (end > n) return n;
  if (property == kPropPresentValue && object) {
    std::optional<double> v;
    if (type == 4 && len == 4) v = std::bit_cast<float>(be_at(d, content, 4));
    else if (type == 2 && len <= 4) v = len == 0 ? 0 : be_at(d, content, len);
    else if (type == 9 && len == 1) v = d[content];
    else if (type == 1) v = len ? 1.0 : 0.0;
    if (v) out.emplace_back(*object, *v);
  }
  while (end < n && d[end] != 0x2F) ++end;
  return std::min(end + 1, n);
}

std::vector<std::pair<ObjectId, double>> decode_cov_notification(ByteView d, std::size_t q) {
  const std::size_t n = d.size();
  std::optional<ObjectId> object;
  std::optional<std::uint32_t> property;
  std::vector<std::pair<ObjectId, double>> out;
  bool in_list = false;
  while (q < n) {
    const std::uint8_t t = d[q];
    std::size_t next;
    if (!in_list && t == 0x2C) {
      if (q + 5 > n) break;
      object = decode_object_id(be_at(d, q + 1, 4));
      next = q + 5;
    } else if (!in_list && t == 0x4E) {
      in_list = true;
      next = q + 1;
    } else if (in_list && t == 0x4F) {
      in_list = false;
      property.reset();
      next = q + 1;
    } else if (in_list && (t & 0xF8) == 0x08 && (t & 0x07) >= 1 && (t & 0x07) <= 4) {
      if (q + 1 >= n) break;
      property = d[q + 1];
      next = q + 1 + (t & 0x07);
    } else if (in_list && t == 0x2E && property) {
      next = read_cov_value(d, q + 1, *property, object, out);
    } else {
      next = step_over_tag(d, q).next;
    }
    if (next <= q) break;
    q = next;
  }
  return out;
}

// Network and station address of the router a datagram came through.
std::pair<std::uint16_t, std::string> npdu_source(ByteView d) {
  const std::uint8_t c = d[5];
  std::size_t pos = (c & 0x20) ? 9 + d[8] : 6;
  if (!(c & 0x08) || pos + 3 > d.size()) return {0, ""};
  const auto network = static_cast<std::uint16_t>(be_at(d, pos, 2));
  const std::size_t len = d[pos + 2];
  if (pos + 3 + len > d.size()) return {network, ""};
  if (len == 1) return {network, std::to_string(d[pos + 3])};
  return {network, hex_list(d.subspan(pos + 3, len))};
}

void report_cov(ByteView d, std::size_t q, const CovSink& on_cov) {
  if (!on_cov) return;
  auto [network, mac] = npdu_source(d);
  for (const auto& [object, value] : decode_cov_notification(d, q)) on_cov(CovValue{network, mac, object, value});
}

constexpr std::uint8_t kServiceConfirmedCov = 0x01;
constexpr std::uint8_t kServiceUnconfirmedCov = 0x02;

}  // namespace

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
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
  };
  if (auto p = whole("port")) c.port = static_cast<std::uint16_t>(*p);
  if (auto d = whole("deviceId")) c.device_id = static_cast<std::uint32_t>(*d);
  return c;
}

BacnetObjectMap build_object_map(const std::vector<TagExposure>& rows) {
  auto fixed = [](const TagExposure& r) -> std::optional<std::uint32_t> {
    if (!r.object_id || *r.object_id < 0) return std::nullopt;
    return static_cast<std::uint32_t>(*r.object_id);
  };
  std::set<std::uint32_t> used;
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

Bytes build_server_i_am(std::uint32_t device) {
  const std::uint32_t id = encode_object_id(kDeviceObject, device & 0x3FFFFF);
  return {0x81, 0x0B, 0x00, 0x18, 0x01, 0x20, 0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x00, 0xC4,
          static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
          static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
          0x22, static_cast<std::uint8_t>(kServerMaxApdu >> 8), static_cast<std::uint8_t>(kServerMaxApdu & 0xFF),
          0x91, 0x03, 0x21, 0x00};
}

std::optional<ServerReply> answer_datagram(ByteView d, std::uint32_t device, const BacnetObjectMap& objects,
                                           const LiveValue& value_of, const CovSink& on_cov) {
  // Only these carry an NPDU right after the four BVLC octets; anything else
  // (a BBMD's functions, a forwarded NPDU, unknown codes) is not ours to
  // answer.
  constexpr std::uint8_t kOriginalUnicast = 0x0A;
  constexpr std::uint8_t kOriginalBroadcast = 0x0B;
  if (d.size() < 2 || (d[1] != kOriginalUnicast && d[1] != kOriginalBroadcast)) return std::nullopt;
  auto located = locate_apdu(d);
  if (!located || d[4] != 0x01) return std::nullopt;
  const std::size_t p = *located;
  const std::size_t n = d.size();
  switch (pdu_type(d[p])) {
    case PduType::confirmed_request: {
      if (p + 2 >= n) return std::nullopt;  // no invoke id to answer to
      const std::uint8_t invoke = d[p + 2];
      if (d[p] & 0x08) {
        return ServerReply{ServerReply::Kind::to_sender,
                           unicast_frame({0x71, invoke, kAbortSegmentationNotSupported})};
      }
      if (n - p > kServerMaxApdu) return reject(invoke, kRejectBufferOverflow);
      if (p + 3 >= n) return reject(invoke, kRejectMissingParameter);
      if (d[p + 3] == kServiceReadProperty) return answer_read(d, p, invoke, objects, value_of);
      if (d[p + 3] == kServiceConfirmedCov) {
        report_cov(d, p + 4, on_cov);
        return ServerReply{ServerReply::Kind::to_sender, unicast_frame({0x20, invoke, kServiceConfirmedCov})};
      }
      return reject(invoke, kRejectUnrecognizedService);
    }
    case PduType::unconfirmed_request:
      if (p + 1 < n && d[p + 1] == kServiceUnconfirmedCov) report_cov(d, p + 2, on_cov);
      if (p + 1 < n && d[p + 1] == 0x08 && whois_matches(d, p + 2, device)) {
        return ServerReply{ServerReply::Kind::i_am, build_server_i_am(device)};
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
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
      std::erase_if(s.answered, [&](const auto& e) { return due(e.second); });
      s.next_sweep = now + kIAmInterval;
    }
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
              std::uint16_t port_, BacnetObjectMap objects_, std::shared_ptr<TagCache> cache_)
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
  std::shared_ptr<TagCache> cache;
  IAmPacer pacer;  // used on the strand only
};

asio::awaitable<bool> send_on_strand(std::shared_ptr<ServerState> s, Bytes frame, udp::endpoint to) {
  auto [ec, n] = co_await s->socket.async_send_to(asio::buffer(frame), to, use_tuple);
  co_return !ec && n == frame.size();
}

asio::awaitable<bool> ServerState::send_to(Bytes frame, udp::endpoint to) {
  auto op = asio::co_spawn(strand, send_on_strand(shared_from_this(), std::move(frame), to), asio::use_awaitable);
  co_return co_await std::move(op);
}

asio::awaitable<void> run_bacnet_server(std::shared_ptr<ServerState> s) {
  // Larger than any APDU we accept, so an oversized request is still seen
  // whole and rejected; a longer one arrives cut short and its BVLC length
  // no longer matches, so it is dropped.
  std::vector<std::uint8_t> buf(2048);
  const LiveValue value_of = [cache = s->cache](const std::string& id) { return cache->get(id); };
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
      if (ec == asio::error::operation_aborted) co_return;
      log::warn(kServerLog, "BACnet server recv error: {}", ec.message());
      continue;
    }
    sender_host = from.address().to_string();
    auto reply = answer_datagram(ByteView(buf.data(), n), s->device, s->objects, value_of, on_cov);
    if (!reply) continue;
    if (reply->kind == ServerReply::Kind::to_sender) {
      co_await s->socket.async_send_to(asio::buffer(reply->frame), from, use_tuple);
    } else {
      const auto sends = s->pacer.on_who_is(sender_host);
      if (sends.to_requester) {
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
  if (in.config_text.empty()) return in;
  auto rows = pool.query_all("SELECT id, bacnet_object_id, bacnet_expose FROM tags");
  if (!rows) {
    log::warn(kServerLog, "BACnet server could not read the tags: {}", rows.error());
    return in;
  }
  for (const auto& r : *rows) {
    if (r.size() < 3) continue;
    auto id = database::value_text(r[0]);
    if (!id) continue;
    auto expose = database::value_int64(r[2]);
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

std::shared_ptr<ServerSocket> running_server_socket() {
  std::lock_guard lock(g_running_mutex);
  return g_running.lock();
}

std::shared_ptr<ServerSocket> serve_bacnet(const asio::any_io_executor& ex, ServerConfig config,
                                           BacnetObjectMap objects, std::shared_ptr<TagCache> cache) {
  const std::string address = fmt::format("0.0.0.0:{}", config.port);
  auto strand = asio::make_strand(ex);
  udp::socket sock(strand);
  boost::system::error_code ec;
  sock.open(udp::v4(), ec);
  if (!ec) sock.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) sock.bind(udp::endpoint(udp::v4(), config.port), ec);
  if (ec) {
    log::error(kServerLog, "Failed to bind BACnet Server UDP socket on {}: {}", address, ec.message());
    return nullptr;
  }
  const std::uint16_t port = sock.local_endpoint().port();
  log::info(kServerLog, "BACnet Server Gateway listening on 0.0.0.0:{}", port);
  auto state = std::make_shared<ServerState>(strand, std::move(sock), config.device_id, port, std::move(objects),
                                             std::move(cache));
  spawn_guarded(strand, "bacnet_server", run_bacnet_server(state));
  return state;
}

std::uint16_t start_bacnet_server_with(const asio::any_io_executor& ex, ServerConfig config, BacnetObjectMap objects,
                                       std::shared_ptr<TagCache> cache) {
  auto s = serve_bacnet(ex, config, std::move(objects), std::move(cache));
  return s ? s->port() : 0;
}

asio::awaitable<void> start_bacnet_server(std::shared_ptr<TagCache> cache,
                                          std::shared_ptr<database::SwappableDbPool> db) {
  if (!cache || !db || g_started.exchange(true)) co_return;
  auto guard = co_await database::get_pool(*db);
  StartInputs in = co_await rt::run_blocking([&] { return read_start_inputs(guard.pool()); });
  const ServerConfig config = read_server_config(in.config_text);
  if (!config.enabled) {
    g_started = false;
    co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  auto served = serve_bacnet(ex, config, build_object_map(in.rows), std::move(cache));
  std::lock_guard lock(g_running_mutex);
  g_running = std::static_pointer_cast<ServerState>(served);
}

}  // namespace ombrel::bacnet
