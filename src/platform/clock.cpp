/*
 * Passes both readings straight to the standard library's clocks.
 */
#include "platform/clock.h"

namespace ombrel::platform {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point system_now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::shared_ptr<Clock> real_clock() {
  // Built on the first call; initialising a local static is thread-safe, and later callers share
  // the object.
  static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

}  // namespace ombrel::platform
