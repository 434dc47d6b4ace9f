#include "util/runtime.h"

#include <algorithm>
#include <thread>

namespace ombrel::util::rt {

boost::asio::thread_pool& blocking_pool() {
  // Sized for many slow serial and database calls at once; the threads mostly
  // wait, so more of them than cores is right.
  static auto* pool = new boost::asio::thread_pool(std::max(16u, 2 * std::thread::hardware_concurrency()));
  return *pool;
}

}  // namespace ombrel::util::rt
