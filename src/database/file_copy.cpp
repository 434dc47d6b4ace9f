/*
 * Copies one SQLite database into another file through a read-only source handle and a writable
 * target handle, closing both on every path before an error is returned.
 */
#include "database/file_copy.h"

#include <sqlite3.h>

namespace ombrel::database {

std::expected<void, std::string> copy_database(const std::filesystem::path& source,
                                               const std::filesystem::path& target) {
  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  auto close_all = [&] {
    if (src) sqlite3_close_v2(src);
    if (dst) sqlite3_close_v2(dst);
  };
  if (sqlite3_open_v2(source.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails; its message must be copied before
    // close_all frees it.
    std::string err = src ? sqlite3_errmsg(src) : "cannot open source";
    close_all();
    return std::unexpected(err);
  }
  if (sqlite3_open_v2(target.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string err = dst ? sqlite3_errmsg(dst) : "cannot open target";
    close_all();
    return std::unexpected(err);
  }
  sqlite3_busy_timeout(src, 5000);
  std::string err;
  if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main")) {
    int rc;
    do {
      // -1 asks for all remaining pages in one step; busy and locked results are retried after 50
      // ms.
      rc = sqlite3_backup_step(b, -1);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) err = sqlite3_errstr(rc);
  } else {
    err = sqlite3_errmsg(dst);
  }
  // Both handles are closed first, so the target is no longer open here when it is removed.
  close_all();
  if (!err.empty()) {
    std::error_code ec;
    std::filesystem::remove(target, ec);
    return std::unexpected(err);
  }
  return {};
}

}  // namespace ombrel::database
