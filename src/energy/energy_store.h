#pragma once
// The energy tables of the project database: 15-minute windows, each meter's
// last confirmed counter reading, and meter metadata. Blocking.
#include "database/pool.h"
#include "energy/energy_counting.h"

#include <expected>
#include <map>
#include <string>
#include <vector>

namespace ombrel::energy {

std::expected<void, std::string> ensure_energy_tables(database::Connection& db);
std::expected<void, std::string> ensure_energy_tables(const database::Pool& pool);

// Meters from the tags table: a counter tag makes a meter, a power tag of the
// same key adds power readings.
std::expected<std::vector<MeterDef>, std::string> read_meter_defs(const database::Pool& pool);
std::expected<std::map<std::string, StoredAnchor>, std::string> read_stored_anchors(const database::Pool& pool);

struct AnchorRow {
  std::string key;
  Reading anchor;
  std::string signature;
};

// Adds the pending increments and replaces the anchors, in one transaction.
std::expected<void, std::string> write_energy(database::Connection& db,
                                              const std::map<WindowKey, PendingWindow>& pending,
                                              const std::vector<AnchorRow>& anchors);

}  // namespace ombrel::energy
