/*
 * Works out folders from environment variables alone, without checking that they exist.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <string>

namespace ombrel::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset, so the fallbacks apply.
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

std::optional<std::filesystem::path> under_home(const char* xdg, const char* rel) {
  // A relative value is passed over: XDG_CONFIG_HOME=conf with HOME=/home/u gives /home/u/.config.
  // HOME itself is used as it stands.
  if (auto p = env_path(xdg); p && p->is_absolute()) return p;
  if (auto home = env_path("HOME")) return *home / rel;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> documents_dir() { return under_home("XDG_DOCUMENTS_DIR", "Documents"); }
std::optional<std::filesystem::path> roaming_app_data_dir() { return under_home("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> local_app_data_dir() { return under_home("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path temp_dir() {
  if (auto p = env_path("TMPDIR")) return *p;
  return "/tmp";
}

}  // namespace ombrel::platform
