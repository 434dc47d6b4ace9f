#pragma once
// Moving whole projects: save-as to a folder the user picks, backup of a
// project folder (and its database) into a ZIP archive, and import of such an
// archive into the projects folder. The file dialogs belong to the desktop
// shell; the caller hands in a function that shows one. Blocking: run on the
// blocking pool.
#include <nlohmann/json.hpp>

#include "projects/archive_entries.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::projects {

// What a save or open dialog is asked to show.
struct FileDialogRequest {
  std::string title;
  std::string default_file_name;  // empty for an open dialog
  std::string filter_name;
  std::string extension;
};
// Shows the dialog and answers the chosen path, none when the user cancels,
// or the error text when the choice is not a file system path.
using FileDialog = std::function<std::expected<std::optional<std::filesystem::path>, std::string>(
    const FileDialogRequest&)>;

// {"canceled": true} or {"canceled": false, "newDirPath", "newProjName"}.
// The project's database is copied along (the source stays untouched); a
// location inside the source, or a failed copy or write, is the error text.
std::expected<nlohmann::json, std::string> save_project_copy(std::optional<std::string_view> src_path,
                                                             std::string_view proj_content,
                                                             std::optional<std::string_view> default_name,
                                                             const FileDialog& save_dialog);

// {"success": true, "filePath"}, {"success": false, "canceled": true} or
// {"success": false, "error"}.
nlohmann::json backup_project(std::string_view project_path, std::string_view project_name, bool include_db,
                              const FileDialog& save_dialog);

// Writes the archive to a temporary file beside `archive` and moves it into
// place once complete; the database is copied through SQLite's backup API
// first, so committed pages still in its write-ahead log are part of it.
std::expected<void, std::string> write_backup_zip(const std::filesystem::path& project_folder,
                                                  const std::filesystem::path& archive,
                                                  std::string_view project_name, bool include_db,
                                                  const std::optional<std::filesystem::path>& db_file);

// {"success": true, "projectName", "projectPath"}, {"success": false,
// "canceled": true}, {"success": false, "exists": true, "projectName",
// "filePath"}, {"success": false, "replacesAccounts": true, "accounts",
// "projectName", "filePath", "error"} or {"success": false, "error"}.
// `archive` none: the open dialog is shown. An archive's database is checked
// (see review_imported_db); one that adds or changes accounts is installed
// only with `replace_accounts`, which the caller sets once the user agreed.
nlohmann::json import_project_zip(std::optional<std::filesystem::path> archive, bool overwrite,
                                  bool replace_accounts, const FileDialog& open_dialog,
                                  const ImportLimits& limits = {});

}  // namespace ombrel::projects
