#pragma once
// The one routine that writes a single value to a Modbus device, and the
// process-wide queue through which serial writes reach the poll loop that
// owns their line.
//
// A caller that gave up waiting (5 s) cancels its queued write: a write the
// operator was told had failed is never carried out later.
//
// Writes to Modbus TCP devices go over connections kept per device between
// writes (a connect costs more than the write itself, and a burst of writes
// would otherwise leave a trail of sockets in TIME_WAIT on both ends). A kept
// connection is checked before use; one that turns out dead when written to
// is replaced once, and the write reported done only when the device
// acknowledged it. Idle connections close after a while; a change of tags or
// port settings and an engine stop (a project switch) drop them all.
#include "modbus/modbus_session.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::modbus {

using WriteOutcome = std::expected<bool, std::string>;

inline constexpr std::string_view kWriteTimedOut =
    "Write request timed out (5s) — polling engine may not be running";
inline constexpr std::string_view kWriteDropped = "Write request was dropped (polling engine may have restarted)";

// The answering end of one queued write. Answering twice keeps the first
// answer; going away unanswered answers "dropped".
class WriteReply {
 public:
  struct State;
  explicit WriteReply(std::shared_ptr<State> state);
  WriteReply(WriteReply&&) noexcept;
  WriteReply& operator=(WriteReply&&) noexcept;
  ~WriteReply();

  // Takes the write for execution; false when its caller already gave up
  // (the write must then not be carried out).
  bool claim();
  void answer(WriteOutcome outcome);
  const void* id() const { return state_.get(); }

 private:
  std::shared_ptr<State> state_;
};

struct PendingWrite {
  std::string port;  // trimmed
  double value = 0;
  WriteReply reply;
  std::uint16_t address = 0;
  std::uint8_t slave_id = 0;
  std::uint8_t function_code = 0;
  std::vector<std::uint16_t> words;  // function code 16: the registers from `address` on
};

// "com..." and "/dev/..." (trimmed, any case) are serial lines.
bool is_serial_port(std::string_view port);

boost::asio::awaitable<WriteOutcome> native_modbus_write(std::string port, std::uint8_t slave_id,
                                                         std::uint8_t function_code, std::uint16_t address,
                                                         double value);
// The same with a caller-chosen wait for serial writes (tests).
boost::asio::awaitable<WriteOutcome> native_modbus_write(std::string port, std::uint8_t slave_id,
                                                         std::uint8_t function_code, std::uint16_t address,
                                                         double value, std::chrono::milliseconds serial_wait);

// Function code 16: writes `words` (as they go on the wire) from `address`
// on, through the same queue (serial) or a direct connection (TCP).
boost::asio::awaitable<WriteOutcome> native_modbus_write_registers(std::string port, std::uint8_t slave_id,
                                                                   std::uint16_t address,
                                                                   std::vector<std::uint16_t> words,
                                                                   std::chrono::milliseconds serial_wait =
                                                                       std::chrono::seconds(5));

// Removes and answers the queued writes of `port` (trimmed, any case), in
// queue order. Cancelled writes are dropped silently.
std::vector<PendingWrite> take_queued_writes(std::string_view port);

// Answers every queued write whose port (trimmed, upper-cased) is not in
// `active_ports` with the not-configured error; the others stay in order.
void answer_unserved_writes(const std::set<std::string>& active_ports);

// Writes waiting in the queue (cancelled ones excluded).
std::size_t queued_write_count();

// Whether a write for `port` (trimmed, any case) waits in the queue; cheap
// when the queue is empty, so a poll loop may ask between any two requests.
bool has_queued_write(std::string_view port);
// Blocks the calling port loop until a write for `port` is queued or `until`
// has come; true when one waits.
bool wait_for_queued_write(std::string_view port, std::chrono::steady_clock::time_point until);

// The failover state of a running TCP port loop (its address pair and
// threshold from the port settings, and the address it currently uses), so
// that writes to the same device follow the same pair.
void share_failover_state(const std::string& port_key, const PlcHaState& state);

// Closes every kept TCP write connection and forgets the shared failover
// states.
void drop_write_connections();
// Kept TCP write connections not in use.
std::size_t idle_write_connections();
// How long a kept connection may stay unused before it is closed.
void set_write_idle_limit(std::chrono::milliseconds limit);

}  // namespace ombrel::modbus
