#pragma once
// LAN authentication of the web and mobile servers: login session tokens
// (bound to the account that logged in and its rights), the mobile token, and
// the request layer that lets the UI files and public routes through, refuses
// PC-only routes and demands a token with the right each route needs.
#include "http/router.h"
#include "accounts/route_access.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::accounts {

struct Permissions {
  bool monitoring = false;
  bool control = false;
  bool admin = false;
  bool operator==(const Permissions&) const = default;
};

// Rights of an account from its stored role text: a JSON object's members
// that are exactly true; an empty, missing or non-JSON role gives the default
// (monitoring only); any other JSON value grants nothing.
Permissions permissions_from_role(const std::optional<std::string>& role_text);
bool permits(const Permissions& p, Access needed);
// The strongest right as a word: "admin", "control", "monitoring" or "none".
std::string_view role_name(const Permissions& p);

// Who a valid token belongs to. The mobile token has no account.
struct Principal {
  std::string username;
  Permissions permissions;
  bool mobile = false;
};

// The account name audit records give requests made with the mobile token.
inline constexpr std::string_view kMobileTokenAccount = "mobile-token";

// prefix + Base64url (no padding) of 32 bytes from the OpenSSL random source.
// Throws std::runtime_error when the source fails.
std::string new_random_token(std::string_view prefix);

// Login sessions: token -> last use and owner. Sliding 12-hour expiry, at
// most 512 entries per account (that account's oldest goes, so no account can
// push out another's sessions).
class SessionTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kLifetime{43200};
  static constexpr std::size_t kMaxEntries = 512;

  explicit SessionTable(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // Purges dead entries, evicts the oldest at the bound, stores the token.
  void insert(std::string token, std::string username, Permissions permissions);
  // The owner of a live token (renewing it); a dead one is removed.
  std::optional<Principal> check(std::string_view token);
  // Whether the token is live, without renewing it.
  bool alive(std::string_view token) const;
  void revoke(std::string_view token);
  // Keeps live sessions in step with account changes.
  void rename_account(std::string_view from, std::string_view to);
  void set_account_permissions(std::string_view username, Permissions permissions);
  // Ends every session of the account but the one of `keep` (none when empty).
  void revoke_account(std::string_view username, std::string_view keep = {});
  std::size_t size() const;

 private:
  struct Entry {
    std::chrono::steady_clock::time_point last_use;
    std::string username;
    Permissions permissions;
  };
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

SessionTable& session_table();

// A new session token ("om_" + 43 characters) for the account, entered into
// the process-wide table.
std::string create_session_token(std::string username, Permissions permissions);
void revoke_session_token(std::string_view token);

// The mobile token (compared in constant time), else a live session.
std::optional<Principal> check_api_token(std::string_view token);
inline bool is_valid_api_token(std::string_view token) { return check_api_token(token).has_value(); }
// check_api_token's answer without renewing a session: what keeps a stream
// open asks this, so a stream alone never keeps its session alive.
bool api_token_alive(std::string_view token);

// Candidate tokens in order: Authorization (Bearer/bearer stripped),
// x-ombrel-token, then access_token/token query parameters.
std::vector<std::string> extract_request_tokens(const http::Request& request);

// The "Authorization" header with the scheme word removed, as logout reads it.
std::optional<std::string> bearer_token(const http::Request& request);

// The request layer of the LAN servers (outermost). `router_paths` are the
// served router's patterns: a registered route that the access table lacks
// needs admin. An event stream or WebSocket session it let in lasts only as
// long as the token that opened it.
http::Layer lan_auth_layer(const std::vector<std::string>& router_paths);

}  // namespace ombrel::accounts
