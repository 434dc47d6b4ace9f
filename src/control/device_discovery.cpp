/*
 * Lists the points a device or service offers, by a Modbus TCP read or an HTTP GET, and also tests
 * whether a TCP port accepts a connection. The Modbus path turns the request JSON into a typed
 * request, connects, sends one read frame, reads a fixed header and then the PDU whose size that
 * header gives, and decodes it into tag entries. The REST path fetches and parses a reply, then
 * picks one of three shape readers that append to a common output array. Connects and socket reads
 * race against a timer, and expected failures come back as JSON replies with a message. No state
 * is kept between calls.
 */
#include "control/device_discovery.h"

#include "util/log.h"
#include "records/record.h"
#include "util/race.h"
#include "util/runtime.h"
#include "util/text.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <map>

namespace ombrel::control {

namespace asio = boost::asio;
using asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "[Devices]";
constexpr auto kConnectLimit = std::chrono::seconds(5);
// The header read and the PDU read each start their own timer, so a reply may take up to 5 + 3 = 8
// seconds once the request is sent.
constexpr auto kHeaderLimit = std::chrono::seconds(5);
constexpr auto kPduLimit = std::chrono::seconds(3);
constexpr auto kRestListLimit = std::chrono::seconds(15);
constexpr std::size_t kRestListMaxBytes = 8 * 1024 * 1024;

// A non-negative integer member, whether nlohmann holds it as signed or unsigned: a value set from
// a C++ int is signed, while a parsed one is unsigned. Negative numbers, fractions and numeric
// text give none, so the caller's default stays.
std::optional<std::uint64_t> unsigned_member(const json& request, const char* key) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find(key);
  if (it == request.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// A member of another type counts as absent, so a wrongly typed field falls back to the default
// instead of throwing.
std::optional<std::string> text_member(const json& request, const char* key) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json failure(const std::string& message) {
  return json{{"message", message}, {"status", "error"}, {"success", false}};
}

using ConnectResult = std::expected<tcp::socket, std::string>;

// Host and port are taken by value because the coroutine starts only when awaited, after the
// caller's temporary port string is gone. Errors are redirected into ec, so a failed lookup or
// connect becomes a returned text and not an exception.
asio::awaitable<ConnectResult> resolve_and_connect(std::string host, std::string port) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  boost::system::error_code ec;
  auto endpoints = co_await resolver.async_resolve(host, port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(ec.message());
  tcp::socket socket(ex);
  co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(ec.message());
  co_return ConnectResult(std::move(socket));
}

// none: the limit was reached first.
asio::awaitable<std::optional<ConnectResult>> connect_within(const std::string& host, std::uint16_t port) {
  auto ex = co_await asio::this_coro::executor;
  // One timer covers the name lookup and the attempts on all resolved endpoints together, so a
  // host with several addresses gets no extra time.
  asio::steady_timer timer(ex, kConnectLimit);
  auto task = resolve_and_connect(host, std::to_string(port));
  auto first = co_await util::rt::race(std::move(task), timer.async_wait(asio::use_awaitable));
  // Index 1 is the timer's place in the race. The outer none means a timeout, while a connect
  // error travels inside the expected, so callers must test both layers in that order.
  if (first.index() == 1) co_return std::nullopt;
  co_return std::optional<ConnectResult>(std::move(std::get<0>(first)));
}

using ReadResult = std::expected<void, std::string>;

// Succeeds only when all size bytes have arrived; a peer that closes early gives an error, not a
// short read. Socket and buffer are borrowed and must outlive the await.
asio::awaitable<ReadResult> read_exact(tcp::socket& socket, std::uint8_t* data, std::size_t size) {
  boost::system::error_code ec;
  co_await asio::async_read(socket, asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(ec.message());
  co_return ReadResult{};
}

// none: the limit was reached first.
asio::awaitable<std::optional<ReadResult>> read_within(tcp::socket& socket, std::uint8_t* data, std::size_t size,
                                                       std::chrono::seconds limit) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, limit);
  auto task = read_exact(socket, data, size);
  auto first = co_await util::rt::race(std::move(task), timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::optional<ReadResult>(std::move(std::get<0>(first)));
}

std::string hex2(std::uint8_t b) { return fmt::format("{:02X}", b); }

}  // namespace

// The port may be a number or decimal text. Text must be digits throughout, after one optional
// plus sign that from_chars itself would not take: "+1502" gives 1502, while "502x", " 502", an
// empty text or a missing member gives 502.
std::uint16_t port_member(const json& request) {
  if (auto v = unsigned_member(request, "port")) return static_cast<std::uint16_t>(*v);
  if (auto t = text_member(request, "port")) {
    std::string_view s = *t;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return 502;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size()) return static_cast<std::uint16_t>(v);
  }
  return 502;
}

// Members that are missing or of the wrong type leave the field at the default of
// DiscoveryRequest; only the port gets its default from port_member.
DiscoveryRequest read_discovery_request(const json& request) {
  DiscoveryRequest r;
  if (auto ip = text_member(request, "ip")) r.ip = *ip;
  r.port = port_member(request);
  if (auto v = unsigned_member(request, "slaveId")) r.slave_id = static_cast<std::uint8_t>(*v);
  if (auto v = unsigned_member(request, "fc")) r.fc = static_cast<std::uint8_t>(*v);
  if (auto v = unsigned_member(request, "offset")) r.offset = static_cast<std::uint16_t>(*v);
  if (auto v = unsigned_member(request, "length")) r.length = static_cast<std::uint16_t>(*v);
  if (auto t = text_member(request, "commType")) r.comm_type = *t;
  return r;
}

// Expects the PDU without the transport header: function code, byte count, data. With fc 3 and
// offset 100, the bytes 03 04 00 0A FF FE give Point_100 = 10 and Point_101 = -2.
std::expected<json, std::string> decode_discovery_pdu(const DiscoveryRequest& request, std::string_view pdu) {
  if (pdu.empty()) return std::unexpected(std::string("PDU too short"));
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(pdu[i]); };
  // The high bit of the function code marks an exception reply: 83 02 is reported as FC 0x83, code
  // 2. This comes before the length check so that a lone exception byte is still reported as one,
  // with code 0.
  if (byte(0) & 0x80)
    return std::unexpected(
        fmt::format("Modbus 예외 응답 (FC: 0x{}, Code: {})", hex2(byte(0)), pdu.size() > 1 ? byte(1) : 0));
  if (pdu.size() == 1) return std::unexpected(std::string("PDU too short"));
  const std::size_t byte_count = byte(1);
  // Cannot wrap below zero, because sizes 0 and 1 have already returned.
  const std::size_t data = pdu.size() - 2;
  if (data < byte_count) return std::unexpected(fmt::format("데이터 부족: expected {} bytes, got {}", byte_count, data));
  json tags = json::array();
  // The address is the position within this reply, counted from 0, while the name carries the
  // absolute offset.
  auto entry = [&](std::size_t position, int value) {
    return json{{"address", position},
                {"name", fmt::format("Point_{}", std::uint64_t{request.offset} + position)},
                {"status", "OK"},
                {"value", value}};
  };
  if (request.fc == 1 || request.fc == 2) {
    for (std::size_t i = 0; i < request.length; ++i) {
      if (i / 8 >= data) break;
      // Bits are packed lowest first: point 10 is bit 2 of the second data byte, which is pdu[3].
      // The break above ends the list early when more points were asked for than the reply holds.
      tags.push_back(entry(i, (byte(2 + i / 8) >> (i % 8)) & 1));
    }
  } else if (request.fc == 3 || request.fc == 4) {
    // Registers are high byte first and read as signed 16-bit, so FF FE becomes -2 and not 65534.
    // An odd last byte is ignored.
    for (std::size_t j = 0; j < byte_count / 2; ++j)
      tags.push_back(entry(j, static_cast<std::int16_t>((byte(2 + 2 * j) << 8) | byte(3 + 2 * j))));
  }
  return tags;
}

asio::awaitable<json> discover_tags_native(json request_json) {
  const DiscoveryRequest req = read_discovery_request(request_json);
  util::log::println(fmt::format("{} discover_tags_native: {}:{} slave={} fc={} offset={} len={} type={}", kPrefix, req.ip,
                           req.port, req.slave_id, req.fc, req.offset, req.length, req.comm_type));
  if (req.comm_type == "rtu")
    co_return failure(
        "RTU (serial) discovery is not done over the HTTP API; use the desktop command modbus_rtu_discover_tags.");
  // Only reads: this probe must never become a way to send write or
  // diagnostic function codes to a device.
  if (req.fc < 1 || req.fc > 4)
    co_return failure(fmt::format("Unsupported function code {} (only 1 to 4 can be read)", req.fc));

  // Transaction 1, protocol 0, then the length 6, which counts the unit id and the five PDU bytes
  // after it. Offset and length go high byte first: offset 300 is sent as 01 2C.
  const std::array<std::uint8_t, 12> frame{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, req.slave_id, req.fc,
                                           static_cast<std::uint8_t>(req.offset >> 8),
                                           static_cast<std::uint8_t>(req.offset & 0xFF),
                                           static_cast<std::uint8_t>(req.length >> 8),
                                           static_cast<std::uint8_t>(req.length & 0xFF)};
  const std::string address = fmt::format("{}:{}", req.ip, req.port);
  auto connecting = connect_within(req.ip, req.port);
  auto connected = co_await std::move(connecting);
  if (!connected) co_return failure(fmt::format("Modbus TCP 연결 타임아웃 ({})", address));
  if (!*connected) co_return failure(fmt::format("Modbus TCP 연결 실패 ({}): {}", address, connected->error()));
  // Refers into connected, which must therefore stay alive and unmoved until the exchange is over.
  tcp::socket& socket = **connected;

  boost::system::error_code ec;
  co_await asio::async_write(socket, asio::buffer(frame), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return failure(fmt::format("Modbus 요청 전송 실패: {}", ec.message()));

  std::array<std::uint8_t, 7> header{};
  auto reading = read_within(socket, header.data(), header.size(), kHeaderLimit);
  auto got_header = co_await std::move(reading);
  if (!got_header) co_return failure("Modbus 응답 타임아웃");
  if (!*got_header) co_return failure(fmt::format("Modbus 응답 헤더 수신 실패: {}", got_header->error()));
  // This length counts the unit id, already read as the header's seventh byte, plus the PDU. Ten
  // registers give 23: one unit id and 22 PDU bytes. The lower bound guarantees at least one PDU
  // byte, and the upper one limits what a device can make us allocate and wait for.
  const std::size_t length = (std::size_t{header[4]} << 8) | header[5];
  if (length < 2 || length > 512) co_return failure(fmt::format("Modbus 응답 길이 이상: {}", length));

  std::string pdu(length - 1, '\0');
  auto reading_pdu = read_within(socket, reinterpret_cast<std::uint8_t*>(pdu.data()), pdu.size(), kPduLimit);
  auto got_pdu = co_await std::move(reading_pdu);
  if (!got_pdu) co_return failure("Modbus PDU 수신 타임아웃");
  if (!*got_pdu) co_return failure(fmt::format("Modbus PDU 수신 실패: {}", got_pdu->error()));
  socket.close(ec);

  auto tags = decode_discovery_pdu(req, pdu);
  if (!tags) co_return failure(tags.error());
  co_return json{{"status", "success"}, {"success", true}, {"tags", std::move(*tags)}};
}

// Looks for a type mark at the start of the name or between underscores, ignoring ASCII case:
// "ahu1_ao_3" gives AO, but "ROOM_AI" gives none. The order of the list decides, not the position
// in the name, so "X_BI_AO_1" is AO.
std::optional<std::string> infer_point_type(std::string_view name) {
  const std::string upper = util::text::to_upper_ascii(name);
  for (const char* t : {"AI", "AO", "BI", "BO", "AD", "BD"}) {
    const std::string inner = fmt::format("_{}_", t), head = fmt::format("{}_", t);
    if (upper.find(inner) != std::string::npos || upper.starts_with(head)) return std::string(t);
  }
  return std::nullopt;
}

namespace {

bool is_point_type(const std::string& t) {
  return t == "AI" || t == "AO" || t == "BI" || t == "BO" || t == "AD" || t == "BD";
}

json point_entry(const std::string& key, const std::string& name, const std::string& address, const std::string& type,
                 json value) {
  return json{{"address", address}, {"key", key},       {"name", name},
              {"status", "OK"},     {"type", type},     {"value", std::move(value)}};
}

// One entry per element, with gaps filled: the address stands in for a missing name and the name
// for a missing address, and the type defaults to AI. An element {"name":"T1","value":21.5}
// becomes an AI point with address and key T1. A type text outside the six known ones, lower case
// included, drops the element.
void plain_shape(const json& items, json& out) {
  for (const auto& e : items) {
    const json el = e.is_object() ? e : json::object();
    std::string name = "unknown";
    if (auto n = el.find("name"); n != el.end()) {
      if (n->is_string()) name = n->get<std::string>();
    } else if (auto a = el.find("address"); a != el.end() && a->is_string()) {
      name = a->get<std::string>();
    }
    std::string address = name;
    if (auto a = el.find("address"); a != el.end() && a->is_string()) address = a->get<std::string>();
    json value = el.contains("value") ? el["value"] : json(0);
    std::string type = "AI";
    if (auto t = el.find("type"); t != el.end() && t->is_string()) type = t->get<std::string>();
    if (!is_point_type(type)) continue;
    out.push_back(point_entry(address, name, address, type, std::move(value)));
  }
}

// Rows hold a "values" object of name to value. Merging them gives one entry per name, sorted,
// where the last row wins: AI_1 = 5 and then AI_1 = 7 yields 7. The type can only come from the
// name, so names without a type mark are left out.
void row_shape(const json& rows, json& out) {
  std::map<std::string, json> merged;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    auto v = row.find("values");
    if (v == row.end() || !v->is_object()) continue;
    for (const auto& [name, value] : v->items()) merged[name] = value.is_null() ? json(0) : value;
  }
  for (auto& [name, value] : merged)
    if (auto type = infer_point_type(name)) out.push_back(point_entry(name, name, name, *type, value));
}

// Handles replies grouped by type, such as {"AI": {"k1": {"name": "T1", "value": 5}}}. The
// member's key always stays the entry's key, and also serves as name and address unless the object
// gives its own.
void type_keyed_shape(const json& reply, json& out) {
  for (const char* t : {"AI", "AO", "BI", "BO", "AD", "BD"}) {
    auto m = reply.find(t);
    if (m == reply.end() || !m->is_object()) continue;
    for (const auto& [k, v] : m->items()) {  // nlohmann keeps object members sorted
      std::string name = k, address = k;
      json value = 0;
      if (v.is_object()) {
        if (auto n = v.find("name"); n != v.end() && n->is_string()) name = n->get<std::string>();
        if (auto a = v.find("address"); a != v.end() && a->is_string()) address = a->get<std::string>();
        if (v.contains("value")) value = v["value"];
      }
      out.push_back(point_entry(k, name, address, t, std::move(value)));
    }
  }
}

}  // namespace

json restapi_tag_entries(const json& reply) {
  json out = json::array();
  if (reply.is_array()) {
    plain_shape(reply, out);
  } else if (reply.is_object()) {
    const json* list = nullptr;
    // The first of these keys present is taken, even when it holds no array; the reply is then
    // read as grouped by type.
    for (const char* key : {"tags", "data", "points", "results"})
      if (auto it = reply.find(key); it != reply.end()) {
        list = &*it;
        break;
      }
    if (list && list->is_array()) {
      if (!list->empty()) {
        const json& first = list->front();
        // The first element decides the shape for the whole list. The contains test must come
        // before the lookup, since operator[] on a const json with a missing key is undefined
        // behaviour.
        if (first.is_object() && first.contains("values") && first["values"].is_object()) row_shape(*list, out);
        else plain_shape(*list, out);
      }
    } else {
      type_keyed_shape(reply, out);
    }
  }
  return out;
}

asio::awaitable<json> discover_tags_restapi(RestApiSettings settings) {
  auto fail = [](const std::string& m) { return json{{"message", m}, {"status", "error"}}; };
  if (settings.endpoint_url.empty()) co_return fail("REST API 엔드포인트 URL이 설정되지 않았습니다.");
  const std::string url = join_url(settings.endpoint_url, settings.param);
  util::log::println(fmt::format("{} discover_tags_restapi: GET {}", kPrefix, url));
  std::vector<std::string> headers;
  if (!settings.token.empty()) {
    const std::string& t = settings.token;
    // A token that already names its scheme is sent as it stands; a bare one gets the Bearer
    // prefix, so "abc" goes out as "Bearer abc".
    const bool has_scheme = t.starts_with("Bearer ") || t.starts_with("Basic ") || t.starts_with("Token ");
    headers.push_back("Authorization: " + (has_scheme ? t : "Bearer " + t));
  }
  // Captures locals by reference, which holds because the coroutine keeps them alive until the
  // blocking call has been awaited.
  auto get = [&] { return http_exchange("GET", url, headers, std::nullopt, kRestListLimit, kRestListMaxBytes); };
  auto reply = co_await util::rt::run_blocking(get);
  if (!reply) co_return fail(fmt::format("REST API 요청 실패 ({}): {}", url, reply.error()));
  const std::string status = http_status_text(reply->status);
  // Parsed before the status is judged, so that an error reply's own message can be shown. An
  // error page that is not JSON is thus reported as a parse failure, with the HTTP status in the
  // text.
  auto parsed = records::parse_value(reply->body);
  if (!parsed) co_return fail(fmt::format("REST API 응답 파싱 실패 (HTTP {}): {}", status, parsed.error().message));
  const json& body = *parsed;
  auto message_of = [&] {
    if (body.is_object())
      if (auto m = body.find("message"); m != body.end() && m->is_string()) return m->get<std::string>();
    return std::string("알 수 없는 오류");
  };
  if (reply->status < 200 || reply->status > 299)
    co_return fail(fmt::format("API 응답 오류 ({}): {}", status, message_of()));
  // A service may answer 2xx and still report an error in the body; without this check it would
  // look like a successful, probably empty, list.
  if (body.is_object())
    if (auto s = body.find("status"); s != body.end() && s->is_string() && *s == "error")
      co_return fail(fmt::format("API 내부 오류: {}", message_of()));
  json tags = restapi_tag_entries(body);
  util::log::println(fmt::format("{} discover_tags_restapi: {} tags from {}", kPrefix, tags.size(), url));
  co_return json{{"status", "success"}, {"tags", std::move(tags)}};
}

// Tests only that the TCP connection opens; no Modbus request is sent, so success says nothing
// about a slave id. The 5 seconds in the timeout text are written out and must follow
// kConnectLimit.
asio::awaitable<json> tcp_connection_test(std::string ip, std::uint16_t port) {
  const std::string address = fmt::format("{}:{}", ip, port);
  auto connecting = connect_within(ip, port);
  auto connected = co_await std::move(connecting);
  if (!connected) co_return failure("연결 타임아웃 (5초)");
  if (!*connected) co_return failure(fmt::format("연결 실패: {}", connected->error()));
  boost::system::error_code ec;
  (*connected)->close(ec);
  co_return json{{"message", fmt::format("Modbus TCP 연결 성공 ({})", address)}, {"status", "success"}, {"success", true}};
}

}  // namespace ombrel::control
