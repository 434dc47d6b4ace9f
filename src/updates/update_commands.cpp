/*
 * Answers whether a newer version is on offer, and takes an offered one from download to a running
 * installer. download_update goes through its steps in a fixed order and ends at the first
 * failure, which is logged and returned as the outcome. Opening the archive and checking its entry
 * names is one shared routine, used for the early check and again for unpacking, so both apply the
 * same rules. The package stays in memory throughout; the stored zip is a copy that the unpacking
 * does not read.
 */
#include "updates/update_commands.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "process/paths.h"
#include "util/log.h"

#include <fmt/format.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace ombrel::updates {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::commands::app";

// The text is logged first, because the return moves it into the outcome.
records::CommandOutcome failure(std::string text) {
  util::log::warn(kLogTarget, "[Update] {}", text);
  return records::CommandOutcome{false, std::move(text)};
}

// Accepts relative names with forward slashes and no ".." segment. Whole segments are compared:
// "a/../b" is refused while "a..b/c" passes. A name ending in "/" yields a last empty segment,
// which is harmless.
bool safe_entry_name(std::string_view n) {
  if (n.empty() || n.front() == '/' || n.find('\\') != std::string_view::npos || n.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  while (start <= n.size()) {
    auto end = n.find('/', start);
    if (end == std::string_view::npos) end = n.size();
    if (n.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

fs::path updates_dir() {
  if (platform::documents_dir()) return process::product_dir() / "updates";
  return platform::temp_dir() / "Ombrel" / "updates";
}

records::UpdateCheckResult check_for_update(const std::expected<Updater, std::string>& updater,
                                            std::string_view current_version) {
  records::UpdateCheckResult r;
  r.currentVersion = current_version.empty() ? std::string(kDefaultCurrentVersion) : std::string(current_version);
  if (!updater) {
    r.error = updater.error();
    return r;
  }
  // Two layers: the outer one carries an error, the inner one is empty when nothing newer is
  // offered. In that case neither error nor latestVersion is set here.
  auto offer = check(*updater);
  if (!offer) {
    r.error = offer.error();
  } else if (*offer) {
    r.hasUpdate = true;
    r.latestVersion = (*offer)->version;
  }
  return r;
}

namespace {

using ZipArchive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// The package opened as an installer: a consistent ZIP archive with the
// installer script at its top and no entry that would land outside its folder.
std::expected<ZipArchive, std::string> open_installer(std::string_view package) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the buffer; it reads the caller's bytes in place, so `package`
  // must outlive the archive.
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  zip_error_fini(&err);
  if (!za) {
    // libzip takes over the source only when the open succeeds; after a failed open it still has
    // to be freed here.
    if (src) zip_source_free(src);
    return std::unexpected(std::string("downloaded file is not an installer package"));
  }
  // From here each return releases the archive. zip_discard closes it without trying to write
  // anything back.
  ZipArchive archive(za, &zip_discard);
  // The full entry name is compared, so a script in a subfolder such as "sub/install.sh" does not
  // count.
  if (zip_name_locate(za, std::string(kInstallerScript).c_str(), 0) < 0)
    return std::unexpected(std::string("downloaded file is not an installer package"));
  const zip_int64_t n = zip_get_num_entries(za, 0);
  // All names are checked before the archive is handed out, so unpack_installer never stops
  // halfway because of a refused name.
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (!name || !safe_entry_name(name))
      return std::unexpected(fmt::format("installer write failed: unsafe entry {}", name ? name : ""));
  }
  return archive;
}

}  // namespace

// Looks at structure and names only; the content of the entries is first read in unpack_installer.
std::expected<void, std::string> check_installer(std::string_view package) {
  auto archive = open_installer(package);
  if (!archive) return std::unexpected(archive.error());
  return {};
}

std::expected<fs::path, std::string> unpack_installer(std::string_view package, const fs::path& folder) {
  auto archive = open_installer(package);
  if (!archive) return std::unexpected(archive.error());
  zip_t* za = archive->get();
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("installer dir failed: " + ec.message());
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    // Joining relies on the name check in open_installer: an absolute name would replace `folder`
    // altogether, and ".." would climb out of it.
    const fs::path out = folder / name;
    if (std::string_view(name).ends_with("/")) {
      fs::create_directories(out, ec);
      continue;
    }
    // A ZIP archive need not list its folders, or may list them after their files, so the parent
    // is made for each file.
    fs::create_directories(out.parent_path(), ec);
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!zf) return std::unexpected(fmt::format("installer write failed: {}", zip_strerror(za)));
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    char buf[64 * 1024];
    zip_int64_t got;
    while ((got = zip_fread(zf, buf, sizeof buf)) > 0) f.write(buf, got);
    // zip_fread ends with 0 at the end of the entry and a negative value on an error. The entry is
    // closed here only for 0 and on the next line otherwise, so exactly once either way.
    const bool read_ok = got == 0 && zip_fclose(zf) == 0;
    if (got != 0) zip_fclose(zf);
    // Closing flushes the last bytes, so a write error such as a full disk shows in the stream
    // state tested next.
    f.close();
    if (!read_ok || !f) return std::unexpected(fmt::format("installer write failed: {}", out.string()));
  }
  return folder / std::string(kInstallerScript);
}

std::expected<void, std::string> launch_installer(const fs::path& script) {
  std::error_code ec;
  if (!fs::exists(script, ec)) return std::unexpected("installer missing: " + script.string());
  platform::SpawnOptions opts;
  opts.stdio = platform::SpawnOptions::Stdio::detached;
  opts.working_directory = script.parent_path();
  // The script is passed to the shell by path and needs no execute permission, which
  // unpack_installer does not set.
  auto pid = platform::spawn_process("/bin/sh", {"/bin/sh", script.string(), "/P", "/UPDATE", "/R"}, opts);
  if (!pid)
    return std::unexpected(fmt::format(
        "앱이 꺼지면 설치기도 같이 끝납니다. 파일 관리자에서 이 파일을 실행하세요:\n{}", script.string()));
  return {};
}

records::CommandOutcome download_update(const std::expected<Updater, std::string>& updater,
                                        const DownloadHooks& hooks) {
  if (!updater) return failure(updater.error());
  // The offer is fetched anew and not taken from an earlier check_for_update.
  auto offer = check(*updater);
  if (!offer) return failure(offer.error());
  if (!*offer) return failure("No update available");
  auto package = download(*updater, **offer, hooks.progress);
  if (!package) return failure(package.error());
  // Whatever can be refused is refused while the server still runs.
  if (auto installer = check_installer(*package); !installer) return failure(installer.error());
  // Nothing below starts the server again, so a new step that may refuse the package belongs above
  // this line.
  if (hooks.stop_server) hooks.stop_server();

  const fs::path dir = hooks.updates_dir.empty() ? updates_dir() : hooks.updates_dir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return failure("installer dir failed: " + ec.message());
  // The version passed the strict check, so it is safe in a file name.
  const std::string base = fmt::format("Ombrel_{}_x64-setup", (*offer)->version);
  {
    // Version 1.4.2 is stored as Ombrel_1.4.2_x64-setup.zip and unpacked beside it into a folder
    // of the same name without ".zip".
    std::ofstream f(dir / (base + ".zip"), std::ios::binary | std::ios::trunc);
    f.write(package->data(), static_cast<std::streamsize>(package->size()));
    f.close();
    if (!f) return failure(fmt::format("installer write failed: {}", std::strerror(errno)));
  }
  auto script = unpack_installer(*package, dir / base);
  if (!script) return failure(script.error());
  if (auto r = launch_installer(*script); !r) return failure(r.error());
  util::log::info(kLogTarget, "[Update] installer {} started", script->string());
  // Comes last because the program ends after this hook; work placed behind it might not run.
  if (hooks.installed) hooks.installed();
  return records::CommandOutcome{true, std::nullopt};
}

}  // namespace ombrel::updates
