#pragma once
// The audit trail of the project database in two views: log-in/log-out
// records (access log) and every other action (control log), newest first.
#include "http/router.h"

namespace ombrel::server {

void register_log_routes(http::Router& router);

}  // namespace ombrel::server
