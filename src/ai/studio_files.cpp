/*
 * Lists, reads and saves the AI studio's files, with the file extension deciding what each action
 * accepts. Scanning uses check_file_type as a filter and leaves other files out silently, while
 * reading and saving report a refusal as an error. Saving first cleans the site and file names,
 * then writes a temporary file and renames it over the target. The coroutines at the end run these
 * blocking functions on the blocking pool.
 */
#include "ai/studio_files.h"

#include "platform/fd_read.h"
#include "platform/folders.h"
#include "process/app_identity.h"
#include "util/runtime.h"
#include "util/text.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ombrel::ai {
namespace {

namespace fs = std::filesystem;

// Compared by whole name and without regard to ASCII case: "Target" is skipped, "targets" is
// entered.
constexpr std::string_view kSkippedFolders[] = {"node_modules", ".git", "$RECYCLE.BIN", "System Volume Information",
                                                "target"};

// The root locale keeps the result independent of the user's language; Turkish rules, for example,
// would turn "I" into a dotless i.
std::string lower_unicode(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Milliseconds since 1970 of a modification time; 0 before 1970.
double mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<double>(static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000);
}

// Decodes one UTF-8 scalar value at s[i]; the input is valid UTF-8.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The first byte tells the length and holds the top bits, each further byte adds six. ED 98 84
  // has length 3: 0xD, then 0x358, then 0xD604.
  const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

// Continues after a short write and repeats a call that a signal interrupted.
std::expected<void, std::string> write_whole(int fd, const std::vector<std::uint8_t>& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    off += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// Code 2 gives "No such file or directory (os error 2)".
std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// Looks at the last path part only: "/a/Plan.DWG" gives "dwg", "a.tar.gz" gives "gz".
// "/a.dwg/plan", "plan." and ".dwg" give nothing, since a leading dot marks a hidden file and not
// an extension.
std::string path_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return lower_unicode(name.substr(dot + 1));
}

// The entries of `types` must be lower-case and without the dot, because the extension is compared
// in that form.
std::expected<void, std::string> check_file_type(std::string_view name,
                                                 std::span<const std::string_view> types) {
  const std::string ext = path_extension(name);
  if (!ext.empty())
    for (auto t : types)
      if (ext == t) return {};
  return std::unexpected(fmt::format("허용하지 않는 파일 형식입니다: {}", name));
}

// Replaces first, then trims blanks, then dots, then cuts: " ..a/b:c.xlsx. " becomes "a_b_c.xlsx".
// A name with nothing left, such as "..", gets the fixed fallback name.
std::string sanitize_file_name(std::string_view raw) {
  const std::string valid = util::text::utf8_lossy(raw);
  std::string replaced;
  for (std::size_t i = 0; i < valid.size();) {
    // next_scalar moves i past the character, so the bytes from `at` to i are that character and
    // are copied unchanged.
    const std::size_t at = i;
    const char32_t c = next_scalar(valid, i);
    const bool reserved = c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
                          c == '|' || c == '"' || c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    if (reserved) replaced.push_back('_');
    else replaced.append(valid, at, i - at);
  }
  std::string_view t = util::text::trim_unicode(replaced);
  while (!t.empty() && t.front() == '.') t.remove_prefix(1);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  if (t.empty()) return "현장";
  std::size_t i = 0, count = 0;
  // The limit counts characters, not bytes, and i stops between two of them, so a Korean name is
  // not cut inside a character.
  while (i < t.size() && count < kSanitizedMaxChars) {
    next_scalar(t, i);
    ++count;
  }
  return std::string(t.substr(0, i));
}

void studio_file_entry(const fs::path& path, std::vector<records::StudioFileEntry>& list) {
  struct stat st{};
  // A file that vanished since its folder was read is left out without an error.
  if (::stat(path.c_str(), &st) != 0) return;
  list.push_back({util::text::utf8_lossy(path.string()), static_cast<std::uint64_t>(st.st_size), mtime_ms(st)});
}

void scan_studio_files(const fs::path& folder, int depth, std::vector<records::StudioFileEntry>& list) {
  // The root has depth 0, so folders up to kScanMaxDepth levels below it are still read. All
  // nested calls fill the same list, so the entry limit holds for the whole scan.
  if (depth > kScanMaxDepth || list.size() >= kScanMaxEntries) return;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened is passed over, and the scan goes on with the others.
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    if (list.size() >= kScanMaxEntries) break;
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const fs::path child = folder / std::string(name);
    unsigned char type = e->d_type;
    // Some file systems do not report the type in the directory entry. lstat fills it in and still
    // sees a link as a link.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::lstat(child.c_str(), &st) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      bool skipped = false;
      for (auto s : kSkippedFolders) skipped |= util::text::iequals_ascii(name, s);
      if (!skipped) scan_studio_files(child, depth + 1, list);
    } else if (type == DT_REG) {
      // Office writes "~$" lock files beside open workbooks.
      if (name.starts_with("~$")) continue;
      if (check_file_type(name, kScanTypes)) studio_file_entry(child, list);
    }
    // Links (to folders or files) and other kinds are neither listed nor entered.
  }
  ::closedir(dir);
}

std::expected<std::vector<records::StudioFileEntry>, std::string> studio_scan(const std::string& root) {
  struct stat st{};
  // stat follows links, so a root that is itself a link is scanned, unlike links found inside it.
  if (::stat(root.c_str(), &st) != 0) return std::unexpected(fmt::format("폴더를 찾을 수 없습니다: {}", root));
  std::vector<records::StudioFileEntry> list;
  // A single file may be given as root. One of another type gives an empty list, not an error.
  if (S_ISREG(st.st_mode)) {
    if (check_file_type(root, kScanTypes)) studio_file_entry(root, list);
    return list;
  }
  scan_studio_files(root, 0, list);
  return list;
}

std::expected<std::vector<std::uint8_t>, std::string> studio_read_file(const std::string& path) {
  if (auto ok = check_file_type(path, kReadTypes); !ok) return std::unexpected(ok.error());
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0)
    return std::unexpected(fmt::format("파일을 열 수 없습니다: {} ({})", path, os_error_text(errno)));
  // Refused by its size before it is opened. The message shows whole MB, rounded down.
  if (static_cast<std::uint64_t>(st.st_size) > kReadMaxBytes)
    return std::unexpected(fmt::format("파일이 너무 큽니다 ({}MB): {}", st.st_size / 1048576, path));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("파일을 읽지 못했습니다: {} ({})", path, os_error_text(errno)));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  // The limit holds also for a file that grew after its size was checked.
  auto got = platform::read_to_end(fd, bytes, kReadMaxBytes);
  ::close(fd);
  if (got) return bytes;
  // EFBIG means the limit was passed while reading, so this gets the same message as the check
  // above, with the count the reader reports.
  if (got.error().error == EFBIG)
    return std::unexpected(fmt::format("파일이 너무 큽니다 ({}MB): {}", got.error().bytes / 1048576, path));
  return std::unexpected(fmt::format("파일을 읽지 못했습니다: {} ({})", path, os_error_text(got.error().error)));
}

std::expected<std::string, std::string> studio_save(const fs::path& documents, const std::string& site,
                                                    const std::string& name, const std::vector<std::uint8_t>& data) {
  const std::string file_name = sanitize_file_name(name);
  // The type is checked on the cleaned name, the one that gets written, because trimming or
  // cutting can change the extension.
  if (auto ok = check_file_type(file_name, kSaveTypes); !ok) return std::unexpected(ok.error());
  // The site name is cleaned too and so stays one folder below ai_studio: "../x" becomes "_x".
  const fs::path folder = documents / std::string(process::kProductFolderName) / "ai_studio" / sanitize_file_name(site);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("폴더를 만들지 못했습니다: {}", os_error_text(ec.value())));
  const fs::path target = folder / file_name;
  const std::string shown = util::text::utf8_lossy(target.string());
  auto fail = [&](int err) { return std::unexpected(fmt::format("저장 실패: {} ({})", shown, os_error_text(err))); };

  // A private temporary name in the same folder, renamed over the target
  // only when every byte is written.
  std::string tmp = (folder / ("." + file_name + ".XXXXXX")).string();
  // mkostemp writes the chosen name back into tmp, which the unlink and rename below rely on.
  // Being in the target's folder keeps the rename within one file system.
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  auto written = write_whole(fd, data);
  // mkostemp creates the file with 0600; this gives other users the read access of an ordinary
  // document.
  if (written && ::fchmod(fd, 0644) != 0) written = std::unexpected(os_error_text(errno));
  // The bytes must reach the disk before the rename, or a crash could leave the target's name on
  // an incomplete file.
  if (written && ::fdatasync(fd) != 0) written = std::unexpected(os_error_text(errno));
  // Closed whatever failed before; the first error is the one reported.
  if (::close(fd) != 0 && written) written = std::unexpected(os_error_text(errno));
  if (!written) {
    ::unlink(tmp.c_str());
    return std::unexpected(fmt::format("저장 실패: {} ({})", shown, written.error()));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return fail(err);
  }
  return shown;
}

// Without a known documents folder, saving goes below the current folder.
fs::path studio_documents_dir() { return platform::documents_dir().value_or(fs::path(".")); }

boost::asio::awaitable<std::expected<std::vector<records::StudioFileEntry>, std::string>> ai_studio_scan(
    std::string root) {
  co_return co_await util::rt::run_blocking([&] { return studio_scan(root); });
}

boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> ai_studio_read_file(std::string path) {
  // Refuses a wrong type before a blocking thread is used; studio_read_file checks again for
  // callers that use it directly.
  if (auto ok = check_file_type(path, kReadTypes); !ok) co_return std::unexpected(ok.error());
  co_return co_await util::rt::run_blocking([&] { return studio_read_file(path); });
}

boost::asio::awaitable<std::expected<std::string, std::string>> ai_studio_save(std::string site, std::string name,
                                                                              std::vector<std::uint8_t> data) {
  co_return co_await util::rt::run_blocking([&] { return studio_save(studio_documents_dir(), site, name, data); });
}

}  // namespace ombrel::ai
