#pragma once
// Brings a project database made by an earlier release to the current schema
// version. Every step is safe to run again on a file that already has its
// effect, and the whole versioned part runs in one write transaction, so two
// processes opening the same old file at once cannot interleave their steps.
#include "database/pool.h"
#include "database/sqlite.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel::database {

inline constexpr std::int32_t kSchemaVersion = 7;

// The stored version text as a signed 32-bit decimal number (optional sign,
// digits, nothing else); anything else, and no text at all, gives 0.
std::int32_t parse_schema_version(std::optional<std::string_view> text);

// Reads the version, runs the steps it still needs, checks `tags` and
// `alarm_history`, stores the current version and moves a legacy
// `tag_history` aside. Errors are logged or dropped; this never fails the
// open.
void run_migrations(const Pool& pool);

// Rebuilds `alarm_history` without the foreign key to `tags` that earlier
// releases declared; does nothing when the table has none. The first form
// runs on a connection whose foreign-key enforcement the caller has switched
// off; the second takes a connection from the pool and does that itself.
void rebuild_alarm_history(Connection& conn);
void rebuild_alarm_history(const Pool& pool);

}  // namespace ombrel::database
