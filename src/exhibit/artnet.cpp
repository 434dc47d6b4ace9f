/*
 * Builds DMX level packets for Art-Net and sends each one through send_udp. The sender rebuilds
 * the packet on every pass because only the sequence byte changes. The first failure ends the run,
 * though packets sent before it have already gone out.
 */
#include "exhibit/artnet.h"

#include "exhibit/net_helpers.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace ombrel::exhibit {

namespace asio = boost::asio;

std::expected<std::vector<std::uint8_t>, std::string> artnet_dmx_packet(std::uint16_t universe,
                                                                        std::uint8_t sequence,
                                                                        const std::vector<std::uint8_t>& levels) {
  if (universe & 0x8000) return std::unexpected(std::string("유니버스 번호는 0~32767입니다."));
  if (levels.empty() || levels.size() > 512) return std::unexpected(std::string("DMX 채널 값은 1~512개여야 합니다."));
  const std::size_t length = levels.size() + (levels.size() % 2);
  std::vector<std::uint8_t> p = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, sequence, 0};
  // The universe goes low byte first but the length high byte first: universe 300 becomes 0x2C
  // 0x01, and length 512 becomes 0x02 0x00. The length counts the padding byte, so 3 levels are
  // announced as 4.
  p.push_back(static_cast<std::uint8_t>(universe & 0xFF));
  p.push_back(static_cast<std::uint8_t>((universe >> 8) & 0x7F));
  p.push_back(static_cast<std::uint8_t>(length >> 8));
  p.push_back(static_cast<std::uint8_t>(length & 0xFF));
  p.insert(p.end(), levels.begin(), levels.end());
  if (levels.size() % 2) p.push_back(0);
  return p;
}

asio::awaitable<std::expected<void, std::string>> exhibit_artnet_send(std::string host, std::uint16_t universe,
                                                                     std::vector<std::uint8_t> data,
                                                                     std::optional<std::uint8_t> repeat) {
  const int count = !repeat ? 3 : *repeat == 0 ? 1 : std::min<int>(*repeat, 10);
  auto ex = co_await asio::this_coro::executor;
  for (int sequence = 1; sequence <= count; ++sequence) {
    auto packet = artnet_dmx_packet(universe, static_cast<std::uint8_t>(sequence), data);
    // The universe and level count are the same on every pass, so bad input is refused before
    // anything is sent.
    if (!packet) co_return std::unexpected(packet.error());
    if (auto sent = co_await send_udp(host, kArtnetPort, *packet); !sent) co_return std::unexpected(sent.error());
    if (sequence < count) {
      asio::steady_timer pause(ex, kArtnetRepeatSpacing);
      // as_tuple hands back a wait error as a value, which is dropped here, so it does not throw
      // out of the loop.
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace ombrel::exhibit
