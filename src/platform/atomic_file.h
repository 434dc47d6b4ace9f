#pragma once
// Whole-file replacement that a crash can never leave half written: the text
// goes to a temporary file in the same folder, is flushed, and is renamed over
// the target.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace ombrel::platform {

// Replaces `path` with `content`, the new file carrying `mode` (owner-only by
// default). The folder must exist. A symbolic link at `path` is replaced, not
// followed.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content,
                                                       mode_t mode = 0600);

// The whole file as bytes, or the reason it cannot be read.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// An exclusive advisory lock on a lock file, held until destruction. Used to
// serialise read-modify-write cycles of a file shared by several processes.
class FileLock {
 public:
  // Blocks until the lock is taken. Creates the lock file when missing and
  // never follows a link at its path.
  static std::expected<FileLock, std::string> acquire(const std::filesystem::path& lock_path);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace ombrel::platform
