#include "modbus/modbus_write.h"

#include "modbus/modbus_session.h"
#include "modbus/modbus_stats.h"
#include "tags/field_revision.h"
#include "util/log.h"
#include "util/runtime.h"
#include "util/number_text.h"
#include "util/text.h"

#include "util/race.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <modbus/modbus.h>

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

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
// Wakes port loops waiting in their pause for a write.
std::condition_variable g_queue_changed;
// The queue's length, for a look without the lock.
std::atomic<std::size_t> g_queue_size{0};
std::deque<PendingWrite>& queue() {
  static auto* q = new std::deque<PendingWrite>();  // lives for the process
  return *q;
}
void note_queue_size() { g_queue_size.store(queue().size(), std::memory_order_release); }

std::string normalize(std::string_view port, bool upper) {
  auto t = util::text::trim_ascii(port);
  return upper ? util::text::to_upper_ascii(t) : util::text::to_lower_ascii(t);
}

bool is_cancelled(const PendingWrite& w) {
  auto* st = static_cast<const WriteReply::State*>(w.reply.id());
  return st && st->phase.load() == WriteReply::State::cancelled;
}

// Takes the write with this reply out of the queue (when still queued).
std::optional<PendingWrite> remove_queued(const void* id) {
  std::lock_guard lock(g_queue_mutex);
  auto& q = queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (it->reply.id() == id) {
      std::optional<PendingWrite> taken(std::move(*it));
      q.erase(it);
      note_queue_size();
      return taken;
    }
  }
  return std::nullopt;
}

// Connection and answer share the 5 s a control write may wait.
constexpr std::uint64_t kTcpConnectMs = 2500;
constexpr std::uint64_t kTcpAnswerMs = 2500;
// Unused connections kept per device: enough for a few writers at once,
// few enough for devices that serve only a handful of clients.
constexpr std::size_t kIdlePerDevice = 4;
// Failures in a row before a pair fails over when no poll loop tells the
// threshold (the loops' default retry count).
constexpr std::uint32_t kDefaultFailoverThreshold = 2;

// The kept TCP write connections, per device (port text trimmed and
// upper-cased, as the poll loops key their ports).
class TcpWritePool {
 public:
  struct Lease {
    std::unique_ptr<ModbusSession> session;  // null: none kept, open one
    std::string address;                     // the address to use
    // The statistics entries of the session's writes, kept with it: finding
    // them anew costs each write a few microseconds.
    std::unique_ptr<StatsCursor> stats;
  };

  Lease take(const std::string& key, const std::string& port_text) {
    std::lock_guard lock(mutex_);
    forget_on_change();
    Device& d = device(key, port_text);
    Lease lease{nullptr, d.ha.current};
    while (!d.idle.empty()) {
      Idle idle = std::move(d.idle.back());
      d.idle.pop_back();
      if (idle.address == d.ha.current && session_link_alive(*idle.session)) {
        lease.session = std::move(idle.session);
        lease.stats = std::move(idle.stats);
        break;
      }
    }
    return lease;
  }

  void give_back(const std::string& key, Lease lease) {
    if (!lease.session || !lease.session->is_open()) return;
    std::unique_lock lock(mutex_);
    auto it = devices_.find(key);
    if (it == devices_.end() || it->second.ha.current != lease.address || it->second.idle.size() >= kIdlePerDevice)
      return;  // closed on leaving (a local close)
    it->second.idle.push_back(
        {std::move(lease.session), std::move(lease.address), std::chrono::steady_clock::now(), std::move(lease.stats)});
    if (!reaper_started_) {
      reaper_started_ = true;
      std::thread([this] { reap(); }).detach();
    } else if (reaper_waits_without_deadline_) {
      reaper_waits_without_deadline_ = false;
      lock.unlock();
      wake_reaper_.notify_one();
    }
  }

  void connect_failed(const std::string& key, const std::string& port_text) {
    std::lock_guard lock(mutex_);
    (void)plc_ha_failover(device(key, port_text).ha);
  }
  void connected(const std::string& key, const std::string& port_text) {
    std::lock_guard lock(mutex_);
    device(key, port_text).ha.fail_count = 0;
  }

  void share(const std::string& key, const PlcHaState& state) {
    std::lock_guard lock(mutex_);
    auto& shared = shared_[key];
    shared.state = state;
    shared.version = ++versions_;
  }

  void drop_all() {
    std::vector<Idle> closing;
    {
      std::lock_guard lock(mutex_);
      for (auto& [_, d] : devices_)
        for (auto& idle : d.idle) closing.push_back(std::move(idle));
      devices_.clear();
      shared_.clear();
    }
  }

  std::size_t idle_count() {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [_, d] : devices_) n += d.idle.size();
    return n;
  }

  void set_idle_limit(std::chrono::milliseconds limit) {
    {
      std::lock_guard lock(mutex_);
      idle_limit_ = limit;
    }
    wake_reaper_.notify_one();
  }

 private:
  struct Idle {
    std::unique_ptr<ModbusSession> session;
    std::string address;
    std::chrono::steady_clock::time_point since;
    std::unique_ptr<StatsCursor> stats;
  };
  struct Device {
    PlcHaState ha;
    std::uint64_t shared_version = 0;
    std::vector<Idle> idle;
  };
  struct Shared {
    PlcHaState state;
    std::uint64_t version = 0;
  };

  // Tags or port settings changed: the addresses, pairs and thresholds may
  // have too.
  void forget_on_change() {
    const std::uint64_t revision = tags::field_revision();
    if (revision == revision_) return;
    revision_ = revision;
    devices_.clear();
  }

  // The device's failover state: its loop's when one shares it (the loop's
  // latest address included), else the port text's own addresses.
  Device& device(const std::string& key, const std::string& port_text) {
    auto [it, fresh] = devices_.try_emplace(key);
    Device& d = it->second;
    auto shared = shared_.find(key);
    if (shared != shared_.end() && shared->second.version != d.shared_version) {
      d.ha = shared->second.state;
      d.ha.fail_count = 0;
      d.shared_version = shared->second.version;
    } else if (fresh) {
      d.ha = parse_plc_ha_targets(util::text::trim_ascii(port_text));
      d.ha.threshold = kDefaultFailoverThreshold;
    }
    return d;
  }

  void reap() {
    std::unique_lock lock(mutex_);
    while (true) {
      const auto now = std::chrono::steady_clock::now();
      std::vector<Idle> expired;
      std::optional<std::chrono::steady_clock::time_point> next;
      for (auto& [_, d] : devices_) {
        std::erase_if(d.idle, [&](Idle& idle) {
          const auto end = idle.since + idle_limit_;
          if (end <= now) {
            expired.push_back(std::move(idle));
            return true;
          }
          next = next ? std::min(*next, end) : end;
          return false;
        });
      }
      if (!expired.empty()) {
        lock.unlock();
        expired.clear();
        lock.lock();
        continue;
      }
      reaper_waits_without_deadline_ = !next;
      if (next)
        wake_reaper_.wait_until(lock, *next);
      else
        wake_reaper_.wait(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_reaper_;
  std::unordered_map<std::string, Device> devices_;
  std::unordered_map<std::string, Shared> shared_;
  std::uint64_t versions_ = 0;
  std::uint64_t revision_ = tags::field_revision();
  std::chrono::milliseconds idle_limit_{std::chrono::seconds(30)};
  bool reaper_started_ = false;
  bool reaper_waits_without_deadline_ = false;
};

TcpWritePool& write_pool() {
  static auto* pool = new TcpWritePool();  // lives for the process (its reaper thread uses it)
  return *pool;
}

bool is_write_timeout(const SessionWriteResult& r) {
  return !r.result && r.result.error().starts_with("Write timeout");
}

WriteOutcome tcp_write_blocking(const std::string& port, std::uint8_t slave_id, std::uint8_t fc, std::uint16_t address,
                                double value, const std::vector<std::uint16_t>& words) {
  auto given = parse_tcp_address(port);
  if (!given) return std::unexpected(std::string("Invalid port format"));
  if (fc != 5 && fc != 6 && fc != 16) return std::unexpected(std::string("Unsupported write FC"));
  auto& pool = write_pool();
  const std::string key = normalize(port, true);
  auto lease = pool.take(key, port);
  const auto target = parse_tcp_address(lease.address).value_or(*given);

  auto connect = [&]() -> bool {
    if (!lease.session) lease.session = std::make_unique<ModbusSession>();
    if (!open_session(*lease.session, target, kTcpConnectMs, slave_id)) {
      pool.connect_failed(key, port);
      return false;
    }
    pool.connected(key, port);
    return true;
  };
  auto write = [&] {
    return fc == 16 ? session_write_registers(*lease.session, slave_id, address, words, kTcpAnswerMs)
                    : session_write(*lease.session, slave_id, fc, address, value, kTcpAnswerMs);
  };

  const bool reused = lease.session != nullptr;
  if (!reused && !connect()) {
    on_write_event(port, std::nullopt, false);
    return std::unexpected(std::string("Failed to connect to Modbus TCP"));
  }
  auto r = write();
  if (reused && r.reopen && !r.refused && !is_write_timeout(r)) {
    // A kept connection can die unseen (the device restarted and its reset
    // has not arrived yet): one fresh connection decides. A timeout is not
    // repeated: the device may be slow rather than gone, and the time is spent.
    if (!connect()) {
      on_write_event(port, std::nullopt, false);
      return std::unexpected(std::string("Failed to connect to Modbus TCP"));
    }
    r = write();
  }
  if (!r.refused) {
    // A write names its port as given; the kept entries must be that name's.
    if (!lease.stats || lease.stats->link_key() != util::text::trim_unicode(port))
      lease.stats = std::make_unique<StatsCursor>(port);
    on_write_event(*lease.stats, slave_id, r.result.has_value());
  }
  pool.give_back(key, std::move(lease));
  if (r.refused) return std::unexpected(r.result.error());
  if (!r.result) return std::unexpected(std::string("Error writing to TCP port"));
  return true;
}

// The socket of a kept libmodbus connection, lent to Asio while a write
// waits for its answer, and handed back as libmodbus keeps it: blocking,
// open, out of the reactor.
class LentSocket {
 public:
  LentSocket(const asio::any_io_executor& ex, int fd) : socket_(ex) {
    boost::system::error_code ec;
    socket_.assign(asio::ip::tcp::v4(), fd, ec);
    lent_ = !ec;
  }
  ~LentSocket() {
    if (!lent_) return;
    boost::system::error_code ec;
    const int fd = socket_.release(ec);
    if (!ec && fd >= 0)
      if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  LentSocket(const LentSocket&) = delete;
  LentSocket& operator=(const LentSocket&) = delete;
  bool lent() const { return lent_; }
  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  asio::ip::tcp::socket socket_;
  bool lent_ = false;
};

// A TCP write over a connection kept for its device, the answer awaited
// without holding the caller's thread: an I/O thread may make it. None when
// no live connection is kept or the kept one turned out dead before it
// answered; the blocking way then opens one and decides, as it does with
// its own kept connections. Requests the blocking way refuses go there too.
asio::awaitable<std::optional<WriteOutcome>> kept_tcp_write(const std::string& port, std::uint8_t slave_id,
                                                            std::uint8_t fc, std::uint16_t address, double value,
                                                            const std::vector<std::uint16_t>& words) {
  if (!parse_tcp_address(port)) co_return std::nullopt;
  auto pdu = write_request_pdu(fc, address, value, words);
  if (!pdu) co_return std::nullopt;
  auto& pool = write_pool();
  const std::string key = normalize(port, true);
  auto lease = pool.take(key, port);
  if (!lease.session) co_return std::nullopt;

  SessionWriteResult r;
  {
    // Lent before the request goes out: the answer can then only arrive
    // while the socket is watched. The wait peeks, so the answer stays for
    // libmodbus to read whole.
    LentSocket lent(co_await asio::this_coro::executor, session_socket(*lease.session));
    if (!lent.lent()) co_return std::nullopt;
    r = session_send_request(*lease.session, slave_id, *pdu);
    if (!r.result) co_return std::nullopt;
    std::uint8_t first_byte = 0;
    auto answer = lent.socket().async_receive(asio::buffer(&first_byte, 1), asio::socket_base::message_peek,
                                              asio::as_tuple(asio::use_awaitable));
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(kTcpAnswerMs));
    auto late = timer.async_wait(asio::as_tuple(asio::use_awaitable));
    auto first = co_await util::rt::race(std::move(answer), std::move(late));
    if (first.index() == 1) r = {std::unexpected(fmt::format("Write timeout ({}ms)", kTcpAnswerMs)), true, false};
  }
  if (r.result) r = session_take_write_answer(*lease.session, *pdu, kTcpAnswerMs);
  else close_session(*lease.session);
  if (r.reopen && !is_write_timeout(r)) co_return std::nullopt;
  if (!lease.stats || lease.stats->link_key() != util::text::trim_unicode(port))
    lease.stats = std::make_unique<StatsCursor>(port);
  on_write_event(*lease.stats, slave_id, r.result.has_value());
  pool.give_back(key, std::move(lease));
  if (!r.result) co_return WriteOutcome(std::unexpected(std::string("Error writing to TCP port")));
  co_return WriteOutcome(true);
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
    // On the pool a thread may wait for its device; elsewhere it may not.
    if (!util::rt::is_blocking_pool(co_await asio::this_coro::executor)) {
      auto kept = kept_tcp_write(port, slave_id, function_code, address, value, words);
      if (auto done = co_await std::move(kept)) co_return std::move(*done);
    }
    auto write = [&] { return tcp_write_blocking(port, slave_id, function_code, address, value, words); };
    WriteOutcome outcome = co_await util::rt::run_blocking(std::move(write));
    co_return outcome;
  }

  util::log::debug("ombrel_lib::modbus", "{} Queueing RTU write: port={} slave={} fc={} addr={} val={}", kPrefix, port,
                   slave_id, function_code, address, util::number_text::plain_decimal(value));
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<WriteReply::State>(executor);
  {
    std::lock_guard lock(g_queue_mutex);
    queue().push_back(PendingWrite{std::string(util::text::trim_ascii(port)), value, WriteReply(state), address, slave_id,
                                   function_code, std::move(words)});
    note_queue_size();
  }
  g_queue_changed.notify_all();

  // Whichever comes first, the loop's answer, a drop or the deadline, puts
  // the one message into the reply channel: the receive is never cancelled,
  // and the answer wakes this task at once instead of at a polling step.
  asio::steady_timer deadline(executor, serial_wait);
  deadline.async_wait([state](const boost::system::error_code& ec) {
    if (ec) return;
    int expected = WriteReply::State::queued;
    if (state->phase.compare_exchange_strong(expected, WriteReply::State::cancelled)) {
      // Out of the queue before the caller hears of it; answered before the
      // taken write goes away (which would answer "dropped").
      auto taken = remove_queued(state.get());
      state->send(std::unexpected(std::string(kWriteTimedOut)));
    }
    // Claimed just before the deadline: the loop is carrying the write out;
    // its outcome is the truth, and it arrives within the line's own timeout.
  });
  boost::system::error_code ec;
  WriteOutcome outcome = co_await state->channel.async_receive(asio::redirect_error(asio::use_awaitable, ec));
  deadline.cancel();
  if (ec) co_return std::unexpected(std::string(kWriteDropped));
  co_return outcome;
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
  note_queue_size();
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
    note_queue_size();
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

namespace {

bool queued_for(std::string_view key) {
  for (const auto& w : queue())
    if (!is_cancelled(w) && normalize(w.port, false) == key) return true;
  return false;
}

}  // namespace

bool has_queued_write(std::string_view port) {
  if (g_queue_size.load(std::memory_order_acquire) == 0) return false;
  const auto key = normalize(port, false);
  std::lock_guard lock(g_queue_mutex);
  return queued_for(key);
}

bool wait_for_queued_write(std::string_view port, std::chrono::steady_clock::time_point until) {
  const auto key = normalize(port, false);
  std::unique_lock lock(g_queue_mutex);
  return g_queue_changed.wait_until(lock, until, [&] { return queued_for(key); });
}

void share_failover_state(const std::string& port_key, const PlcHaState& state) {
  write_pool().share(normalize(port_key, true), state);
}

void drop_write_connections() { write_pool().drop_all(); }

std::size_t idle_write_connections() { return write_pool().idle_count(); }

void set_write_idle_limit(std::chrono::milliseconds limit) { write_pool().set_idle_limit(limit); }

}  // namespace ombrel::modbus
