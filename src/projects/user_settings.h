#pragma once
// The pages' own settings in the configs table of the current project
// database. Keys that hold credentials or that the server guards (the system
// password, the schema version, anything named like a secret) are refused:
// they change only through their checked routes. Blocking.
#include "database/pool.h"

#include <expected>
#include <string>
#include <string_view>

namespace ombrel::projects {

bool is_user_settings_key(std::string_view key);

// The stored text; "{}" when the key has no row or a null value. A database
// error is an error, so a page never saves defaults over settings it could
// not read.
std::expected<std::string, std::string> get_user_settings(const database::Pool& pool, std::string_view key);
// Adds the key or replaces its value.
std::expected<void, std::string> save_user_settings(const database::Pool& pool, std::string_view key,
                                                    std::string_view value);

}  // namespace ombrel::projects
