#pragma once
// The peak tables of the project database: events, closed 15-minute windows
// and the shed loads that must survive a restart. Blocking: call from the
// blocking pool.
#include "database/pool.h"
#include "peak/demand.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <vector>

namespace ombrel::peak {

// The records of one monitor cycle, stamped with that cycle's time.
struct RecordBatch {
  std::uint64_t now_ms = 0;
  std::vector<PeakBlock> blocks;
  std::vector<PeakEvent> events;
};

// Creates peak_events, its index and peak_blocks when missing.
std::expected<void, std::string> ensure_peak_tables(const database::Pool& pool);
// Creates peak_load_state when missing.
std::expected<void, std::string> ensure_load_state_table(const database::Pool& pool);

// Writes the batches in order in one transaction; all or nothing.
std::expected<void, std::string> write_peak_records(const database::Pool& pool, const std::deque<RecordBatch>& batches,
                                                    double target_kw, double limit_kw);

inline constexpr std::string_view kUpsertLoadState =
    "INSERT INTO peak_load_state (load_id, name, tag_id, shed_at_ms, previous_value, shed_value, min_off_sec, "
    "seen_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)\n"
    "    ON CONFLICT(load_id) DO UPDATE SET name = excluded.name, tag_id = excluded.tag_id, shed_at_ms = "
    "excluded.shed_at_ms,\n"
    "        previous_value = excluded.previous_value, shed_value = excluded.shed_value, min_off_sec = "
    "excluded.min_off_sec, seen_ms = excluded.seen_ms";

}  // namespace ombrel::peak
