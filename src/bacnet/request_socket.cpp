#include "bacnet/request_socket.h"

#include "bacnet/client.h"
#include "bacnet/ordered_run.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// A receive buffer as large as the one of a single read.
constexpr std::size_t kReceiveSize = 2048;
}  // namespace

struct RequestSocket::Waiter {
  std::optional<Answer> answer;
  asio::steady_timer* wake = nullptr;
};

// A request's claim on its slot: however the request ends (answer, time-out,
// failed send, abandoned task), the slot no longer points at it, and an id
// whose request went out is kept back for the quarantine.
class RequestSocket::Hold {
 public:
  Hold(RequestSocket& owner, Key key) : owner_(owner), key_(std::move(key)) {}
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() {
    auto it = owner_.slots_.find(key_);
    if (it == owner_.slots_.end() || it->second.waiter != waiter) return;
    if (quarantine.count() == 0) {
      owner_.slots_.erase(it);
      return;
    }
    it->second.waiter = nullptr;
    it->second.free_at = Clock::now() + quarantine;
  }
  Waiter* waiter = nullptr;
  std::chrono::milliseconds quarantine{0};

 private:
  RequestSocket& owner_;
  Key key_;
};

RequestSocket::RequestSocket(udp::socket socket) : socket_(std::move(socket)) {}

std::expected<std::shared_ptr<RequestSocket>, std::string> RequestSocket::open(
    const asio::any_io_executor& ex, const std::optional<std::string>& local_ip) {
  auto sock = bind_bacnet_socket(ex, local_ip);
  if (!sock) return std::unexpected(sock.error());
  auto self = std::make_shared<RequestSocket>(std::move(*sock));
  asio::co_spawn(ex, receive(self), asio::detached);
  return self;
}

void RequestSocket::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

udp::endpoint RequestSocket::local_endpoint() const {
  boost::system::error_code ignored;
  return socket_.local_endpoint(ignored);
}

std::optional<std::uint8_t> RequestSocket::take_invoke_id(const udp::endpoint& to, std::uint8_t service) {
  std::uint8_t& next = next_id_[to];
  const auto now = Clock::now();
  for (int tried = 0; tried < 256; ++tried) {
    const std::uint8_t id = next++;
    auto [it, fresh] = slots_.try_emplace(Key{to, id});
    if (!fresh && (it->second.waiter || it->second.free_at > now)) continue;
    it->second = Slot{service, nullptr, Clock::time_point::max()};
    return id;
  }
  return std::nullopt;
}

asio::awaitable<std::expected<Answer, std::string>> RequestSocket::exchange(udp::endpoint to, std::uint16_t network,
                                                                           std::string mac, std::uint8_t service,
                                                                           Bytes service_data,
                                                                           std::chrono::milliseconds limit,
                                                                           std::function<void()> sent) {
  auto self = shared_from_this();
  auto ex = co_await asio::this_coro::executor;
  std::optional<std::uint8_t> id;
  // All 256 ids towards one peer in use: wait for one to come free.
  while (!(id = take_invoke_id(to, service))) {
    if (!socket_.is_open()) co_return std::unexpected(bacnet_os_error_text(asio::error::bad_descriptor));
    co_await pause_for(std::chrono::milliseconds(10));
  }
  asio::steady_timer timer(ex);
  Waiter waiter;
  waiter.wake = &timer;
  Hold hold(*this, Key{to, *id});
  hold.waiter = &waiter;
  slots_[Key{to, *id}].waiter = &waiter;  // before the send: the answer may overtake its completion

  const Bytes request = build_confirmed_request(network, mac, *id, service, service_data);
  auto [ec, n] = co_await socket_.async_send_to(asio::buffer(request), to, use_tuple);
  if (ec) co_return std::unexpected(bacnet_os_error_text(ec));
  hold.quarantine = limit;
  if (sent) sent();
  if (!waiter.answer) {
    timer.expires_after(limit);
    boost::system::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  if (waiter.answer) co_return std::move(*waiter.answer);
  co_return std::unexpected(std::string("Timeout"));
}

asio::awaitable<void> RequestSocket::receive(std::shared_ptr<RequestSocket> self) {
  Bytes buffer(kReceiveSize);
  for (;;) {
    udp::endpoint sender;
    auto [ec, n] = co_await self->socket_.async_receive_from(asio::buffer(buffer), sender, use_tuple);
    if (ec == asio::error::operation_aborted || !self->socket_.is_open()) co_return;
    // A receive error names no request: each request ends by its own answer
    // or its own time limit.
    if (ec) continue;
    self->deliver(ByteView(buffer.data(), n), sender);
  }
}

void RequestSocket::deliver(ByteView datagram, const udp::endpoint& sender) {
  auto p = locate_apdu(datagram);
  if (!p || *p + 1 >= datagram.size()) return;
  const std::uint8_t id = datagram[*p + 1];
  auto it = slots_.find(Key{sender, id});
  if (it == slots_.end() || !answers_request(datagram, *p, id, it->second.service)) return;
  Waiter* waiter = it->second.waiter;
  // Answered, now or too late: the id is free again either way.
  slots_.erase(it);
  if (!waiter) return;
  waiter->answer = Answer{Bytes(datagram.begin(), datagram.end()), *p, sender};
  waiter->wake->cancel();
}

}  // namespace ombrel::bacnet
