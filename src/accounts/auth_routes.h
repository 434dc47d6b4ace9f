#pragma once
// Login, logout, session heartbeat and the initial-password hint; account
// password change and the system password (verify, change).
#include "database/swappable_pool.h"
#include "util/runtime.h"
#include "http/router.h"

#include <string>

namespace ombrel::accounts {

// The system password in force while the project stores none: the setting
// OMBREL_DEFAULT_SYSTEM_PASSWORD, else the initial admin password setting.
const std::string& default_system_password();

// Runs f(pool) on the blocking pool under read access to the request's
// current project database, held for exactly that work.
template <class F>
auto run_on_pool(const http::Request& req, F f) {
  return util::rt::run_blocking([db = req.db_pool(), f = std::move(f)]() mutable {
    auto guard = db->read_blocking();
    return f(guard.pool());
  });
}

// Password checks run on a small pool of their own: each holds tens of MiB
// of scrypt memory for a moment, so a burst of them waits its turn there
// rather than taking every thread of the blocking pool at once.
boost::asio::thread_pool& password_pool();

// run_on_pool for work that checks or hashes a password.
template <class F>
auto run_password_work(const http::Request& req, F f) {
  return util::rt::run_blocking_on(password_pool().get_executor(), [db = req.db_pool(), f = std::move(f)]() mutable {
    auto guard = db->read_blocking();
    return f(guard.pool());
  });
}

void register_auth_routes(http::Router& router);

}  // namespace ombrel::accounts
