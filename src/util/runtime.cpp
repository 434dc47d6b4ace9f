#include "util/runtime.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ombrel::util::rt {

boost::asio::thread_pool& blocking_pool() {
  // Sized for many slow serial and database calls at once; the threads mostly
  // wait, so more of them than cores is right.
  static auto* pool = new boost::asio::thread_pool(std::max(16u, 2 * std::thread::hardware_concurrency()));
  return *pool;
}

std::atomic<int>& blocking_handoffs() {
  static std::atomic<int> count{0};
  return count;
}

void wait_for_blocking_handoffs() {
  while (blocking_handoffs().load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace ombrel::util::rt
