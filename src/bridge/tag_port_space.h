#pragma once
// What the Modbus TCP port for tags serves, apart from its socket: the
// register address of every tag and the register space that reads the live
// values. Pure code over the tag cache.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/modbus_frame.h"
#include "tags/tag_cache.h"

namespace ombrel::bridge {

// One row of the tags table as the address assignment reads it.
struct GatewayTagRow {
  std::string id;
  std::optional<double> scale;           // NULL or unreadable: 1.0
  std::optional<std::int64_t> address;   // explicit when 1..65535
};

struct GatewayTag {
  std::string id;
  double scale = 1.0;
};

using GatewayTagMap = std::map<std::uint16_t, GatewayTag>;

// Rows keep their explicit addresses; the others take the lowest free
// addresses in row order. A later row with the same explicit address wins.
GatewayTagMap assign_gateway_addresses(const std::vector<GatewayTagRow>& rows);

// The register that carries a value of a tag with this scale.
std::uint16_t gateway_register(double value, double scale);

class TagPortSpace final : public RegisterSpace {
 public:
  TagPortSpace(std::shared_ptr<tags::TagCache> cache, std::shared_ptr<const GatewayTagMap> table)
      : cache_(std::move(cache)), table_(std::move(table)) {}
  bool accepts_unit(std::uint8_t unit) const override;
  ModbusException read(std::uint8_t fc, std::uint16_t address, std::span<std::uint16_t> out) override;
  ModbusException write(std::uint8_t fc, std::uint16_t address, std::span<const std::uint16_t> values) override;

 private:
  std::shared_ptr<tags::TagCache> cache_;
  std::shared_ptr<const GatewayTagMap> table_;
};

}  // namespace ombrel::bridge
