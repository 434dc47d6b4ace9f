#include "process/db_path.h"

#include "process/paths.h"
#include "util/text.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace ombrel::process {
namespace {

struct PathState {
  std::mutex mutex;
  bool loaded = false;
  std::optional<std::filesystem::path> path;
};

PathState& state() {
  static PathState s;
  return s;
}

// Caller holds the mutex.
void load_once(PathState& s) {
  if (s.loaded) return;
  s.loaded = true;
  // A value that is not valid text counts as unset.
  if (const char* env = std::getenv("OMBREL_DB_PATH"); env && util::text::is_valid_utf8(env)) s.path = env;
}

}  // namespace

std::filesystem::path current_db_path() {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    load_once(s);
    if (s.path) return *s.path;
  }
  // The default follows ".last_project", so it is worked out at each open.
  return process::default_db_path();
}

void set_db_path(const std::filesystem::path& path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.loaded = true;
  s.path = path;
  setenv("OMBREL_DB_PATH", path.c_str(), 1);
}

void clear_db_path() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.loaded = true;
  s.path.reset();
  unsetenv("OMBREL_DB_PATH");
}

}  // namespace ombrel::process
