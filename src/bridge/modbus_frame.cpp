/*
 * Checks Modbus TCP requests, runs them against a RegisterSpace and builds the replies. answer_adu
 * handles the header and unit id, then leaves the PDU to answer_pdu, which branches on the
 * function code. Failures come in two kinds: a Modbus exception is an ordinary reply for the
 * client, while an unexpected string means there is no reply to send.
 */
#include "bridge/modbus_frame.h"

#include <fmt/format.h>

namespace ombrel::bridge {
namespace {

// Big-endian, so the bytes 0x01 0x2C give 300. The index is not checked here: callers must have
// made sure that at + 1 lies inside the span.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The high bit marks the reply as an exception: function 3 with illegal_data_address becomes 0x83
// 0x02.
std::vector<std::uint8_t> exception_pdu(std::uint8_t fc, ModbusException code) {
  return {static_cast<std::uint8_t>(fc | 0x80), static_cast<std::uint8_t>(code)};
}

std::unexpected<std::string> malformed(std::uint8_t fc, std::size_t size) {
  return std::unexpected(fmt::format("malformed request: function {} with {} PDU bytes", fc, size));
}

// The sum is taken in size_t and cannot wrap: address 65535 with count 1 gives 65536 and fits,
// count 2 does not.
bool range_fits(std::uint16_t address, std::size_t count) { return address + count <= 0x10000; }

}  // namespace

std::expected<MbapHeader, std::string> parse_mbap(std::span<const std::uint8_t, kMbapSize> bytes) {
  MbapHeader h;
  h.transaction = be16(bytes, 0);
  const std::uint16_t protocol = be16(bytes, 2);
  h.length = be16(bytes, 4);
  h.unit = bytes[6];
  if (protocol != 0) return std::unexpected(fmt::format("protocol id {} is not Modbus", protocol));
  // The minimum of 2 is the unit id plus a function code. It keeps pdu_size() at 1 or more, which
  // lets answer_adu read pdu[0].
  if (h.length < 2 || h.length > kMaxPdu + 1)
    return std::unexpected(fmt::format("MBAP length {} out of range", h.length));
  return h;
}

std::expected<std::vector<std::uint8_t>, std::string> answer_pdu(RegisterSpace& space,
                                                                 std::span<const std::uint8_t> pdu) {
  if (pdu.empty() || pdu.size() > kMaxPdu) return malformed(0, pdu.size());
  const std::uint8_t fc = pdu[0];
  switch (fc) {
    case 1: case 2: case 3: case 4: {
      if (pdu.size() != 5) return malformed(fc, pdu.size());
      const std::uint16_t address = be16(pdu, 1), count = be16(pdu, 3);
      const bool bits = fc <= 2;
      // Both limits come to 250 data bytes, so the reply's byte count fits its single octet.
      const std::size_t limit = bits ? 2000 : 125;
      if (count == 0 || count > limit) return exception_pdu(fc, ModbusException::illegal_data_value);
      if (!range_fits(address, count)) return exception_pdu(fc, ModbusException::illegal_data_address);
      // Starts at zero because a space may leave unmapped addresses untouched; those then read as
      // 0.
      std::vector<std::uint16_t> values(count, 0);
      if (auto e = space.read(fc, address, values); e != ModbusException::none) return exception_pdu(fc, e);
      std::vector<std::uint8_t> out{fc};
      if (bits) {
        // Rounds up: 10 bits take (10 + 7) / 8 = 2 bytes, and the last one, i = 9, lands in bit 1
        // of the second byte. Unused high bits stay 0.
        const std::size_t bytes = (count + 7u) / 8u;
        out.push_back(static_cast<std::uint8_t>(bytes));
        out.resize(2 + bytes, 0);
        for (std::size_t i = 0; i < count; ++i)
          if (values[i] != 0) out[2 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
      } else {
        out.push_back(static_cast<std::uint8_t>(count * 2));
        for (auto v : values) put16(out, v);
      }
      return out;
    }
    case 5: case 6: {
      if (pdu.size() != 5) return malformed(fc, pdu.size());
      const std::uint16_t address = be16(pdu, 1);
      std::uint16_t value = be16(pdu, 3);
      if (fc == 5) {
        if (value != 0xFF00 && value != 0x0000) return exception_pdu(fc, ModbusException::illegal_data_value);
        // Reduced to the 0 or 1 that RegisterSpace expects. The echo below is built from the
        // request bytes, so it still carries 0xFF00.
        value = value ? 1 : 0;
      }
      if (auto e = space.write(fc, address, std::span<const std::uint16_t>(&value, 1)); e != ModbusException::none)
        return exception_pdu(fc, e);
      return std::vector<std::uint8_t>(pdu.begin(), pdu.end());  // the echo is the reply
    }
    case 15: case 16: {
      // Must come before pdu[5] is read, as the byte count sits in the sixth byte.
      if (pdu.size() < 6) return malformed(fc, pdu.size());
      const std::uint16_t address = be16(pdu, 1), count = be16(pdu, 3);
      const std::size_t byte_count = pdu[5];
      if (pdu.size() != 6 + byte_count) return malformed(fc, pdu.size());
      const bool bits = fc == 15;
      const std::size_t limit = bits ? 1968 : 123;
      // Ten coils need 2 bytes and three registers need 6. Once byte_count equals this and the PDU
      // size matches it, the loop below cannot index past the end.
      const std::size_t need = bits ? (count + 7u) / 8u : count * 2u;
      if (count == 0 || count > limit || byte_count != need)
        return exception_pdu(fc, ModbusException::illegal_data_value);
      if (!range_fits(address, count)) return exception_pdu(fc, ModbusException::illegal_data_address);
      std::vector<std::uint16_t> values(count);
      for (std::size_t i = 0; i < count; ++i)
        values[i] = bits ? ((pdu[6 + i / 8] >> (i % 8)) & 1u) : be16(pdu, 6 + 2 * i);
      if (auto e = space.write(fc, address, values); e != ModbusException::none) return exception_pdu(fc, e);
      std::vector<std::uint8_t> out{fc};
      put16(out, address);
      put16(out, count);
      return out;
    }
    default:
      return exception_pdu(fc, ModbusException::illegal_function);
  }
}

std::expected<std::vector<std::uint8_t>, std::string> answer_adu(RegisterSpace& space,
                                                                 std::span<const std::uint8_t> adu) {
  if (adu.size() < kMbapSize) return std::unexpected(std::string("short frame"));
  auto header = parse_mbap(adu.first<kMbapSize>());
  if (!header) return std::unexpected(header.error());
  const auto pdu = adu.subspan(kMbapSize);
  // The caller must pass exactly one frame; trailing bytes are an error too.
  if (pdu.size() != header->pdu_size())
    return std::unexpected(fmt::format("MBAP length {} does not match {} PDU bytes", header->length, pdu.size()));
  std::expected<std::vector<std::uint8_t>, std::string> reply;
  if (!space.accepts_unit(header->unit))
    reply = exception_pdu(pdu[0], ModbusException::gateway_target_failed);
  else
    reply = answer_pdu(space, pdu);
  if (!reply) return reply;
  std::vector<std::uint8_t> out;
  out.reserve(kMbapSize + reply->size());
  put16(out, header->transaction);
  put16(out, 0);
  // The extra one is the unit id, which the MBAP length counts: a 5-byte reply PDU gives 6.
  put16(out, static_cast<std::uint16_t>(reply->size() + 1));
  out.push_back(header->unit);
  out.insert(out.end(), reply->begin(), reply->end());
  return out;
}

}  // namespace ombrel::bridge
