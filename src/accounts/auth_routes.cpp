/*
 * Answers the sign-in and password requests of the servers, turning a checked password into a
 * session token and a new one into a stored hash. A login passes the throttle, then the password
 * check, and only then receives a token from the process-wide session table; logout and a password
 * change take sessions out of that same table. Database work is awaited through run_on_pool, or
 * through run_password_work when a password is checked or hashed, and replies are built after it
 * returns. Handlers that can refuse in several ways return a message from that work, where an
 * empty one means success.
 */
#include "accounts/auth_routes.h"
#include "accounts/access_logs.h"
#include "accounts/route_json.h"

#include "database/deployment_settings.h"
#include "database/swappable_pool.h"
#include "util/log.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "records/record.h"
#include "util/runtime.h"
#include "accounts/lan_auth.h"
#include "accounts/login_throttle.h"
#include "util/password.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace ombrel::accounts {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kUsersTarget = "ombrel_lib::server::users";
// One text serves empty fields, an unknown account and a wrong password, so the reply does not
// tell which of them it was.
constexpr std::string_view kLoginRefused = "아이디 또는 비밀번호가 올바르지 않습니다.";
// Formatted through fmt::runtime, which skips the compile-time check: the text must keep exactly
// one placeholder, as a second one would throw at run time.
constexpr std::string_view kLoginWait = "로그인 시도가 너무 많습니다. {}초 후에 다시 시도하세요.";

struct Account {
  std::string username;
  // The password_hash column as it stands: the "scrypt:" form, or plain text for an account that
  // has not logged in since the older storage.
  std::string stored;
  // Empty when the column yields no text; permissions_from_role then grants monitoring only.
  std::optional<std::string> role;
};

// A failed query, a missing row and a row without a name or hash all end as nullopt; only the role
// may be absent from an account that is returned.
std::optional<Account> find_account(const database::Pool& pool, const std::string& username) {
  auto row = pool.query_row("SELECT username, password_hash, role FROM users WHERE username = ?", username);
  // Two levels are tested: whether the query ran, and whether it found a row.
  if (!row || !*row) return std::nullopt;
  auto name = database::value_text((**row)[0]);
  auto stored = database::value_text((**row)[1]);
  if (!name || !stored) return std::nullopt;
  return Account{*name, *stored, database::value_text((**row)[2])};
}

// The result may be a stored hash or the plain default setting, so callers pass it to
// verify_password as the stored form and never compare it themselves.
std::string read_system_password(const database::Pool& pool) {
  auto v = pool.query_value("SELECT value FROM configs WHERE key = 'system_password'");
  if (v && *v)
    if (auto text = database::value_text(**v)) return *text;
  return default_system_password();
}

struct LoginOutcome {
  std::optional<Account> account;
};

asio::awaitable<Reply> login(Request& req) {
  auto body = records::read_json_body<records::LoginPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // Trimmed before use, so the throttle key and the query see the same name with or without stray
  // blanks. The password is taken as typed, since blanks may belong to it.
  std::string username(util::text::trim_unicode(body->userId));
  std::string password = body->password;
  // Answered ahead of the throttle, so an empty form does not count as an attempt.
  if (username.empty() || password.empty()) co_return Reply::json(accounts::error_body(kLoginRefused));
  // The PC's own screens log in on the loopback server and are not slowed.
  const bool throttled = req.server_type() != http::ServerType::core;
  const std::string address(req.remote_address());
  // admit books the attempt as a failure before the password is looked at; record_success further
  // down takes that back. A return between the two leaves the failure counted.
  if (throttled)
    if (auto wait = login_throttle().admit(username, address)) {
      // The same whole number of seconds goes into the text and the header: a wait of 30 s reads
      // 30 in both.
      Reply r = Reply::json(accounts::error_body(fmt::format(fmt::runtime(kLoginWait), wait->count())), 429);
      r.set_header("retry-after", std::to_string(wait->count()));
      co_return r;
    }

  // The lambda borrows username and password by reference. They live in the coroutine's frame,
  // which stays suspended until the work is done.
  auto account = co_await run_password_work(req, [&](const database::Pool& pool) -> std::optional<Account> {
    auto a = find_account(pool, username);
    // Called for a missing account too, with nullopt as the stored form. The lines below
    // dereference the account, so they rely on this returning false when there is none.
    if (!util::verify_account_password(a ? std::optional(a->stored) : std::nullopt, password)) return std::nullopt;
    // An old plain-text password moves to the scrypt form at its first use.
    if (!a->stored.starts_with("scrypt:")) {
      if (auto hashed = util::hash_password(password)) {
        // The old stored text is part of the condition: if the password was changed since the row
        // was read, no row matches and the newer hash survives. A failed update is only logged,
        // because the login itself is already proven.
        auto r = pool.execute("UPDATE users SET password_hash = ? WHERE username = ? AND password_hash = ?", *hashed,
                              a->username, a->stored);
        if (!r) util::log::warn(kUsersTarget, "[Users] could not re-hash the password of {}: {}", a->username, r.error());
      }
    }
    return a;
  });
  if (!account) co_return Reply::json(accounts::error_body(kLoginRefused));
  // Clears the counts of both the account and the address, the two keys that admit raised.
  if (throttled) login_throttle().record_success(username, address);
  const Permissions rights = permissions_from_role(account->role);
  // Uses the name from the database row rather than the typed one, so renames and revocations that
  // match by name find this session.
  auto token = create_session_token(account->username, rights);
  // Mode, client and the desktop flag go only into the sign-in record; the session's rights come
  // from the stored role alone.
  const std::string mode = body->mode.value_or("monitoring");
  const std::string client = body->clientId.value_or("");
  const bool desktop = body->isElectron.value_or(false);
  const std::string& user = account->username;
  (void)co_await run_on_pool(req, [&](const database::Pool& pool) {
    record_sign_in(pool, user, "LOGIN", mode, desktop, client);
    return 0;
  });
  co_return Reply::json({{"status", "success"},
                         {"message", "Logged in"},
                         {"token", token},
                         {"user", {{"username", account->username}, {"role", role_name(rights)}}},
                         {"project_name", "default_project"}});
}

asio::awaitable<Reply> logout(Request& req) {
  // The account is the session's when one is presented; the PC's own
  // windows, which hold none, name theirs in the body.
  std::string user;
  std::string client;
  // A body that does not parse as a JSON object is no error here: both names stay empty and the
  // presented tokens are still revoked.
  if (auto body = records::parse_value(req.body()); body && body->is_object()) {
    user = accounts::member_text(*body, "userId");
    client = accounts::member_text(*body, "clientId");
  }
  std::vector<std::string> tokens = extract_request_tokens(req);
  // The header's token may now be in the list twice, which does no harm: revoking a token that is
  // already gone does nothing.
  if (auto token = bearer_token(req)) tokens.insert(tokens.begin(), std::string(*token));
  // The first live token names the user, overriding the body. This has to run before the
  // revocation loop, since a revoked token no longer leads to an account.
  for (const auto& token : tokens)
    if (auto who = check_api_token(token)) {
      user = who->username;
      break;
    }
  // Whichever way the session was presented, it ends.
  for (const auto& token : tokens) revoke_session_token(token);
  if (!user.empty())
    (void)co_await run_on_pool(req, [&](const database::Pool& pool) {
      record_sign_in(pool, user, "LOGOUT", "", req.server_type() == http::ServerType::core, client);
      return 0;
    });
  co_return Reply::json({{"status", "success"}});
}

// The session's role tells a page what to offer (control, settings) without
// trying a guarded route; the core server's callers hold no session.
asio::awaitable<Reply> session_heartbeat(Request& req) {
  // check_api_token renews the session it finds, so each heartbeat with a live token restarts its
  // expiry time. Without one the reply is still a success, only with no role in it.
  json body{{"status", "success"}};
  for (const auto& token : extract_request_tokens(req))
    if (auto who = check_api_token(token)) {
      body["role"] = role_name(who->permissions);
      break;
    }
  co_return Reply::json(body);
}

asio::awaitable<Reply> get_initial_password(Request& req) {
  // Whether the default password still works is for the PC's own screens
  // only: on the LAN it would tell a guesser where to start.
  if (req.server_type() != http::ServerType::core) co_return Reply::json({{"status", "success"}, {"show", false}});
  // Runs on the password pool although it changes nothing, because comparing against a stored hash
  // costs as much as a login.
  bool show = co_await run_password_work(req, [&](const database::Pool& pool) {
    std::string stored;
    auto v = pool.query_value("SELECT password_hash FROM users WHERE username = 'admin'");
    if (v && *v)
      if (auto t = database::value_text(**v)) stored = *t;
    return util::verify_password(stored, database::deployment_settings().initial_admin_password);
  });
  if (show) co_return Reply::json({{"status", "success"}, {"show", true}, {"userId", "admin"}});
  co_return Reply::json({{"status", "success"}, {"show", false}});
}

asio::awaitable<Reply> change_password(Request& req) {
  auto body = records::read_json_body<records::ChangePasswordPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  std::string username(util::text::trim_unicode(body->userId));
  const std::string& current = body->currentPassword;
  const std::string& next = body->newPassword;
  if (username.empty() || current.empty()) co_return Reply::json(accounts::error_body("아이디와 현재 비밀번호를 입력하세요."));
  if (next.empty()) co_return Reply::json(accounts::error_body("새 비밀번호를 입력하세요."));
  // Compares the two typed values, so it needs no database and runs before any hashing.
  if (next == current) co_return Reply::json(accounts::error_body("새 비밀번호가 현재 비밀번호와 같습니다."));

  // Returns a string_view, which is valid after the work ends only because each message is a
  // literal; a text built inside the lambda would dangle.
  std::string_view message = co_await run_password_work(req, [&](const database::Pool& pool) -> std::string_view {
    auto a = find_account(pool, username);
    if (!util::verify_account_password(a ? std::optional(a->stored) : std::nullopt, current))
      return "현재 비밀번호가 일치하지 않습니다.";
    auto hashed = util::hash_password(next);
    if (!hashed) {
      util::log::warn(kUsersTarget, "[Users] 비밀번호 변경 실패: {}", hashed.error());
      return "비밀번호를 저장하지 못했습니다.";
    }
    auto changed = pool.execute("UPDATE users SET password_hash = ? WHERE username = ?", *hashed, username);
    if (!changed) {
      util::log::warn(kUsersTarget, "[Users] 비밀번호 변경 실패: {}", changed.error());
      return "비밀번호를 저장하지 못했습니다.";
    }
    // The count of rows changed: 0 means that the account went away or was renamed between the
    // lookup and the update.
    if (*changed != 1) return "비밀번호를 바꾸지 못했습니다. 계정을 다시 확인하세요.";
    return {};
  });
  if (!message.empty()) co_return Reply::json(accounts::error_body(message));
  // Whoever else holds a session of the old password loses it; the window
  // that made the change keeps its own.
  std::string own;
  // Only a token of the same account counts as the window's own. The mobile token has an empty
  // username and so never matches; own then stays empty and every session of the account ends.
  for (const auto& token : extract_request_tokens(req))
    if (auto who = check_api_token(token); who && who->username == username) {
      own = token;
      break;
    }
  // Reached only after the new hash is stored, so a failed change signs nobody out.
  session_table().revoke_account(username, own);
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> verify_system_password(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  std::string password = accounts::member_text(*body, "password");
  // A wrong password is a normal answer here, status "success" with valid false, so callers must
  // read the valid member.
  bool valid = co_await run_password_work(
      req, [&](const database::Pool& pool) { return util::verify_password(read_system_password(pool), password); });
  co_return Reply::json({{"status", "success"}, {"valid", valid}});
}

asio::awaitable<Reply> set_system_password(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  std::string old_password = accounts::member_text(*body, "oldPassword");
  std::string new_password = accounts::member_text(*body, "newPassword");
  std::string_view message = co_await run_password_work(req, [&](const database::Pool& pool) -> std::string_view {
    // Checked against whatever is in force, so the first change on a project that stores none
    // takes the default as the old password.
    if (!util::verify_password(read_system_password(pool), old_password)) return "기존 비밀번호가 일치하지 않습니다.";
    auto hashed = util::hash_password(new_password);
    // A write that did not happen is reported: the old password stays in force.
    if (!hashed) return "비밀번호를 저장하지 못했습니다.";
    // The first change inserts the row and later ones overwrite it. The conflict clause needs a
    // unique constraint on key.
    auto r = pool.execute(
        "INSERT INTO configs (key, value) VALUES ('system_password', ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        *hashed);
    if (!r) {
      util::log::warn(kUsersTarget, "[Users] 시스템 비밀번호 저장 실패: {}", r.error());
      return "비밀번호를 저장하지 못했습니다.";
    }
    return {};
  });
  if (!message.empty()) co_return Reply::json(accounts::error_body(message));
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

boost::asio::thread_pool& password_pool() {
  // Two at once keep a login quick while a few others are checked, and
  // bound the scrypt memory of any burst to two checks' worth.
  static auto* pool = new boost::asio::thread_pool(2);
  // Allocated once and never deleted, so no destructor waits for the pool's threads at exit.
  return *pool;
}

// Worked out at the first call and kept for the life of the process, so a later change of the
// setting needs a restart. A variable that is set but empty counts as unset.
const std::string& default_system_password() {
  static const std::string value = [] {
    const char* v = std::getenv("OMBREL_DEFAULT_SYSTEM_PASSWORD");
    if (v && *v) return std::string(v);
    return database::deployment_settings().initial_admin_password;
  }();
  return value;
}

// A path added here also needs an entry in the access table, or lan_auth_layer will demand the
// admin right for it.
void register_auth_routes(http::Router& router) {
  router.route("POST", "/api/login", login);
  router.route("GET", "/api/auth/initial-password", get_initial_password);
  router.route("POST", "/api/logout", logout);
  router.route("POST", "/api/auth/verify-system-password", verify_system_password);
  router.route("PUT", "/api/auth/system-password", set_system_password);
  router.route("POST", "/api/auth/change-password", change_password);
  router.route("POST", "/api/heartbeat/session", session_heartbeat);
}

}  // namespace ombrel::accounts
