/*
 * Turns configured mappings into points with every field already normalised, and converts values
 * between BACnet doubles and 16-bit registers. On the way out, store_point_registers scales a
 * value, encodes it by data type and writes it to the table chosen by `fc`; decode_point_registers
 * takes the same steps backwards for a Modbus write. Unknown or out-of-range settings fall back to
 * defaults rather than fail, and only a mapping without a device id is dropped. Nothing here locks
 * or keeps mutable state of its own.
 */
#include "bridge/bridge_points.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "util/text.h"

namespace ombrel::bridge {

namespace {

// Truncation toward zero after clamping; NaN gives 0.
template <class T>
T clamp_truncate(double value, double low, double high) {
  // std::clamp lets NaN through, and casting NaN to an integer is undefined behaviour, so it is
  // caught first.
  if (std::isnan(value)) return 0;
  return static_cast<T>(std::trunc(std::clamp(value, low, high)));
}

// The offset before its final clamp; `with_fc_step` applies the 1-based
// notation of coils and discrete inputs.
std::int64_t normalised_address(std::int64_t a, std::uint8_t fc, bool with_fc_step) {
  // The tests run from the largest notation down, so the order matters: 400001 must not reach the
  // 300000 test. 400001, 40001, 30001 and 10001 all give offset 0. A base such as 40000 gives -1,
  // which the callers clamp to 0.
  if (a > 400000) return a - 400001;
  if (a > 300000) return a - 300001;
  if (a >= 100001 && a <= 199999) return a - 100001;
  if (a >= 40000 && a <= 49999) return a - 40001;
  if (a >= 30000 && a <= 39999) return a - 30001;
  if (a >= 10000 && a <= 19999) return a - 10001;
  // Coil 1 becomes offset 0, while address 1 in a register table stays 1. Address 0 is left alone.
  if (with_fc_step && a >= 1 && a <= 9999 && (fc == 1 || fc == 2)) return a - 1;
  return a;
}

std::uint16_t clamp16(std::int64_t v) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(v, 0, 65535)); }

std::uint8_t effective_fc(std::uint8_t fc) { return (fc >= 1 && fc <= 4) ? fc : 3; }

}  // namespace

// Ignores case and surrounding blanks. An unknown name gives 0, the same as "AI", so a caller
// cannot tell the two apart.
std::uint16_t parse_object_type(std::string_view text) {
  const std::string t = util::text::to_upper_ascii(util::text::trim_unicode(text));
  static const std::vector<std::pair<std::uint16_t, std::vector<std::string_view>>> names = {
      {0, {"AI", "ANALOG INPUT", "ANALOG-INPUT"}},
      {1, {"AO", "ANALOG OUTPUT", "ANALOG-OUTPUT"}},
      {2, {"AV", "AD", "ANALOG VALUE", "ANALOG-VALUE"}},
      {3, {"BI", "DI", "BINARY INPUT", "BINARY-INPUT"}},
      {4, {"BO", "DO", "BINARY OUTPUT", "BINARY-OUTPUT"}},
      {5, {"BV", "BD", "BINARY VALUE", "BINARY-VALUE"}},
  };
  for (const auto& [type, list] : names)
    if (std::find(list.begin(), list.end(), t) != list.end()) return type;
  return 0;
}

// Matches exact spellings only, not every mix of case; anything else counts as "Int16".
std::string parse_data_type(std::string_view text) {
  const std::string_view t = util::text::trim_unicode(text);
  if (t == "Float32" || t == "float32" || t == "FLOAT32" || t == "float") return "Float32";
  if (t == "Int32" || t == "int32" || t == "INT32") return "Int32";
  if (t == "UInt32" || t == "Uint32" || t == "uint32") return "UInt32";
  if (t == "UInt16" || t == "Uint16" || t == "uint16") return "UInt16";
  if (t == "Boolean" || t == "boolean" || t == "BOOL" || t == "bool") return "Boolean";
  return "Int16";
}

// A binary object type (3 to 5) or a coil or discrete-input table forces "Boolean", even over a
// data type named in the mapping. After that the mapping's own type wins, then the tag's, then
// "Int16".
std::string point_data_type(const records::BridgeMapping& m, const TagDataTypes& tag_data_types) {
  if (parse_object_type(m.objectType) >= 3 || m.fc == 1 || m.fc == 2) return "Boolean";
  if (!util::text::trim_unicode(m.dataType).empty()) return parse_data_type(m.dataType);
  // Tags may use another notation than the mapping, so the address is tried as written, then as a
  // holding register, an input register and a plain offset. Address 9 looks up 9, 40010, 30010 and
  // 9 again; the first hit wins.
  const std::int64_t c = std::clamp<std::int64_t>(normalised_address(m.address, m.fc, false), 0, 65535);
  for (const std::int64_t key : {m.address, c + 40001, c + 30001, c}) {
    if (auto it = tag_data_types.find(key); it != tag_data_types.end()) return parse_data_type(it->second);
  }
  return "Int16";
}

std::uint16_t register_offset(std::int64_t address, std::uint8_t fc) {
  return clamp16(normalised_address(address, fc, true));
}

std::vector<BridgePoint> build_bridge_points(const std::vector<records::BridgeMapping>& mappings,
                                             const TagDataTypes& tag_data_types) {
  std::vector<BridgePoint> points;
  for (const auto& m : mappings) {
    const auto device = util::text::trim_unicode(m.deviceId);
    if (device.empty()) continue;
    BridgePoint p;
    p.deviceId = std::string(device);
    p.dataType = point_data_type(m, tag_data_types);
    // decode_point_registers divides by the scale, so a zero must never get into a point.
    p.scale = m.scale == 0.0 ? 1.0 : m.scale;
    p.instance = m.instance;
    p.objectType = parse_object_type(m.objectType);
    p.fc = effective_fc(m.fc);
    // Uses the corrected `fc`, so the offset always belongs to the table the point ends up in.
    p.offset = register_offset(m.address, p.fc);
    // Must agree with the number of registers encode_point_value returns for the same type.
    p.words = (p.dataType == "Int32" || p.dataType == "UInt32" || p.dataType == "Float32") ? 2 : 1;
    // Outputs and values take writes; the input types 0 and 3 do not. `writable` is a separate
    // matter, set by the mapping.
    p.commandable = p.objectType == 1 || p.objectType == 2 || p.objectType == 4 || p.objectType == 5;
    p.writable = m.writable;
    p.priority = (m.priority >= 1 && m.priority <= 16) ? m.priority : 16;
    points.push_back(std::move(p));
  }
  return points;
}

// The high word goes first: 0x12345678 becomes 0x1234, 0x5678. decode_word_pair relies on the same
// order.
std::array<std::uint16_t, 2> encode_word_pair(std::uint32_t pattern, std::string_view) {
  return {static_cast<std::uint16_t>(pattern >> 16), static_cast<std::uint16_t>(pattern & 0xFFFF)};
}

std::uint32_t decode_word_pair(std::uint16_t first, std::uint16_t second, std::string_view) {
  return (static_cast<std::uint32_t>(first) << 16) | second;
}

std::vector<std::uint16_t> encode_point_value(double value, std::string_view data_type, std::string_view byte_order) {
  auto pair = [&](std::uint32_t pattern) {
    auto w = encode_word_pair(pattern, byte_order);
    return std::vector<std::uint16_t>{w[0], w[1]};
  };
  if (data_type == "Boolean") return {static_cast<std::uint16_t>(value > 0 ? 1 : 0)};
  if (data_type == "UInt16") return {clamp_truncate<std::uint16_t>(value, 0, 65535)};
  if (data_type == "Int32")
    return pair(static_cast<std::uint32_t>(clamp_truncate<std::int32_t>(value, -2147483648.0, 2147483647.0)));
  if (data_type == "UInt32") return pair(clamp_truncate<std::uint32_t>(value, 0, 4294967295.0));
  if (data_type == "Float32") return pair(std::bit_cast<std::uint32_t>(static_cast<float>(value)));
  return {static_cast<std::uint16_t>(clamp_truncate<std::int16_t>(value, -32768, 32767))};
}

// The scale applies before the encoding, so 21.5 with scale 10 is stored as 215 and keeps its
// decimal in an integer register. Coils and discrete inputs hold just whether the scaled value is
// positive.
void store_point_registers(BridgeRegisterStore& store, const BridgePoint& point, double value) {
  const double scaled = value * point.scale;
  if (point.fc == 1 || point.fc == 2) {
    (point.fc == 1 ? store.coils : store.discrete_inputs)[point.offset] = scaled > 0;
    return;
  }
  auto& table = point.fc == 4 ? store.input_registers : store.holding_registers;
  const auto regs = encode_point_value(scaled, point.dataType, point.byteOrder);
  for (std::size_t i = 0; i < regs.size(); ++i) table[static_cast<std::uint16_t>(point.offset + i)] = regs[i];
}

// Missing registers count as 0. The default branch casts to a signed type to recover the sign, so
// 0xFFFE reads as -2. Dividing by the scale undoes the storing step: 215 with scale 10 gives 21.5.
double decode_point_registers(const std::vector<std::uint16_t>& registers, const BridgePoint& point) {
  const std::uint16_t first = registers.empty() ? 0 : registers[0];
  const std::uint16_t second = registers.size() < 2 ? 0 : registers[1];
  double v;
  if (point.dataType == "Boolean") v = first != 0 ? 1.0 : 0.0;
  else if (point.dataType == "UInt16") v = first;
  else if (point.dataType == "Int32") v = static_cast<std::int32_t>(decode_word_pair(first, second, point.byteOrder));
  else if (point.dataType == "UInt32") v = decode_word_pair(first, second, point.byteOrder);
  else if (point.dataType == "Float32") v = std::bit_cast<float>(decode_word_pair(first, second, point.byteOrder));
  else v = static_cast<std::int16_t>(first);
  return v / point.scale;
}

}  // namespace ombrel::bridge
