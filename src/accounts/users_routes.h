#pragma once
// Accounts of the project's `users` table: list (re-creating the built-in
// "admin" when missing), create, edit, delete. Live sessions follow renames,
// permission changes and deletions.
#include "http/router.h"

namespace ombrel::accounts {

void register_users_routes(http::Router& router);

}  // namespace ombrel::accounts
