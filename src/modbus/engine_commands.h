#pragma once
// The desktop commands that switch the native Modbus engine of the calling
// process and hand one value to the shared write routine. They work on the
// process's own engine state: no bound service handle is needed.
#include "modbus/engine_state.h"
#include "modbus/modbus_write.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace ombrel::modbus {

// Starts the engine unless it runs already; true.
bool start_native_modbus(ModbusAppHandle app);
// Counter + 1, run flag cleared, "Native Engine stopped." logged; true.
bool stop_native_modbus(NativeEngineState& state);
// One call of the write routine with the page's values, unchanged; its error
// text fails the command.
boost::asio::awaitable<WriteOutcome> write_native_modbus(std::string port, std::uint8_t slave_id, std::uint8_t fc,
                                                         std::uint16_t address, double value);

}  // namespace ombrel::modbus
