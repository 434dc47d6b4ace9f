/*
 * Gives tags their register addresses and answers Modbus reads from the live cache. The table is
 * ordered by address, so a read steps through just the tags inside the requested block and fills
 * their slots; it leaves the other slots as the caller passed them.
 */
#include "bridge/tag_port_space.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace ombrel::bridge {

namespace {

std::optional<std::uint16_t> explicit_address(const GatewayTagRow& row) {
  if (row.address && *row.address >= 1 && *row.address <= 65535) return static_cast<std::uint16_t>(*row.address);
  return std::nullopt;
}

}  // namespace

GatewayTagMap assign_gateway_addresses(const std::vector<GatewayTagRow>& rows) {
  // Explicit addresses are collected before any are handed out, so an earlier row without one
  // cannot take an address that a later row names: rows with none, 1, none get 2, 1, 3.
  std::set<std::uint32_t> reserved;
  for (const auto& row : rows)
    if (auto a = explicit_address(row)) reserved.insert(*a);
  GatewayTagMap table;
  std::uint32_t next = 1;
  for (const auto& row : rows) {
    const double scale = row.scale.value_or(1.0);
    std::uint32_t address;
    if (auto a = explicit_address(row)) {
      address = *a;
    } else {
      while (next <= 65535 && reserved.contains(next)) ++next;
      if (next > 65535) continue;  // every address taken: the tag goes without one
      address = next++;
      reserved.insert(address);
    }
    table[static_cast<std::uint16_t>(address)] = GatewayTag{row.id, scale};
  }
  return table;
}

std::uint16_t gateway_register(double value, double scale) {
  const double raw = (scale == 0.0 || !std::isfinite(scale)) ? value : value / scale;
  if (!std::isfinite(raw)) return 0;
  // Clamping comes before the cast because converting an out-of-range double to an integer is
  // undefined. Value -0.5 with scale 0.1 gives -5, which is stored as 65531.
  const double r = std::clamp(std::round(raw), -32768.0, 65535.0);
  const auto n = static_cast<std::int32_t>(r);
  return static_cast<std::uint16_t>(n < 0 ? n + 0x10000 : n);
}

bool TagPortSpace::accepts_unit(std::uint8_t unit) const { return served_unit(unit); }

ModbusException TagPortSpace::read(std::uint8_t fc, std::uint16_t address, std::span<std::uint16_t> out) {
  // Held in 32 bits: a block that ends with address 65535 has end 65536, which would wrap to 0 in
  // 16.
  const std::uint32_t end = address + static_cast<std::uint32_t>(out.size());
  // One short hold of the cache for the whole block.
  cache_->with_read([&](const tags::TagCache::Map& values) {
    for (auto it = table_->lower_bound(address); it != table_->end() && it->first < end; ++it) {
      auto v = values.find(it->second.id);
      if (v == values.end()) continue;
      auto& slot = out[it->first - address];
      slot = (fc <= 2) ? (v->second != 0.0 ? 1 : 0) : gateway_register(v->second, it->second.scale);
    }
    return 0;
  });
  return ModbusException::none;
}

ModbusException TagPortSpace::write(std::uint8_t, std::uint16_t, std::span<const std::uint16_t>) {
  return ModbusException::illegal_function;
}

}  // namespace ombrel::bridge
