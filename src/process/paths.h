#pragma once
// Where both programs keep their files: one product folder in the user's
// Documents folder, shared by the desktop program and the server.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::process {

std::filesystem::path product_dir();
std::filesystem::path data_dir();
std::filesystem::path logs_dir();
std::filesystem::path projects_dir();
std::filesystem::path history_dir();
std::filesystem::path last_project_file();

// Creates logs, projects, data and history under the product folder; a folder
// that cannot be made is skipped silently.
void init_app_dirs();

// The folders where earlier releases kept their data: the desktop program's
// and then the server's per-user folder. Empty when there is no roaming
// application data folder.
std::vector<std::filesystem::path> legacy_app_dirs();

// The project named by the text of ".last_project", if any.
std::optional<std::string> project_name_from_pointer(std::string_view pointer_text);

// The current project's "scada.db" (default_project when none is named).
std::filesystem::path default_db_path();

// Brings legacy project databases and the legacy project pointer into the
// current tree without replacing anything that exists.
void restore_last_project();

}  // namespace ombrel::process
