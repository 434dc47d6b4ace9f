#pragma once
// Page templates carried among the application's resources: every ".sgx"
// document below the templates folder, read afresh on every call. Blocking.
#include <nlohmann/json.hpp>

#include <filesystem>

namespace ombrel::projects {

// "templates" in the resource folder, else "_up_/resources/templates" in it.
std::filesystem::path templates_dir(const std::filesystem::path& resource_dir);

// Each template document with "filename" and, for those in a sub-folder,
// "folderCategory" (the sub-folder with "/" separators), depth-first in
// listing order. Unreadable or invalid files are left out.
nlohmann::json get_templates(const std::filesystem::path& resource_dir);

}  // namespace ombrel::projects
