// A project archive a user hands to the import: its entries are read with
// libzip as the import reads them and judged by name and declared size.
// Every file the import would write must land below the project folder.
// Input: "Z" and a ZIP archive, or "N" and entry names, one a line (an
// archive's names are hard to reach by mutation, both of its directories
// carry them and must agree).
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projects/archive_entries.h"
#include "projects/project_folders.h"

using namespace ombrel::projects;

namespace {

const ImportLimits kLimits{1000, 1ull << 20};

void judge(const std::vector<std::optional<ArchiveEntry>>& entries) {
  if (check_archive_entries(entries, kLimits)) return;
  auto folder = archive_project_folder(entries);
  if (!folder) return;
  if (!is_plain_folder_name(*folder)) std::abort();
  for (const auto& e : entries) {
    if (!e || e->name.ends_with("_backup_meta.json") || is_db_entry(e->name)) continue;
    // Below the folder: not rooted and no ".." (a "c:" prefix is a plain
    // name here, which the file check refuses later).
    auto rel = archive_file_path(e->name, *folder);
    if (rel && (rel->empty() || rel->front() == '/' || has_parent_reference(*rel))) std::abort();
  }
}

std::vector<std::optional<ArchiveEntry>> name_list(std::string_view text) {
  std::vector<std::optional<ArchiveEntry>> entries;
  while (!text.empty() && entries.size() < kLimits.max_entries) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    entries.push_back(ArchiveEntry{entries.size(), normalised_entry_name(std::string(line)), line.size()});
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char mode = static_cast<char>(data[0]);
  ++data, --size;
  if (mode == 'N') {
    judge(name_list(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
  }
  if (mode != 'Z') return 0;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  if (!source) return 0;
  zip_t* za = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (!za) {
    zip_source_free(source);
    return 0;
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(za, &zip_discard);
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > kLimits.max_entries) return 0;
  std::vector<std::optional<ArchiveEntry>> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE)) {
      entries.emplace_back();
      continue;
    }
    entries.push_back(ArchiveEntry{static_cast<std::uint64_t>(i), normalised_entry_name(st.name), st.size});
  }
  judge(entries);
  return 0;
}
