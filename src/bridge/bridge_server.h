#pragma once
// Start, restart and stop of the BACnet-to-Modbus bridge. A start reads the
// bridge settings (configs `bacnetModbusBridge`), builds the points and an
// empty register store, starts the poller and opens the Modbus TCP listener.
// Saving the settings restarts it: the generation counter moves on, the
// running listener closes within 200 ms together with every connection it
// accepted (a client of the old settings must reconnect rather than be
// answered from a store nothing updates any more), the old poller ends after
// its cycle, and 500 ms later the new settings start. Modbus writes to
// writable points update the store and the live values at once and go to
// the device as a WriteProperty that the Modbus answer does not wait for.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/bridge_points.h"
#include "database/pool.h"
#include "database/swappable_pool.h"
#include "records/bridge_settings.h"

namespace ombrel::bridge {

inline constexpr std::string_view kBridgeLogTarget = "ombrel_lib::server::bacnet_modbus_bridge";

std::uint64_t bridge_generation();
// True while a bridge listener is open.
bool bridge_running();

// A tag's `address` column as a register address: trimmed decimal with one
// optional sign, no overflow; none otherwise.
std::optional<std::int64_t> parse_tag_address(std::string_view text);
// Data types of the project's tags by register address (at least 1).
TagDataTypes read_tag_data_types(const database::Pool& pool);

// Reads the settings and starts the bridge task, or records the bridge as
// disabled (which also empties the live values). Does not wait for the bridge.
boost::asio::awaitable<void> start_bridge(std::shared_ptr<database::SwappableDbPool> pool);

// Moves the generation on, waits 500 ms and starts from the settings then
// stored. A later restart within those 500 ms takes over from this one, so
// quick successive saves start one bridge, from the last settings.
boost::asio::awaitable<void> restart_bridge(std::shared_ptr<database::SwappableDbPool> pool);

// The bridge task of one start.
boost::asio::awaitable<void> run_bridge_server(records::BridgeConfig config,
                                               std::shared_ptr<database::SwappableDbPool> pool,
                                               std::uint64_t generation);

// Completes once the generation differs from the given one.
boost::asio::awaitable<void> watch_bridge_generation(std::uint64_t generation);

}  // namespace ombrel::bridge
