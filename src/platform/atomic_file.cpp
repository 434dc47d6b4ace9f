/*
 * Replaces files whole, reads them whole and holds exclusive locks between processes. A write goes
 * to a temporary file beside the target and is renamed over it, so a reader opens either the old
 * or the new content. FileLock owns its descriptor, and the lock lasts as long as the object.
 */
#include "platform/atomic_file.h"

#include "platform/fd_read.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace ombrel::platform {
namespace {

std::string errno_text(std::string_view what, const std::filesystem::path& p, int err) {
  return fmt::format("{} {}: {} (os error {})", what, p.string(), std::strerror(err), err);
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content, mode_t mode) {
  std::filesystem::path dir = path.parent_path();
  // A bare file name has no parent. The temporary file must share the target's directory, because
  // rename does not work across file systems.
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text("cannot create temporary file for", path, errno));
  auto fail = [&](std::string_view what) {
    // Saved first, since close and unlink may overwrite errno.
    int err = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(errno_text(what, path, err));
  };
  // mkostemp creates the file as 0600; fchmod sets the exact mode, regardless of the umask, before
  // the file gets its final name.
  if (::fchmod(fd, mode) != 0) return fail("cannot set mode of");
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    // write may take fewer bytes than asked, so the loop carries on from where it stopped.
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushed before the rename, so the final name does not come to point at data not yet on disk.
  if (::fdatasync(fd) != 0) return fail("cannot flush");
  // Does not use fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(errno_text("cannot close", path, err));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(errno_text("cannot replace", path, err));
  }
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text("cannot open", path, errno));
  std::string out;
  auto got = read_to_end(fd, out);
  ::close(fd);
  if (!got) return std::unexpected(errno_text("cannot read", path, got.error().error));
  return out;
}

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& lock_path) {
  // O_NOFOLLOW refuses a symbolic link at the lock path. Lock a separate file, not one that
  // write_file_atomically replaces, as flock stays with the old inode.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text("cannot open lock file", lock_path, errno));
  // Waits without a time limit; a signal just restarts the wait.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    return std::unexpected(errno_text("cannot lock", lock_path, err));
  }
  return FileLock(fd);
}

// The source is left at -1, so its destructor does not release the lock that moved.
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    // Gives up the lock held so far before taking over the other.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the flock
}

}  // namespace ombrel::platform
