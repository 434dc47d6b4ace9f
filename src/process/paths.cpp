#include "process/paths.h"

#include "process/app_identity.h"
#include "database/file_copy.h"
#include "util/log.h"
#include "platform/folders.h"
#include "util/text.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace ombrel::process {
namespace {

constexpr std::string_view kTarget = "ombrel_lib::paths";

std::optional<std::string> read_text_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool exists_no_error(const fs::path& p) {
  std::error_code ec;
  (void)fs::symlink_status(p, ec);
  return !ec;
}

}  // namespace

fs::path product_dir() {
  if (auto docs = platform::documents_dir()) return *docs / std::string(kProductFolderName);
  return fs::path(".") / std::string(kProductFolderName);
}
fs::path data_dir() { return product_dir() / "data"; }
fs::path logs_dir() { return product_dir() / "logs"; }
fs::path projects_dir() { return product_dir() / "projects"; }
fs::path history_dir() { return product_dir() / "history"; }
fs::path last_project_file() { return product_dir() / ".last_project"; }

void init_app_dirs() {
  for (const char* name : {"logs", "projects", "data", "history"}) {
    std::error_code ec;
    fs::create_directories(product_dir() / name, ec);
  }
}

std::vector<fs::path> legacy_app_dirs() {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return {};
  return {*roaming / std::string(kDesktopAppIdentifier), *roaming / std::string(kServiceAppIdentifier)};
}

std::optional<std::string> project_name_from_pointer(std::string_view pointer_text) {
  std::string_view t = util::text::trim_unicode(pointer_text);
  // The last element of the path; "." elements and repeated or trailing
  // separators add nothing, and ".." has no name of its own.
  std::string_view last;
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t next = t.find('/', pos);
    if (next == std::string_view::npos) next = t.size();
    std::string_view part = t.substr(pos, next - pos);
    if (!part.empty() && part != ".") last = part;
    pos = next + 1;
  }
  if (last.empty() || last == ".." || !util::text::is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

fs::path default_db_path() {
  if (auto textv = read_text_file(last_project_file()); textv && util::text::is_valid_utf8(*textv)) {
    if (auto name = project_name_from_pointer(*textv)) return data_dir() / *name / "scada.db";
  }
  return data_dir() / "default_project" / "scada.db";
}

void restore_last_project() {
  std::error_code ec;
  fs::create_directories(data_dir(), ec);
  const auto legacy = legacy_app_dirs();

  for (const auto& dir : legacy) {
    const fs::path ldata = dir / "data";
    if (!fs::is_directory(ldata, ec)) continue;
    fs::directory_iterator it(ldata, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const auto& entry = *it;
      if (!fs::is_directory(entry.path(), ec)) continue;
      std::string name = entry.path().filename().string();
      if (!util::text::is_valid_utf8(name)) continue;
      fs::path source = entry.path() / "scada.db";
      if (!fs::is_regular_file(source, ec)) continue;
      fs::path target = data_dir() / name / "scada.db";
      if (exists_no_error(target)) continue;
      fs::create_directories(target.parent_path(), ec);
      // The legacy file may have committed pages still in its write-ahead
      // log; a plain file copy would leave them behind.
      if (auto r = database::copy_database(source, target)) {
        util::log::info(kTarget, "[Paths] Migrated project DB '{}' from {} -> {}", name, source.string(), target.string());
      } else {
        util::log::warn(kTarget, "[Paths] Failed to migrate {} -> {}: {}", source.string(), target.string(), r.error());
      }
    }
  }

  if (exists_no_error(last_project_file())) return;
  for (const auto& dir : legacy) {
    fs::path f = dir / ".last_project";
    if (!fs::is_regular_file(f, ec)) continue;
    auto textv = read_text_file(f);
    if (!textv) continue;
    fs::create_directories(product_dir(), ec);
    {
      std::ofstream out(last_project_file(), std::ios::binary | std::ios::trunc);
      out << util::text::trim_unicode(*textv);
    }
    util::log::info(kTarget, "[Paths] Restored .last_project from {}", f.string());
    return;
  }
}

}  // namespace ombrel::process
