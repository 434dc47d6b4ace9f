/*
 * Asks SQLite for its attached databases and returns the path of the one named main, empty when
 * that entry has none.
 */
#include "energy/energy_db.h"

namespace ombrel::energy {

std::optional<std::string> current_db_file(const database::Pool& pool) {
  auto rows = pool.query_all("PRAGMA database_list");
  if (!rows) return std::nullopt;
  for (const auto& row : *rows) {
    if (row.size() < 3) continue;
    if (database::value_text(row[1]) != "main") continue;
    return database::value_text(row[2]).value_or("");
  }
  return std::nullopt;
}

}  // namespace ombrel::energy
