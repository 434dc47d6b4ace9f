#pragma once
// Project folders for the desktop pages: listing, creating, renaming and
// deleting the folders under the projects folder, and reading and writing
// single files in them. Every name and path a page hands in is confined to
// the projects folder: a bare name where a folder name is expected, relative
// paths without "..", and no link followed out of the folder. Blocking.
#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::projects {

// The projects folder of the product folder (not created here).
std::filesystem::path projects_dir();

// One plain folder name: not empty, no "/" or "\", no NUL, not "." or "..",
// no drive ("C:") and no leading "~".
bool is_plain_folder_name(std::string_view name);
// Whether a ".." component appears ("/" and "\" both separate components).
bool has_parent_reference(std::string_view path);
// A relative path that stays below its base by its text: not empty, not
// absolute, no root or drive prefix, no ".." component, no NUL. "\" counts as
// a separator too.
bool is_confined_relative_path(std::string_view path);
// True when `inner` equals `outer` or lies below it, compared component by
// component (both as given; callers pass resolved paths).
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// A page's project path resolved (links included) and checked to be a
// folder below the projects folder (not the projects folder itself).
std::expected<std::filesystem::path, std::string> confined_project_path(std::string_view project_path);
// `relative` below the resolved folder `base`, checked by its text and then
// resolved, so a link inside the folder that points out of it is refused.
std::expected<std::filesystem::path, std::string> confined_file_path(const std::filesystem::path& base,
                                                                     std::string_view relative);

// The file system path as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_text(const std::filesystem::path& p);
// `folder` relative to `root` as lossy text with "/" separators ("." for the
// root itself): the category of a file found below the root.
std::string relative_folder_text(const std::filesystem::path& folder, const std::filesystem::path& root);

// The folder `name` of the bundled resources: below `resource_dir`, or below
// its "_up_/resources" when only that one exists (the layout of an unpacked
// bundle).
std::filesystem::path bundled_resource_dir(const std::filesystem::path& resource_dir, std::string_view name);

// Copies the source tree into the target (created when missing). Folders
// that are links are copied as files; the first failure ends the copy.
std::expected<void, std::string> copy_dir_recursive(const std::filesystem::path& source,
                                                    const std::filesystem::path& target);

// The data folder of a project folder's database (data/<folder name>).
std::filesystem::path project_data_dir(const std::filesystem::path& project_folder);
// Whether `db` (or, for a folder, a file below it) is the database the
// programs have open now: the process's database path or the one that
// ".last_project" names.
bool is_open_project_db(const std::filesystem::path& db);

// [{"id","name","path","createdAt"}...] in listing order.
nlohmann::ordered_json get_projects_list();
// {"success": true, "path"} or {"success": false, "error"}.
nlohmann::json create_project_folder(std::string_view project_name);
// {"success": true} or {"success": false, "error"}.
nlohmann::json delete_project_folder(std::string_view project_path);
// {"success": true, "newPath", "newId"}, {"success": true} or
// {"success": false, "message"}. The project's database folder moves along,
// so the renamed project opens with its tags.
nlohmann::json rename_project_folder(std::string_view old_name, std::string_view new_name,
                                     std::optional<std::string_view> old_path);
// The file's text, or none (missing, unreadable, not UTF-8, not allowed).
std::optional<std::string> read_project_file(std::string_view project_path, std::string_view filename);
// True when written; a refused path or a failed write is the error text.
std::expected<bool, std::string> write_project_file(std::string_view project_path, std::string_view filename,
                                                    std::string_view data);

}  // namespace ombrel::projects
