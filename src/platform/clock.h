#pragma once
// The clocks that timed logic reads: a monotonic one for periods and a wall
// clock for stamps and file ages. Engines take a Clock so tests can step a
// FakeClock instead of sleeping.
#include <chrono>
#include <memory>
#include <mutex>

namespace ombrel::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  virtual std::chrono::system_clock::time_point system_now() const = 0;
};

// The operating system's clocks.
std::shared_ptr<Clock> real_clock();

// A clock that moves only when told to; both faces advance together.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::now())
      : system_(start) {}
  std::chrono::steady_clock::time_point steady_now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  std::chrono::system_clock::time_point system_now() const override {
    std::lock_guard lock(mutex_);
    return system_;
  }
  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard lock(mutex_);
    steady_ += d;
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  }
  // Moves only the wall clock (a clock change); the monotonic face stays.
  void set_system(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    system_ = t;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point steady_{std::chrono::hours(1000)};
  std::chrono::system_clock::time_point system_;
};

}  // namespace ombrel::platform
