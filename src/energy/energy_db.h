#pragma once
// Which database file a pool belongs to: engines compare it with the file
// their state was built for to notice a project switch.
#include "database/pool.h"

#include <optional>
#include <string>

namespace ombrel::energy {

// The "main" file of "PRAGMA database_list"; nothing when the query fails.
// Blocking.
std::optional<std::string> current_db_file(const database::Pool& pool);

}  // namespace ombrel::energy
