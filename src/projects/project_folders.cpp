/*
 * Lists, creates, renames and deletes project folders, and reads and writes the files in them.
 * Paths handed in by callers are first resolved, links included, and then compared with the
 * projects folder component by component; work on disk starts from the resolved result. A project
 * may also own a folder of the same name under the data directory, which a rename has to move
 * along with it. Outcomes are returned as JSON objects, optionals or expected values, and file
 * system calls use the error_code forms.
 */
#include "projects/project_folders.h"

#include "process/db_path.h"
#include "process/paths.h"
#include "records/json_writer.h"
#include "records/record.h"
#include "util/log.h"
#include "util/text.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace ombrel::projects {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::commands::project";
constexpr std::string_view kBadName = "허용되지 않는 프로젝트 폴더 이름입니다.";
constexpr std::string_view kOutside = "프로젝트 폴더 밖의 경로는 사용할 수 없습니다.";
constexpr std::string_view kBadFile = "허용되지 않는 파일 경로입니다.";

// The letter case must match, and a file named just ".proj" has no extension by the rules of
// std::filesystem, so it does not count.
bool has_proj_extension(const fs::path& p) { return p.extension().string() == ".proj"; }

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  // Streaming an empty file sets the fail bit on `ss`, not on `in`, so an empty file comes back as
  // an empty string and not as none.
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

std::expected<void, std::string> write_text(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(std::string(std::strerror(errno)));
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closed before the check because buffered bytes may reach the disk only now; a full disk would
  // otherwise go unnoticed.
  out.close();
  if (!out) return std::unexpected(fmt::format("{}: write failed", lossy_text(p)));
  return {};
}

// Milliseconds since 1970, or 0 when the query fails or the time lies before that. The nanoseconds
// are cut to whole milliseconds: 1700000000 s and 123456789 ns give 1700000000123.
double created_at_ms(const fs::path& p) {
  struct statx st{};
  if (statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0) return 0;
  // Not every file system records a birth time; the change time stands in.
  const auto& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
  if (t.tv_sec < 0) return 0;
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000);
}

// weakly_canonical follows links in the part of the path that exists and tidies the rest by text,
// so this also works for a folder yet to be created. If it fails, only the textual clean-up is
// applied.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  auto r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

}  // namespace

fs::path projects_dir() { return process::projects_dir(); }

// Compares whole components, so "/p/ab" is not within "/p/a" as a text prefix test would claim. A
// path is within itself; callers that need a true descendant test for equality as well. Nothing is
// resolved here, so both sides should already be in the same form.
bool is_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// A relative path is taken from the projects folder, an absolute one as it is. With the root at
// "/p", "a" gives "/p/a", while "../x" resolves to "/x" and is refused. The root itself is refused
// too, but deeper folders such as "/p/a/b" pass, so a caller that needs a direct child must check
// that itself.
std::expected<fs::path, std::string> confined_project_path(std::string_view project_path) {
  if (project_path.empty() || project_path.find('\0') != std::string_view::npos)
    return std::unexpected(std::string(kOutside));
  fs::path p{std::string(project_path)};
  const fs::path root = resolved(projects_dir());
  if (p.is_relative()) p = root / p;
  const fs::path real = resolved(p);
  if (!is_within(real, root) || real == root) return std::unexpected(std::string(kOutside));
  return real;
}

// `base` must already be resolved, as confined_project_path returns it, because the resolved file
// is compared with it as given. The text check alone would not notice a link inside the project
// that points elsewhere; the second check does.
std::expected<fs::path, std::string> confined_file_path(const fs::path& base, std::string_view relative) {
  if (!is_confined_relative_path(relative)) return std::unexpected(std::string(kBadFile));
  const fs::path real = resolved(base / fs::path(std::string(relative)));
  if (!is_within(real, base) || real == base) return std::unexpected(std::string(kBadFile));
  return real;
}

std::string lossy_text(const fs::path& p) { return util::text::utf8_lossy_per_byte(p.native()); }

// With root "/p", the folder "/p/a/b" gives "a/b".
std::string relative_folder_text(const fs::path& folder, const fs::path& root) {
  std::string out = lossy_text(folder.lexically_relative(root));
  for (auto& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The second place is used only when the first is missing and the second exists. When neither
// exists the first is returned, so the result may name a missing folder.
fs::path bundled_resource_dir(const fs::path& resource_dir, std::string_view name) {
  std::error_code ec;
  const fs::path first = resource_dir / name;
  const fs::path second = resource_dir / "_up_" / "resources" / name;
  if (!fs::exists(first, ec) && fs::exists(second, ec)) return second;
  return first;
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(ec.message());
  fs::directory_iterator it(source, ec), end;
  if (ec) return std::unexpected(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const auto dest = target / it->path().filename();
    // Links are not descended into, which keeps a link to a parent folder from causing endless
    // recursion. A link to a file has its content copied; a link to a folder makes copy_file fail
    // and ends the copy with that error.
    const bool is_link = it->is_symlink(ec);
    if (!is_link && it->is_directory(ec)) {
      if (auto r = copy_dir_recursive(it->path(), dest); !r) return r;
    } else {
      fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
      if (ec) return std::unexpected(ec.message());
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own check; the error is caught here.
  if (ec) return std::unexpected(ec.message());
  return {};
}

// Only the last component counts, so the path must not end in a separator, which would leave that
// component empty.
fs::path project_data_dir(const fs::path& project_folder) {
  return process::data_dir() / project_folder.filename();
}

// Accepts a database file or a folder: the answer is true when the current or the default database
// is that path or lies beneath it. rename_project_folder passes the whole data folder.
bool is_open_project_db(const fs::path& db) {
  const fs::path target = resolved(db);
  for (const auto& open : {process::current_db_path(), process::default_db_path()})
    if (is_within(resolved(open), target)) return true;
  return false;
}

// The folder name is the display name until a project file supplies a string member "name". An
// unreadable or malformed project file therefore still leaves the project in the list.
nlohmann::ordered_json get_projects_list() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  const fs::path root = projects_dir();
  std::error_code ec;
  fs::create_directories(root, ec);
  fs::directory_iterator it(root, ec), end;
  if (ec) return out;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // Linked folders are left out, in line with delete_project_folder, which acts on the resolved
    // path.
    if (it->is_symlink(e2) || !it->is_directory(e2)) continue;
    const fs::path folder = it->path();
    const std::string folder_name = lossy_text(folder.filename());
    std::string name = folder_name;

    std::vector<fs::path> proj_files;
    fs::directory_iterator inner(folder, e2);
    if (!e2) {
      for (; inner != end; inner.increment(e2)) {
        if (e2) break;
        if (has_proj_extension(inner->path())) proj_files.push_back(inner->path());
      }
    }
    std::optional<fs::path> picked;
    // The file named after its folder wins, such as "a/a.proj"; otherwise the last one met is
    // taken, and directory order is not defined.
    for (const auto& f : proj_files)
      if (f.stem() == folder.filename()) picked = f;
    if (!picked && !proj_files.empty()) picked = proj_files.back();
    if (picked) {
      if (auto t = read_text(*picked); t && util::text::is_valid_utf8(*t)) {
        if (auto doc = records::parse_value(*t); doc && doc->is_object()) {
          if (auto n = doc->find("name"); n != doc->end() && n->is_string()) name = n->get<std::string>();
        }
      }
    }
    nlohmann::ordered_json entry;
    // Built from the folder name, not the display name, in the same form as the "newId" of a
    // rename.
    entry["id"] = "local_" + folder_name;
    entry["name"] = name;
    entry["path"] = lossy_text(root / folder.filename());
    entry["createdAt"] = created_at_ms(folder);
    out.push_back(std::move(entry));
  }
  return out;
}

// create_directories sets no error for a folder that already exists, so creating the same project
// twice reports success both times.
json create_project_folder(std::string_view project_name) {
  if (project_name.empty()) return {{"success", false}, {"error", "No project name"}};
  if (!is_plain_folder_name(project_name)) return {{"success", false}, {"error", kBadName}};
  const fs::path folder = projects_dir() / std::string(project_name);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return {{"success", false}, {"error", ec.message()}};
  return {{"success", true}, {"path", lossy_text(folder)}};
}

json delete_project_folder(std::string_view project_path) {
  auto folder = confined_project_path(project_path);
  if (!folder) return {{"success", false}, {"error", folder.error()}};
  std::error_code ec;
  // The resolved path is checked, so a link named like a project folder
  // never leads the removal elsewhere; only folders directly in the projects
  // folder are projects.
  if (folder->parent_path() != resolved(projects_dir())) return {{"success", false}, {"error", kOutside}};
  if (!fs::exists(*folder, ec)) return {{"success", false}, {"error", "Directory does not exist"}};
  fs::remove_all(*folder, ec);
  if (ec) return {{"success", false}, {"error", ec.message()}};
  return {{"success", true}};
}

namespace {

json fail_message(std::string_view m) { return {{"success", false}, {"message", m}}; }

// Gives each project file of the renamed folder the new name, inside and
// outside: the member "name" and the file name "<new>.proj".
void rename_project_files(const fs::path& target, std::string_view new_name) {
  std::error_code ec;
  std::vector<fs::path> files;
  // The paths are gathered before anything is renamed, because changes to a folder during
  // iteration may or may not show up in the iterator.
  for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
    if (has_proj_extension(it->path())) files.push_back(it->path());
  const fs::path wanted = target / (std::string(new_name) + ".proj");
  for (const auto& file : files) {
    if (auto t = read_text(file); t && util::text::is_valid_utf8(*t)) {
      // A file holding just null is treated as an empty object and gains the name; other values
      // that are not objects keep their content, and the file is still renamed below.
      if (auto doc = records::parse_value(*t); doc && (doc->is_object() || doc->is_null())) {
        if (doc->is_null()) *doc = json::object();
        (*doc)["name"] = std::string(new_name);
        (void)write_text(file, doc->dump(2));
      }
    }
    if (file != wanted) fs::rename(file, wanted, ec);
  }
}

}  // namespace

// The checks that can refuse the rename come first, then the project folder moves, then its data
// folder, and the project files are edited last. A failure while moving the data thus finds their
// content still unchanged.
json rename_project_folder(std::string_view old_name, std::string_view new_name,
                           std::optional<std::string_view> old_path) {
  if (old_name.empty() || new_name.empty() || old_name == new_name) return {{"success", true}};
  if (!is_plain_folder_name(old_name) || !is_plain_folder_name(new_name)) return fail_message(kBadName);
  const fs::path root = resolved(projects_dir());
  fs::path source;
  // When a path is given it decides the source, and old_name serves only for the checks above; the
  // data folder is likewise found from the source's own last component.
  if (old_path) {
    auto p = confined_project_path(*old_path);
    if (!p) return fail_message(p.error());
    source = *p;
  } else {
    source = root / std::string(old_name);
  }
  const fs::path target = root / std::string(new_name);
  std::error_code ec;
  if (!fs::exists(source, ec)) return fail_message("원본 프로젝트 폴더를 찾을 수 없습니다.");
  // symlink_status looks at the entry itself, so a link whose target is gone also counts as an
  // existing name.
  if (fs::exists(fs::symlink_status(target, ec))) return fail_message("동일한 이름의 프로젝트 폴더가 이미 존재합니다.");
  // A project folder inside the source would make the copy below endless.
  if (is_within(target, source)) return fail_message(kOutside);

  // The database moves with the folder, so the renamed project opens with its
  // tags. Checked before anything moves: the open project's database stays
  // where the running programs expect it, and another project's database is
  // never replaced.
  const fs::path old_data = process::data_dir() / source.filename();
  const fs::path new_data = process::data_dir() / std::string(new_name);
  const bool move_data = fs::exists(old_data, ec);
  if (move_data) {
    if (is_open_project_db(old_data))
      return fail_message("열려 있는 프로젝트는 이름을 바꿀 수 없습니다. 다른 프로젝트를 연 뒤 다시 시도하세요.");
    if (fs::exists(fs::symlink_status(new_data, ec)))
      return fail_message("동일한 이름의 프로젝트 데이터가 이미 존재합니다.");
  }

  fs::rename(source, target, ec);
  if (ec) {
    // A rename can't cross file systems, so the fallback copies the tree and removes the source
    // only once the copy is complete.
    if (auto r = copy_dir_recursive(source, target); !r) return fail_message(r.error());
    fs::remove_all(source, ec);
  }
  if (move_data) {
    fs::create_directories(new_data.parent_path(), ec);
    fs::rename(old_data, new_data, ec);
    if (ec) {
      // The data folder is on the same file system as its siblings; a failed
      // move is reported, and the folder goes back so the project stays whole.
      std::string why = ec.message();
      std::error_code back;
      fs::rename(target, source, back);
      util::log::warn(kLogTarget, "[Project] database folder not moved: {}", why);
      return fail_message(why);
    }
  }
  rename_project_files(target, new_name);
  return {{"success", true}, {"newPath", lossy_text(target)}, {"newId", "local_" + std::string(new_name)}};
}

// A refused path, a missing file and bytes that are not UTF-8 all come back as none, so the caller
// can't tell them apart.
std::optional<std::string> read_project_file(std::string_view project_path, std::string_view filename) {
  auto folder = confined_project_path(project_path);
  if (!folder) return std::nullopt;
  auto file = confined_file_path(*folder, filename);
  if (!file) return std::nullopt;
  auto t = read_text(*file);
  if (!t || !util::text::is_valid_utf8(*t)) return std::nullopt;
  return t;
}

std::expected<bool, std::string> write_project_file(std::string_view project_path, std::string_view filename,
                                                    std::string_view data) {
  auto folder = confined_project_path(project_path);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  // Errors from creating the folders are not examined here; if a folder is still missing,
  // write_text fails to open the file and reports that.
  fs::create_directories(*folder, ec);
  auto file = confined_file_path(*folder, filename);
  if (!file) return std::unexpected(file.error());
  fs::create_directories(file->parent_path(), ec);
  // When "new.proj" is saved into a folder that holds "old.proj", the old file is removed, so
  // get_projects_list can't pick up its outdated name. The file being written is spared by the
  // name comparison.
  if (filename.ends_with(".proj")) {
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      if (has_proj_extension(it->path()) && it->path().filename() != file->filename()) fs::remove(it->path(), e2);
    }
  }
  if (auto r = write_text(*file, data); !r) return std::unexpected(r.error());
  return true;
}

}  // namespace ombrel::projects
