#pragma once
// The native Modbus engine: one task that reads the project's read blocks and
// port settings (again when tags or settings change), runs one poll loop per
// port and collects their values into TagCache and the value ingest; and the
// switch that starts, stops and restarts it.
#include "modbus/engine_state.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace ombrel::modbus {

inline constexpr std::string_view kNotBound = "Modbus service handle not bound";

// Starts an engine unless the run flag is already set; never fails.
bool start_native_engine(ModbusAppHandle app);
// Counter + 1, run flag cleared, "Native Engine stopped." logged.
void native_engine_stop_steps(NativeEngineState& state);

// The process-wide handle bound by the Modbus service (first bind wins).
bool bind_modbus_service_handle(ModbusAppHandle app);
std::optional<ModbusAppHandle> modbus_service_handle();

std::expected<bool, std::string> stop_native_engine();
std::expected<bool, std::string> start_bound_engine(const ModbusAppHandle& app);
// Stop steps, 3 s pause, start through the bound handle.
boost::asio::awaitable<std::expected<bool, std::string>> restart_native_engine();
bool engine_is_running();

// The engine task itself (spawned by start_native_engine).
boost::asio::awaitable<void> native_engine_main(ModbusAppHandle app, std::uint64_t generation);

// A value text TagCache takes (a decimal float, "inf" or "NaN" as well).
std::optional<double> parse_cache_value(std::string_view text);

}  // namespace ombrel::modbus
