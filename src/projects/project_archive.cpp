/*
 * Copies a project under a new name, packs it into a ZIP backup and unpacks such a backup again.
 * The JSON-returning functions ask for a path through the dialog they are handed and turn the
 * outcome into a reply, while the helpers below them do the file work. Databases and archives are
 * first written under a temporary name beside their destination and renamed once complete. Import
 * goes furthest with this order: it examines the entries, plans the paths, checks the free space
 * and reviews the database before it writes any project file.
 */
#include "projects/project_archive.h"

#include "database/file_copy.h"
#include "platform/folders.h"
#include "process/app_identity.h"
#include "process/paths.h"
#include "process/system_log.h"
#include "projects/imported_db.h"
#include "projects/archive_entries.h"
#include "projects/project_folders.h"
#include "util/log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

namespace ombrel::projects {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::commands::project";
constexpr std::string_view kAccountsNeedConsent =
    "가져올 데이터베이스가 이 프로젝트의 사용자 계정을 추가하거나 바꿉니다. 계정을 바꾸는 데 동의한 경우에만 가져옵니다";
constexpr std::string_view kOpenDbRefused = "열려 있는 프로젝트의 데이터베이스는 바꿀 수 없습니다. 다른 프로젝트를 연 뒤 다시 시도하세요.";

// Follows links in the part of the path that exists and normalises the rest, so paths not yet
// created can be compared too. If that fails, the path is only tidied as text.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  auto r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

// A fresh name beside `target` for a file that is renamed onto it once whole.
fs::path temp_beside(const fs::path& target) {
  // Staying in the target's folder keeps the later rename on one file system, where it replaces
  // the target in one step. The process id and the counter keep concurrent calls apart, giving
  // names such as ".scada.db.part-4711-0".
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         fmt::format(".{}.part-{}-{}", target.filename().string(), ::getpid(), counter.fetch_add(1));
}

// Puts a complete database file in place of `db`: an old write-ahead log
// beside it would be replayed into the new file, so it goes first.
std::expected<void, std::string> install_db_file(const fs::path& temp, const fs::path& db) {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so a database without these side files
  // passes. A real failure stops here, before the old database is replaced.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::remove(fs::path(db.string() + suffix), ec);
    if (ec) return std::unexpected(ec.message());
  }
  fs::rename(temp, db, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// The project database copied to `target_db` (when the source has one).
std::expected<void, std::string> copy_project_db(const fs::path& source_db, const fs::path& target_db) {
  std::error_code ec;
  // A project that has no database yet is a success with nothing to copy.
  if (!fs::exists(source_db, ec)) return {};
  fs::create_directories(target_db.parent_path(), ec);
  const fs::path temp = temp_beside(target_db);
  if (auto r = database::copy_database(source_db, temp); !r) return std::unexpected(r.error());
  if (auto r = install_db_file(temp, target_db); !r) {
    fs::remove(temp, ec);
    return r;
  }
  return {};
}

// ZIP's packed MS-DOS timestamp. One value is taken per backup, so the entries of an archive share
// it.
struct DosTime {
  zip_uint16_t time = 0;
  zip_uint16_t date = 0;
};
DosTime dos_time_utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  DosTime d;
  // Seconds are stored halved to fit five bits: 13:45:30 gives 13<<11 | 45<<5 | 15, which is
  // 28079.
  d.time = static_cast<zip_uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  // Years count from 1980 and tm_year from 1900, hence the 80; months count from 1 here and from 0
  // in tm. 5 March 2024 gives 44<<9 | 3<<5 | 5, which is 22629.
  d.date = static_cast<zip_uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  return d;
}

// Borrows the open archive. Closing or discarding it is left to write_backup_zip, and the files
// and buffers added must stay in place until then.
struct ZipWriter {
  zip_t* za;
  DosTime stamp;

  // The source is read when the archive is closed, a piece at a time, so a
  // file is never held whole in memory.
  std::expected<void, std::string> add(const std::string& name, zip_source_t* src) {
    // Callers pass the result of a source constructor straight in, so its failure is caught here
    // for files and buffers alike.
    if (!src) return std::unexpected(std::string(zip_strerror(za)));
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // The archive takes over the source only when the add succeeds; after a failure it still
      // belongs to this code and must be freed.
      zip_source_free(src);
      return std::unexpected(fmt::format("{}: {}", name, zip_strerror(za)));
    }
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(za, static_cast<zip_uint64_t>(idx), stamp.time, stamp.date, 0) != 0)
      return std::unexpected(fmt::format("{}: {}", name, zip_strerror(za)));
    return {};
  }
  std::expected<void, std::string> add_file(const std::string& name, const fs::path& file) {
    return add(name, zip_source_file(za, file.c_str(), 0, -1));
  }
};

// Walks the tree depth first, building entry names from the prefix: "Plant" leads to
// "Plant/img/logo.png". Folders get no entry of their own, so an empty one leaves no trace in the
// archive. `root` must already be resolved, since link targets are compared with it in resolved
// form.
std::expected<void, std::string> add_dir_to_zip(ZipWriter& zw, const fs::path& root, const fs::path& folder,
                                                const std::string& prefix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return std::unexpected(ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec.message());
    const std::string name = prefix + "/" + lossy_text(it->path().filename());
    // The link test has to come first because is_directory follows links. Descending through one
    // could leave the project or circle back into it.
    const bool link = it->is_symlink(ec);
    if (!link && it->is_directory(ec)) {
      if (auto r = add_dir_to_zip(zw, root, it->path(), name); !r) return r;
      continue;
    }
    // A link to a file inside the project is stored as that file's contents. One that leads
    // outside stops the backup, as does a link to a folder in the next check.
    if (link && !is_within(resolved(it->path()), root))
      return std::unexpected(fmt::format("{}: 프로젝트 폴더 밖을 가리키는 링크입니다.", name));
    if (fs::is_directory(it->path(), ec)) return std::unexpected(fmt::format("{}: Is a directory", name));
    if (auto r = zw.add_file(name, it->path()); !r) return r;
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without running
  // its own check. Testing again here keeps a partly read folder from passing as complete.
  if (ec) return std::unexpected(ec.message());
  return {};
}

// When zip_open fails there is no archive to ask for a message, just the code. The text belongs to
// the error object, so it is copied before that is released.
std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string s = zip_error_strerror(&e);
  zip_error_fini(&e);
  return s;
}

json error_reply(std::string text) { return {{"success", false}, {"error", std::move(text)}}; }

}  // namespace

// Creates a folder named after the chosen file and puts the project file inside it: choosing
// "/work/Line2.proj" yields "/work/Line2/Line2.proj". With an existing source, its files and
// database are copied first. Without one, just the folder and the given content are written.
std::expected<json, std::string> save_project_copy(std::optional<std::string_view> src_path,
                                                   std::string_view proj_content,
                                                   std::optional<std::string_view> default_name,
                                                   const FileDialog& save_dialog) {
  const std::string name = default_name ? std::string(*default_name) : std::string("NewProject");
  std::optional<fs::path> source;
  if (src_path && !src_path->empty()) {
    auto p = confined_project_path(*src_path);
    if (!p) return std::unexpected(p.error());
    source = *p;
  }
  auto chosen = save_dialog({"프로젝트 다른 이름으로 저장", name + ".proj", "Ombrel Project", "proj"});
  // A dialog that reports an error is answered in the same way as one the user cancelled.
  if (!chosen || !*chosen) return json{{"canceled", true}};
  const fs::path file = **chosen;
  const std::string new_name = lossy_text(file.stem());
  if (!is_plain_folder_name(new_name)) return std::unexpected(std::string("허용되지 않는 프로젝트 이름입니다."));
  const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const fs::path new_dir = resolved(parent / new_name);

  std::error_code ec;
  // Saving onto the project's own folder is not a copy: the tree and database stay as they are,
  // and the project file is written with the new content.
  const bool copy_source = source && fs::exists(*source, ec) && new_dir != *source;
  const fs::path new_db = process::data_dir() / new_name / "scada.db";
  if (copy_source) {
    // Copying a folder into itself would keep meeting the files it has just made. This and the
    // open-database check come before the first folder is created.
    if (is_within(new_dir, *source))
      return std::unexpected(std::string("프로젝트를 자신의 폴더 안에 저장할 수 없습니다."));
    if (is_open_project_db(new_db)) return std::unexpected(std::string(kOpenDbRefused));
  }

  fs::create_directories(new_dir, ec);
  if (copy_source) {
    if (auto r = copy_dir_recursive(*source, new_dir); !r) return std::unexpected(r.error());
    // The copy brings the source's project file with its old name. The .proj files at the top
    // level go, so that the one written below is the one left; folders with that ending are kept.
    for (fs::directory_iterator it(new_dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code e2;
      if (it->path().extension().string() == ".proj" && !it->is_directory(e2)) fs::remove(it->path(), e2);
    }
    // The copy takes the project's history and alarms along; the source's
    // database is only read.
    const fs::path source_db = project_data_dir(*source) / "scada.db";
    if (auto r = copy_project_db(source_db, new_db); !r) return std::unexpected(r.error());
  }
  const fs::path proj_file = new_dir / (new_name + ".proj");
  {
    std::ofstream out(proj_file, std::ios::binary | std::ios::trunc);
    out.write(proj_content.data(), static_cast<std::streamsize>(proj_content.size()));
    // Closing before the test flushes the buffer, so a write that fails at that late point, on a
    // full disk for instance, is still reported.
    out.close();
    if (!out) return std::unexpected(fmt::format("{}: {}", lossy_text(proj_file), std::strerror(errno)));
  }
  return json{{"canceled", false}, {"newDirPath", lossy_text(new_dir)}, {"newProjName", new_name}};
}

json backup_project(std::string_view project_path, std::string_view project_name, bool include_db,
                    const FileDialog& save_dialog) {
  auto folder = confined_project_path(project_path);
  std::error_code ec;
  if (!folder || !fs::exists(*folder, ec)) return error_reply("Project directory does not exist");
  const std::string default_file =
      fmt::format("{}{}.zip", project_name, include_db ? "_FullBackup" : "_Backup");
  auto chosen = save_dialog({"프로젝트 백업 저장", default_file, "ZIP Archives", "zip"});
  if (!chosen) return error_reply(chosen.error());
  if (!*chosen) return {{"success", false}, {"canceled", true}};
  std::optional<fs::path> db_file;
  if (include_db) {
    fs::path db = project_data_dir(*folder) / "scada.db";
    // If the database was asked for but none exists, the backup goes ahead with the project files.
    if (fs::exists(db, ec)) db_file = db;
  }
  if (auto r = write_backup_zip(*folder, **chosen, project_name, include_db, db_file); !r)
    return error_reply(r.error());
  return {{"success", true}, {"filePath", lossy_text(**chosen)}};
}

// Builds the archive under a temporary name and renames it at the end, so an earlier backup of the
// same name survives any failure. Inside, everything sits under one top folder named after the
// project folder; the database goes to "db/scada.db" beneath it.
std::expected<void, std::string> write_backup_zip(const fs::path& project_folder, const fs::path& archive,
                                                  std::string_view project_name, bool include_db,
                                                  const std::optional<fs::path>& db_file) {
  const fs::path temp = temp_beside(archive);
  int err = 0;
  // ZIP_EXCL makes the open fail if the temporary name is already taken, rather than adding to
  // that file.
  zip_t* za = zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (!za) return std::unexpected(fmt::format("{}: {}", lossy_text(archive), zip_error_text(err)));
  ZipWriter zw{za, dos_time_utc_now()};
  std::optional<fs::path> db_copy;
  std::error_code ec;
  // Shared by the failure paths up to zip_close. The archive has to be discarded first, because
  // until then it may hold these files as sources.
  auto cleanup = [&] {
    if (db_copy) fs::remove(*db_copy, ec);
    fs::remove(temp, ec);
  };
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    zip_discard(za);
    cleanup();
    return std::unexpected(std::move(text));
  };

  const std::string prefix = lossy_text(project_folder.filename());
  // The links are judged against the resolved root, while the walk itself uses the folder as
  // given.
  if (auto r = add_dir_to_zip(zw, resolved(project_folder), project_folder, prefix); !r) return fail(r.error());
  if (include_db && db_file) {
    // A snapshot of the live database: the backup API reads a consistent
    // state while the server keeps writing.
    db_copy = platform::temp_dir() / fmt::format("ombrel-backup-{}-{}.db", ::getpid(), archive.filename().string());
    fs::remove(*db_copy, ec);
    if (auto r = database::copy_database(*db_file, *db_copy); !r) {
      db_copy.reset();
      return fail(r.error());
    }
    if (auto r = zw.add_file(prefix + "/db/scada.db", *db_copy); !r) return fail(r.error());
  }
  json meta{{"appVersion", process::kBuildVersion},
            {"backupDate", process::local_time_text()},
            {"includesDb", include_db},
            {"projectName", std::string(project_name)}};
  // The buffer must outlive zip_close, which reads it.
  const std::string meta_text = meta.dump(2);
  if (auto r = zw.add(prefix + "/_backup_meta.json",
                      zip_source_buffer(za, meta_text.data(), meta_text.size(), 0));
      !r)
    return fail(r.error());
  // The files are read and compressed here, so this is where most read and disk errors surface,
  // and the database snapshot has to last until it returns. A failed close leaves the archive
  // open, which is why fail may still discard it.
  if (zip_close(za) != 0) return fail(zip_strerror(za));
  if (db_copy) fs::remove(*db_copy, ec);
  fs::rename(temp, archive, ec);
  if (ec) {
    // The text is taken before the removal below reuses the same error code.
    std::string why = ec.message();
    fs::remove(temp, ec);
    return std::unexpected(why);
  }
  return {};
}

namespace {

// Streams one entry into an open file, refusing more bytes than the entry
// declares (a forged size would otherwise let it grow without end).
std::expected<void, std::string> copy_entry(zip_t* za, const ArchiveEntry& e, int fd) {
  zip_file_t* zf = zip_fopen_index(za, e.index, 0);
  if (!zf) return std::unexpected(std::string(zip_strerror(za)));
  std::array<char, 64 * 1024> buf;
  zip_uint64_t total = 0;
  for (;;) {
    zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
    if (n < 0) {
      std::string why = zip_file_strerror(zf);
      zip_fclose(zf);
      return std::unexpected(why);
    }
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    // Tested before the write, so the excess never reaches the disk: an entry declaring 100 bytes
    // that yields a 65536-byte block is refused with nothing written.
    if (total > e.size) {
      zip_fclose(zf);
      return std::unexpected(std::string("entry larger than declared"));
    }
    // write may accept part of a block, so the rest is offered again from the new offset; an
    // interrupted call is simply repeated.
    for (zip_int64_t off = 0; off < n;) {
      ssize_t w = ::write(fd, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        // The message is fetched before zip_fclose, which may change errno.
        std::string why = std::strerror(errno);
        zip_fclose(zf);
        return std::unexpected(why);
      }
      off += w;
    }
  }
  if (zip_fclose(zf) != 0) return std::unexpected(std::string("checksum or read error"));
  // EINVAL means the descriptor does not support syncing, which is no sign of lost data, so it is
  // tolerated.
  if (::fsync(fd) != 0 && errno != EINVAL) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

// Bytes free for new files on the file system that holds `p` (or would: the
// nearest existing folder above it is asked).
std::optional<std::uint64_t> free_bytes_at(fs::path p, dev_t& device) {
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec)) {
    // The root folder is its own parent; without this stop a root that cannot be examined would
    // loop forever.
    if (p == p.parent_path()) break;
    p = p.parent_path();
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  // Handed back so the caller can tell whether two paths draw on the same free space.
  device = st.st_dev;
  auto info = fs::space(p, ec);
  if (ec) return std::nullopt;
  return info.available;
}

// What the import writes must fit in what is free, keeping a reserve, so an
// archive cannot fill the disk the server and its databases live on.
std::expected<void, std::string> check_free_space(const fs::path& files_at, std::uint64_t file_bytes,
                                                  const fs::path& db_at, std::uint64_t db_bytes,
                                                  std::uint64_t keep_free) {
  dev_t files_dev = 0, db_dev = 0;
  auto files_free = free_bytes_at(files_at, files_dev);
  auto db_free = free_bytes_at(db_at, db_dev);
  if (!files_free || !db_free) return std::unexpected(std::string("남은 디스크 공간을 알 수 없어 가져오지 않았습니다."));
  // The first test guards the unsigned subtraction, which would wrap to a huge number if less than
  // the reserve were free. With 500 free and 200 kept, 300 fits and 301 does not.
  auto fits = [&](std::uint64_t need, std::uint64_t free) { return free >= keep_free && need <= free - keep_free; };
  // On one device both needs share the same space: 200 and 200 each fit into 300, but not
  // together. On separate devices each is measured against its own, and the reserve applies to
  // both.
  const bool ok = files_dev == db_dev ? fits(file_bytes + db_bytes, *files_free)
                                      : fits(file_bytes, *files_free) && fits(db_bytes, *db_free);
  if (!ok)
    return std::unexpected(fmt::format("디스크 공간이 부족합니다: ZIP 내용 {} 바이트, 사용 가능 {} 바이트.",
                                       file_bytes + db_bytes, std::min(*files_free, *db_free)));
  return {};
}

}  // namespace

// Without a path the dialog supplies one. Two refusals are questions to the caller: "exists" is
// answered by calling again with overwrite, and "replacesAccounts" by calling again with
// replace_accounts. Both are returned before any project file is written.
json import_project_zip(std::optional<fs::path> archive, bool overwrite, bool replace_accounts,
                        const FileDialog& open_dialog, const ImportLimits& limits) {
  if (!archive) {
    auto chosen = open_dialog({"프로젝트 백업 파일 가져오기", "", "ZIP Archives", "zip"});
    if (!chosen) return error_reply(chosen.error());
    if (!*chosen) return {{"success", false}, {"canceled", true}};
    archive = **chosen;
  }
  std::error_code ec;
  if (!fs::exists(*archive, ec)) return error_reply("Zip file does not exist");
  // Opened and closed just to tell a file that cannot be read from one that is not a valid
  // archive, as the two give different messages.
  int fd = ::open(archive->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error_reply(fmt::format("Failed to open zip: {}", std::strerror(errno)));
  ::close(fd);
  int err = 0;
  zip_t* za = zip_open(archive->c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) return error_reply(fmt::format("Invalid zip archive: {}", zip_error_text(err)));
  // The archive is only read, so discarding is the right way to close it, and the guard does so on
  // each of the many returns below.
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(za, &zip_discard);

  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries)
    return error_reply(fmt::format("ZIP 항목이 너무 많습니다 (최대 {}개).", limits.max_entries));
  std::vector<std::optional<ArchiveEntry>> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
      // An entry without a name or sizes becomes an empty slot rather than vanishing, so the entry
      // checks below still see that it was there.
      entries.emplace_back();
      continue;
    }
    // Deflate packs long runs of one byte about a thousand to one, which is
    // how a small archive fills a disk; real project files stay far below
    // the bound. Small entries are let through whatever their ratio.
    const std::string name = normalised_entry_name(st.name);
    // Dividing the size avoids the overflow that multiplying the packed size could cause. With a
    // ratio limit of 100, 50,000,000 bytes packed into 400,000 are refused, since 500,000 exceeds
    // 400,000; packed into 500,000 they pass.
    if (st.size > limits.ratio_free_entry_bytes && st.size / limits.max_expansion_ratio > st.comp_size)
      return error_reply(fmt::format("ZIP 항목의 압축률이 비정상적으로 높습니다: {} ({} 바이트가 {} 바이트로 풀림)",
                                     name, st.comp_size, st.size));
    entries.push_back(ArchiveEntry{static_cast<std::uint64_t>(i), name, st.size});
  }
  if (auto refusal = check_archive_entries(entries, limits)) return error_reply(std::move(*refusal));
  auto folder = archive_project_folder(entries);
  if (!folder) return error_reply(std::move(folder.error()));
  const std::string folder_name = std::move(*folder);

  const fs::path root = resolved(projects_dir());
  const fs::path target = resolved(root / folder_name);
  const fs::path data_root = resolved(process::data_dir());
  const fs::path db_dir = resolved(data_root / folder_name);
  // Both folders must be direct children of their roots once links are followed. A name of ".." or
  // an existing link to another place resolves to a different parent and is refused.
  if (target.parent_path() != root || db_dir.parent_path() != data_root)
    return error_reply("Project folder name is empty or invalid");
  // symlink_status looks at the link itself, so a link whose target is missing also counts as an
  // existing project.
  if (!overwrite && fs::exists(fs::symlink_status(root / folder_name, ec)))
    return {{"success", false}, {"exists", true}, {"projectName", folder_name}, {"filePath", lossy_text(*archive)}};
  const fs::path db_file = db_dir / "scada.db";

  // Where each entry goes, worked out and confined before anything is
  // created: a link already inside the project folder must not lead a
  // folder creation out of it. Of several database entries the last wins.
  struct Planned {
    // Points into `entries`, which must not grow once planning has begun.
    const ArchiveEntry* entry;
    fs::path out;
  };
  std::vector<Planned> files;
  const ArchiveEntry* db_entry = nullptr;
  std::uint64_t file_bytes = 0;
  for (const auto& e : entries) {
    if (!e) continue;
    const std::string& n = e->name;
    // The backup's own description is not part of the project and is not unpacked.
    if (n.ends_with("_backup_meta.json")) continue;
    if (is_db_entry(n)) {
      db_entry = &*e;
      continue;
    }
    const auto rel_text = archive_file_path(n, folder_name);
    if (!rel_text) continue;
    const std::string& rel = *rel_text;
    auto out_path = confined_file_path(target, rel);
    if (!out_path)
      return error_reply(fmt::format("Failed to create file {}: {}", lossy_text(target / rel), out_path.error()));
    files.push_back({&*e, *out_path});
    // Adds up declared sizes. copy_entry refuses to write more than those, so the space check made
    // from this sum holds for the extraction.
    file_bytes += e->size;
  }
  // Matters only when the archive brings a database; an archive of files alone may be imported
  // into the open project.
  if (db_entry && is_open_project_db(db_file)) return error_reply(std::string(kOpenDbRefused));
  if (auto r = check_free_space(target, file_bytes, db_dir, db_entry ? db_entry->size : 0, limits.keep_free_bytes);
      !r)
    return error_reply(r.error());

  // The database is extracted beside its place and checked before any file
  // of the project is touched; it is moved onto the old one once the files
  // are in, so a refused or failed import never leaves a half-written or
  // unchecked database behind.
  std::optional<fs::path> db_temp;
  // Noted before the folder is created, so that a failed import removes a folder it made but
  // leaves one that was there.
  const bool had_db_dir = fs::exists(db_dir, ec);
  auto drop_db_temp = [&] {
    if (db_temp) fs::remove(*db_temp, ec);
    if (!had_db_dir) fs::remove(db_dir, ec);  // only while still empty
  };
  if (db_entry) {
    fs::create_directories(db_dir, ec);
    db_temp = temp_beside(db_file);
    // O_EXCL insists on a new file, so nothing already at that name, a link included, is written
    // through or overwritten.
    int out = ::open(db_temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
      // Nothing was created, so there is no temporary file for this import to remove.
      db_temp.reset();
      return error_reply(fmt::format("Failed to create DB file: {}", std::strerror(errno)));
    }
    auto r = copy_entry(za, *db_entry, out);
    ::close(out);
    if (!r) {
      drop_db_temp();
      return error_reply(fmt::format("Failed to extract DB: {}", r.error()));
    }
    // The current path is passed whether or not the file exists; the review tests that itself and
    // falls back to the accounts of a new database.
    auto review = review_imported_db(*db_temp, db_file);
    if (!review) {
      drop_db_temp();
      return error_reply(review.error());
    }
    if (!review->changed_accounts.empty() && !replace_accounts) {
      drop_db_temp();
      json reply = error_reply(fmt::format("{} ({})", kAccountsNeedConsent, fmt::join(review->changed_accounts, ", ")));
      reply["replacesAccounts"] = true;
      reply["accounts"] = review->changed_accounts;
      reply["projectName"] = folder_name;
      reply["filePath"] = lossy_text(*archive);
      return reply;
    }
  }

  fs::create_directories(target, ec);
  for (const auto& f : files) {
    fs::create_directories(f.out.parent_path(), ec);
    // Existing files are overwritten in place, and project files the archive lacks are left alone.
    // O_NOFOLLOW makes the open fail if a link has the file's name, instead of writing to wherever
    // it leads.
    int out = ::open(f.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
      // Saved first, because removing the temporary database may change errno.
      std::string why = std::strerror(errno);
      drop_db_temp();
      return error_reply(fmt::format("Failed to create file {}: {}", lossy_text(f.out), why));
    }
    auto r = copy_entry(za, *f.entry, out);
    // A close error counts only if the copy went well, so the first cause is the one reported.
    if (::close(out) != 0 && r) r = std::unexpected(std::string(std::strerror(errno)));
    if (!r) {
      drop_db_temp();
      return error_reply(fmt::format("Failed to extract file: {}", r.error()));
    }
  }
  // The last step: a failure among the files above leaves the project's previous database in use.
  if (db_temp) {
    if (auto r = install_db_file(*db_temp, db_file); !r) {
      drop_db_temp();
      return error_reply(fmt::format("Failed to extract DB: {}", r.error()));
    }
  }
  util::log::info(kLogTarget, "[Project] imported {} from {}", folder_name, lossy_text(*archive));
  return {{"success", true}, {"projectName", folder_name}, {"projectPath", lossy_text(root / folder_name)}};
}

}  // namespace ombrel::projects
