#pragma once
// Starts the native Modbus engine in the communication server once the local
// API answers and Modbus tags exist, and binds the handle through which the
// engine routes and the quit route reach the engine.
#include "modbus/engine_state.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>

namespace ombrel::modbus {

// Binds the service handle (first bind wins), installs the quit route's
// engine stop, and spawns the service task; returns at once.
void start_modbus_service(ModbusAppHandle app);

// True when the local API lists at least one read block.
bool fetch_rtu_blocks(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(2));

boost::asio::awaitable<void> modbus_service_loop(ModbusAppHandle app);

}  // namespace ombrel::modbus
