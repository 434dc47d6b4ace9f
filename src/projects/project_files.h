#pragma once
// Project files for the pages and upkeep of the project database: reading a
// file of the current project folder, emptying the stored history, compacting
// the database, and the shutdown route (which only answers; the quit route is
// what stops the server).
#include "http/router.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::database {
class Pool;
}

namespace ombrel::projects {

// The folder of the current project: the trimmed text of ".last_project" as a
// path, or "default_project" in the projects folder when there is none.
std::filesystem::path current_project_dir();

// The extension of a name's last component with its dot (".spg"), or none
// (".spg" alone and ".." have none).
std::optional<std::string> file_extension(std::string_view name);
// One of the project file kinds (exact letter case).
bool is_allowed_project_file(std::string_view name);
// A plain file name: not empty, no "/" or "\", not "." or "..", no NUL.
bool is_bare_file_name(std::string_view name);

// Whether a table name is one of the stored history tables: a monthly
// partition tag_history_YYYY_MM, or the unpartitioned tag_history or
// tag_history_legacy.
bool is_history_table_name(std::string_view name);

// Empties every history table, the alarm history and the audit trail, then
// compacts the file. Every step runs even when an earlier one failed; the
// texts of the failures come back.
std::expected<void, std::string> clean_history(const database::Pool& pool);

// GET /api/project-file, POST /api/clean-history, POST /api/vacuum-db and
// POST /api/shutdown.
void register_project_file_routes(http::Router& router);

}  // namespace ombrel::projects
