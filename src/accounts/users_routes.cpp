/*
 * Lists, creates, changes and deletes the accounts in the users table. Password hashing and SQL
 * run inside run_on_pool while the handler is suspended. The changing handlers log the detail of a
 * database failure and send the client a fixed message instead. Updating and deleting touch the
 * session table only after the database work has succeeded, so live sessions follow what was
 * stored.
 */
#include "accounts/users_routes.h"
#include "accounts/route_json.h"

#include "database/deployment_settings.h"
#include "database/swappable_pool.h"
#include "util/log.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "records/record.h"
#include "util/runtime.h"
#include "accounts/auth_routes.h"
#include "accounts/lan_auth.h"
#include "util/password.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

namespace ombrel::accounts {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::users";
constexpr std::string_view kFullRole = R"({"monitoring":true,"control":true,"admin":true})";
constexpr std::string_view kSaveFailed = "Failed to save user";

// Stands in when a stored role is null, empty or not readable as JSON. A role that parses replaces
// it whole: flags it lacks are not filled in from here.
json default_permissions() { return {{"monitoring", true}, {"control", false}, {"admin", false}}; }
asio::awaitable<Reply> get_users(Request& req) {
  json users = co_await run_on_pool(req, [&](const database::Pool& pool) {
    json list = json::array();
    if (auto rows = pool.query_all("SELECT username, role FROM users")) {
      for (const auto& row : *rows) {
        auto name = database::value_text(row[0]);
        if (!name) continue;  // only an outside edit could leave such a row
        json permissions = default_permissions();
        if (auto role = database::value_text(row[1]); role && !role->empty())
          if (auto parsed = records::parse_value(*role)) permissions = std::move(*parsed);
        // The id is just the position in this reply (1, 2, 3), not a stored key, and may differ
        // between calls; the update and delete routes go by username. Skipped rows use up no
        // number.
        list.push_back({{"id", list.size() + 1}, {"userId", *name}, {"password", ""}, {"permissions", permissions}});
      }
    }
    bool has_admin = false;
    for (const auto& u : list) has_admin |= u["userId"] == "admin";
    // Listing also restores a missing admin row. A failed query leaves has_admin false too, but
    // the INSERT never overwrites an existing row, so a stored password stays as it is.
    if (!has_admin) {
      if (auto hashed = util::hash_password(database::deployment_settings().initial_admin_password)) {
        auto r = pool.execute("INSERT OR IGNORE INTO users (username, password_hash, role) VALUES ('admin', ?, ?)",
                              *hashed, kFullRole);
        if (!r) util::log::warn(kLogTarget, "[Users] could not re-create the admin account: {}", r.error());
      }
      // Id 0 cannot clash with the rows above, which count from 1. Once the row is stored, the
      // next listing numbers it like the others.
      list.insert(list.begin(), json{{"id", 0},
                                     {"userId", "admin"},
                                     {"permissions", {{"monitoring", true}, {"control", true}, {"admin", true}}},
                                     {"password", "***"}});
    }
    return list;
  });
  co_return Reply::json({{"status", "success"}, {"users", std::move(users)}});
}

asio::awaitable<Reply> create_user(Request& req) {
  auto body = records::read_json_body<records::UserPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  if (!body->user_id || body->user_id->empty()) co_return Reply::json(accounts::error_body("Username required"));
  std::string name = *body->user_id;
  std::string password = body->password.value_or("");
  // Without permissions the role is stored as "{}". That is valid JSON, so get_users lists it as
  // an empty object and not as the default rights.
  std::string role = body->permissions ? body->permissions->dump() : "{}";
  // The result is the error text, empty on success. Capturing by reference works because the
  // locals live in the coroutine frame, which outlasts the awaited call.
  std::string failure = co_await run_on_pool(req, [&](const database::Pool& pool) -> std::string {
    auto hashed = util::hash_password(password);
    if (!hashed) return hashed.error();
    auto r = pool.execute("INSERT INTO users (username, password_hash, role) VALUES (?, ?, ?)", name, *hashed, role);
    return r ? std::string() : r.error();
  });
  if (!failure.empty()) {
    util::log::warn(kLogTarget, "[Users] creating {} failed: {}", name, failure);
    co_return Reply::json(accounts::error_body(kSaveFailed));
  }
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> update_user(Request& req) {
  std::string old_name(req.path_param("username").value_or(""));
  auto body = records::read_json_body<records::UserPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // An unset optional means "leave as it is". An empty password counts as absent, so a client that
  // sends back the blank one from the list does not reset it.
  std::optional<std::string> password;
  if (body->password && !body->password->empty()) password = *body->password;
  std::optional<std::string> role;
  if (body->permissions) role = body->permissions->dump();
  std::optional<std::string> new_name;
  // A name equal to the current one is no rename, so it triggers neither the SQL nor the session
  // change.
  if (body->user_id && !body->user_id->empty() && *body->user_id != old_name) new_name = *body->user_id;

  std::string failure = co_await run_on_pool(req, [&](const database::Pool& pool) -> std::string {
    // An UPDATE that matches no row still succeeds, so without this count a wrong name would be
    // answered with success.
    auto exists = pool.query_value("SELECT COUNT(*) FROM users WHERE username = ?", old_name);
    if (!exists) return exists.error();
    if (!*exists || database::value_int64(**exists).value_or(0) == 0) return "User not found";
    if (password) {
      auto hashed = util::hash_password(*password);
      if (!hashed) return hashed.error();
      if (auto r = pool.execute("UPDATE users SET password_hash = ? WHERE username = ?", *hashed, old_name); !r)
        return r.error();
    }
    if (role)
      if (auto r = pool.execute("UPDATE users SET role = ? WHERE username = ?", *role, old_name); !r) return r.error();
    // The rename comes last because the statements above find the row by its old name.
    if (new_name)
      if (auto r = pool.execute("UPDATE users SET username = ? WHERE username = ?", *new_name, old_name); !r)
        return r.error();
    return {};
  });
  // This text doubles as the signal for a missing user and must equal the one returned in the
  // lambda; otherwise the case would be logged and answered as a failed save.
  if (failure == "User not found") co_return Reply::json(accounts::error_body(failure));
  if (!failure.empty()) {
    util::log::warn(kLogTarget, "[Users] updating {} failed: {}", old_name, failure);
    co_return Reply::json(accounts::error_body(kSaveFailed));
  }
  // A password reset ends the account's sessions.
  if (password) session_table().revoke_account(old_name);
  if (role) session_table().set_account_permissions(old_name, permissions_from_role(role));
  // Last for the same reason as in the database: when op1 becomes op2 with new rights, the rights
  // must be set while the sessions are still filed under op1.
  if (new_name) session_table().rename_account(old_name, *new_name);
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> delete_user(Request& req) {
  std::string name(req.path_param("username").value_or(""));
  // Compared in lower case, so "Admin" and "ADMIN" are refused too.
  if (util::text::to_lower_ascii(name) == "admin") co_return Reply::json(accounts::error_body("Cannot delete admin user"));
  auto r = co_await run_on_pool(req, [&](const database::Pool& pool) { return pool.execute("DELETE FROM users WHERE username = ?", name); });
  if (!r) {
    util::log::warn(kLogTarget, "[Users] deleting {} failed: {}", name, r.error());
    co_return Reply::json(accounts::error_body(kSaveFailed));
  }
  // Sessions are kept apart from the users table, so deleting the row does not end them by itself.
  // A name without a row also gets here, since a DELETE that matches nothing succeeds.
  session_table().revoke_account(name);
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

void register_users_routes(http::Router& router) {
  router.route("/api/users", {{"GET", get_users}, {"POST", create_user}});
  router.route("/api/users/{username}", {{"PUT", update_user}, {"DELETE", delete_user}});
}

}  // namespace ombrel::accounts
