/*
 * Turns a DWG drawing into DXF by running an outside program on a copy of it, and keeps the result
 * in a cache folder under a name derived from the drawing. convert_dwg_to_dxf looks for the cached
 * file first; on a miss it copies the drawing, starts the console program or else the Node script
 * through run_converter, and renames the finished output to the cached name. Work files carry a
 * random token, so parallel runs can share the folder. The coroutine at the end chooses folder and
 * converter, then reads the cached file.
 */
#include "ai/drawing_conversion.h"

#include "ai/studio_files.h"
#include "platform/fd_read.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "process/app_identity.h"
#include "util/runtime.h"
#include "util/text.h"

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <thread>

namespace ombrel::ai {
namespace {

namespace fs = std::filesystem;

std::uint64_t siphash13(std::string_view data) {
  std::uint64_t out = 0;
  unsigned char key[16] = {};
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  if (ctx) {
    // OpenSSL's SipHash defaults to 2 and 4 rounds and a 16-byte result, so the 1-3 variant with 8
    // bytes has to be asked for. Other values would change the cache file names.
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                           OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds), OSSL_PARAM_construct_end()};
    // The digest comes low byte first, so the loop below takes it from the last byte to the first:
    // 01 00 00 00 00 00 00 00 becomes 1.
    unsigned char digest[8] = {};
    std::size_t len = 0;
    if (EVP_MAC_init(ctx, key, sizeof key, params) == 1 &&
        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
        EVP_MAC_final(ctx, digest, &len, sizeof digest) == 1 && len == 8)
      for (int i = 7; i >= 0; --i) out = (out << 8) | digest[i];
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  return out;
}

// A folder only this user can enter: made 0700, and refused when it is a
// link or someone else's (a planted folder in a shared temporary folder).
std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  // A folder that already exists is fine at this point; the checks below decide whether it may be
  // used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  struct stat st{};
  // lstat looks at the link itself, so a link to a folder fails the S_ISDIR test instead of
  // passing as its target.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return std::unexpected(os_error_text(EACCES));
  // 077 covers the rights of group and others: a folder with 0755 leaves 055 and is tightened to
  // 0700, one with 0700 is left as it is.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::string run_token() {
  // One generator per thread, so parallel conversions need no lock.
  static thread_local std::mt19937_64 rng(std::random_device{}() ^ static_cast<std::uint64_t>(::getpid()));
  return fmt::format("{:016x}", rng());
}

// A new file that must not exist yet and is never reached through a link.
std::expected<int, std::string> create_exclusive(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  return fd;
}

std::expected<void, std::string> write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// On a failure after `to` was created, the partly written file stays there; the caller removes it.
std::expected<void, std::string> copy_file_exclusive(const std::string& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(os_error_text(errno));
  auto out = create_exclusive(to);
  if (!out) {
    ::close(in);
    return std::unexpected(out.error());
  }
  char buf[65536];
  std::expected<void, std::string> result;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(os_error_text(errno));
      break;
    }
    if (n == 0) break;
    if (result = write_all(*out, buf, static_cast<std::size_t>(n)); !result) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts too, unless an
  // earlier error is already held.
  if (::close(*out) != 0 && result) result = std::unexpected(os_error_text(errno));
  return result;
}

std::expected<void, std::string> write_new_file(const fs::path& p, std::string_view content) {
  auto fd = create_exclusive(p);
  if (!fd) return std::unexpected(fd.error());
  auto w = write_all(*fd, content.data(), content.size());
  if (::close(*fd) != 0 && w) w = std::unexpected(os_error_text(errno));
  return w;
}

// Runs a converter and waits for it within the limit; answers its exit code.
std::expected<int, std::string> run_converter(const fs::path& program, const std::vector<std::string>& args,
                                              const ConversionOptions& options) {
  platform::SpawnOptions spawn;
  spawn.stdio = platform::SpawnOptions::Stdio::detached;
  auto pid = platform::spawn_process(program, args, spawn);
  if (!pid) return std::unexpected(fmt::format("AutoCAD 실행 실패: {}", pid.error()));
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    // WNOHANG returns at once while the program still runs, which lets the loop check the time
    // limit between polls. With the default poll an exit is noticed up to about 200 ms late.
    const pid_t r = ::waitpid(*pid, &status, WNOHANG);
    // A program ended by a signal answers 128 plus the signal number, as shells do: SIGKILL (9)
    // gives 137. That is not 0, so it counts as a failure where the code is checked.
    if (r == *pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return std::unexpected(os_error_text(errno));
    if (std::chrono::steady_clock::now() - start > options.time_limit) {
      // The converter runs in a session of its own: end the whole group, so
      // helpers it started do not keep writing into the cache.
      ::kill(-*pid, SIGKILL);
      ::kill(*pid, SIGKILL);
      // The killed child still has to be waited for, or it would remain as a zombie process.
      while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(std::string("도면 변환 시간 초과(3분)"));
    }
    std::this_thread::sleep_for(options.poll);
  }
}

std::optional<fs::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // "/usr/bin::/bin" tries /usr/bin and /bin. The empty entry, which shells take as the current
    // folder, is passed over.
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// stat follows links, so a link to a regular file counts as a file.
bool is_file(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Only the path's existence is tested here; a file that cannot be run shows up when run_converter
// tries to start it.
std::optional<fs::path> find_accoreconsole() {
  const char* env = std::getenv("OMBREL_ACCORECONSOLE");
  if (!env || !util::text::is_valid_utf8(env)) return std::nullopt;
  struct stat st{};
  if (*env == '\0' || ::stat(env, &st) != 0) return std::nullopt;
  return fs::path(env);
}

std::optional<fs::path> find_builtin_converter() {
  // The script is of no use without Node, so nothing else is looked at when `node` is missing.
  if (!find_in_path("node")) return std::nullopt;
  std::vector<fs::path> candidates;
  if (auto exe = platform::current_executable_path(); exe && exe->has_parent_path())
    candidates.push_back(exe->parent_path() / "dwg2dxf" / "dwg2dxf.mjs");
  candidates.emplace_back(OMBREL_DWG2DXF_DEFAULT_PATH);
  // A script counts only with its libredwg-web package beside it; otherwise the next candidate is
  // tried.
  for (const auto& c : candidates)
    if (is_file(c) && is_file(c.parent_path() / "node_modules" / "@mlightcad" / "libredwg-web" / "package.json")) return c;
  return std::nullopt;
}

std::optional<std::string> ai_studio_autocad_path() {
  if (auto p = find_accoreconsole()) return p->string();
  if (auto p = find_builtin_converter()) return p->string();
  return std::nullopt;
}

std::expected<fs::path, std::string> drawing_cache_dir() {
  fs::path base;
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask, and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".cache";
  } else {
    // The user id in the name keeps users apart in the shared temporary folder. This base gets the
    // ownership check as well, because other users can create entries beside it.
    base = platform::temp_dir() / fmt::format("{}-{}", process::kDesktopAppIdentifier, ::getuid());
    if (auto ok = ensure_private_dir(base); !ok) return std::unexpected(ok.error());
  }
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  // Checked from the outside in: once the app folder is closed to others, they cannot replace the
  // cache folder inside it.
  const fs::path app = base / std::string(process::kDesktopAppIdentifier);
  if (auto ok = ensure_private_dir(app); !ok) return std::unexpected(ok.error());
  const fs::path cache = app / "ai_studio_cache";
  if (auto ok = ensure_private_dir(cache); !ok) return std::unexpected(ok.error());
  return cache;
}

std::string drawing_cache_key(std::string_view path, std::uint64_t size, std::uint64_t mtime_ms) {
  std::string bytes(path);
  // 0xFF does not occur in valid UTF-8, so it marks where the path ends and the numbers begin.
  bytes.push_back('\xFF');
  // Low byte first: a size of 1000 (0x3E8) is added as E8 03 and six zero bytes.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(size >> (8 * i)));
  // The time takes 16 bytes in the key, so its upper 8 are zero. Dropping them would change the
  // keys, and files already cached would no longer be found.
  for (int i = 0; i < 16; ++i) bytes.push_back(i < 8 ? static_cast<char>(mtime_ms >> (8 * i)) : '\0');
  return fmt::format("{:016x}", siphash13(bytes));
}

std::expected<fs::path, std::string> convert_dwg_to_dxf(const std::string& path, const ConversionOptions& options) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(fmt::format("도면을 열 수 없습니다: {}", os_error_text(errno)));
  // Whole milliseconds: 5 s and 250000000 ns give 5250. Times before 1970 count as 0.
  const std::uint64_t mtime =
      st.st_mtim.tv_sec < 0 ? 0
                            : static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  const std::string key = drawing_cache_key(path, static_cast<std::uint64_t>(st.st_size), mtime);
  std::error_code ec;
  fs::create_directories(options.cache_dir, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));

  const fs::path cached = options.cache_dir / (key + ".dxf");
  struct stat cst{};
  // An empty cached file is treated as a miss and converted again.
  if (::stat(cached.c_str(), &cst) == 0 && cst.st_size > 0) return cached;

  // Looked up only after the cache, so a drawing converted earlier still opens when no converter
  // is left.
  auto console = find_accoreconsole();
  if (!console && !options.builtin_converter)
    return std::unexpected(std::string("이 PC에 AutoCAD가 없어 도면(DWG)을 읽을 수 없습니다."));

  // Every run has names of its own, so two conversions of the same drawing
  // never remove each other's files; the result becomes the cached file only
  // after the converter ended normally.
  const std::string stem = key + "." + run_token();
  const fs::path copy = options.cache_dir / (stem + ".dwg");
  const fs::path script = options.cache_dir / (stem + ".scr");
  const fs::path output = options.cache_dir / (stem + ".dxf");
  // Clears the copy, the script and the backup and lock files AutoCAD may leave beside a drawing.
  // The DXF is not in the list, because it is either renamed or removed separately below.
  auto remove_run_files = [&] {
    for (const char* ext : {".dwg", ".scr", ".bak", ".dwl", ".dwl2"})
      ::unlink((options.cache_dir / (stem + ext)).c_str());
  };

  if (auto c = copy_file_exclusive(path, copy); !c) {
    ::unlink(copy.c_str());
    return std::unexpected(fmt::format("도면 복사 실패: {}", c.error()));
  }
  // Starts out holding 0; each branch below sets it or returns first.
  std::expected<int, std::string> run;
  if (console) {
    // One answer per line for the console's prompts. FILEDIA 0 makes SAVEAS take the file name
    // from the script instead of opening a dialog, which nobody could answer here.
    const std::string script_text = fmt::format("FILEDIA\n0\n_.SAVEAS\nDXF\n16\n\"{}\"\n_.QUIT\nY\n", output.string());
    if (auto w = write_new_file(script, script_text); !w) {
      remove_run_files();
      return std::unexpected(w.error());
    }
    // The console's exit code says nothing: only the file it wrote counts.
    run = run_converter(*console, {console->string(), "/i", copy.string(), "/s", script.string(), "/l", "ko-KR"},
                        options);
  } else {
    // The options carry only the script's path, so the Node program is looked up again here.
    auto node = find_in_path("node");
    if (!node) {
      remove_run_files();
      return std::unexpected(std::string("이 PC에 AutoCAD가 없어 도면(DWG)을 읽을 수 없습니다."));
    }
    run = run_converter(*node,
                        {node->string(), options.builtin_converter->string(), copy.string(), output.string(),
                         std::to_string(options.max_dxf_bytes)},
                        options);
    // A converter that failed or left more than the limit gives no result.
    struct stat ost{};
    // Removing the output makes the lstat below fail, which turns this case into the conversion
    // error. A file of exactly max_dxf_bytes is kept; exit code 0 without an output is also caught
    // below.
    if (run && (*run != 0 || (::lstat(output.c_str(), &ost) == 0 &&
                              static_cast<std::uint64_t>(ost.st_size) > options.max_dxf_bytes))) {
      ::unlink(output.c_str());
    }
  }
  // Done before the result is looked at, so the work files go after a failed run too.
  remove_run_files();
  if (!run) {
    ::unlink(output.c_str());
    return std::unexpected(run.error());
  }
  struct stat ost{};
  // lstat again, so a link left in place of the output is refused rather than followed.
  if (::lstat(output.c_str(), &ost) != 0 || !S_ISREG(ost.st_mode)) {
    ::unlink(output.c_str());
    return std::unexpected(fmt::format("도면 변환 실패: {}", path));
  }
  // Within one folder the rename replaces the cached file in one step: readers see the old file or
  // the complete new one. When two runs convert the same drawing, the later rename wins.
  if (::rename(output.c_str(), cached.c_str()) != 0) {
    // Kept before unlink, which can overwrite errno.
    const int err = errno;
    ::unlink(output.c_str());
    return std::unexpected(os_error_text(err));
  }
  return cached;
}

boost::asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> ai_studio_dwg_to_dxf(std::string path) {
  // Another file type is refused before a blocking thread is used or the cache folder is created.
  if (auto ok = check_file_type(path, kDrawingTypes); !ok) co_return std::unexpected(ok.error());
  co_return co_await util::rt::run_blocking([&]() -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto dir = drawing_cache_dir();
    if (!dir) return std::unexpected(dir.error());
    ConversionOptions options;
    options.cache_dir = *dir;
    options.builtin_converter = find_builtin_converter();
    auto dxf = convert_dwg_to_dxf(path, options);
    if (!dxf) return std::unexpected(dxf.error());
    // O_NOFOLLOW makes the open fail if the cached name has become a link.
    const int fd = ::open(dxf->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    std::vector<std::uint8_t> bytes;
    auto got = platform::read_to_end(fd, bytes);
    ::close(fd);
    if (!got) return std::unexpected(os_error_text(got.error().error));
    return bytes;
  });
}

}  // namespace ombrel::ai
