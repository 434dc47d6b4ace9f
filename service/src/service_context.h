#pragma once
// The communication server's application context: fixed values built into
// the program, none read from disk.
#include "desktop/assets/asset_table.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::service {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  uint32_t width = 0;
  uint32_t height = 0;
  bool visible = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool skip_taskbar = false;
  bool file_drop = true;
};

struct PackageInfo {
  std::string name;
  uint32_t major = 0, minor = 0, patch = 0;
  std::string package_name;
};

struct ServiceContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  PackageInfo package;
  WindowConfig main_window;
  bool shell_open = true;
  // The updater's settings, the same as the desktop program's: the server
  // itself never updates, the desktop program updates both.
  std::vector<std::string> update_endpoints;
  std::string update_pubkey;
  // The embedded UI the window's pages load; the program's own table.
  const desktop::assets::UiAssetTable* assets = nullptr;
};

ServiceContext build_service_context(const desktop::assets::UiAssetTable& assets);

// Runs `build_service_context` on a thread with an 8 MiB stack and hands the
// context back; a builder failure ends the process with exit code 101.
ServiceContext create_context(const desktop::assets::UiAssetTable& assets);

}  // namespace ombrel::service
