/*
 * Runs Modbus exchanges over libmodbus and decides after each failure whether the connection
 * survives. open_session fills the session's client_, and the read and write calls then set the
 * slave address and timeout they need on that one context. A transport failure resets client_, so
 * later calls answer "Not connected" until open_session succeeds again, while an exception answer
 * from the device leaves it open. A write can also go in steps: write_request_pdu,
 * session_send_request, a wait on session_socket, then session_take_write_answer with the same
 * PDU. The failover functions touch no session; they only tell which address to try next.
 */
#include "modbus/modbus_session.h"

#include <functional>

#include "util/log.h"
#include "util/text.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <modbus/modbus.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace ombrel::modbus {

// Owns both the libmodbus context and the line claim, so destroying it releases everything, also
// on the early returns of open_session where it is still a local object.
struct ModbusSession::Client {
  modbus_t* ctx = nullptr;
  // A descriptor of the serial line holding its exclusive lock; closed after
  // the client's own descriptor, so the line is released last.
  int claim_fd = -1;
  ~Client() {
    // ctx is still null when the claim on a serial line failed, because the context is created
    // after it.
    if (ctx) {
      modbus_close(ctx);
      modbus_free(ctx);
    }
    if (claim_fd >= 0) ::close(claim_fd);
  }
};

// The friend through which file-local helpers and the free functions that are not friends
// themselves reach the private members.
struct SessionAccess {
  static std::unique_ptr<ModbusSession::Client>& client(ModbusSession& s) { return s.client_; }
  static std::vector<std::uint8_t>& bits(ModbusSession& s) { return s.bits_; }
};

// Constructor and destructor are defined here because unique_ptr can only destroy Client where its
// full definition is known.
ModbusSession::ModbusSession() = default;
ModbusSession::~ModbusSession() = default;
bool ModbusSession::is_open() const { return client_ != nullptr; }

namespace {

void set_timeout(modbus_t* ctx, std::uint64_t ms) {
  // The library takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us. The
  // second part is at most 999000, below the full second the library would refuse.
  modbus_set_response_timeout(ctx, static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>((ms % 1000) * 1000));
}

// libmodbus numbers the exception codes consecutively, so a range check covers them. Such an errno
// means the device did answer, which is why callers keep the connection.
bool is_exception_errno(int e) { return e >= EMBXILFUN && e <= EMBXGTAR; }
// Refusals made by the library before anything went on the wire.
bool is_local_refusal(int e) { return e == EMBMDATA || e == EINVAL; }

// modbus_strerror knows the library's own codes and passes other values on to the system's
// strerror, so one function serves both kinds.
std::string error_text(int e) {
  const char* s = modbus_strerror(e);
  return s ? std::string(s) : fmt::format("error {}", e);
}

}  // namespace

std::optional<TcpTarget> parse_tcp_address(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string ip(text.substr(0, colon));
  std::string_view port_text = text.substr(colon + 1);
  in_addr addr{};
  if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return std::nullopt;
  // Parsed wider than 16 bits so that 70000 is read in full and then turned down by the range
  // check.
  unsigned port = 0;
  auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || p != port_text.data() + port_text.size() || port_text.empty() || port > 65535)
    return std::nullopt;
  return TcpTarget{std::move(ip), static_cast<std::uint16_t>(port)};
}

std::expected<void, std::string> open_session(ModbusSession& session, const SessionTarget& target,
                                              std::uint64_t connect_timeout_ms, std::uint8_t slave_id) {
  // An open session is left as it is, without comparing its target or testing its link.
  if (session.client_) return {};
  // The client is built locally and moved into the session only after connecting, so a failed
  // attempt leaves the session closed.
  auto client = std::make_unique<ModbusSession::Client>();
  if (const auto* serial = std::get_if<SerialTarget>(&target)) {
    // The line is claimed before it is configured: whoever holds it (a poll
    // loop of this or the other program, a tag discovery) keeps its line
    // settings, and the claim holds for root too, whom TIOCEXCL does not stop.
    client->claim_fd = ::open(serial->device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (client->claim_fd < 0) return std::unexpected(error_text(errno));
    // flock belongs to the open file description, so a second open of the line conflicts even
    // inside this process. LOCK_NB makes that fail at once instead of waiting, and the conflict is
    // reported with the text for a busy device.
    if (::flock(client->claim_fd, LOCK_EX | LOCK_NB) != 0)
      return std::unexpected(error_text(errno == EWOULDBLOCK ? EBUSY : errno));
    const char parity = serial->parity == Parity::even ? 'E' : serial->parity == Parity::odd ? 'O' : 'N';
    client->ctx = modbus_new_rtu(serial->device.c_str(), static_cast<int>(serial->baud_rate), parity,
                                 serial->data_bits, serial->stop_bits);
    if (!client->ctx) return std::unexpected(std::string(std::strerror(errno)));
    // Opens the device a second time by its path; claim_fd only carries the lock.
    if (modbus_connect(client->ctx) == -1) {
      const int e = errno;
      return std::unexpected(error_text(e));
    }
    // The line belongs to this loop alone: other programs opening it would
    // interleave their frames with ours.
    const int fd = modbus_get_socket(client->ctx);
    // Set only after modbus_connect, since an exclusive line would refuse our own second open as
    // well.
    if (fd >= 0) ::ioctl(fd, TIOCEXCL);
    set_timeout(client->ctx, serial->timeout_ms);
  } else {
    const auto& tcp = std::get<TcpTarget>(target);
    client->ctx = modbus_new_tcp(tcp.ip.c_str(), tcp.port);
    if (!client->ctx) return std::unexpected(std::string(std::strerror(errno)));
    // libmodbus waits for a pending connect as long as its response timeout.
    set_timeout(client->ctx, connect_timeout_ms);
    if (modbus_connect(client->ctx) == -1) {
      const int e = errno;
      // Both values mean that the connection was not established in time, so the text names the
      // deadline, such as "connect timeout (3000ms)".
      if (e == ETIMEDOUT || e == EINPROGRESS)
        return std::unexpected(fmt::format("connect timeout ({}ms)", connect_timeout_ms));
      return std::unexpected(error_text(e));
    }
  }
  modbus_set_slave(client->ctx, slave_id);
  session.client_ = std::move(client);
  return {};
}

// Exact comparison with the text that session_read_into returns unchanged for ETIMEDOUT; rewording
// that text would break the match.
bool is_timeout_error(std::string_view text) { return text == error_text(ETIMEDOUT); }

void close_session(ModbusSession& session) {
  // Closing a libmodbus context is a local close(2): it cannot hang.
  session.client_.reset();
}

bool session_link_alive(const ModbusSession& session) {
  if (!session.client_) return false;
  const int fd = modbus_get_socket(session.client_->ctx);
  if (fd < 0) return false;
  // POLLRDHUP has to be asked for, while errors and full hang-ups are reported anyway. The zero
  // wait makes this a snapshot, and a failing poll (-1) counts as not alive too.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  const int n = ::poll(&p, 1, 0);
  // Between requests nothing is due from the device: anything readable is
  // either its hang-up or a stale answer that would be taken for the next.
  return n == 0;
}

std::expected<std::vector<std::uint16_t>, std::string> session_read(ModbusSession& session, std::uint8_t slave_id,
                                                                   std::uint8_t function_code,
                                                                   std::uint16_t address, std::uint16_t quantity,
                                                                   std::uint64_t timeout_ms) {
  std::vector<std::uint16_t> words;
  auto r = session_read_into(session, slave_id, function_code, address, quantity, timeout_ms, words);
  if (!r) return std::unexpected(std::move(r.error()));
  return words;
}

std::expected<void, std::string> session_read_into(ModbusSession& session, std::uint8_t slave_id,
                                                   std::uint8_t function_code, std::uint16_t address,
                                                   std::uint16_t quantity, std::uint64_t timeout_ms,
                                                   std::vector<std::uint16_t>& words) {
  // A reference to the session's own pointer, so reset() below really closes the session.
  auto& client = SessionAccess::client(session);
  // Emptied before any check, so the caller never finds the previous read's words after a failure.
  words.clear();
  if (!client) return std::unexpected(std::string("Not connected"));
  if (function_code < 1 || function_code > 4) return std::unexpected(std::string("Unsupported read FC"));
  modbus_t* ctx = client->ctx;
  modbus_set_slave(ctx, slave_id);
  set_timeout(ctx, timeout_ms);
  words.resize(quantity);
  int n = -1;
  // The library stores one byte per bit, so function codes 1 and 2 go through the session's byte
  // buffer and are widened: coils on, off, on arrive as 1, 0, 1. Registers are written straight
  // into words.
  if (function_code <= 2) {
    auto& bits = SessionAccess::bits(session);
    bits.resize(quantity);
    n = function_code == 1 ? modbus_read_bits(ctx, address, quantity, bits.data())
                           : modbus_read_input_bits(ctx, address, quantity, bits.data());
    if (n >= 0)
      for (int i = 0; i < n; ++i) words[i] = bits[i] ? 1 : 0;
  } else {
    n = function_code == 3 ? modbus_read_registers(ctx, address, quantity, words.data())
                           : modbus_read_input_registers(ctx, address, quantity, words.data());
  }
  if (n < 0) {
    words.clear();
    const int e = errno;
    // The text is made before the client is dropped, because closing descriptors may change errno.
    std::string text = error_text(e);
    // An exception answer or a local refusal leaves no answer outstanding. After other errors a
    // late answer could still arrive and be taken for that of the next request, so the connection
    // is given up.
    if (!is_exception_errno(e) && !is_local_refusal(e)) client.reset();
    return std::unexpected(std::move(text));
  }
  words.resize(static_cast<std::size_t>(n));
  return {};
}

std::uint16_t register_write_value(double value) {
  // The limits come before the cast because converting an out-of-range double to an integer is
  // undefined. 12.9 gives 12, -3 gives 0 and 70000 gives 65535.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(std::trunc(value));
}

bool coil_write_value(double value) { return value > 0; }

namespace {

// Common path of the blocking writes. send performs the libmodbus call and expected_rc is the
// count it returns on success: 1 for a single coil or register, n for a multiple write. The three
// values in each result are the outcome, reopen and refused.
SessionWriteResult write_with(ModbusSession& session, std::uint8_t slave_id, std::uint64_t timeout_ms,
                              const std::function<int(modbus_t*)>& send, int expected_rc) {
  auto& client = SessionAccess::client(session);
  if (!client) return {std::unexpected(std::string("Not connected")), true, false};
  modbus_t* ctx = client->ctx;
  modbus_set_slave(ctx, slave_id);
  set_timeout(ctx, timeout_ms);
  const int rc = send(ctx);
  if (rc == expected_rc) return {{}, false, false};
  const int e = errno;
  // The device answered and refused, so the link stays open and reopen is false.
  if (is_exception_errno(e)) return {std::unexpected("Modbus error: " + error_text(e)), false, false};
  // errno was saved above, since closing the connection may overwrite it.
  client.reset();
  if (e == ETIMEDOUT) return {std::unexpected(fmt::format("Write timeout ({}ms)", timeout_ms)), true, false};
  return {std::unexpected("I/O error: " + error_text(e)), true, false};
}

}  // namespace

SessionWriteResult session_write(ModbusSession& session, std::uint8_t slave_id, std::uint8_t function_code,
                                 std::uint16_t address, double value, std::uint64_t timeout_ms) {
  if (function_code != 5 && function_code != 6) {
    // A missing client takes precedence over the bad function code, so the caller is told to
    // reopen first.
    if (!SessionAccess::client(session)) return {std::unexpected(std::string("Not connected")), true, false};
    return {std::unexpected(std::string("Unsupported write FC")), false, true};
  }
  return write_with(session, slave_id, timeout_ms, [&](modbus_t* ctx) {
    return function_code == 5 ? modbus_write_bit(ctx, address, coil_write_value(value) ? 1 : 0)
                              : modbus_write_register(ctx, address, register_write_value(value));
  }, 1);
}

namespace {

// What a function code 16 write can carry: 1 to 123 registers, inside the address range.
bool fits_fc16(std::uint16_t address, const std::vector<std::uint16_t>& words) {
  // The empty check must come first, or size() - 1 would wrap. The sum is computed in size_t, so
  // it cannot wrap at 16 bits: from address 65500, 36 registers end at 65535 and fit, 37 do not.
  return !words.empty() && words.size() <= 123 && address + words.size() - 1 <= 65535;
}
constexpr std::string_view kBadFc16Count = "Invalid register count for FC16";

}  // namespace

SessionWriteResult session_write_registers(ModbusSession& session, std::uint8_t slave_id, std::uint16_t address,
                                           const std::vector<std::uint16_t>& words, std::uint64_t timeout_ms) {
  // Checked ahead of the connection, so a bad list is reported as refused even when no client is
  // open.
  if (!fits_fc16(address, words)) return {std::unexpected(std::string(kBadFc16Count)), false, true};
  const int n = static_cast<int>(words.size());
  return write_with(session, slave_id, timeout_ms, [&](modbus_t* ctx) {
    return modbus_write_registers(ctx, address, n, words.data());
  }, n);
}

std::expected<std::vector<std::uint8_t>, std::string> write_request_pdu(std::uint8_t function_code,
                                                                       std::uint16_t address, double value,
                                                                       const std::vector<std::uint16_t>& words) {
  auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
  auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  // A coil is sent as FF 00 for on and 00 00 for off.
  if (function_code == 5)
    return std::vector<std::uint8_t>{5, hi(address), lo(address), static_cast<std::uint8_t>(coil_write_value(value) ? 0xFF : 0), 0};
  if (function_code == 6) {
    const std::uint16_t v = register_write_value(value);
    // High byte first: value 300 at address 258 gives 6, 1, 2, 1, 44.
    return std::vector<std::uint8_t>{6, hi(address), lo(address), hi(v), lo(v)};
  }
  if (function_code != 16) return std::unexpected(std::string("Unsupported write FC"));
  if (!fits_fc16(address, words)) return std::unexpected(std::string(kBadFc16Count));
  const auto n = static_cast<std::uint16_t>(words.size());
  // Six leading bytes, then two per register. Address 10 with the words 1 and 258 gives 16, 0, 10,
  // 0, 2, 4, 0, 1, 1, 2. With at most 123 registers the byte count is at most 246 and fits its
  // single byte.
  std::vector<std::uint8_t> pdu{16, hi(address), lo(address), hi(n), lo(n), static_cast<std::uint8_t>(2 * n)};
  for (auto w : words) {
    pdu.push_back(hi(w));
    pdu.push_back(lo(w));
  }
  return pdu;
}

// Returns once the request is handed over; success says nothing yet about the device's answer,
// which session_take_write_answer must collect before the next request.
SessionWriteResult session_send_request(ModbusSession& session, std::uint8_t slave_id,
                                        const std::vector<std::uint8_t>& pdu) {
  auto& client = SessionAccess::client(session);
  if (!client) return {std::unexpected(std::string("Not connected")), true, false};
  std::vector<std::uint8_t> raw;
  raw.reserve(pdu.size() + 1);
  // The library expects the slave address ahead of the PDU and adds the rest of the frame itself.
  raw.push_back(slave_id);
  raw.insert(raw.end(), pdu.begin(), pdu.end());
  modbus_set_slave(client->ctx, slave_id);
  if (modbus_send_raw_request(client->ctx, raw.data(), static_cast<int>(raw.size())) == -1) {
    const int e = errno;
    client.reset();
    return {std::unexpected("I/O error: " + error_text(e)), true, false};
  }
  return {{}, false, false};
}

// The descriptor stays owned by the client: callers may wait on it but not close it, and it is
// void once the client is dropped.
int session_socket(ModbusSession& session) {
  auto& client = SessionAccess::client(session);
  return client ? modbus_get_socket(client->ctx) : -1;
}

// pdu must be the request just sent, at least five bytes long, because its function code and first
// five bytes are compared with the answer. If nothing has arrived yet, this blocks for up to
// timeout_ms.
SessionWriteResult session_take_write_answer(ModbusSession& session, const std::vector<std::uint8_t>& pdu,
                                             std::uint64_t timeout_ms) {
  auto& client = SessionAccess::client(session);
  if (!client) return {std::unexpected(std::string("Not connected")), true, false};
  modbus_t* ctx = client->ctx;
  set_timeout(ctx, timeout_ms);
  std::uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
  const int n = modbus_receive_confirmation(ctx, rsp);
  auto dropped = [&](int e) -> SessionWriteResult {
    client.reset();
    if (e == ETIMEDOUT) return {std::unexpected(fmt::format("Write timeout ({}ms)", timeout_ms)), true, false};
    return {std::unexpected("I/O error: " + error_text(e)), true, false};
  };
  if (n == -1) return dropped(errno);
  // rsp holds the whole frame, so the function code sits behind the transport's header: at index 7
  // for TCP.
  const int at = modbus_get_header_length(ctx);
  if (n < at + 2) return dropped(EMBBADDATA);
  // An exception answer repeats the function code with the top bit set, followed by the reason: a
  // refused code 6 comes back as 0x86. Reason 2 becomes MODBUS_ENOBASE + 2, the errno the library
  // uses for an illegal address.
  if (rsp[at] == (pdu[0] | 0x80)) {
    const int code = rsp[at + 1];
    if (code < 1 || code >= MODBUS_EXCEPTION_MAX) return dropped(EMBBADEXC);
    return {std::unexpected("Modbus error: " + error_text(MODBUS_ENOBASE + code)), false, false};
  }
  // Coil and register writes echo their request; a multiple write echoes
  // its address and count.
  if (n < at + 5 || std::memcmp(rsp + at, pdu.data(), 5) != 0) return dropped(EMBBADDATA);
  return {{}, false, false};
}

PlcHaState parse_plc_ha_targets(std::string_view port_text) {
  PlcHaState s;
  // "A, B" gives primary A and secondary B, and text after a second comma is ignored. Without a
  // comma both become the same address, which keeps plc_ha_failover from ever switching.
  auto comma = port_text.find(',');
  s.primary = std::string(util::text::trim_ascii(port_text.substr(0, comma)));
  if (comma == std::string_view::npos) {
    s.secondary = s.primary;
  } else {
    auto rest = port_text.substr(comma + 1);
    s.secondary = std::string(util::text::trim_ascii(rest.substr(0, rest.find(','))));
  }
  s.current = s.primary;
  return s;
}

// With the threshold at 3, two failures return the current address and the third switches to the
// other one. The count then restarts at 0, so switching back takes three more.
std::string plc_ha_failover(PlcHaState& state) {
  if (state.fail_count < UINT32_MAX) ++state.fail_count;
  if (state.primary != state.secondary && state.fail_count >= state.threshold) {
    std::string next = state.current == state.primary ? state.secondary : state.primary;
    util::log::println(fmt::format("[PLC HA] ⚠️ Failover triggered! Switching to {}", next));
    state.current = std::move(next);
    state.fail_count = 0;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // A clock at or before 1970 stores nothing, as 0 stands for no failover.
    if (ms > 0) last_plc_failover_ms().store(static_cast<std::uint64_t>(ms));
  }
  return state.current;
}

std::atomic<std::uint64_t>& last_plc_failover_ms() {
  // One cell for the whole process, shared by all controller pairs; the static is initialised once
  // even when threads race to the first call.
  static std::atomic<std::uint64_t> cell{0};
  return cell;
}

}  // namespace ombrel::modbus
