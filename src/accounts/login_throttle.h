#pragma once
// Slows down password guessing on the LAN servers: failed logins are counted
// per account and per client address, and after a few free tries each further
// attempt must wait a delay that doubles with every failure (capped). An
// attempt counts as failed from the moment it is let in, before its password
// is checked, so attempts sent at once meet the bound as attempts in a row do.
// A successful login clears the account's and the address's count.
#include "platform/clock.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::accounts {

class LoginThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::seconds kFirstDelay{1};
  static constexpr std::chrono::seconds kMaxDelay{60};
  // Bound of remembered keys; the stalest go first.
  static constexpr std::size_t kMaxKeys = 4096;

  explicit LoginThrottle(std::shared_ptr<platform::Clock> clock = platform::real_clock());

  // How long an attempt must still wait (none: it may go ahead).
  std::optional<std::chrono::seconds> wait_before(std::string_view account, std::string_view address) const;
  // Lets an attempt in, counted as a failure until record_success says
  // otherwise; or how long it must still wait (a refused attempt is not
  // counted).
  std::optional<std::chrono::seconds> admit(std::string_view account, std::string_view address);
  void record_success(std::string_view account, std::string_view address);

 private:
  struct Entry {
    int failures = 0;
    std::chrono::steady_clock::time_point blocked_until{};
    std::chrono::steady_clock::time_point last_failure{};
  };
  void fail(std::string key, std::chrono::steady_clock::time_point now);
  std::optional<std::chrono::seconds> wait(std::string_view account, std::string_view address,
                                           std::chrono::steady_clock::time_point now) const;
  std::optional<std::chrono::seconds> remaining(const std::string& key,
                                                std::chrono::steady_clock::time_point now) const;

  std::shared_ptr<platform::Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// The process-wide throttle of the LAN login route.
LoginThrottle& login_throttle();

}  // namespace ombrel::accounts
