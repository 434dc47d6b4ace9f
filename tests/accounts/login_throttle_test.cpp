// The login throttle's delays on a stepped clock: free tries, doubling, the
// cap, separate accounts and addresses, attempts let in before any has
// finished, and the reset on success.
#include "accounts/login_throttle.h"

#include <gtest/gtest.h>

namespace ombrel::accounts {
namespace {

using std::chrono::seconds;

TEST(LoginThrottle, DelaysDoubleAfterTheFreeTriesUpToTheCapAndASuccessClearsThem) {
  auto clock = std::make_shared<platform::FakeClock>();
  accounts::LoginThrottle t(clock);
  // Attempts let in count at once: none of them has finished here, as when
  // they arrive together.
  for (int i = 0; i < accounts::LoginThrottle::kFreeFailures; ++i) EXPECT_FALSE(t.admit("u", "10.0.0.1")) << i;
  EXPECT_EQ(t.admit("u", "10.0.0.1"), seconds(1));
  EXPECT_EQ(t.wait_before("u", "10.0.0.1"), seconds(1));
  // Both keys count: another address for the account, another account from the address.
  EXPECT_EQ(t.admit("u", "10.0.0.2"), seconds(1));
  EXPECT_EQ(t.admit("v", "10.0.0.1"), seconds(1));
  EXPECT_FALSE(t.wait_before("v", "10.0.0.2"));
  clock->advance(seconds(1));

  for (auto expected : {2, 4, 8, 16, 32, 60, 60}) {
    EXPECT_FALSE(t.admit("u", "10.0.0.1"));
    // A refused attempt does not lengthen the delay.
    EXPECT_EQ(t.admit("u", "10.0.0.1"), seconds(expected));
    EXPECT_EQ(t.wait_before("u", "10.0.0.1"), seconds(expected));
    clock->advance(seconds(expected) - std::chrono::milliseconds(500));
    EXPECT_EQ(t.wait_before("u", "10.0.0.1"), seconds(1));  // rounded up, never "0 s"
    clock->advance(std::chrono::milliseconds(500));
  }
  t.record_success("u", "10.0.0.1");
  EXPECT_FALSE(t.admit("u", "10.0.0.1"));
  EXPECT_FALSE(t.wait_before("u", "10.0.0.1"));
}

}  // namespace
}  // namespace ombrel::accounts
