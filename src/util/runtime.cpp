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

ConnectionThreads::ConnectionThreads(unsigned count) {
  count = std::max(1u, count);
  for (unsigned i = 0; i < count; ++i) {
    // Concurrency hint 1: each context is run by exactly one thread.
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(contexts_.back()->get_executor());
  }
  for (auto& c : contexts_) threads_.emplace_back([ctx = c.get()] { ctx->run(); });
}

ConnectionThreads::~ConnectionThreads() {
  stop_and_join();
  // Pending work (session frames) is destroyed context by context, while
  // the others still exist.
  guards_.clear();
  contexts_.clear();
}

boost::asio::io_context& ConnectionThreads::next() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

void ConnectionThreads::stop_and_join() {
  for (auto& c : contexts_) c->stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

unsigned connection_thread_count() { return std::clamp(std::thread::hardware_concurrency() / 4, 2u, 4u); }

namespace {
std::atomic<ConnectionThreads*> installed_connection_threads{nullptr};
}

ConnectionThreads* connection_threads() { return installed_connection_threads.load(std::memory_order_acquire); }

void install_connection_threads(ConnectionThreads* threads) {
  installed_connection_threads.store(threads, std::memory_order_release);
}

std::atomic<int>& blocking_handoffs() {
  static std::atomic<int> count{0};
  return count;
}

void wait_for_blocking_handoffs() {
  while (blocking_handoffs().load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace ombrel::util::rt
