/*
 * Carries out single confirmed BACnet requests over UDP and turns the replies into values or error
 * texts. The read functions build service data and pass it to read_exchange, which sends through a
 * shared RequestSocket when given one and otherwise through transact on a socket of its own;
 * writes use transact and also leave a trace file. An optional BacnetCommGuard travels along: it
 * is filled when the request leaves, and the calling function marks it successful once it accepts
 * the reply. Time limits and the trace folder are process-wide state.
 */
#include "bacnet/client.h"

#include "bacnet/addressing.h"
#include "bacnet/comm_stats.h"
#include "bacnet/request_socket.h"
#include "util/log.h"
#include "process/paths.h"
#include "util/race.h"
#include "util/runtime.h"
#include "util/number_text.h"
#include "util/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <mutex>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// Errors arrive as the first element of a tuple instead of being thrown, so code that awaits a
// socket or resolver call has to check the error code itself.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Guards debug_folder(). Both are function-local statics, so they exist from first use whatever
// the initialisation order of other files.
std::mutex& debug_folder_mutex() {
  static std::mutex m;
  return m;
}
// Empty until set_control_debug_folder runs. The reference leads to shared state, so hold
// debug_folder_mutex for as long as it is used.
std::optional<std::filesystem::path>& debug_folder() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// Sends the request and waits for its answer from the target. The guard is
// started once the request has left; on every way out that is not a
// success the caller lets it end failed.
asio::awaitable<std::expected<Answer, std::string>> transact(const Connection& conn, const Bytes& request,
                                                            std::uint8_t invoke_id, std::uint8_t service,
                                                            std::chrono::milliseconds limit, std::size_t buffer_size,
                                                            bool write, std::optional<BacnetCommGuard>& guard,
                                                            std::string* trace) {
  auto ex = co_await asio::this_coro::executor;
  // Binding comes before the first trace line: write_property_request takes an unchanged trace to
  // mean that no socket could be opened.
  auto sock = bind_bacnet_socket(ex, conn.local_ip);
  if (!sock) co_return std::unexpected(sock.error());
  const std::string address = normalize_bacnet_address(conn.address);
  // Recorded before the name is resolved, so the request bytes are in the trace even when
  // resolving or sending fails.
  if (trace) *trace += "Sent Packet: " + hex_list(request) + "\n";

  auto dest = co_await resolve_udp_endpoint(address);
  if (!dest) {
    if (trace) *trace += "Send Error: " + dest.error().message() + "\n";
    co_return std::unexpected(bacnet_os_error_text(dest.error()));
  }
  auto [send_ec, sent] = co_await sock->async_send_to(asio::buffer(request), *dest, use_tuple);
  if (send_ec) {
    if (trace) *trace += "Send Error: " + send_ec.message() + "\n";
    co_return std::unexpected(bacnet_os_error_text(send_ec));
  }
  // Filled only now, so a request that failed to bind, resolve or send does not enter the
  // statistics.
  guard.emplace(address, conn.device, write);

  // One absolute deadline covers the whole wait. Datagrams that are skipped below do not extend
  // it, and the check at the top of the loop ends the wait even if packets keep arriving.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Bytes buffer(buffer_size);
  asio::steady_timer timer(ex);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::fill(buffer.begin(), buffer.end(), 0);
    udp::endpoint sender;
    timer.expires_at(deadline);
    auto receive = sock->async_receive_from(asio::buffer(buffer), sender, use_tuple);
    // Index 0 means the receive finished first, index 1 that the deadline passed.
    auto first = co_await util::rt::race(std::move(receive), timer.async_wait(use_tuple));
    if (first.index() == 1) break;
    auto [ec, n] = std::get<0>(first);
    if (ec) {
      if (trace) *trace += "Recv Error: " + ec.message() + "\n";
      co_return std::unexpected(bacnet_os_error_text(ec));
    }
    // Only the target answers; a datagram from anyone else is not read.
    if (sender != *dest) continue;
    // Views just the n bytes received, not the zero-filled rest of the buffer.
    ByteView got(buffer.data(), n);
    auto p = locate_apdu(got);
    // A datagram from the target in which no APDU can be located ends the transaction with that
    // error, unlike a well-formed one that belongs to another request.
    if (!p) {
      if (trace)
        *trace += fmt::format("Received {} bytes from {}:{}: {}\n", n, sender.address().to_string(), sender.port(),
                              hex_list(got));
      co_return std::unexpected(p.error());
    }
    // A mismatch in invoke id or service is skipped without a trace line, and the loop goes on
    // waiting for the real answer.
    if (!answers_request(got, *p, invoke_id, service)) continue;
    if (trace)
      *trace += fmt::format("Received {} bytes from {}:{}: {}\n", n, sender.address().to_string(), sender.port(),
                            hex_list(got));
    // The bytes are copied because the receive buffer ends with this coroutine, while callers
    // still parse the datagram using the APDU position.
    co_return Answer{Bytes(got.begin(), got.end()), *p, sender};
  }
  if (trace) *trace += "Recv Timeout\n";
  co_return std::unexpected(std::string("Timeout"));
}

std::string local_ip_text(const std::optional<std::string>& ip) {
  return ip ? fmt::format("Some(\"{}\")", *ip) : std::string("None");
}

// One confirmed read: request built, sent, answered and classified as a
// ComplexACK (else the error text of its PDU type). On a shared socket the
// request takes an invoke id of its own instead of the service's fixed one.
asio::awaitable<std::expected<Answer, std::string>> read_exchange(const Connection& conn, std::uint8_t invoke_id,
                                                                 std::uint8_t service, const Bytes& data,
                                                                 std::chrono::milliseconds direct,
                                                                 std::chrono::milliseconds routed,
                                                                 std::string_view error_pdu_text,
                                                                 std::optional<BacnetCommGuard>& guard,
                                                                 const std::shared_ptr<RequestSocket>& via) {
  // Network 0 is a directly reached device; any other number takes the longer routed limit, by
  // default 4000 ms instead of 1500 ms for ReadProperty.
  const auto limit = conn.network == 0 ? direct : routed;
  std::expected<Answer, std::string> answer;
  if (via) {
    const std::string address = normalize_bacnet_address(conn.address);
    auto dest = co_await resolve_udp_endpoint(address);
    if (!dest) co_return std::unexpected(bacnet_os_error_text(dest.error()));
    // Called by the shared socket to start the statistics guard, as transact does itself. It
    // captures locals by reference, which stay alive because this coroutine is suspended until
    // exchange returns.
    std::function<void()> sent = [&] { guard.emplace(address, conn.device, false); };
    answer = co_await via->exchange(*dest, conn.network, conn.mac, service, data, limit, sent);
  } else {
    auto request = build_confirmed_request(conn.network, conn.mac, invoke_id, service, data);
    answer = co_await transact(conn, request, invoke_id, service, limit, 2048, false, guard, nullptr);
  }
  if (!answer) co_return std::unexpected(answer.error());
  // An error, reject or other non-ack reply arrives as a valid answer and becomes an error text
  // here; the guard stays unmarked.
  if (auto v = classify_reply(answer->datagram, answer->apdu, error_pdu_text); !v)
    co_return std::unexpected(v.error());
  co_return answer;
}

}  // namespace

// One instance for the process, handed out by reference, so a changed limit applies to requests
// that read it afterwards.
Timeouts& client_timeouts() {
  static Timeouts t;
  return t;
}

std::string bacnet_os_error_text(const boost::system::error_code& ec) {
  // Reset and refused connections share one text, and the quoted OS error numbers are fixed
  // strings, independent of the code the platform reported. Other errors use the system's own
  // message.
  if (ec == asio::error::connection_reset || ec == asio::error::connection_refused)
    return "DDC 장치가 오프라인이거나 포트(47808)가 열려 있지 않습니다. (현재 연결은 원격 호스트에 의해 강제로 "
           "끊겼습니다. (os error 10054))";
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
      ec == asio::error::no_data)
    return "알려진 호스트가 없습니다. (os error 11001)";
  return ec.message();
}

std::expected<udp::socket, std::string> create_udp_socket(const asio::any_io_executor& ex, std::string_view address) {
  // Takes a literal IPv4 address and a port, no host names. The last colon splits them; port 0
  // lets the system choose.
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(std::string("invalid socket address syntax"));
  boost::system::error_code ec;
  auto ip = asio::ip::make_address_v4(std::string(address.substr(0, colon)), ec);
  auto port = util::text::parse_unsigned<std::uint32_t>(address.substr(colon + 1));
  // The port is parsed into 32 bits so that 70000 is seen as out of range instead of wrapping to
  // 4464. A leading "+" is turned down whatever the parser makes of it.
  if (ec || !port || *port > 65535 || address.substr(colon + 1).starts_with('+'))
    return std::unexpected(std::string("invalid socket address syntax"));
  udp::socket sock(ex);
  sock.open(udp::v4(), ec);
  if (ec) return std::unexpected(ec.message());
  boost::system::error_code ignored;
  // Address reuse only for a fixed port: with it, the system may hand the
  // same free port to several sockets, which then take each other's replies.
  if (*port != 0) sock.set_option(asio::socket_base::reuse_address(true), ignored);
  sock.non_blocking(true, ignored);
  sock.bind(udp::endpoint(ip, static_cast<std::uint16_t>(*port)), ec);
  if (ec) {
    sock.close(ignored);
    return std::unexpected(ec.message());
  }
  return sock;
}

std::expected<udp::socket, std::string> bind_bacnet_socket(const asio::any_io_executor& ex,
                                                           const std::optional<std::string>& local_ip) {
  // A blank setting counts as absent and leads to the any-interface address.
  std::string ip = local_ip ? std::string(util::text::trim_ascii(*local_ip)) : std::string();
  if (ip.empty()) ip = "0.0.0.0";
  // Overwritten by each failed attempt, so the caller gets the error of the last address tried,
  // the any-interface one.
  std::string error = "UDP bind failed";
  for (const std::string& wanted : {ip + ":0", std::string("0.0.0.0:0")}) {
    auto sock = create_udp_socket(ex, wanted);
    if (!sock) {
      error = wanted + ": " + sock.error();
      continue;
    }
    boost::system::error_code ec;
    auto local = sock->local_endpoint(ec);
    // The system may hand out 47808 itself; there the socket would share the
    // BACnet port with a server or a scan of this host.
    for (int retry = 0; !ec && local.port() == kDefaultPort && retry < 4; ++retry) {
      // The old socket stays open while the new one is bound, so the system cannot simply hand out
      // the same port again. If a rebind fails, the socket already held is kept.
      auto again = create_udp_socket(ex, wanted);
      if (!again) break;
      sock = std::move(again);
      local = sock->local_endpoint(ec);
    }
    const std::string actual =
        ec ? wanted : local.address().to_string() + ":" + std::to_string(local.port());
    util::log::println(fmt::format("[BACnet] UDP bind {} (wanted {})", actual, wanted));
    return std::move(*sock);
  }
  return std::unexpected(error);
}

asio::awaitable<std::expected<udp::endpoint, boost::system::error_code>> resolve_udp_endpoint(std::string address) {
  const auto colon = address.rfind(':');
  const std::string host = colon == std::string::npos ? address : address.substr(0, colon);
  const std::string service = colon == std::string::npos ? std::string("47808") : address.substr(colon + 1);
  boost::system::error_code ec;
  auto ip = asio::ip::make_address_v4(host, ec);
  auto port = util::text::parse_unsigned<std::uint32_t>(service);
  if (!ec && port && *port <= 65535) co_return udp::endpoint(ip, static_cast<std::uint16_t>(*port));
  udp::resolver resolver(co_await asio::this_coro::executor);
  auto [rec, results] = co_await resolver.async_resolve(udp::v4(), host, service, use_tuple);
  if (rec) co_return std::unexpected(rec);
  if (results.empty()) co_return std::unexpected(make_error_code(asio::error::host_not_found));
  // With several IPv4 results the first one is used; the others are not tried.
  co_return results.begin()->endpoint();
}

// Parameters are taken by value so that they live in the coroutine frame across suspensions,
// whatever happens to the caller's originals.
asio::awaitable<std::expected<RawValue, std::string>> read_property_request(Connection conn, std::uint16_t type,
                                                                           std::uint32_t instance,
                                                                           std::uint8_t property,
                                                                           std::optional<std::uint32_t> array_index,
                                                                           std::shared_ptr<RequestSocket> via) {
  auto data = read_property_service_data(type, instance, property, array_index);
  const auto& t = client_timeouts();
  std::optional<BacnetCommGuard> guard;
  auto answer = co_await read_exchange(conn, kInvokeReadProperty, kServiceReadProperty, data, t.read_direct,
                                       t.read_routed, "BACnet Error returned", guard, via);
  if (!answer) co_return std::unexpected(answer.error());
  auto value = parse_read_property_ack(answer->datagram, answer->apdu);
  if (!value) co_return std::unexpected(value.error());
  // Reached only after the ack was parsed, so a reply with unusable content still counts as a
  // failed request. The guard was filled when the request left.
  bacnet_guard_success(*guard);
  co_return std::move(*value);
}

asio::awaitable<std::expected<ValueMap, std::string>> read_property_multiple(Connection conn,
                                                                            std::vector<ObjectRequest> objects,
                                                                            std::shared_ptr<RequestSocket> via) {
  auto data = rpm_service_data(objects);
  const auto& t = client_timeouts();
  std::optional<BacnetCommGuard> guard;
  auto answer = co_await read_exchange(conn, kInvokeReadPropertyMultiple, kServiceReadPropertyMultiple, data,
                                       t.rpm_direct, t.rpm_routed, "BACnet Error", guard, via);
  if (!answer) co_return std::unexpected(answer.error());
  auto values = parse_rpm_ack(answer->datagram, answer->apdu);
  // An accepted ack counts as a success even if the map lacks some requested values;
  // read_device_points fills such gaps with single reads.
  bacnet_guard_success(*guard);
  co_return values;
}

// After a failed multiple read the map is empty, so each asked value is requested singly. Three
// points with both properties then mean six reads in turn, up to 6 x 1500 ms for a silent direct
// device at the default limits, on top of the 4000 ms already spent.
asio::awaitable<ValueMap> read_device_points(Connection conn, std::vector<ObjectRequest> objects,
                                             std::vector<Point> points, std::shared_ptr<RequestSocket> via) {
  ValueMap values;
  {
    auto rpm = co_await read_property_multiple(conn, objects, via);
    if (rpm) {
      values = std::move(*rpm);
    } else {
      util::log::println(fmt::format("[BACnet Scan] RPM failed ({}), fallback ReadProperty x{}", rpm.error(),
                               objects.size()));
    }
  }
  for (const auto& point : points) {
    const std::string key = object_key(point.type, point.instance);
    // Properties are gathered from every matching object request, since the same object may be
    // listed more than once. A point without a match asks for nothing.
    std::vector<std::uint8_t> asked;
    for (const auto& o : objects)
      if (o.type == point.type && o.instance == point.instance)
        asked.insert(asked.end(), o.properties.begin(), o.properties.end());
    // Only these two properties have a fallback; others requested in objects come from the
    // multiple read or stay missing.
    for (std::uint8_t property : {kPropPresentValue, kPropObjectName}) {
      if (std::find(asked.begin(), asked.end(), property) == asked.end()) continue;
      // Looked up again for each property, because storing the previous one may have added the
      // entry.
      auto it = values.find(key);
      if (it != values.end() && it->second.contains(property)) continue;
      auto one = co_await read_property_request(conn, point.type, point.instance, property, std::nullopt, via);
      if (one) {
        values[key][property] = std::move(*one);
      } else {
        util::log::println(fmt::format("[BACnet Scan] ReadProperty fail {} {}:{} prop={} — {}", point.label, point.type,
                                 point.instance, property, one.error()));
      }
    }
  }
  co_return values;
}

asio::awaitable<std::expected<std::vector<ObjectListElement>, std::string>> read_object_list_rpm(
    Connection conn, std::uint32_t device_instance, std::vector<std::uint32_t> indices) {
  // Nothing to ask for: an empty list is a success here, without any network traffic.
  if (indices.empty()) co_return std::vector<ObjectListElement>{};
  // Replaces any statistics number the caller had set in its copy of the connection.
  conn.device = device_instance;
  auto data = object_list_service_data(device_instance, indices);
  const auto& t = client_timeouts();
  std::optional<BacnetCommGuard> guard;
  auto answer = co_await read_exchange(conn, kInvokeReadPropertyMultiple, kServiceReadPropertyMultiple, data,
                                       t.rpm_direct, t.rpm_routed, "BACnet Error", guard, nullptr);
  if (!answer) co_return std::unexpected(answer.error());
  auto elements = parse_object_list_ack(answer->datagram, answer->apdu, indices);
  // The device did answer, so the exchange counts as a success even when no element could be taken
  // from it and the caller gets an error.
  bacnet_guard_success(*guard);
  if (elements.empty()) co_return std::unexpected(std::string("RPM Object_List empty"));
  co_return elements;
}

void set_control_debug_folder(std::filesystem::path folder) {
  std::lock_guard lock(debug_folder_mutex());
  debug_folder() = std::move(folder);
}

// Returns a path by value, so the lock is needed only while the folder is read, not while the file
// is written.
std::filesystem::path control_debug_file() {
  std::lock_guard lock(debug_folder_mutex());
  return debug_folder().value_or(process::logs_dir()) / "control_debug.log";
}

asio::awaitable<std::expected<void, std::string>> write_property_request(Connection conn, std::uint16_t type,
                                                                         std::uint32_t instance, double value,
                                                                         std::uint8_t priority) {
  // Done before encoding, so the packet and the trace header show the same priority.
  priority = clamp_priority(priority);
  auto data = write_property_service_data(type, instance, value, priority);
  auto request = build_confirmed_request(conn.network, conn.mac, kInvokeWriteProperty, kServiceWriteProperty, data);
  std::string trace = fmt::format(
      "[BACnet Write Debug] Target: {}, local_ip: {}, network: {}, mac: {}, obj_type: {}, instance: {}, value: {}, "
      "priority: {}\n",
      normalize_bacnet_address(conn.address), local_ip_text(conn.local_ip), conn.network, conn.mac, type, instance,
      util::number_text::plain_decimal(value), priority);
  // Marks where the header ends; anything appended later shows that the exchange got past opening
  // its socket.
  const std::size_t header_size = trace.size();
  std::optional<BacnetCommGuard> guard;
  auto answer = co_await transact(conn, request, kInvokeWriteProperty, kServiceWriteProperty,
                                  client_timeouts().write, 1024, true, guard, &trace);
  // Starts out as success; only a transport error or a refusing verdict below replaces it.
  std::expected<void, std::string> result;
  if (!answer) {
    result = std::unexpected(answer.error());
  } else {
    auto verdict = classify_write_reply(answer->datagram, answer->apdu);
    if (!verdict.status_line.empty()) trace += verdict.status_line + "\n";
    if (verdict.ok) bacnet_guard_success(*guard);
    else result = std::unexpected(verdict.error);
  }
  // A socket that could not be opened sent nothing: the previous trace stays.
  if (trace.size() > header_size) {
    const auto file = control_debug_file();
    // File work runs off the coroutine's thread. The lambda may capture by reference because this
    // frame, with trace and file, stays suspended until it is done. Truncation leaves just the
    // latest write in the file.
    co_await util::rt::run_blocking([&] {
      std::error_code ec;
      std::filesystem::create_directories(file.parent_path(), ec);
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << trace;  // a failed trace write never changes the result
    });
  }
  co_return result;
}

asio::awaitable<void> bridge_write_property(std::string device_key, nlohmann::json ip_config,
                                           std::string bridge_local_ip, std::uint16_t type, std::uint32_t instance,
                                           double value, std::uint8_t priority) {
  // A null setting is passed on as a null pointer, which makes the resolver use its defaults.
  const auto target = resolve_bacnet_target(ip_config.is_null() ? nullptr : &ip_config, "bacnet:" + device_key);
  // The initialisers follow the field order of Connection. The local address is left empty here
  // and chosen below; the key also serves as statistics number if it parses as one.
  Connection conn{target.address, target.mac, std::nullopt, target.network, util::text::parse_unsigned<std::uint32_t>(device_key)};
  // The address from the BACnet settings wins over the bridge's own; if both are blank the socket
  // is bound to any interface.
  if (target.local_ip && !util::text::trim_ascii(*target.local_ip).empty()) conn.local_ip = target.local_ip;
  else if (!util::text::trim_ascii(bridge_local_ip).empty()) conn.local_ip = bridge_local_ip;
  // The task returns no result, so the warning below is the only report of a failed write to the
  // bridge.
  auto written = co_await write_property_request(conn, type, instance, value, priority);
  if (!written)
    util::log::warn("ombrel_lib::server::bacnet_modbus_bridge",
              "[BACnet-Modbus Bridge] WriteProperty failed device={} type={} inst={}: {}", device_key, type, instance,
              written.error());
}

}  // namespace ombrel::bacnet
