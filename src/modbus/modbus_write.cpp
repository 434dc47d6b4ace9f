#include "modbus/modbus_write.h"

#include "modbus/modbus_session.h"
#include "modbus/modbus_stats.h"
#include "util/log.h"
#include "util/runtime.h"
#include "util/number_text.h"
#include "util/text.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <modbus/modbus.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace ombrel::modbus {

namespace asio = boost::asio;
using ReplyChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, WriteOutcome)>;

struct WriteReply::State {
  explicit State(const asio::any_io_executor& ex) : channel(ex, 1) {}
  enum Phase : int { queued = 0, claimed = 1, cancelled = 2 };
  std::atomic<int> phase{queued};
  std::atomic<bool> answered{false};
  ReplyChannel channel;

  void send(WriteOutcome outcome) {
    if (answered.exchange(true)) return;
    channel.try_send(boost::system::error_code{}, std::move(outcome));
  }
};

WriteReply::WriteReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
WriteReply::WriteReply(WriteReply&&) noexcept = default;
WriteReply& WriteReply::operator=(WriteReply&& other) noexcept {
  if (this != &other) {
    if (state_) state_->send(std::unexpected(std::string(kWriteDropped)));
    state_ = std::move(other.state_);
  }
  return *this;
}
WriteReply::~WriteReply() {
  if (state_) state_->send(std::unexpected(std::string(kWriteDropped)));
}

bool WriteReply::claim() {
  if (!state_) return false;
  int expected = State::queued;
  return state_->phase.compare_exchange_strong(expected, State::claimed) || expected == State::claimed;
}

void WriteReply::answer(WriteOutcome outcome) {
  if (state_) state_->send(std::move(outcome));
}

namespace {

constexpr std::string_view kPrefix = "[Native Modbus]";

std::mutex g_queue_mutex;
std::deque<PendingWrite>& queue() {
  static auto* q = new std::deque<PendingWrite>();  // lives for the process
  return *q;
}

std::string normalize(std::string_view port, bool upper) {
  auto t = util::text::trim_ascii(port);
  return upper ? util::text::to_upper_ascii(t) : util::text::to_lower_ascii(t);
}

bool is_cancelled(const PendingWrite& w) {
  auto* st = static_cast<const WriteReply::State*>(w.reply.id());
  return st && st->phase.load() == WriteReply::State::cancelled;
}

// Removes the write with this reply from the queue (when still queued).
void remove_queued(const void* id) {
  std::lock_guard lock(g_queue_mutex);
  auto& q = queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it->reply.id() == id) {
      q.erase(it);
      return;
    }
  }
}

// Connection and answer share the 5 s a control write may wait.
constexpr std::uint64_t kTcpConnectMs = 2500;
constexpr std::uint64_t kTcpAnswerMs = 2500;

WriteOutcome tcp_write_blocking(const std::string& port, std::uint8_t slave_id, std::uint8_t fc, std::uint16_t address,
                                double value, const std::vector<std::uint16_t>& words) {
  auto target = parse_tcp_address(port);
  if (!target) return std::unexpected(std::string("Invalid port format"));
  if (fc != 5 && fc != 6 && fc != 16) return std::unexpected(std::string("Unsupported write FC"));
  ModbusSession session;
  if (!open_session(session, *target, kTcpConnectMs, slave_id)) {
    on_write_event(port, std::nullopt, false);
    return std::unexpected(std::string("Failed to connect to Modbus TCP"));
  }
  auto r = fc == 16 ? session_write_registers(session, slave_id, address, words, kTcpAnswerMs)
                    : session_write(session, slave_id, fc, address, value, kTcpAnswerMs);
  close_session(session);
  if (r.refused) return std::unexpected(r.result.error());
  on_write_event(port, slave_id, r.result.has_value());
  if (!r.result) return std::unexpected(std::string("Error writing to TCP port"));
  return true;
}

asio::awaitable<WriteOutcome> write_request(std::string port, std::uint8_t slave_id, std::uint8_t function_code,
                                            std::uint16_t address, double value, std::vector<std::uint16_t> words,
                                            std::chrono::milliseconds serial_wait);

}  // namespace

bool is_serial_port(std::string_view port) {
  auto p = normalize(port, false);
  return p.starts_with("com") || p.starts_with("/dev/");
}

asio::awaitable<WriteOutcome> native_modbus_write(std::string port, std::uint8_t slave_id, std::uint8_t function_code,
                                                  std::uint16_t address, double value) {
  // Named locals: g++ 12 mishandles temporaries inside a co_await expression.
  auto task = native_modbus_write(std::move(port), slave_id, function_code, address, value, std::chrono::seconds(5));
  WriteOutcome outcome = co_await std::move(task);
  co_return outcome;
}

asio::awaitable<WriteOutcome> native_modbus_write(std::string port, std::uint8_t slave_id, std::uint8_t function_code,
                                                  std::uint16_t address, double value,
                                                  std::chrono::milliseconds serial_wait) {
  // Function code 16 carries words, never a single value.
  if (function_code == 16) co_return std::unexpected(std::string("Unsupported write FC"));
  auto task = write_request(std::move(port), slave_id, function_code, address, value, {}, serial_wait);
  WriteOutcome outcome = co_await std::move(task);
  co_return outcome;
}

asio::awaitable<WriteOutcome> native_modbus_write_registers(std::string port, std::uint8_t slave_id,
                                                            std::uint16_t address, std::vector<std::uint16_t> words,
                                                            std::chrono::milliseconds serial_wait) {
  auto task = write_request(std::move(port), slave_id, 16, address, 0, std::move(words), serial_wait);
  WriteOutcome outcome = co_await std::move(task);
  co_return outcome;
}

namespace {

asio::awaitable<WriteOutcome> write_request(std::string port, std::uint8_t slave_id, std::uint8_t function_code,
                                            std::uint16_t address, double value, std::vector<std::uint16_t> words,
                                            std::chrono::milliseconds serial_wait) {
  if (!is_serial_port(port)) {
    auto write = [&] { return tcp_write_blocking(port, slave_id, function_code, address, value, words); };
    WriteOutcome outcome = co_await util::rt::run_blocking(std::move(write));
    co_return outcome;
  }

  util::log::println(fmt::format("{} Queueing RTU write: port={} slave={} fc={} addr={} val={}", kPrefix, port, slave_id,
                           function_code, address, util::number_text::plain_decimal(value)));
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<WriteReply::State>(executor);
  {
    std::lock_guard lock(g_queue_mutex);
    queue().push_back(PendingWrite{std::string(util::text::trim_ascii(port)), value, WriteReply(state), address, slave_id,
                                   function_code, std::move(words)});
  }

  auto first = co_await util::rt::take_within<WriteOutcome>(state->channel, serial_wait, std::chrono::milliseconds(5));
  if (first) co_return std::move(*first);

  int expected = WriteReply::State::queued;
  if (state->phase.compare_exchange_strong(expected, WriteReply::State::cancelled)) {
    remove_queued(state.get());
    co_return std::unexpected(std::string(kWriteTimedOut));
  }
  // The loop took the write just before the deadline and is carrying it out:
  // its outcome is the truth, and it arrives within the line's own timeout.
  auto late = co_await util::rt::take_within<WriteOutcome>(state->channel, std::chrono::seconds(30), std::chrono::milliseconds(5));
  if (late) co_return std::move(*late);
  co_return std::unexpected(std::string(kWriteTimedOut));
}

}  // namespace

std::vector<PendingWrite> take_queued_writes(std::string_view port) {
  const auto key = normalize(port, false);
  std::vector<PendingWrite> taken;
  std::lock_guard lock(g_queue_mutex);
  auto& q = queue();
  for (auto it = q.begin(); it != q.end();) {
    if (normalize(it->port, false) == key) {
      if (!is_cancelled(*it)) taken.push_back(std::move(*it));
      it = q.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void answer_unserved_writes(const std::set<std::string>& active_ports) {
  std::vector<PendingWrite> unserved;
  {
    std::lock_guard lock(g_queue_mutex);
    auto& q = queue();
    for (auto it = q.begin(); it != q.end();) {
      if (active_ports.contains(normalize(it->port, true))) {
        ++it;
      } else {
        if (!is_cancelled(*it)) unserved.push_back(std::move(*it));
        it = q.erase(it);
      }
    }
  }
  for (auto& w : unserved)
    w.reply.answer(std::unexpected(fmt::format("Port {} is not configured in SCADA settings", w.port)));
}

std::size_t queued_write_count() {
  std::lock_guard lock(g_queue_mutex);
  std::size_t n = 0;
  for (const auto& w : queue()) n += is_cancelled(w) ? 0 : 1;
  return n;
}

}  // namespace ombrel::modbus
