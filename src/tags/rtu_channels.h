#pragma once
// Channel ids (CH1, CH2, ...) for the serial port entries of rtuConfig, so a
// project keeps working when an adapter moves to another COM number: tags
// name the channel, the channel names the port.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::tags {

struct PortChannel {
  std::string port;     // upper-case port text
  std::string channel;  // channel id
  auto operator<=>(const PortChannel&) const = default;
};

struct ChannelAssignment {
  nlohmann::json config;
  std::vector<PortChannel> port_channels;
};

bool is_channel_name(std::string_view s);
std::optional<uint32_t> channel_number(std::string_view s);

ChannelAssignment assign_rtu_channels(const std::optional<nlohmann::json>& previous, const nlohmann::json& value,
                                      const std::set<std::string>& in_use);

// The channel id to store as the tag's comm_port, or none to leave it alone.
std::optional<std::string> normalize_tag_comm_port(std::string_view tag_id, const std::optional<std::string>& comm_port,
                                                   const std::vector<PortChannel>& pairs);

// Pairs of a stored configuration, in entry order (entries with both a port
// and a valid channel id).
std::vector<PortChannel> rtu_channel_pairs_of(const nlohmann::json& config);

}  // namespace ombrel::tags

namespace ombrel::database {
class Pool;
}

namespace ombrel::tags {

// The stored rtuConfig parsed as JSON; none when missing, NULL or not JSON.
std::optional<nlohmann::json> read_rtu_config(const database::Pool& pool);
// Pairs of the stored rtuConfig (see rtu_channel_pairs_of).
std::vector<PortChannel> rtu_channel_pairs(const database::Pool& pool);
// Numbers the stored configuration, stores it when it changed and points the
// tags that name a numbered port at its channel. Reports nothing.
void apply_rtu_channels(const database::Pool& pool);

}  // namespace ombrel::tags
