#pragma once
// One Modbus client connection of a port poll loop (RTU over a serial line or
// Modbus TCP), with deadlines and the error texts the loop reports, and the
// failover between the two addresses of a redundant controller pair.
//
// Sessions are blocking (libmodbus) and owned by one port loop thread; they
// are never shared.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ombrel::modbus {

enum class Parity { none, odd, even };

struct SerialTarget {
  std::string device;  // the path as configured (not the upper-cased port key)
  std::uint32_t baud_rate = 9600;
  int data_bits = 8;
  Parity parity = Parity::none;
  int stop_bits = 1;
  std::uint64_t timeout_ms = 1000;  // line timeout
};

struct TcpTarget {
  std::string ip;
  std::uint16_t port = 502;
};

using SessionTarget = std::variant<SerialTarget, TcpTarget>;

// "192.168.0.10:502" -> ip and port; anything else (no port, a host name,
// an out-of-range port) is none.
std::optional<TcpTarget> parse_tcp_address(std::string_view text);

class ModbusSession {
 public:
  ModbusSession();
  ~ModbusSession();
  ModbusSession(const ModbusSession&) = delete;
  ModbusSession& operator=(const ModbusSession&) = delete;

  bool is_open() const;

 private:
  friend std::expected<void, std::string> open_session(ModbusSession&, const SessionTarget&, std::uint64_t,
                                                       std::uint8_t);
  friend void close_session(ModbusSession&);
  friend bool session_link_alive(const ModbusSession&);
  friend struct SessionAccess;
  struct Client;
  // The bit buffer of function codes 1 and 2, kept between reads.
  std::vector<std::uint8_t> bits_;
  std::unique_ptr<Client> client_;
};

// Success when the session already holds a client. Serial: opens the line
// (claimed exclusively: a line another session holds, in any process, fails
// as busy); TCP: connects within connect_timeout_ms.
std::expected<void, std::string> open_session(ModbusSession& session, const SessionTarget& target,
                                              std::uint64_t connect_timeout_ms, std::uint8_t slave_id);
void close_session(ModbusSession& session);

// Whether an open session's link still looks usable without sending
// anything: false when it is closed, when the peer has hung up, or when bytes
// nobody asked for wait on it (a restarted device, a half-closed socket).
bool session_link_alive(const ModbusSession& session);

// Whether a read or write error text says the device did not answer in time.
bool is_timeout_error(std::string_view text);

// Function codes 1 and 2 give one word (0/1) per bit, 3 and 4 the registers.
// Timeouts and transport errors drop the client; exception answers keep it.
std::expected<std::vector<std::uint16_t>, std::string> session_read(ModbusSession& session, std::uint8_t slave_id,
                                                                   std::uint8_t function_code,
                                                                   std::uint16_t address, std::uint16_t quantity,
                                                                   std::uint64_t timeout_ms);
// The same into the caller's buffer (resized to the words read), so that a
// loop polling the same blocks over and over allocates nothing per read.
std::expected<void, std::string> session_read_into(ModbusSession& session, std::uint8_t slave_id,
                                                   std::uint8_t function_code, std::uint16_t address,
                                                   std::uint16_t quantity, std::uint64_t timeout_ms,
                                                   std::vector<std::uint16_t>& words);

struct SessionWriteResult {
  std::expected<void, std::string> result;
  bool reopen = false;   // the client was missing or has been dropped
  bool refused = false;  // refused before anything was sent
};
SessionWriteResult session_write(ModbusSession& session, std::uint8_t slave_id, std::uint8_t function_code,
                                 std::uint16_t address, double value, std::uint64_t timeout_ms);

// Function code 16: the registers from `address` on.
SessionWriteResult session_write_registers(ModbusSession& session, std::uint8_t slave_id, std::uint16_t address,
                                           const std::vector<std::uint16_t>& words, std::uint64_t timeout_ms);

// The parts of one TCP write exchange, for callers that wait for the answer
// without holding their thread: the request's PDU (function code 5, 6 or 16;
// the same refusals as session_write and session_write_registers), sending it
// over an open session, the session's socket to wait on, and taking the
// answer once bytes have arrived (exception answers keep the client; a
// missing, short or mismatched answer drops it, as the blocking writes do).
std::expected<std::vector<std::uint8_t>, std::string> write_request_pdu(std::uint8_t function_code,
                                                                       std::uint16_t address, double value,
                                                                       const std::vector<std::uint16_t>& words);
SessionWriteResult session_send_request(ModbusSession& session, std::uint8_t slave_id,
                                        const std::vector<std::uint8_t>& pdu);
int session_socket(ModbusSession& session);
SessionWriteResult session_take_write_answer(ModbusSession& session, const std::vector<std::uint8_t>& pdu,
                                             std::uint64_t timeout_ms);

// The register value a function code 6 write sends: limited to 0..65535,
// fraction cut toward zero, not-a-number 0.
std::uint16_t register_write_value(double value);
// A function code 5 write is "on" when the value is above 0 (NaN is off).
bool coil_write_value(double value);

struct PlcHaState {
  std::string primary;
  std::string secondary;
  std::string current;
  std::uint32_t fail_count = 0;
  std::uint32_t threshold = 3;
};

PlcHaState parse_plc_ha_targets(std::string_view port_text);
// Counts one failed connection attempt; answers the address to try next.
std::string plc_ha_failover(PlcHaState& state);

// Unix ms of the most recent failover (0 when none happened).
std::atomic<std::uint64_t>& last_plc_failover_ms();

}  // namespace ombrel::modbus
