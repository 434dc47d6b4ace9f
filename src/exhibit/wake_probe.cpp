/*
 * Wakes machines with a UDP packet and measures whether a TCP port accepts a connection. The wake
 * path parses the address text, builds the packet and sends it through send_udp; bad text stops it
 * before anything is sent. The probe path bounds its time limit, times tcp_connect_timeout and
 * reports a failed connection inside its result instead of as an error.
 */
#include "exhibit/wake_probe.h"

#include "exhibit/net_helpers.h"
#include "util/text.h"

#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace ombrel::exhibit {

namespace asio = boost::asio;

std::expected<MacAddress, std::string> parse_mac(std::string_view text) {
  std::string digits;
  bool bad = false;
  for (char c : text) {
    // Separators are dropped, not checked for position: "50-B7C3.A7C910" is accepted like the
    // colon form.
    if (util::text::hex_digit_value(c) >= 0) digits.push_back(c);
    else if (c != ' ' && c != '-' && c != '.' && c != ':') bad = true;
  }
  if (bad || digits.size() != 12)
    return std::unexpected(fmt::format("MAC 주소 형식이 아닙니다: {} (예: 50:B7:C3:A7:C9:10)", text));
  MacAddress mac{};
  // Two digits make a byte, high one first: "B7" is 11 * 16 + 7 = 183.
  for (std::size_t i = 0; i < 6; ++i)
    mac[i] = static_cast<std::uint8_t>(util::text::hex_digit_value(digits[2 * i]) * 16 +
                                       util::text::hex_digit_value(digits[2 * i + 1]));
  return mac;
}

std::array<std::uint8_t, 102> wol_packet(const MacAddress& mac) {
  std::array<std::uint8_t, 102> p{};
  std::fill_n(p.begin(), 6, 0xFF);
  // Copy r starts at 6 + 6r; the last starts at 96 and ends the 102 bytes exactly.
  for (std::size_t r = 0; r < 16; ++r) std::copy(mac.begin(), mac.end(), p.begin() + 6 + r * 6);
  return p;
}

asio::awaitable<std::expected<void, std::string>> exhibit_wol(std::string mac, std::optional<std::string> broadcast,
                                                             std::optional<std::uint16_t> port) {
  auto parsed = parse_mac(mac);
  if (!parsed) co_return std::unexpected(parsed.error());
  // Lives in the coroutine frame, so the span passed to send_udp stays valid across both sends.
  const auto packet = wol_packet(*parsed);
  const std::string host =
      broadcast && !util::text::trim_unicode(*broadcast).empty() ? *broadcast : std::string("255.255.255.255");
  const std::uint16_t to = port.value_or(9);
  if (auto sent = co_await send_udp(host, to, packet); !sent) co_return std::unexpected(sent.error());
  // Some network cards listen on the echo port instead of the discard port.
  if (to == 9) (void)co_await send_udp(host, 7, packet);
  co_return std::expected<void, std::string>{};
}

std::chrono::milliseconds probe_time_limit(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return std::chrono::milliseconds(1500);
  // 0 becomes 200 and 60000 becomes 10000; clamping before the conversion keeps huge values out of
  // the signed count.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 200, 10000));
}

asio::awaitable<ProbeResult> exhibit_tcp_probe(std::string host, std::uint16_t port,
                                               std::optional<std::uint64_t> timeout_ms) {
  const auto limit = probe_time_limit(timeout_ms);
  const auto start = std::chrono::steady_clock::now();
  auto connected = co_await tcp_connect_timeout(host, port, limit);
  ProbeResult r;
  // Taken before closing, so it covers only the connection attempt, failed ones too.
  r.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (connected) {
    boost::system::error_code ignored;
    connected->close(ignored);
    r.ok = true;
  } else {
    r.error = connected.error();
  }
  co_return r;
}

}  // namespace ombrel::exhibit
