/*
 * Thin forwarding layer over the engine's own start, stop and write functions, with no state of
 * its own.
 */
#include "modbus/engine_commands.h"

#include "modbus/modbus_native.h"

namespace ombrel::modbus {

bool start_native_modbus(ModbusAppHandle app) { return start_native_engine(std::move(app)); }

bool stop_native_modbus(NativeEngineState& state) {
  // Only signals the stop; port loops may still be finishing a blocking call when this returns.
  native_engine_stop_steps(state);
  return true;
}

boost::asio::awaitable<WriteOutcome> write_native_modbus(std::string port, std::uint8_t slave_id, std::uint8_t fc,
                                                         std::uint16_t address, double value) {
  auto task = native_modbus_write(std::move(port), slave_id, fc, address, value);
  co_return co_await std::move(task);
}

}  // namespace ombrel::modbus
