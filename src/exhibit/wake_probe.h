#pragma once
// Wake-on-LAN for the media PCs of an installation, and the TCP probe that
// tells whether a device answers on a port.
#include "records/record.h"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::exhibit {

using MacAddress = std::array<std::uint8_t, 6>;

// Twelve hexadecimal digits; space, "-", "." and ":" may stand anywhere.
std::expected<MacAddress, std::string> parse_mac(std::string_view text);
// Six 0xFF bytes, then the address sixteen times: 102 bytes.
std::array<std::uint8_t, 102> wol_packet(const MacAddress& mac);

// Sends the magic packet to `broadcast` (blank: 255.255.255.255) at `port`
// (absent: 9); after a successful send to port 9 the same packet goes to
// port 7 as well, whose outcome is not reported.
boost::asio::awaitable<std::expected<void, std::string>> exhibit_wol(std::string mac,
                                                                    std::optional<std::string> broadcast,
                                                                    std::optional<std::uint16_t> port);

struct ProbeResult {
  static constexpr std::string_view kName = "ProbeResult";
  bool ok = false;
  std::uint64_t elapsed_ms = 0;
  std::optional<std::string> error;
  static constexpr auto describe() {
    using namespace records::field;
    return std::tuple{required("ok", &ProbeResult::ok), required("elapsed_ms", &ProbeResult::elapsed_ms),
                      optional("error", &ProbeResult::error)};
  }
};

// The limit: absent 1500 ms, else clamped to 200..10000 ms.
std::chrono::milliseconds probe_time_limit(std::optional<std::uint64_t> timeout_ms);

// Connects within the limit and closes at once; a failure is a result.
boost::asio::awaitable<ProbeResult> exhibit_tcp_probe(std::string host, std::uint16_t port,
                                                      std::optional<std::uint64_t> timeout_ms);

}  // namespace ombrel::exhibit
