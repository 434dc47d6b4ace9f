#pragma once
// Walking a folder tree for listings that skip what they cannot read instead
// of failing: an unreadable folder ends only its own part of the walk.
#include <filesystem>
#include <functional>

namespace ombrel::platform {

// Calls `visit(entry, parent)` for every entry below `folder` that is not a
// folder, `parent` being the folder that holds it. Folders (also through
// links) are walked depth first, in the order the system lists them.
void for_each_file_below(
    const std::filesystem::path& folder,
    const std::function<void(const std::filesystem::directory_entry& entry, const std::filesystem::path& parent)>&
        visit);

}  // namespace ombrel::platform
