#pragma once
// Who-Is discovery: one background scan at a time broadcasts a Who-Is,
// listens ten seconds for I-Am answers and fills the device table
// (bacnet/devices.h); the three route handlers start, stop and report it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace ombrel::bacnet {

struct WhoisOptions {
  std::uint16_t target_network = 65535;
  std::optional<std::uint32_t> low, high;
  std::string local_port = "47808";
  std::optional<std::string> config_ip, config_port, config_local_ip, local_ip;
};
// The scan options of a start request body (absent or not an object: all
// defaults).
WhoisOptions read_whois_options(const nlohmann::json& body);

// Listening time after the sends; tests shorten it.
void set_whois_listen_time(std::chrono::milliseconds listen);

nlohmann::json bacnet_whois_start(const boost::asio::any_io_executor& ex, nlohmann::json body);
nlohmann::json bacnet_whois_stop();
nlohmann::json bacnet_whois_status();

boost::asio::awaitable<void> whois_scan(nlohmann::json body);

}  // namespace ombrel::bacnet
