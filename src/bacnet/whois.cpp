/*
 * Sends a BACnet Who-Is over UDP and collects the I-Am answers into a shared device table,
 * controlled by start, stop and status calls that return JSON. Start sets the scanning flag in
 * whois_state() and spawns whois_scan, which picks an interface, binds, sends to up to three
 * destinations and then listens for a limited time. The flag both keeps a second start out and
 * carries the stop request, which the listening loop checks between receives. The state's mutex
 * guards the flag and the table, so status can be read while a scan is filling it.
 */
#include "bacnet/whois.h"
#include "platform/host_identity.h"

#include "bacnet/addressing.h"
#include "bacnet/codec.h"
#include "bacnet/devices.h"
#include "util/log.h"
#include "process/panic_hook.h"
#include "util/race.h"
#include "util/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <sys/socket.h>

#include <atomic>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using asio::ip::udp;
using nlohmann::json;

namespace {

// With this token an operation returns its error code in a tuple instead of throwing, so a failure
// goes unnoticed unless the code looks at it.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kPrefix = "[BACnet Who-Is]";

// Atomic because the setter takes no lock. A scan loads it once before listening, so a change
// affects later scans and not a loop already running.
std::atomic<std::int64_t> g_listen_ms{10000};

// Takes a number or its text, so 100 and " 100 " mean the same. Negative numbers, fractions and
// other JSON types give none, which leaves that side of the range open.
std::optional<std::uint32_t> limit_of(const json& v) {
  if (v.is_string()) return util::text::parse_unsigned<std::uint32_t>(util::text::trim_ascii(v.get_ref<const std::string&>()));
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// The wildcard address counts as absent because it names no interface or router; the caller then
// moves on to its next choice.
std::optional<std::string> usable_text(const json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (s.empty() || s == "0.0.0.0") return std::nullopt;
  return s;
}

std::string endpoint_text(const udp::endpoint& e) {
  return e.address().to_string() + ":" + std::to_string(e.port());
}

// Accepts only a literal IPv4 address with a port. The port is parsed wider than 16 bits and then
// checked, so 70000 is refused and not wrapped. A host name gives none, and resolve takes over
// from there.
std::optional<udp::endpoint> parse_endpoint(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  boost::system::error_code ec;
  auto ip = asio::ip::make_address_v4(std::string(text.substr(0, colon)), ec);
  auto port = util::text::parse_unsigned<std::uint32_t>(text.substr(colon + 1));
  if (ec || !port || *port > 65535) return std::nullopt;
  return udp::endpoint(ip, static_cast<std::uint16_t>(*port));
}

// A literal address is used without any lookup; only a name reaches the resolver, which is asked
// for IPv4 alone, and its first result is taken.
asio::awaitable<std::optional<udp::endpoint>> resolve(std::string_view text) {
  if (auto e = parse_endpoint(text)) co_return e;
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) co_return std::nullopt;
  udp::resolver resolver(co_await asio::this_coro::executor);
  auto [ec, results] = co_await resolver.async_resolve(udp::v4(), std::string(text.substr(0, colon)),
                                                       std::string(text.substr(colon + 1)), use_tuple);
  if (ec || results.empty()) co_return std::nullopt;
  co_return results.begin()->endpoint();
}

// The local address a datagram to the router would leave from (nothing is sent).
asio::awaitable<std::string> routing_probe(std::string router) {
  // Any failure in here yields the wildcard address, which whois_scan reads as no particular
  // interface.
  auto dest = co_await resolve(router);
  if (!dest) co_return "0.0.0.0";
  udp::socket probe(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  probe.open(udp::v4(), ec);
  if (!ec) probe.bind(udp::endpoint(udp::v4(), 0), ec);
  // Connecting a UDP socket only makes the kernel choose a route, after which the local endpoint
  // shows the source address it picked.
  if (!ec) probe.connect(*dest, ec);
  if (ec) co_return "0.0.0.0";
  auto local = probe.local_endpoint(ec);
  co_return ec ? std::string("0.0.0.0") : local.address().to_string();
}

// Clears the flag and leaves the devices in place. Each early exit of whois_scan and its normal
// end must call this, or later starts would keep answering that a scan is running.
void finish() {
  auto& s = whois_state();
  std::lock_guard lock(s.mutex);
  s.scanning = false;
}

bool still_scanning() {
  auto& s = whois_state();
  std::lock_guard lock(s.mutex);
  return s.scanning;
}

}  // namespace

void set_whois_listen_time(std::chrono::milliseconds listen) { g_listen_ms = listen.count(); }

// Fields that are missing or of the wrong kind keep the defaults of WhoisOptions; nothing here
// reports an error.
WhoisOptions read_whois_options(const json& body) {
  WhoisOptions o;
  if (!body.is_object()) return o;
  if (auto it = body.find("targetNetwork"); it != body.end()) {
    if (it->is_string()) {
      const auto& s = it->get_ref<const std::string&>();
      if (!s.empty() && s != "*") {
        // Only the part before the first comma or dash counts, so "5-10" and "5,7" both give
        // network 5. An empty text or "*" leaves the default.
        auto head = std::string_view(s).substr(0, s.find_first_of(",-"));
        auto v = util::text::parse_unsigned<std::uint32_t>(util::text::trim_ascii(head));
        if (v && *v <= 0xFFFF) o.target_network = static_cast<std::uint16_t>(*v);
      }
    } else if (auto v = limit_of(*it); v && it->is_number_integer()) {
      // limit_of has already turned negative numbers away, so the signed value can be cast.
      const auto raw = it->is_number_unsigned() ? it->get<std::uint64_t>()
                                                : static_cast<std::uint64_t>(it->get<std::int64_t>());
      o.target_network = static_cast<std::uint16_t>(raw & 0xFFFF);
    }
  }
  if (auto it = body.find("low"); it != body.end()) o.low = limit_of(*it);
  if (auto it = body.find("high"); it != body.end()) o.high = limit_of(*it);
  if (auto it = body.find("localPort"); it != body.end()) {
    // The port stays text and is not checked here; whois_scan joins it to the bind address, where
    // parse_endpoint refuses one that is out of range.
    if (it->is_string() && !it->get_ref<const std::string&>().empty()) o.local_port = it->get<std::string>();
    else if (it->is_number_unsigned()) o.local_port = std::to_string(it->get<std::uint64_t>());
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) o.local_port = std::to_string(it->get<std::int64_t>());
  }
  if (auto it = body.find("config"); it != body.end() && it->is_object()) {
    o.config_ip = usable_text(*it, "ip");
    if (auto p = it->find("port"); p != it->end() && p->is_string()) o.config_port = p->get<std::string>();
    o.config_local_ip = usable_text(*it, "localIp");
  }
  o.local_ip = usable_text(body, "localIp");
  return o;
}

json bacnet_whois_start(const asio::any_io_executor& ex, json body) {
  {
    auto& s = whois_state();
    // Testing and setting the flag under one lock means that two simultaneous starts cannot both
    // go on. The flag is set before the scan is spawned, so a status call right after start
    // already shows it running.
    std::lock_guard lock(s.mutex);
    if (s.scanning) return json{{"message", "Already scanning"}, {"status", "success"}};
    s.scanning = true;
    s.devices.clear();
  }
  process::spawn_guarded(ex, "bacnet_whois_scan", whois_scan(std::move(body)));
  return json{{"message", "BACnet Who-Is started"}, {"status", "success"}};
}

// Returns at once. The scan notices when its current wait ends, within about half a second, and
// the devices found so far remain readable.
json bacnet_whois_stop() {
  finish();
  return json{{"message", "BACnet Who-Is stopped"}, {"status", "success"}};
}

json bacnet_whois_status() {
  auto& s = whois_state();
  std::lock_guard lock(s.mutex);
  json devices = json::array();
  for (const auto& [id, d] : s.devices) devices.push_back(device_json(d));
  return json{{"devices", std::move(devices)}, {"isRunning", s.scanning}, {"status", "success"}};
}

// The body is taken by value so that the coroutine owns it across its suspensions, after the
// caller has returned.
asio::awaitable<void> whois_scan(json body) {
  const WhoisOptions o = read_whois_options(body);
  const Bytes packet = build_whois(o.target_network, o.low, o.high);
  auto opt = [](const std::optional<std::uint32_t>& v) { return v ? fmt::format("Some({})", *v) : std::string("None"); };
  util::log::println(fmt::format("{} dnet={}, low={}, high={}, packet_len={}, packet={}", kPrefix, o.target_network,
                           opt(o.low), opt(o.high), packet.size(), hex_list(packet)));

  // Without a router in the config the scan stays on the wildcard address and sends only the
  // general broadcast. With one, the interface comes from the config's localIp, then the body's
  // localIp, then the routing probe.
  std::string bind_ip = "0.0.0.0";
  std::optional<std::string> router, subnet;
  if (o.config_ip) {
    const std::string port = o.config_port.value_or("47808");
    router = *o.config_ip + ":" + port;
    if (o.config_local_ip) bind_ip = *o.config_local_ip;
    else if (o.local_ip) bind_ip = *o.local_ip;
    else bind_ip = co_await routing_probe(*router);
    // The last octet is replaced by 255, which is the broadcast address of a network with a 24-bit
    // prefix. If no interface was found, the router's own address serves as the base.
    const std::string& base = bind_ip != "0.0.0.0" ? bind_ip : *o.config_ip;
    if (auto dot = base.rfind('.'); dot != std::string::npos) subnet = base.substr(0, dot) + ".255:" + port;
  }

  auto ex = co_await asio::this_coro::executor;
  const std::string bind_text = bind_ip + ":" + o.local_port;
  util::log::println(fmt::format("{} Attempting bind to {}", kPrefix, bind_text));
  // Needs a literal address: a host name given as localIp ends the scan here.
  auto bind_at = parse_endpoint(bind_text);
  if (!bind_at) {
    util::log::println(fmt::format("{} Invalid bind address: {}", kPrefix, bind_text));
    finish();
    co_return;
  }
  udp::socket sock(ex);
  boost::system::error_code ec, ignored;
  sock.open(udp::v4(), ec);
  if (ec) {
    util::log::println(fmt::format("{} Failed to create socket: {}", kPrefix, ec.message()));
    finish();
    co_return;
  }
  // Both options are best effort. Address reuse has to be set before the bind to have an effect on
  // it, and without the broadcast option the kernel refuses to send to a broadcast address.
  sock.set_option(asio::socket_base::reuse_address(true), ignored);
  sock.set_option(asio::socket_base::broadcast(true), ignored);
  // A socket bound to one unicast address hears no broadcast, and devices
  // answer Who-Is with a broadcast I-Am: the chosen interface is held
  // through the device binding instead, on the wildcard address.
  if (!bind_at->address().is_unspecified()) {
    // If no interface holds the address or the kernel refuses the option, bind_at is left alone
    // and the socket is bound to the unicast address after all.
    if (auto device = platform::interface_holding(bind_at->address().to_string());
        device && ::setsockopt(sock.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, device->c_str(),
                               static_cast<socklen_t>(device->size())) == 0) {
      util::log::println(fmt::format("{} Listening on interface {} for {}", kPrefix, *device, bind_text));
      bind_at = udp::endpoint(udp::v4(), bind_at->port());
    }
  }
  // Three attempts follow each other: the chosen address, the wildcard address with the same port,
  // then any free port. The last still allows sending, but hears only answers directed to that new
  // port.
  sock.bind(*bind_at, ec);
  if (ec) {
    util::log::println(fmt::format("{} Failed to bind {}: {}, trying 0.0.0.0:{}", kPrefix, bind_text, ec.message(),
                             bind_at->port()));
    sock.bind(udp::endpoint(udp::v4(), bind_at->port()), ec);
    if (ec) {
      util::log::println(fmt::format("{} Fallback bind also failed: {}, trying ephemeral port", kPrefix, ec.message()));
      sock.bind(udp::endpoint(bind_at->address(), 0), ec);
      if (ec) {
        util::log::println(fmt::format("{} All bind attempts failed: {}", kPrefix, ec.message()));
        sock.close(ignored);
        finish();
        co_return;
      }
    }
  }
  {
    auto local = sock.local_endpoint(ec);
    util::log::println(fmt::format("{} Socket bound to {}", kPrefix, ec ? std::string("??") : endpoint_text(local)));
  }

  {
    // A failed send does not end the scan; the remaining destinations are still tried and the
    // listening still follows.
    auto [e1, n1] = co_await sock.async_send_to(
        asio::buffer(packet), udp::endpoint(asio::ip::address_v4::broadcast(), kDefaultPort), use_tuple);
    util::log::println(fmt::format("{} Sent broadcast to 255.255.255.255:47808", kPrefix));
  }
  if (subnet) {
    if (auto dest = co_await resolve(*subnet)) {
      auto [e2, n2] = co_await sock.async_send_to(asio::buffer(packet), *dest, use_tuple);
    }
    util::log::println(fmt::format("{} Sent subnet broadcast to {}", kPrefix, *subnet));
  }
  // The router is also addressed directly, since a unicast reaches it where broadcasts are not
  // forwarded.
  if (router) {
    if (auto dest = co_await resolve(*router)) {
      auto [e3, n3] = co_await sock.async_send_to(asio::buffer(packet), *dest, use_tuple);
    }
    util::log::println(fmt::format("{} Sent unicast to router {}", kPrefix, *router));
  }

  Bytes buffer(1500, 0);
  // Taken after the sends, so name lookups and sending do not shorten the listening time.
  const auto start = std::chrono::steady_clock::now();
  const auto listen = std::chrono::milliseconds(g_listen_ms.load());
  std::uint64_t packets = 0;
  asio::steady_timer timer(ex);
  for (;;) {
    // Every continue below comes back through this check, so steady traffic cannot prolong the
    // scan. A wait already under way can overrun the limit by up to half a second.
    if (std::chrono::steady_clock::now() - start >= listen) break;
    if (!still_scanning()) {
      util::log::println(fmt::format("{} Stopped by user", kPrefix));
      break;
    }
    udp::endpoint sender;
    // Without this timer a silent network would leave the loop stuck in the receive, blind to both
    // the deadline and a stop.
    timer.expires_after(std::chrono::milliseconds(500));
    auto receive = sock.async_receive_from(asio::buffer(buffer), sender, use_tuple);
    // The receive writes into buffer and sender, which the next turn reuses, so this relies on
    // race having finished the losing operation when it returns.
    auto first = co_await util::rt::race(std::move(receive), timer.async_wait(use_tuple));
    if (first.index() == 1) continue;
    auto [rec, n] = std::get<0>(first);
    if (rec) continue;
    ++packets;
    ByteView got(buffer.data(), n);
    util::log::println(fmt::format("{} Received {} bytes from {} (packet #{}): {}", kPrefix, n, endpoint_text(sender), packets,
                             hex_list(got.first(std::min<std::size_t>(n, 40)))));
    // Datagrams too short for an I-Am or without the BACnet/IP type octet are counted and logged
    // but go no further.
    if (n < 12 || got[0] != 0x81) continue;
    if (auto iam = parse_i_am(got)) {
      util::log::println(fmt::format("{} I-Am from {} -> Device ID={}, SNET={}, MAC={}", kPrefix, endpoint_text(sender),
                               iam->instance, iam->network, iam->mac));
      // The address is the datagram's sender; for a device behind a router, network and mac tell
      // which station it is.
      BacnetDevice d{iam->instance, sender.address().to_string(), iam->max_apdu, iam->vendor_id, iam->network, iam->mac};
      auto& s = whois_state();
      // The lock ends with this block, before the next co_await. Held across a suspension, it
      // would block the status and stop calls meanwhile.
      std::lock_guard lock(s.mutex);
      // Keyed by instance, so a repeated I-Am replaces the earlier entry, and two devices sharing
      // an instance appear as the one heard last.
      s.devices[d.instanceId] = std::move(d);
    } else {
      util::log::println(fmt::format("{} Packet from {} did not match I-Am pattern", kPrefix, endpoint_text(sender)));
    }
  }
  std::size_t found = 0;
  {
    auto& s = whois_state();
    std::lock_guard lock(s.mutex);
    found = s.devices.size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  util::log::println(fmt::format("{} Scan complete. Found {} devices in {:.1f}s", kPrefix, found, seconds));
  finish();
  sock.close(ignored);
}

}  // namespace ombrel::bacnet
