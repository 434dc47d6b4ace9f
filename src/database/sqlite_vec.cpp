/*
 * Finds the sqlite-vec shared object, loads it and registers its entry point as an SQLite auto
 * extension, once per process. Each failure is logged as a warning and not returned to the caller.
 */
#include "database/sqlite_vec.h"

#include "util/log.h"
#include "platform/process.h"

#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdlib>
#include <mutex>

namespace ombrel::database {
namespace {
constexpr std::string_view kTarget = "ombrel_lib::database";
}

std::filesystem::path sqlite_vec_module_path() {
  // A variable set to an empty string counts as unset.
  if (const char* env = std::getenv("OMBREL_SQLITE_VEC"); env && *env) return env;
  if (auto exe = platform::current_executable_path()) {
    std::error_code ec;
    auto beside = exe->parent_path() / "vec0.so";
    // The error_code overload reports a failed lookup as false instead of throwing, so the search
    // moves on to the default path.
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
  }
  return OMBREL_VEC0_DEFAULT_PATH;
}

void register_sqlite_vec() {
  static std::once_flag once;
  // A failed attempt returns normally and so uses up the flag: it is not retried in this process.
  std::call_once(once, [] {
    const auto path = sqlite_vec_module_path();
    // RTLD_NOW resolves symbols here, so an unresolved function fails the load, not a later query.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* err = dlerror();
      util::log::warn(kTarget, "sqlite-vec could not be loaded from {}: {}", path.string(), err ? err : "unknown error");
      return;
    }
    void* entry = dlsym(handle, "sqlite3_vec_init");
    if (!entry) {
      util::log::warn(kTarget, "sqlite-vec module {} has no sqlite3_vec_init", path.string());
      return;
    }
    // The handle stays open for the life of the process: SQLite calls the
    // entry point for every connection that opens.
    int rc = sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(entry));
    if (rc != SQLITE_OK) util::log::warn(kTarget, "sqlite-vec registration failed: {}", sqlite3_errstr(rc));
  });
}

}  // namespace ombrel::database
