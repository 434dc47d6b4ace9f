/*
 * Keeps a lock file per role and one wake signal file in a per-user folder. The operations first
 * resolve and check that folder through user_runtime_dir, and acquiring and probing a lock share
 * open_and_lock. Acquiring keeps the descriptor for the life of the process, while probing closes
 * it at once. A wake request is a file that the watcher polls for and removes.
 */
#include "platform/instance_lock.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace ombrel::platform {
namespace {

constexpr const char* kWakeSignalName = "ombrel-ui-wake.signal";

std::mutex g_held_mutex;
std::vector<int> g_held_fds;  // kept open until the process ends

// Role names become part of a file name: letters, digits, '-' and '_' only.
bool valid_role(std::string_view role) {
  if (role.empty() || role.size() > 64) return false;
  for (char c : role) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> check_private_dir(const fs::path& dir) {
  struct stat st{};
  // lstat does not follow links, so a link to a folder fails the folder test below.
  if (::lstat(dir.c_str(), &st) != 0)
    return std::unexpected(fmt::format("cannot inspect {}: {}", dir.string(), std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fmt::format("{} is not a folder", dir.string()));
  if (st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} belongs to another user", dir.string()));
  // Group or other write bits refuse the folder: 0770 leaves 020 and fails, 0755 leaves 0 and
  // passes.
  if ((st.st_mode & 022) != 0)
    return std::unexpected(fmt::format("{} is writable by others", dir.string()));
  return {};
}

// Opens the role's lock file and tries to take its lock without waiting.
// Returns the descriptor holding the lock, or -1.
int open_and_lock(std::string_view role) {
  if (!valid_role(role)) return -1;
  auto dir = user_runtime_dir();
  if (!dir) return -1;
  fs::path p = instance_lock_path(*dir, role);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // flock locks belong to the open file description, so a second open in this very process
  // conflicts too; that is why a repeated acquire returns false.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::expected<fs::path, std::string> user_runtime_dir() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
    fs::path dir = x;
    if (auto ok = check_private_dir(dir); !ok) return std::unexpected(ok.error());
    return dir;
  }
  fs::path dir = temp_dir() / fmt::format("ombrel-{}", ::geteuid());
  // An existing entry is accepted here only because the check that follows verifies its type,
  // owner and mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), std::strerror(errno)));
  if (auto ok = check_private_dir(dir); !ok) return std::unexpected(ok.error());
  return dir;
}

fs::path instance_lock_path(const fs::path& runtime_dir, std::string_view role) {
  return runtime_dir / fmt::format("ombrel-{}-instance.lock", role);
}

bool acquire_instance_lock(std::string_view role) {
  int fd = open_and_lock(role);
  if (fd < 0) return false;
  // The holder's id, for people looking at the folder; the file is not
  // truncated and nothing reads it.
  std::string pid = fmt::format("{}\n", ::getpid());
  (void)!::pwrite(fd, pid.data(), pid.size(), 0);
  std::lock_guard lock(g_held_mutex);
  // Closing this descriptor would drop the lock.
  g_held_fds.push_back(fd);
  return true;
}

bool instance_lock_held(std::string_view role) {
  int fd = open_and_lock(role);
  // A bad role name or an unusable folder gives -1 as well and reads as held.
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

void request_ui_wake() {
  auto dir = user_runtime_dir();
  if (!dir) return;
  (void)write_file_atomically(*dir / kWakeSignalName, fmt::format("{}\n", ::getpid()));
}

bool take_wake_signal() {
  auto dir = user_runtime_dir();
  if (!dir) return false;
  fs::path p = *dir / kWakeSignalName;
  struct stat st{};
  // Only presence counts, not content; requests made between two looks replace the same file and
  // count as one.
  if (::lstat(p.c_str(), &st) != 0) return false;
  ::unlink(p.c_str());
  return true;
}

void watch_wake_signal(const std::function<void()>& restore, std::stop_token stop) {
  (void)take_wake_signal();  // a request from before this process restores nothing
  while (!stop.stop_requested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Checked again after the sleep, so once a stop is seen `restore` is not called and a waiting
    // signal stays in place.
    if (stop.stop_requested()) break;
    if (take_wake_signal()) restore();
  }
}

}  // namespace ombrel::platform
