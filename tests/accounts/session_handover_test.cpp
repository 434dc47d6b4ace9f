// The handover table: a token opens once, for its client from its address,
// within 30 seconds; outstanding tokens are bounded.
#include "accounts/session_handover.h"

#include <gtest/gtest.h>

namespace ombrel::accounts {
namespace {

using Refusal = HandoverTable::Refusal;

// Tests the handover table on a clock the test moves by hand, so expiry is checked to the
// millisecond without waiting. Each test that needs a table makes its own fixture, issues tokens
// through it, advances now and then redeems, reading either the account's details or the reason
// for refusal. The last test checks the client id rule on its own.
struct Clocked {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(100);
  // The lambda holds this, so a copied or moved fixture would still read the clock of the first
  // one. Build it in place, as the tests do.
  HandoverTable table{[this] { return now; }};
  std::string issue(const std::string& client = "client_a", const std::string& address = "127.0.0.1") {
    return table.issue({.username = "admin", .permissions = {true, true, true}, .client_id = client, .address = address});
  }
};

TEST(SessionHandover, ATokenOpensOnceForItsClientFromItsAddressWithinItsLifetime) {
  struct Case {
    const char* what;
    std::chrono::milliseconds after;
    const char* client;
    const char* address;
    std::optional<Refusal> refusal;
  };
  using std::chrono::milliseconds;
  // The lifetime excludes its end: 29999 ms still opens and 30000 ms is expired. An empty client
  // id is refused like a wrong one.
  for (const auto& c : {Case{"at once", milliseconds(0), "client_a", "127.0.0.1", std::nullopt},
                        Case{"just in time", milliseconds(29999), "client_a", "127.0.0.1", std::nullopt},
                        Case{"expired", milliseconds(30000), "client_a", "127.0.0.1", Refusal::expired},
                        Case{"another window", milliseconds(10), "client_b", "127.0.0.1", Refusal::other_client},
                        Case{"another machine", milliseconds(10), "client_a", "10.0.0.7", Refusal::other_client},
                        Case{"no client id", milliseconds(10), "", "127.0.0.1", Refusal::other_client}}) {
    Clocked w;
    const std::string token = w.issue();
    EXPECT_TRUE(token.starts_with("oh_") && token.size() == 46) << token;
    w.now += c.after;
    auto first = w.table.redeem(token, c.client, c.address);
    if (c.refusal) {
      ASSERT_FALSE(first) << c.what;
      EXPECT_EQ(first.error(), *c.refusal) << c.what;
    } else {
      ASSERT_TRUE(first) << c.what;
      EXPECT_EQ(first->username, "admin");
      EXPECT_EQ(first->permissions, (accounts::Permissions{true, true, true}));
    }
    // Whatever the first presentation gave, the token is gone: a refused
    // try cannot be followed by the right client's.
    auto again = w.table.redeem(token, "client_a", "127.0.0.1");
    ASSERT_FALSE(again) << c.what;
    // The second try reports unknown even where the first said expired or other_client, which
    // shows the entry was removed and not just marked.
    EXPECT_EQ(again.error(), Refusal::unknown) << c.what;
    EXPECT_EQ(w.table.size(), 0u) << c.what;
  }
}

TEST(SessionHandover, UnknownTokensAndTheBoundOfOutstandingTokens) {
  Clocked w;
  EXPECT_EQ(w.table.redeem("", "client_a", "127.0.0.1").error(), Refusal::unknown);
  EXPECT_EQ(w.table.redeem("oh_made_up", "client_a", "127.0.0.1").error(), Refusal::unknown);
  std::vector<std::string> tokens;
  // One token more than the bound is issued, a millisecond apart so that the first is clearly the
  // oldest. The loop's total time has to stay below kLifetime, or tokens would expire before the
  // bound is tested.
  for (std::size_t i = 0; i < HandoverTable::kMaxEntries + 1; ++i) {
    tokens.push_back(w.issue());
    w.now += std::chrono::milliseconds(1);
  }
  EXPECT_EQ(w.table.size(), HandoverTable::kMaxEntries);
  // The oldest token made room for the last one, and a pushed-out token looks the same as one
  // never issued.
  EXPECT_EQ(w.table.redeem(tokens.front(), "client_a", "127.0.0.1").error(), Refusal::unknown);
  EXPECT_TRUE(w.table.redeem(tokens.back(), "client_a", "127.0.0.1"));
  // Dead tokens are dropped when the next one is made.
  w.now += HandoverTable::kLifetime;
  w.issue();
  // Only the token just issued is left, so the expired ones went without anyone redeeming them.
  EXPECT_EQ(w.table.size(), 1u);
}

TEST(SessionHandover, ClientIds) {
  EXPECT_TRUE(is_valid_client_id("client_1766043000000_ab12cd34"));
  EXPECT_FALSE(is_valid_client_id(""));
  EXPECT_FALSE(is_valid_client_id("with space"));
  EXPECT_FALSE(is_valid_client_id("한글"));
  // Length is limited too: 129 characters are refused although each one is a plain letter.
  EXPECT_FALSE(is_valid_client_id(std::string(129, 'x')));
}

}  // namespace
}  // namespace ombrel::accounts
