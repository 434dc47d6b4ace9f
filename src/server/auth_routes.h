#pragma once
// Login, logout, session heartbeat and the initial-password hint; account
// password change and the system password (verify, change).
#include "server/http/router.h"

#include <string>

namespace ombrel::server {

// The system password in force while the project stores none: the setting
// OMBREL_DEFAULT_SYSTEM_PASSWORD, else the initial admin password setting.
const std::string& default_system_password();

void register_auth_routes(http::Router& router);

}  // namespace ombrel::server
