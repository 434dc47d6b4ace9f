/*
 * Collects local addresses by asking the stack which source address it would use, rather than by
 * listing interfaces. Each usable peer in the settings is probed first, then the default route,
 * and last come the IPv4 addresses of the host name. Duplicates keep their first place, so
 * addresses that reach configured peers lead the list.
 */
#include "bacnet/local_ips.h"

#include "records/record.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <cstdlib>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

// Any address outside the local networks: connecting a UDP socket sends
// nothing, it only makes the stack pick the route and its source address.
constexpr const char* kDefaultRouteProbe = "192.0.2.1";

void add(std::vector<std::string>& list, const std::string& ip) {
  // Loopback is left out here and comes back only as the fallback for an empty list.
  if (ip == "127.0.0.1" || ip.starts_with("::")) return;
  if (std::find(list.begin(), list.end(), ip) == list.end()) list.push_back(ip);
}

std::optional<std::string> source_address_towards(asio::io_context& io, const std::string& host,
                                                  const std::string& port) {
  boost::system::error_code ec;
  udp::resolver resolver(io);
  auto results = resolver.resolve(udp::v4(), host, port, ec);
  if (ec || results.empty()) return std::nullopt;
  udp::socket s(io);
  s.open(udp::v4(), ec);
  // Each step runs only if the one before succeeded, and a failure costs just this one probe, not
  // the whole list.
  if (!ec) s.bind(udp::endpoint(udp::v4(), 0), ec);
  if (!ec) s.connect(results.begin()->endpoint(), ec);
  if (ec) return std::nullopt;
  auto local = s.local_endpoint(ec);
  if (ec) return std::nullopt;
  return local.address().to_string();
}

}  // namespace

std::vector<std::string> available_local_ips(const std::optional<std::string>& config_text) {
  std::vector<std::string> list;
  asio::io_context io;
  if (config_text) {
    if (auto parsed = records::parse_value(*config_text)) {
      std::vector<nlohmann::json> entries;
      // A settings value that is a single object is treated as a list of one.
      if (parsed->is_array()) entries.assign(parsed->begin(), parsed->end());
      else entries.push_back(*parsed);
      for (const auto& e : entries) {
        if (!e.is_object() || !e.contains("ip") || !e["ip"].is_string()) continue;
        const auto ip = e["ip"].get<std::string>();
        // These name no peer, so there is no route to ask about.
        if (ip.empty() || ip == "0.0.0.0") continue;
        const std::string port = e.contains("port") && e["port"].is_string() ? e["port"].get<std::string>() : "47808";
        if (auto local = source_address_towards(io, ip, port)) add(list, *local);
      }
    }
  }
  if (auto local = source_address_towards(io, kDefaultRouteProbe, "80")) add(list, *local);

  // Windows sets COMPUTERNAME; elsewhere HOSTNAME may not be exported to the process, hence the
  // further fallback to "localhost".
  const char* name = std::getenv("COMPUTERNAME");
  if (!name) name = std::getenv("HOSTNAME");
  boost::system::error_code ec;
  udp::resolver resolver(io);
  auto results = resolver.resolve(name ? name : "localhost", "0", ec);
  if (!ec)
    for (const auto& r : results)
      if (r.endpoint().address().is_v4()) add(list, r.endpoint().address().to_string());
  if (list.empty()) list.push_back("127.0.0.1");
  return list;
}

}  // namespace ombrel::bacnet
