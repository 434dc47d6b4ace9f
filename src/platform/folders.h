#pragma once
// The user's well-known folders as this platform reports them. Each is
// optional: a folder that cannot be determined is reported as none, and
// callers decide what that means.
#include <filesystem>
#include <optional>

namespace ombrel::platform {

// $XDG_DOCUMENTS_DIR, else $HOME/Documents.
std::optional<std::filesystem::path> documents_dir();
// $XDG_CONFIG_HOME, else $HOME/.config (the roaming application data folder).
std::optional<std::filesystem::path> roaming_app_data_dir();
// $XDG_DATA_HOME, else $HOME/.local/share (the local application data folder).
std::optional<std::filesystem::path> local_app_data_dir();
// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

}  // namespace ombrel::platform
