#pragma once
// The project database path as state of the process. It starts as the text of
// OMBREL_DB_PATH (read once, at first use) and changes only through
// set_db_path, which also exports the variable for child processes. Reading
// the environment again later would race with setenv on other threads.
#include <filesystem>

namespace ombrel::process {

// The file that init_db opens: the path last set (or found in OMBREL_DB_PATH
// at first use), else the current project's default database path.
std::filesystem::path current_db_path();

// Makes `path` the database of this process and exports OMBREL_DB_PATH.
void set_db_path(const std::filesystem::path& path);

// Forgets the set path and removes OMBREL_DB_PATH, so the default database
// path applies again.
void clear_db_path();

}  // namespace ombrel::process
