/*
 * Slows repeated logins by counting attempts per account and per remote address and blocking
 * either key for a growing time. admit checks and counts in one step, booking an admitted attempt
 * as a failure in advance, and record_success wipes both counts once the password proves right.
 * The private helpers wait, remaining and fail take no lock, so their callers must hold the mutex.
 */
#include "accounts/login_throttle.h"

#include <algorithm>

namespace ombrel::accounts {

namespace {
// The prefixes keep the two kinds of key apart in one map: an account named like an address does
// not share that address's count.
std::string account_key(std::string_view account) { return "u:" + std::string(account); }
std::string address_key(std::string_view address) { return "a:" + std::string(address); }
}  // namespace

LoginThrottle::LoginThrottle(std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {}

std::optional<std::chrono::seconds> LoginThrottle::remaining(const std::string& key,
                                                             std::chrono::steady_clock::time_point now) const {
  auto it = entries_.find(key);
  // An entry whose block has run out keeps its failure count, so the next failure continues the
  // doubling.
  if (it == entries_.end() || now >= it->second.blocked_until) return std::nullopt;
  // Rounded up: "wait 0 s" would invite the next attempt too early.
  return std::chrono::ceil<std::chrono::seconds>(it->second.blocked_until - now);
}

std::optional<std::chrono::seconds> LoginThrottle::wait(std::string_view account, std::string_view address,
                                                        std::chrono::steady_clock::time_point now) const {
  auto a = remaining(account_key(account), now);
  auto b = remaining(address_key(address), now);
  // Both blocks must have passed, so the longer one counts: 5 s and 20 s give 20 s.
  if (a && b) return std::max(*a, *b);
  return a ? a : b;
}

std::optional<std::chrono::seconds> LoginThrottle::wait_before(std::string_view account,
                                                               std::string_view address) const {
  const auto now = clock_->steady_now();
  std::lock_guard lock(mutex_);
  return wait(account, address, now);
}

void LoginThrottle::fail(std::string key, std::chrono::steady_clock::time_point now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    // Bounds the memory that made-up names can take; the key with the oldest last failure makes
    // room.
    if (entries_.size() >= kMaxKeys) {
      auto stalest = std::min_element(entries_.begin(), entries_.end(), [](const auto& x, const auto& y) {
        return x.second.last_failure < y.second.last_failure;
      });
      entries_.erase(stalest);
    }
    it = entries_.emplace(std::move(key), Entry{}).first;
  }
  Entry& e = it->second;
  ++e.failures;
  e.last_failure = now;
  if (e.failures < kFreeFailures) return;
  // Failure number kFreeFailures brings the first delay, and three more make it eight times as
  // long, up to kMaxDelay. The cap of 16 keeps the shift within an int.
  const int doublings = std::min(e.failures - kFreeFailures, 16);
  const auto delay = std::min<std::chrono::seconds>(kFirstDelay * (1 << doublings), kMaxDelay);
  e.blocked_until = now + delay;
}

std::optional<std::chrono::seconds> LoginThrottle::admit(std::string_view account, std::string_view address) {
  const auto now = clock_->steady_now();
  // One lock for the look and the count: two attempts at once never both
  // see the count below the bound.
  std::lock_guard lock(mutex_);
  // A refused attempt is not counted, so retrying during a block does not lengthen it.
  if (auto w = wait(account, address, now)) return w;
  fail(account_key(account), now);
  fail(address_key(address), now);
  return std::nullopt;
}

void LoginThrottle::record_success(std::string_view account, std::string_view address) {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(account_key(account)); it != entries_.end()) entries_.erase(it);
  if (auto it = entries_.find(address_key(address)); it != entries_.end()) entries_.erase(it);
}

LoginThrottle& login_throttle() {
  static LoginThrottle throttle;
  return throttle;
}

}  // namespace ombrel::accounts
