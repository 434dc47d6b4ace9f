#pragma once
// The entries of a project archive as the import judges them, from their
// names and declared sizes alone: which ones refuse the archive, which folder
// holds the project and where each file goes. Pure code, so any archive a
// user hands in can be tested without unpacking it.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::projects {

struct ImportLimits {
  std::uint64_t max_entries = 100000;
  std::uint64_t max_total_bytes = 64ull << 30;  // uncompressed
  // An entry above `ratio_free_entry_bytes` may unpack to at most this many
  // times its compressed size.
  std::uint64_t max_expansion_ratio = 100;
  std::uint64_t ratio_free_entry_bytes = 1ull << 20;
  // Left free on the disks the project and its database are written to.
  std::uint64_t keep_free_bytes = 64ull << 20;
};

struct ArchiveEntry {
  std::uint64_t index = 0;
  std::string name;  // normalised
  std::uint64_t size = 0;
};

// "\\" separators become "/".
std::string normalised_entry_name(std::string name);
// The project database of the archive.
bool is_db_entry(const std::string& name);
// The refusal of an archive by its readable entries (none for entries whose
// header could not be read): an entry that points out of the project folder,
// or more uncompressed bytes than the limit, whichever comes first.
std::optional<std::string> check_archive_entries(const std::vector<std::optional<ArchiveEntry>>& entries,
                                                 const ImportLimits& limits);
// The project folder's name: the folder of "_backup_meta.json", else the
// first folder of the first entry; an error when there is none or it is no
// plain folder name.
std::expected<std::string, std::string> archive_project_folder(
    const std::vector<std::optional<ArchiveEntry>>& entries);
// Where a file entry (neither the meta file nor the database) goes, relative
// to the project folder; none for folders, the database folder and the
// folder entry itself.
std::optional<std::string> archive_file_path(const std::string& name, const std::string& folder);

}  // namespace ombrel::projects
