#pragma once
// Session handover: a signed-in window asks for a one-use token that lets a
// window it opens (a pop-out or a viewer) start its own session for the same
// account without the password. The token lives 30 seconds, is bound to the
// client id of the window it is meant for and to the address that asked for
// it, and is gone after its first presentation, whether that succeeds or not.
#include "accounts/lan_auth.h"
#include "http/router.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace ombrel::accounts {

class HandoverTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kLifetime{30};
  // Outstanding tokens across all accounts; the oldest goes beyond it.
  static constexpr std::size_t kMaxEntries = 256;

  struct Grant {
    std::string username;
    accounts::Permissions permissions;
    std::string client_id;
    std::string address;
  };
  enum class Refusal { unknown, expired, other_client };

  explicit HandoverTable(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // A new token ("oh_" + 43 characters) for the grant.
  std::string issue(Grant grant);
  // The grant of a live token presented by its client from its address. The
  // token is consumed by this call in every case.
  std::expected<Grant, Refusal> redeem(std::string_view token, std::string_view client_id, std::string_view address);
  std::size_t size() const;

 private:
  struct Entry {
    std::chrono::steady_clock::time_point issued;
    Grant grant;
  };
  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

HandoverTable& handover_table();

// A client id as the pages make them: 1 to 128 visible ASCII characters.
bool is_valid_client_id(std::string_view id);

// POST /api/session/handover (needs a login session; the mobile token is not
// one) and POST /api/session/handover/redeem (open: the token is the proof).
void register_session_handover_routes(http::Router& router);

}  // namespace ombrel::accounts
