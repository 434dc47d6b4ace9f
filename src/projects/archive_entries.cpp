#include "projects/archive_entries.h"

#include <fmt/format.h>

#include "projects/project_folders.h"

namespace ombrel::projects {

std::string normalised_entry_name(std::string name) {
  for (auto& c : name)
    if (c == '\\') c = '/';
  return name;
}

bool is_db_entry(const std::string& n) { return n == "db/scada.db" || n.ends_with("/db/scada.db"); }

std::optional<std::string> check_archive_entries(const std::vector<std::optional<ArchiveEntry>>& entries,
                                                 const ImportLimits& limits) {
  std::uint64_t total = 0;
  for (const auto& e : entries) {
    if (!e) continue;
    // Every entry must stay inside the project folder; one that does not
    // refuses the whole archive before anything is written.
    if (!is_confined_relative_path(e->name))
      return fmt::format("ZIP 항목이 프로젝트 폴더 밖을 가리킵니다: {}", e->name);
    total += e->size;
    if (total > limits.max_total_bytes)
      return fmt::format("ZIP 내용이 너무 큽니다 (최대 {} 바이트).", limits.max_total_bytes);
  }
  return std::nullopt;
}

std::expected<std::string, std::string> archive_project_folder(
    const std::vector<std::optional<ArchiveEntry>>& entries) {
  std::optional<std::string> folder_name;
  for (const auto& e : entries) {
    if (!e) continue;
    if (auto pos = e->name.find("/_backup_meta.json"); pos != std::string::npos &&
                                                        e->name.ends_with("/_backup_meta.json")) {
      folder_name = e->name.substr(0, pos);
      break;
    }
    if (e->name == "_backup_meta.json") {
      folder_name = "";
      break;
    }
  }
  if (!folder_name && !entries.empty() && entries.front() && entries.front()->name.find('/') != std::string::npos)
    folder_name = entries.front()->name.substr(0, entries.front()->name.find('/'));
  if (!folder_name) return std::unexpected(std::string("Could not identify project folder structure in ZIP"));
  if (!is_plain_folder_name(*folder_name)) return std::unexpected(std::string("Project folder name is empty or invalid"));
  return std::move(*folder_name);
}

std::optional<std::string> archive_file_path(const std::string& n, const std::string& folder) {
  std::string rel = n;
  // The folder is a whole first component: "P../x" and "Pother/x" are not
  // entries of "P", and cutting "P" off them would leave "../x" and "other/x".
  if (rel == folder || rel.starts_with(folder + "/")) rel.erase(0, folder.size());
  // "P//x" is "P/x"; cutting one separator only would leave the root path "/x".
  while (rel.starts_with("/")) rel.erase(0, 1);
  if (rel.empty() || n.ends_with("/") || rel.starts_with("db/")) return std::nullopt;
  return rel;
}

}  // namespace ombrel::projects
