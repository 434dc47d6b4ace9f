#pragma once
// The building energy dashboard: live power by use category, today's and
// this month's energy, the month's cost, CO2 and oil equivalents, the
// year-on-year chart, and the three targets the user sets.
#include "http/router.h"

namespace ombrel::energy {

void register_bems_routes(http::Router& router);

}  // namespace ombrel::energy
