/*
 * Fans each list out to one queue per receiver. The broadcast holds its receivers by weak pointer,
 * so dropping a Receiver is enough to unsubscribe. Sending and closing collect the live receivers
 * under the broadcast's mutex, release it, and only then take each receiver's own mutex. A
 * receiver empties its queue first and waits on its wake channel only when nothing is there.
 */
#include "alarms/alarm_broadcast.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace ombrel::alarms {

namespace asio = boost::asio;

struct AlarmBroadcast::Receiver::State {
  explicit State(const asio::any_io_executor& ex) : wake(ex, 1) {}
  std::mutex mutex;
  std::deque<Message> queue;
  size_t lagged = 0;
  bool closed = false;
  // Capacity one: a pending wake-up already says "look at the queue".
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

asio::awaitable<std::optional<AlarmBroadcast::Message>> AlarmBroadcast::Receiver::recv() {
  // A wake-up carries no list, so the queue is looked at again after each one; a wake-up left over
  // from a list already taken just leads to another wait.
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->queue.empty()) {
        Message m = std::move(state_->queue.front());
        state_->queue.pop_front();
        co_return m;
      }
      // Checked after the queue, so lists queued before the close are still handed out.
      if (state_->closed) co_return std::nullopt;
    }
    boost::system::error_code ec;
    co_await state_->wake.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
  }
}

std::optional<AlarmBroadcast::Message> AlarmBroadcast::Receiver::try_recv() {
  std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) return std::nullopt;
  Message m = std::move(state_->queue.front());
  state_->queue.pop_front();
  return m;
}

size_t AlarmBroadcast::Receiver::take_lagged() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->lagged, 0);
}

size_t AlarmBroadcast::send(Message message) {
  std::vector<std::shared_ptr<Receiver::State>> live;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(receivers_, [&](const std::weak_ptr<Receiver::State>& w) {
      auto s = w.lock();
      if (!s) return true;
      live.push_back(std::move(s));
      return false;
    });
  }
  for (auto& s : live) {
    {
      std::lock_guard lock(s->mutex);
      s->queue.push_back(message);
      // With a capacity of 100, the 101st unread list pushes out the first and adds one to lagged.
      while (s->queue.size() > capacity_) {
        s->queue.pop_front();
        ++s->lagged;
      }
    }
    s->wake.try_send(boost::system::error_code{});
  }
  return live.size();
}

AlarmBroadcast::Receiver AlarmBroadcast::subscribe(const asio::any_io_executor& executor) {
  Receiver r;
  r.state_ = std::make_shared<Receiver::State>(executor);
  std::lock_guard lock(mutex_);
  // close will not reach a receiver made after it, so the flag is set here; otherwise its recv
  // would wait without end.
  if (closed_) r.state_->closed = true;
  receivers_.push_back(r.state_);
  return r;
}

size_t AlarmBroadcast::receiver_count() {
  std::lock_guard lock(mutex_);
  std::erase_if(receivers_, [](const auto& w) { return w.expired(); });
  return receivers_.size();
}

void AlarmBroadcast::close() {
  std::vector<std::shared_ptr<Receiver::State>> live;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& w : receivers_) if (auto s = w.lock()) live.push_back(std::move(s));
  }
  for (auto& s : live) {
    {
      std::lock_guard lock(s->mutex);
      s->closed = true;
    }
    s->wake.try_send(boost::system::error_code{});
  }
}

}  // namespace ombrel::alarms
