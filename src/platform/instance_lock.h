#pragma once
// One process per role ("ui", "service"): a role is held by keeping its lock
// file "ombrel-{role}-instance.lock" open under an exclusive advisory lock
// for the life of the process; the system drops the lock when the process
// ends, even by a crash. The wake signal "ombrel-ui-wake.signal" asks a
// running desktop to bring its window to the front.
//
// Both files live in the per-user runtime folder: $XDG_RUNTIME_DIR, else
// "ombrel-{uid}" under the temporary folder (mode 0700, ours alone).
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace ombrel::platform {

// The per-user runtime folder, created when missing. Refused when it is not a
// real folder owned by us, or others may write into it.
std::expected<std::filesystem::path, std::string> user_runtime_dir();

// True when this process now holds the role. Any failure (an unusable
// runtime folder included) counts as "taken". A second call for a role this
// process already holds returns false.
bool acquire_instance_lock(std::string_view role);
// True when the role's lock cannot be taken at this moment, by anyone
// (this process included when it holds it). Never blocks.
bool instance_lock_held(std::string_view role);

std::filesystem::path instance_lock_path(const std::filesystem::path& runtime_dir,
                                         std::string_view role);

// Writes the wake signal; failures are ignored.
void request_ui_wake();
// True when a wake signal was present; it is consumed.
bool take_wake_signal();
// Thread body of the desktop's wake watcher: drops a stale signal, then every
// 400 ms answers a signal by calling `restore`, until `stop` is requested.
void watch_wake_signal(const std::function<void()>& restore, std::stop_token stop);

}  // namespace ombrel::platform
