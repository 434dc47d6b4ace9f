#pragma once
// Meter metadata (equipment, system, zone, use category) and the live
// overview of every meter: current and previous window and today's energy.
#include "http/router.h"

namespace ombrel::energy {

void register_meter_routes(http::Router& router);

}  // namespace ombrel::energy
