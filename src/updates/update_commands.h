#pragma once
// The update commands of the desktop program: asking for a newer version,
// and fetching, checking, storing and starting its installer. The package is
// a ZIP archive that carries its own installer script "install.sh"; nothing
// of it is stored or run before its signature holds. Blocking.
#include "records/command_results.h"
#include "updates/updater.h"

#include <filesystem>
#include <functional>
#include <string>

namespace ombrel::updates {

inline constexpr std::string_view kInstallerScript = "install.sh";

// What the desktop program does around a download.
struct DownloadHooks {
  std::function<void(unsigned percent)> progress;  // "update-progress"
  std::function<void()> stop_server;               // before anything is stored
  // After the installer started: "update-downloaded", then the program ends.
  std::function<void()> installed;
  std::filesystem::path updates_dir;               // where installers are kept
};

// The updates folder of the product folder.
std::filesystem::path updates_dir();

records::UpdateCheckResult check_for_update(const std::expected<Updater, std::string>& updater,
                                            std::string_view current_version);

// Check again, download, verify, stop the server, store and start the
// installer. {"success": true} or {"success": false, "error"}.
records::CommandOutcome download_update(const std::expected<Updater, std::string>& updater,
                                        const DownloadHooks& hooks);

// Whether a verified package is an installer that unpack_installer takes.
std::expected<void, std::string> check_installer(std::string_view package);
// Unpacks a verified package into `folder` (emptied first); the package must
// be a ZIP archive with the installer script at its top.
std::expected<std::filesystem::path, std::string> unpack_installer(std::string_view package,
                                                                   const std::filesystem::path& folder);
// Starts the installer script with "/P", "/UPDATE", "/R" as its arguments, in
// its own folder and session, so it outlives the desktop program.
std::expected<void, std::string> launch_installer(const std::filesystem::path& script);

}  // namespace ombrel::updates
