/*
 * Decides for each LAN request whether it may reach its route, and holds the login sessions that
 * this decision rests on. The layer's first hook collects candidate tokens, takes the first that
 * check_api_token accepts and weighs its rights against what the path needs; its second hook ties
 * a stream's life to such a token. Sessions sit in one in-memory table shared with the login and
 * account code, so a restart ends them. The table's mutex is not recursive: a method that holds it
 * must not call another that locks.
 */
#include "accounts/lan_auth.h"

#include "util/log.h"
#include "records/record.h"
#include "http/lan_auth_compat.h"
#include "accounts/mobile_token.h"
#include "util/password.h"
#include "util/text.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace ombrel::accounts {

namespace {

constexpr std::string_view kNeedToken = "인증 토큰이 필요합니다. Authorization: Bearer <토큰> 헤더를 보내세요.";
constexpr std::string_view kLocalOnly = "이 기능은 SCADA PC에서만 사용할 수 있습니다.";
constexpr std::string_view kNoRight = "이 기능을 사용할 권한이 없습니다.";

// Also refuses tabs and bytes of multi-byte text. An empty string passes, so callers test for
// emptiness themselves.
bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}



// Any other scheme word stays in the text. The first trim also turns a bare "Bearer " into
// "Bearer", which no longer matches the prefix and is returned as it is.
std::string_view strip_scheme(std::string_view v) {
  v = util::text::trim_ascii(v);
  if (v.starts_with("Bearer ")) v.remove_prefix(7);
  else if (v.starts_with("bearer ")) v.remove_prefix(7);
  return util::text::trim_ascii(v);
}

// Each 3 bytes become 4 characters of 6 bits. For 32 bytes, ten full groups give 40 characters and
// the last 2 bytes give 3, so 43, which is also what the reserve works out: (32 * 4 + 2) / 3.
std::string base64url(const unsigned char* p, std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((n * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over fills two characters and two bytes fill three; the unused low bits are zero
  // and no '=' is added.
  if (n - i == 1) {
    unsigned v = p[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (n - i == 2) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace

Permissions permissions_from_role(const std::optional<std::string>& role_text) {
  Permissions defaults{true, false, false};
  if (!role_text || role_text->empty()) return defaults;
  auto parsed = records::parse_value(*role_text);
  if (!parsed) return defaults;
  Permissions p;
  // Returns p with nothing granted, not the defaults: text such as 42 is valid JSON but names no
  // right.
  if (!parsed->is_object()) return p;
  // Only a JSON true counts. {"monitoring": true, "control": 1} grants monitoring alone, as 1 is
  // not a boolean.
  auto flag = [&](const char* name) {
    auto it = parsed->find(name);
    return it != parsed->end() && it->is_boolean() && it->get<bool>();
  };
  p.monitoring = flag("monitoring");
  p.control = flag("control");
  p.admin = flag("admin");
  return p;
}

// Rights are ranked: an account with only the admin flag also passes the monitoring and control
// checks. No right opens a local_only route, not even admin.
bool permits(const Permissions& p, Access needed) {
  switch (needed) {
    case Access::open:
    case Access::session: return true;
    case Access::monitoring: return p.monitoring || p.control || p.admin;
    case Access::control: return p.control || p.admin;
    case Access::admin: return p.admin;
    case Access::local_only: return false;
  }
  return false;
}

// Tests from the strongest down, so an account with all three flags is named "admin".
std::string_view role_name(const Permissions& p) {
  if (p.admin) return "admin";
  if (p.control) return "control";
  if (p.monitoring) return "monitoring";
  return "none";
}

std::string new_random_token(std::string_view prefix) {
  unsigned char bytes[32];
  // Throws rather than returning, as a token built from an unfilled buffer could be predictable.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the secure random source failed");
  return std::string(prefix) + base64url(bytes, sizeof bytes);
}

// ------------------------------------------------------------ sessions

SessionTable::SessionTable(Clock clock) : clock_(std::move(clock)) {}

void SessionTable::insert(std::string token, std::string username, Permissions permissions) {
  auto now = clock_();
  std::lock_guard lock(mutex_);
  // Dead sessions go first, so that they neither count toward the account's bound nor get picked
  // as its oldest.
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.last_use >= kLifetime; });
  auto oldest = entries_.end();
  std::size_t owned = 0;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.username != username) continue;
    ++owned;
    if (oldest == entries_.end() || it->second.last_use < oldest->second.last_use) oldest = it;
  }
  // With 512 live sessions the least recently used one goes and the new one takes its place, so
  // the count stays at 512. oldest is valid here because a count this high means that the loop has
  // set it.
  if (owned >= kMaxEntries) entries_.erase(oldest);
  // username is moved only now, after the loop above has finished comparing against it.
  entries_.insert_or_assign(std::move(token), Entry{now, std::move(username), permissions});
}

std::optional<Principal> SessionTable::check(std::string_view token) {
  if (token.empty()) return std::nullopt;
  auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::nullopt;
  // A session is dead at exactly 43200 s of idleness; insert and alive draw the line at the same
  // point, and all three must agree.
  if (now - it->second.last_use >= kLifetime) {
    entries_.erase(it);
    return std::nullopt;
  }
  // This makes the expiry sliding: a session opened at hour 0 and used at hour 11 lives until hour
  // 23.
  it->second.last_use = now;
  return Principal{it->second.username, it->second.permissions, false};
}

// Leaves a dead entry in place, being const; the next check of that token or the next insert
// removes it.
bool SessionTable::alive(std::string_view token) const {
  if (token.empty()) return false;
  auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  return it != entries_.end() && now - it->second.last_use < kLifetime;
}

void SessionTable::revoke(std::string_view token) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(token); it != entries_.end()) entries_.erase(it);
}

// Tokens are the map's keys and stay as they are, so clients remain signed in under the new name.
void SessionTable::rename_account(std::string_view from, std::string_view to) {
  std::lock_guard lock(mutex_);
  for (auto& [token, e] : entries_)
    if (e.username == from) e.username = std::string(to);
}

// Rights are copied into a session at login, so a changed role reaches open sessions only through
// this call.
void SessionTable::set_account_permissions(std::string_view username, Permissions permissions) {
  std::lock_guard lock(mutex_);
  for (auto& [token, e] : entries_)
    if (e.username == username) e.permissions = permissions;
}

// The test for an empty keep lets the default argument end all of the account's sessions.
void SessionTable::revoke_account(std::string_view username, std::string_view keep) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.second.username == username && (keep.empty() || e.first != keep); });
}

std::size_t SessionTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

SessionTable& session_table() {
  static SessionTable table;
  return table;
}

std::string create_session_token(std::string username, Permissions permissions) {
  auto token = new_random_token("om_");
  session_table().insert(token, std::move(username), permissions);
  return token;
}

void revoke_session_token(std::string_view token) { session_table().revoke(token); }

std::optional<Principal> check_api_token(std::string_view token) {
  if (token.empty()) return std::nullopt;
  // Copy the mobile token and let its lock go before the session lock.
  std::string mobile = mobile_token();
  // The mobile token carries monitoring and control but not admin, and an empty username. An empty
  // configured token is skipped, so it cannot match.
  if (!mobile.empty() && util::constant_time_equal(token, mobile))
    return Principal{"", Permissions{true, true, false}, true};
  return session_table().check(token);
}

bool api_token_alive(std::string_view token) {
  if (token.empty()) return false;
  std::string mobile = mobile_token();
  if (!mobile.empty() && util::constant_time_equal(token, mobile)) return true;
  return session_table().alive(token);
}

// ------------------------------------------------------------ the layer

std::vector<std::string> extract_request_tokens(const http::Request& request) {
  // Gathers all candidates instead of stopping at the first, so a stale token in one place does
  // not hide a live one in another.
  std::vector<std::string> out;
  if (auto auth = request.header("authorization"); auth && is_visible_ascii(*auth)) {
    auto v = strip_scheme(*auth);
    if (!v.empty()) out.emplace_back(v);
  }
  if (auto x = request.header("x-ombrel-token"); x && is_visible_ascii(*x)) {
    auto v = util::text::trim_ascii(*x);
    if (!v.empty()) out.emplace_back(v);
  }
  std::string_view q = request.query();
  while (!q.empty()) {
    auto amp = q.find('&');
    auto piece = q.substr(0, amp);
    // The npos case must be handled apart: npos + 1 wraps to 0, and the loop would start over on
    // the same text for ever.
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    auto eq = piece.find('=');
    auto name = piece.substr(0, eq);
    // A piece without '=' has an empty value and is dropped below. For "a=1&token=%41b&token" only
    // "Ab" is collected.
    auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    if (name != "access_token" && name != "token") continue;
    auto decoded = util::text::percent_decode(value);
    if (decoded.empty() || !util::text::is_valid_utf8(decoded)) continue;
    out.push_back(std::move(decoded));
  }
  return out;
}

// Unlike extract_request_tokens this accepts tabs, and it can return an empty string, which the
// check and the revocation both treat as no session.
std::optional<std::string> bearer_token(const http::Request& request) {
  auto auth = request.header("authorization");
  if (!auth) return std::nullopt;
  for (unsigned char c : *auth)
    if (!((c >= 0x20 && c <= 0x7e) || c == '\t')) return std::nullopt;
  return std::string(strip_scheme(*auth));
}

http::Layer lan_auth_layer(const std::vector<std::string>& router_paths) {
  auto routes = std::make_shared<const RouteMatcher>(router_paths);
  // In this hook nullopt lets the request go on and a reply ends it.
  return {[routes](http::Request& req) -> std::optional<http::Reply> {
            std::string_view path = req.path().empty() ? std::string_view("/") : req.path();
            // Browsers send CORS preflight OPTIONS requests without credentials, so demanding a
            // token would block the real request behind them.
            if (req.method() == "OPTIONS" || !is_guarded_path(path)) return std::nullopt;
            auto needed = required_access(req.method(), path);
            // Comes before the public and compatibility checks, so neither of them can open a
            // PC-only route to the LAN.
            if (is_local_only_path(path) || needed == Access::local_only) {
              util::log::println(fmt::format("[LAN Auth] Blocked local-only path from LAN: {}", path));
              return http::error_response(403, kLocalOnly);
            }
            if (is_public_path(path)) return std::nullopt;
            if (http::lan_auth_compat_enabled()) return std::nullopt;
            std::optional<Principal> who;
            for (const auto& candidate : extract_request_tokens(req)) {
              // Besides finding the owner, this renews the session, so ordinary requests keep a
              // user signed in.
              who = check_api_token(candidate);
              if (who) break;
            }
            if (!who) return http::error_response(401, kNeedToken);
            // A route missing from the table needs the strongest right, so a
            // new route is never open by accident; an unknown path only needs
            // a token and then finds no route.
            Access need = needed ? *needed : (routes->match(path) ? Access::admin : Access::session);
            // The token is good but its rights fall short, hence 403 and not 401: a monitoring
            // account asking for a control route ends here.
            if (!permits(who->permissions, need)) return http::error_response(403, kNoRight);
            // Passes the caller's name on with the request; the mobile token has no username, so a
            // fixed name stands in.
            req.extensions().account = who->mobile ? std::string(kMobileTokenAccount) : who->username;
            return std::nullopt;
          },
          [](const http::Request& req, http::Reply& reply) {
            if (!reply.event_stream && !reply.websocket) return;
            std::string_view path = req.path().empty() ? std::string_view("/") : req.path();
            // Requests that were let in without a token have none to tie the stream to, so it is
            // left unbound.
            if (!is_guarded_path(path) || is_public_path(path) || http::lan_auth_compat_enabled()) return;
            // The token the request came in with: the first that is live now,
            // as the layer chose it on the way in.
            for (auto& candidate : extract_request_tokens(req))
              if (api_token_alive(candidate)) {
                // The closure owns its copy of the token, since the list it came from is gone when
                // the stream asks later.
                reply.keep_streaming = [token = std::move(candidate)] { return api_token_alive(token); };
                return;
              }
          }};
}

}  // namespace ombrel::accounts
