/*
 * Answers Modbus reads from the shared register tables and applies client writes to them. A read
 * holds the store's mutex shared for its whole range. A write first finds the points it covers,
 * then changes the tables under an exclusive lock, and calls the write sink once that lock is
 * released. Function codes 5 and 15 take the coil path and 6 and 16 the register path; both look
 * points up under the matching read code, 1 or 3.
 */
#include "bridge/bridge_space.h"

#include <algorithm>
#include <mutex>

namespace ombrel::bridge {

namespace {

// Writes just the addresses present in the table, so a gap keeps whatever the caller put in `out`.
// With entries at 10 and 12, a read of three from 10 sets out[0] and out[2] and leaves out[1]
// alone.
template <class Map>
void copy_out(const Map& table, std::uint16_t address, std::span<std::uint16_t> out) {
  for (auto it = table.lower_bound(address); it != table.end() && static_cast<std::size_t>(it->first - address) < out.size(); ++it)
    out[it->first - address] = static_cast<std::uint16_t>(it->second);
}

}  // namespace

ModbusException BridgeSpace::read(std::uint8_t fc, std::uint16_t address, std::span<std::uint16_t> out) {
  // Held over the whole copy, so a point of several words is not seen half updated by
  // write_bridge_registers.
  std::shared_lock lock(store_->mutex);
  switch (fc) {
    case 1: copy_out(store_->coils, address, out); break;
    case 2: copy_out(store_->discrete_inputs, address, out); break;
    case 3: copy_out(store_->holding_registers, address, out); break;
    case 4: copy_out(store_->input_registers, address, out); break;
    default: return ModbusException::illegal_function;
  }
  return ModbusException::none;
}

ModbusException BridgeSpace::write(std::uint8_t fc, std::uint16_t address, std::span<const std::uint16_t> values) {
  if (fc == 5 || fc == 15) {
    // Every coil is judged before the first is set: a refused write changes nothing.
    for (std::size_t i = 0; i < values.size(); ++i) {
      ModbusException refusal = ModbusException::none;
      if (!writable_point(1, static_cast<std::uint16_t>(address + i), refusal)) return refusal;
    }
    for (std::size_t i = 0; i < values.size(); ++i)
      if (auto e = write_bridge_coil(static_cast<std::uint16_t>(address + i), values[i] != 0); e != ModbusException::none)
        return e;
    return ModbusException::none;
  }
  if (fc == 6 || fc == 16) return write_bridge_registers(address, values);
  return ModbusException::illegal_function;
}

const BridgePoint* BridgeSpace::writable_point(std::uint8_t fc, std::uint16_t address, ModbusException& refusal) const {
  // The first covering point decides, even when it refuses and a later one overlaps it. The end is
  // computed in 32 bits so it cannot wrap near 65535; offset 100 with 2 words covers 100 and 101.
  for (const auto& p : *points_) {
    if (p.fc != fc || address < p.offset || address > std::uint32_t(p.offset) + p.words - 1) continue;
    if (!p.commandable || !p.writable) {
      refusal = ModbusException::illegal_function;
      return nullptr;
    }
    return &p;
  }
  refusal = ModbusException::illegal_data_address;
  return nullptr;
}

ModbusException BridgeSpace::write_bridge_coil(std::uint16_t address, bool value) {
  ModbusException refusal = ModbusException::none;
  const BridgePoint* point = writable_point(1, address, refusal);
  if (!point) return refusal;
  {
    std::unique_lock lock(store_->mutex);
    store_->coils[address] = value;
  }
  // Called after the lock's block has ended, so the sink may use the store without deadlocking.
  if (on_write_) on_write_(*point, value ? 1.0 : 0.0);
  return ModbusException::none;
}

ModbusException BridgeSpace::write_bridge_registers(std::uint16_t start, std::span<const std::uint16_t> values) {
  // The points the write covers, each with the part of it written; all are
  // found before any is changed, so a refused write changes nothing.
  struct Part {
    const BridgePoint* point;
    std::size_t rel;    // first word of the point written
    std::size_t from;   // index into values
    std::size_t taken;  // words written
  };
  std::vector<Part> parts;
  for (std::size_t k = 0; k < values.size();) {
    // The cap keeps the cast from wrapping round to address 0.
    const auto address = static_cast<std::uint16_t>(std::min<std::size_t>(start + k, 65535));
    ModbusException refusal = ModbusException::none;
    const BridgePoint* point = writable_point(3, address, refusal);
    if (!point) return refusal;
    const std::size_t rel = address - point->offset;
    // Two-word points at 100 and 102 and three values from 101 give the parts (rel 1, from 0,
    // taken 1) and (rel 0, from 1, taken 2). rel is below the point's word count, so each pass
    // takes at least one word and the loop ends.
    const std::size_t taken = std::min<std::size_t>(values.size() - k, point->words - rel);
    parts.push_back({point, rel, k, taken});
    k += taken;
  }
  for (const auto& part : parts) {
    const BridgePoint& point = *part.point;
    std::vector<std::uint16_t> copy(point.words, 0);
    {
      // One exclusive lock spans reading the old words, laying the new ones over them and storing
      // the result, so no other write slips between. Words with no entry yet count as 0.
      std::unique_lock lock(store_->mutex);
      for (std::size_t i = 0; i < copy.size(); ++i) {
        auto it = store_->holding_registers.find(static_cast<std::uint16_t>(point.offset + i));
        if (it != store_->holding_registers.end()) copy[i] = it->second;
      }
      std::copy_n(values.begin() + part.from, part.taken, copy.begin() + part.rel);
      for (std::size_t i = 0; i < copy.size(); ++i)
        store_->holding_registers[static_cast<std::uint16_t>(point.offset + i)] = copy[i];
    }
    // Decodes the whole point, so a write to one word of a two-word value still hands on the
    // complete value.
    if (on_write_) on_write_(point, decode_point_registers(copy, point));
  }
  return ModbusException::none;
}

}  // namespace ombrel::bridge
