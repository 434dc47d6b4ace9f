#pragma once
// The bodies of the commands that belong to the desktop program itself
// (system event log, application queries, windows, viewers, dialogs, file
// conveniences), and the place where other capabilities attach theirs.
#include "desktop/commands/call.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::desktop::commands {

void add_system_bodies(CommandBodies& bodies);
void add_window_bodies(CommandBodies& bodies);
void add_viewer_bodies(CommandBodies& bodies);
void add_dialog_bodies(CommandBodies& bodies);
// Bodies of the other capabilities (projects, alarms, Modbus, exhibit, AI).
void add_capability_bodies(CommandBodies& bodies);
// The device and AI part of them.
void add_device_bodies(CommandBodies& bodies);

// Every body this build has.
CommandBodies all_bodies();

// The display name that window titles start with.
std::string brand_name();
// The per-user application data folder (roaming folder + identifier); none
// when it cannot be resolved.
std::optional<std::filesystem::path> app_data_dir();
// A per-user file: in the application data folder, else the bare name.
std::filesystem::path app_data_file(std::string_view name);

// Routines the tray menu, the wake watcher and the window hook share.
void restore_main_window(WindowHost& windows);
void refocus_windows(WindowHost& windows);
void open_alarm_popout(WindowHost& windows);
void open_power_viewer(WindowHost& windows, const std::optional<std::string>& project_json);

// RFC 3986 unreserved characters kept, every other byte "%XX".
std::string percent_encode(std::string_view text);

// A plain file name: not empty, no separator, not "." or "..".
bool plain_file_name(std::string_view name);

}  // namespace ombrel::desktop::commands
