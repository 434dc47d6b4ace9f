#pragma once
// GET/POST /api/configs: the settings store of the project database. Saving
// numbers RTU channels (and points tags at them), restarts the bridge, and
// backs up REST API tokens to an owner-only file.
#include "http/router.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace ombrel::projects {

// Stored form: a JSON string as its bare text, anything else compact JSON.
std::string stored_config_text(const nlohmann::json& value);
// Returned form: the stored text parsed as JSON, else the text as a string.
nlohmann::json returned_config_value(const std::string& stored);
// The value as the LAN servers return it, at any depth without: members
// whose name marks a secret (token, password, passphrase, pin, access or
// subscription key...), texts that carry one (an authorization value, a
// "Name: value" line of such a name), the password and the secret query
// parameters of a URL, the value of a name/value pair naming a secret, and
// under a member named like "headers" every header value but those of plain
// headers (Accept, Content-Type...): a custom header may be a key.
nlohmann::json without_secrets(const nlohmann::json& value);

// Whether a member or key name marks a secret (token, password, key...).
bool is_secret_config_name(std::string_view name);

void register_configs_routes(http::Router& router);

}  // namespace ombrel::projects
