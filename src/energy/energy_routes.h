#pragma once
// The energy routes: a meter's 15-minute series, the tariff, the monthly
// report and the per-site summary.
#include "database/pool.h"
#include "http/router.h"
#include "records/energy_settings.h"

#include <expected>
#include <optional>
#include <utility>
#include <string>

namespace ombrel::energy {

// The record unchanged, or the first rule it breaks.
std::expected<records::TariffConfig, std::string> validate_tariff(const records::TariffConfig& t);

// "YYYY-MM" of a report (years 2001 to 9999), or nothing.
std::optional<std::pair<int, int>> parse_report_month(const std::optional<std::string>& text);

// The stored tariff, or the defaults when none is stored or it is unusable.
// Blocking.
records::TariffConfig load_tariff(const database::Pool& pool);

void register_energy_routes(http::Router& router);

}  // namespace ombrel::energy
