#pragma once
// One UDP socket that many confirmed requests share at once (the polling
// engine's reads of a cycle). Each request takes an invoke id that no other
// request towards the same peer holds, and an answer goes to the request it
// names by sender and invoke id (and service), in whatever order the answers
// come. A request whose answer never comes times out alone; its invoke id
// stays out of use for as long again, so a late answer cannot be taken for a
// later request.
//
// Every use runs on the executor the socket was opened with: a strand where
// the runtime has several threads.
#include "bacnet/codec.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ombrel::bacnet {

// The answer of one transaction: the datagram and its APDU position.
struct Answer {
  Bytes datagram;
  std::size_t apdu = 0;
  boost::asio::ip::udp::endpoint sender;
};

class RequestSocket : public std::enable_shared_from_this<RequestSocket> {
 public:
  // Bound as bind_bacnet_socket binds a transaction's socket; its receiver
  // runs until close().
  static std::expected<std::shared_ptr<RequestSocket>, std::string> open(const boost::asio::any_io_executor& ex,
                                                                        const std::optional<std::string>& local_ip);

  // Sends the request (the service data behind the header, for an invoke id
  // of its own) to `to` and waits up to `limit` for its answer: an
  // acknowledgement or Error PDU echoing invoke id and service, or a Reject or
  // Abort PDU echoing the invoke id, from `to`. `sent` runs once the datagram
  // has left. Errors: the send's error text, "Timeout".
  boost::asio::awaitable<std::expected<Answer, std::string>> exchange(boost::asio::ip::udp::endpoint to,
                                                                      std::uint16_t network, std::string mac,
                                                                      std::uint8_t service, Bytes service_data,
                                                                      std::chrono::milliseconds limit,
                                                                      std::function<void()> sent);

  void close();
  boost::asio::ip::udp::endpoint local_endpoint() const;

  explicit RequestSocket(boost::asio::ip::udp::socket socket);

 private:
  struct Waiter;
  struct Slot {
    std::uint8_t service = 0;
    Waiter* waiter = nullptr;
    // While no request waits: when the invoke id may be taken again.
    std::chrono::steady_clock::time_point free_at;
  };
  using Key = std::pair<boost::asio::ip::udp::endpoint, std::uint8_t>;
  class Hold;

  std::optional<std::uint8_t> take_invoke_id(const boost::asio::ip::udp::endpoint& to, std::uint8_t service);
  static boost::asio::awaitable<void> receive(std::shared_ptr<RequestSocket> self);
  void deliver(ByteView datagram, const boost::asio::ip::udp::endpoint& sender);

  boost::asio::ip::udp::socket socket_;
  std::map<Key, Slot> slots_;
  std::map<boost::asio::ip::udp::endpoint, std::uint8_t> next_id_;
};

}  // namespace ombrel::bacnet
