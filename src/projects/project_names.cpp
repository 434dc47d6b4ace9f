// The checks of names and relative paths by their text alone, apart from the
// folder operations so the archive import's entry planning builds without them.
#include "projects/project_folders.h"

#include <cctype>

namespace ombrel::projects {

static bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || has_drive_prefix(name)) return false;
  // A leading "~" is a home folder to every shell and file dialog.
  if (name.front() == '~') return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool has_parent_reference(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool is_confined_relative_path(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  // A drive prefix ("C:") names a root elsewhere.
  if (has_drive_prefix(path)) return false;
  return !has_parent_reference(path);
}

}  // namespace ombrel::projects
