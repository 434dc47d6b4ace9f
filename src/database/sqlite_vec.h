#pragma once
// The vector-search extension (vec0 virtual tables, vec_* functions), loaded
// from its shared object and registered with SQLite for every connection that
// opens afterwards.
#include <filesystem>

namespace ombrel::database {

// Where vec0.so is looked for: OMBREL_SQLITE_VEC when set, else "vec0.so"
// beside the running program when present, else the build's copy.
std::filesystem::path sqlite_vec_module_path();

// Loads and registers the extension once per process; later calls do
// nothing. A module that cannot be loaded is logged and leaves SQLite without
// vec0 (creating a vec0 table then fails).
void register_sqlite_vec();

}  // namespace ombrel::database
