#pragma once
// The catalogue of optional protocol plug-ins the pages offer. The entries
// are built in; only each entry's installed flag is kept, in "plugins.json"
// of the data folder.
#include "records/desktop_records.h"
#include "http/router.h"

#include <expected>
#include <filesystem>
#include <string>

namespace ombrel::projects {

std::filesystem::path plugins_file();

// The built-in entries in their order, each with the installed flag stored in
// the file (a missing or damaged file: none installed). Never fails.
records::PluginCatalogue load_plugin_catalogue();
// Replaces the file with the given entries.
std::expected<void, std::string> save_plugin_catalogue(const records::PluginCatalogue& entries);

// GET /api/plugins and POST /api/plugins/toggle.
void register_plugin_routes(http::Router& router);

}  // namespace ombrel::projects
