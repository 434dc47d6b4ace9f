#pragma once
// How the maintenance pages' loosely typed parameters are read: numbers may
// come as JSON integers or as decimal texts, and anything unreadable falls
// back to the default instead of refusing the call; and the serial line
// settings built from them.
#include "modbus/modbus_session.h"

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel::modbus {

// A non-negative JSON integer (its low `bits` bits) or a decimal text (an
// optional "+" and digits, within `bits` bits); anything else, a missing key
// or a params value that is no object gives `fallback`.
std::uint64_t lenient_uint(const nlohmann::json& params, std::string_view key, unsigned bits,
                           std::uint64_t fallback);

// The text under `key`, unchanged; `fallback` when missing or not a text.
std::string text_param(const nlohmann::json& params, std::string_view key, std::string_view fallback);

// The line of "port" ("COM1"), "baudRate" (9600), "dataBits" (5, 6, 7, else
// 8), "stopBits" (2, else 1) and "parity" ("odd", "even" in any case, else
// none), with the given line timeout.
SerialTarget serial_line_params(const nlohmann::json& params, std::uint64_t timeout_ms);

}  // namespace ombrel::modbus
