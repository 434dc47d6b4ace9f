/*
 * Swaps environment variables of the whole process: the constructor records and clears them, the
 * destructor puts the record back.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <stdexcept>

namespace ombrel::test {

std::filesystem::path make_temp_dir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so tmpl then holds the real
  // path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

TempHome::TempHome() : home_(make_temp_dir("ombrel-home")) {
  for (const char* name : {"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                           "XDG_RUNTIME_DIR", "OMBREL_DB_PATH"}) {
    const char* v = std::getenv(name);
    // nullopt marks a variable that was unset, which the destructor removes instead of setting it
    // empty.
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    unsetenv(name);
  }
  setenv("HOME", home_.c_str(), 1);
}

TempHome::~TempHome() {
  for (auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

}  // namespace ombrel::test
