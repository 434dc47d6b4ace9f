#pragma once
// Starts the native Modbus engine in the communication server once Modbus
// tags exist, and binds the handle through which the
// engine routes and the quit route reach the engine.
#include "modbus/engine_state.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>

namespace ombrel::modbus {

// Binds the service handle (first bind wins), installs the quit route's
// engine stop, and spawns the service task; returns at once.
void start_modbus_service(ModbusAppHandle app);

// True when the current project has at least one read block.
boost::asio::awaitable<bool> rtu_blocks_present(const ModbusAppHandle& app);

boost::asio::awaitable<void> modbus_service_loop(ModbusAppHandle app);

}  // namespace ombrel::modbus
