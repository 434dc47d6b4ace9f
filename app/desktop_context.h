#pragma once
// The desktop program's application context: fixed values built into the
// program (product data, updater and shell plug-in settings, the embedded UI
// assets), none read from disk.
#include "desktop/assets/asset_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::app {

struct PackageInfo {
  std::string name;
  uint32_t major = 0, minor = 0, patch = 0;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;
};

struct DesktopContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> icons;
  PackageInfo package;
  bool shell_open = true;
  UpdaterSettings updater;
  const desktop::assets::UiAssetTable* assets = nullptr;
};

DesktopContext build_context(const desktop::assets::UiAssetTable& assets);

// Runs build_context on a thread with an 8 MiB stack; a failure ends the
// process with exit code 101.
DesktopContext create_context(const desktop::assets::UiAssetTable& assets);

}  // namespace ombrel::app
