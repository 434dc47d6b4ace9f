#pragma once
// Routes of the native Modbus engine: start, stop, restart and status, and
// the communication events and statistics it keeps, and the read blocks the
// engine polls (GET /api/rtu-blocks).
#include "http/router.h"

namespace ombrel::modbus {

void register_modbus_engine_routes(http::Router& router);

}  // namespace ombrel::modbus
