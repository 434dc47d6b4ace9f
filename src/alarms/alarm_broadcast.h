#pragma once
// Broadcast channel of active-alarm lists: the alarm engine sends the list
// every second, every alarm stream holds a receiver. Each receiver keeps at
// most `capacity` lists; a receiver that falls behind loses the oldest ones
// (the newest list is what a client needs).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "alarms/alarm_acks.h"
#include "http/streams.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::alarms {

class AlarmBroadcast {
 public:
  // A list travels as its JSON text, keys in the record's declared order:
  // the streams forward it unchanged, encoded once for all their clients.
  using Message = http::SharedMessage;

  class Receiver {
   public:
    // Waits for the next list; none once the broadcast is closed.
    boost::asio::awaitable<std::optional<Message>> recv();
    // The next list if one is waiting.
    std::optional<Message> try_recv();
    // Lists dropped because this receiver fell behind (reset on read).
    size_t take_lagged();

   private:
    friend class AlarmBroadcast;
    struct State;
    std::shared_ptr<State> state_;
  };

  explicit AlarmBroadcast(size_t capacity = 100) : capacity_(capacity) {}

  // Delivers the list to every live receiver; returns how many got it.
  size_t send(Message message);
  size_t send(std::string list_text) { return send(std::make_shared<const http::SharedText>(std::move(list_text))); }

  // A new receiver that sees the lists sent from now on; its waits complete
  // on the given executor.
  Receiver subscribe(const boost::asio::any_io_executor& executor);

  size_t receiver_count();

  // The acknowledgements the lists carry: the ack routes set them, the
  // engine writes them into each list before sending it.
  alarms::AlarmAcks& acks() { return acks_; }

  // Wakes every receiver with "closed".
  void close();

 private:
  size_t capacity_;
  alarms::AlarmAcks acks_;
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::weak_ptr<Receiver::State>> receivers_;
};

using AlarmBroadcastHandle = std::shared_ptr<AlarmBroadcast>;

}  // namespace ombrel::alarms
