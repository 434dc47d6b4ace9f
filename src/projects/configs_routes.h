#pragma once
// GET/POST /api/configs: the settings store of the project database. Saving
// numbers RTU channels (and points tags at them), restarts the bridge, and
// backs up REST API tokens to an owner-only file.
#include "http/router.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace ombrel::server {

// Stored form: a JSON string as its bare text, anything else compact JSON.
std::string stored_config_text(const nlohmann::json& value);
// Returned form: the stored text parsed as JSON, else the text as a string.
nlohmann::json returned_config_value(const std::string& stored);
// The value with every member whose name marks a secret (token, password,
// secret, key) removed, at any depth: what the LAN servers return.
nlohmann::json without_secrets(const nlohmann::json& value);

// Whether a member or key name marks a secret (token, password, key...).
bool is_secret_config_name(std::string_view name);

void register_configs_routes(http::Router& router);

}  // namespace ombrel::server
