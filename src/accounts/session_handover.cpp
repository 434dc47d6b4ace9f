/*
 * Passes a login from one window to another through an in-memory table of one-use tokens. The
 * issuing route checks the caller's session and stores its account, rights, target client id and
 * address as a grant. The redeeming route takes that grant out of the table and creates a new
 * session from it, with the rights copied at issue. Calls from different requests meet only in the
 * table, which its mutex guards.
 */
#include "accounts/session_handover.h"
#include "accounts/route_json.h"

#include "records/http_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel::accounts {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kNeedSession = "로그인 세션이 필요합니다.";
constexpr std::string_view kBadClient = "clientId가 올바르지 않습니다.";
constexpr std::string_view kRefused = "세션 인계 토큰이 만료되었거나 이미 사용되었습니다.";

asio::awaitable<Reply> issue_handover(Request& req) {
  // The loopback server runs no token layer, so the session is checked here
  // on every server alike; only a login session hands over, never the mobile
  // token, which belongs to no account.
  std::optional<accounts::Principal> who;
  // A request may carry several tokens; the first one that belongs to a login session decides.
  for (const auto& candidate : accounts::extract_request_tokens(req)) {
    who = accounts::session_table().check(candidate);
    if (who) break;
  }
  if (!who) co_return Reply::json(error_body(kNeedSession), 401);
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  // A missing or non-text member arrives as the empty text, which the check below refuses.
  std::string client_id = member_text(*body, "clientId");
  if (!is_valid_client_id(client_id)) co_return Reply::json(error_body(kBadClient), 400);
  auto token = handover_table().issue(
      {.username = who->username, .permissions = who->permissions, .client_id = client_id,
       .address = std::string(req.remote_address())});
  co_return Reply::json({{"status", "success"},
                         {"handover", token},
                         {"expiresInMs", std::chrono::milliseconds(HandoverTable::kLifetime).count()}});
}

asio::awaitable<Reply> redeem_handover(Request& req) {
  auto body = records::read_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  const std::string token = member_text(*body, "handover");
  const std::string client_id = member_text(*body, "clientId");
  auto grant = handover_table().redeem(token, client_id, req.remote_address());
  // One answer for all refusals, so the caller does not learn whether the token was unknown, late
  // or meant for another client.
  if (!grant) co_return Reply::json(error_body(kRefused), 401);
  auto session = accounts::create_session_token(grant->username, grant->permissions);
  co_return Reply::json({{"status", "success"},
                         {"token", session},
                         {"user", {{"username", grant->username}, {"role", accounts::role_name(grant->permissions)}}}});
}

}  // namespace

HandoverTable::HandoverTable(Clock clock) : clock_(std::move(clock)) {}

std::string HandoverTable::issue(Grant grant) {
  auto token = accounts::new_random_token("oh_");
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  // Expired entries go before the size check, so that a live token is not pushed out while dead
  // ones take up room. An age of exactly 30 seconds is already expired, as in redeem.
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.issued >= kLifetime; });
  // With 256 entries the oldest is erased and the insert brings the count back to 256.
  if (entries_.size() >= kMaxEntries) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.issued < b.second.issued; });
    entries_.erase(oldest);
  }
  entries_.insert_or_assign(token, Entry{now, std::move(grant)});
  return token;
}

std::expected<HandoverTable::Grant, HandoverTable::Refusal> HandoverTable::redeem(std::string_view token,
                                                                                  std::string_view client_id,
                                                                                  std::string_view address) {
  if (token.empty()) return std::unexpected(Refusal::unknown);
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return std::unexpected(Refusal::unknown);
  // Taken out and erased before the checks: this order is what uses the token up even when the
  // age, client or address is then refused.
  Entry entry = std::move(it->second);
  entries_.erase(it);
  // Needed here as well, since only issue() sweeps out old entries.
  if (now - entry.issued >= kLifetime) return std::unexpected(Refusal::expired);
  if (entry.grant.client_id != client_id || entry.grant.address != address)
    return std::unexpected(Refusal::other_client);
  // A member of a local is not moved implicitly; without std::move the grant would be copied.
  return std::move(entry.grant);
}

// Includes expired entries that no issue() call has swept yet.
std::size_t HandoverTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

HandoverTable& handover_table() {
  static HandoverTable table;
  return table;
}

bool is_valid_client_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  // The bounds leave out the space (0x20), control characters, DEL (0x7f) and non-ASCII bytes:
  // "win-7" passes, "win 7" does not.
  return std::all_of(id.begin(), id.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

void register_session_handover_routes(http::Router& router) {
  router.route("POST", "/api/session/handover", issue_handover);
  router.route("POST", "/api/session/handover/redeem", redeem_handover);
}

}  // namespace ombrel::accounts
