#pragma once
// Modbus TCP framing for the ports this program serves: the MBAP header and
// the request PDUs of function codes 1 to 6, 15 and 16, with every length and
// count checked before a byte of data is read. Pure code: the servers feed it
// bytes and write back what it returns.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace ombrel::bridge {

inline constexpr std::size_t kMbapSize = 7;
// Largest PDU of the protocol (253 bytes), so the MBAP length is at most 254.
inline constexpr std::size_t kMaxPdu = 253;

enum class ModbusException : std::uint8_t {
  none = 0,
  illegal_function = 1,
  illegal_data_address = 2,
  illegal_data_value = 3,
  server_device_failure = 4,
  gateway_target_failed = 0x0B,
};

struct MbapHeader {
  std::uint16_t transaction = 0;
  std::uint16_t length = 0;  // unit id + PDU
  std::uint8_t unit = 0;
  std::size_t pdu_size() const { return length - 1u; }
};

// The header of one request; an error (the connection is then dropped) for a
// protocol id other than 0 or a length that cannot hold a PDU or is oversized.
std::expected<MbapHeader, std::string> parse_mbap(std::span<const std::uint8_t, kMbapSize> bytes);

// What a served port answers from. Bits (function codes 1, 2, 5, 15) travel
// as 0 or 1 in the 16-bit values.
class RegisterSpace {
 public:
  virtual ~RegisterSpace() = default;
  virtual bool accepts_unit(std::uint8_t unit) const = 0;
  // Fills `out` with the values from `address` upward.
  virtual ModbusException read(std::uint8_t fc, std::uint16_t address, std::span<std::uint16_t> out) = 0;
  // Function code 5 and 6 pass one value, 15 and 16 their whole list.
  virtual ModbusException write(std::uint8_t fc, std::uint16_t address,
                                std::span<const std::uint16_t> values) = 0;
};

// The unit ids a Modbus TCP port of this program answers: 1, and 0 and 255,
// which TCP clients use for "the device behind this address".
inline bool served_unit(std::uint8_t unit) { return unit == 0 || unit == 1 || unit == 255; }

// Answers one request PDU: the reply PDU (possibly an exception reply), or an
// error when the PDU is malformed (its length does not fit its function code
// or byte count), after which the client is disconnected.
std::expected<std::vector<std::uint8_t>, std::string> answer_pdu(RegisterSpace& space,
                                                                 std::span<const std::uint8_t> pdu);

// Answers one whole request ADU (header and PDU) with the whole reply ADU.
// A unit the space does not serve gets the gateway exception.
std::expected<std::vector<std::uint8_t>, std::string> answer_adu(RegisterSpace& space,
                                                                 std::span<const std::uint8_t> adu);

}  // namespace ombrel::bridge
