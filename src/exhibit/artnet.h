#pragma once
// Art-Net DMX output: ArtDmx packets sent a few times in a row to a node or a
// broadcast address on UDP port 6454. Nothing is received.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::exhibit {

inline constexpr std::uint16_t kArtnetPort = 6454;
inline constexpr std::chrono::milliseconds kArtnetRepeatSpacing{50};

// One ArtDmx packet; the universe is the 15-bit Port-Address, the levels
// channel 1 first (an odd count gets one zero byte appended).
std::expected<std::vector<std::uint8_t>, std::string> artnet_dmx_packet(std::uint16_t universe,
                                                                        std::uint8_t sequence,
                                                                        const std::vector<std::uint8_t>& levels);

// Sends `repeat` packets (absent 3, 0 gives 1, at most 10) with sequence
// numbers from 1, 50 ms apart.
boost::asio::awaitable<std::expected<void, std::string>> exhibit_artnet_send(std::string host, std::uint16_t universe,
                                                                            std::vector<std::uint8_t> data,
                                                                            std::optional<std::uint8_t> repeat);

}  // namespace ombrel::exhibit
