#pragma once
// The bridge's Modbus side: reads come from the register store, writes to a
// point that may be written update the store and hand the point's new value
// to `on_write` (which records the live value and starts the WriteProperty
// without the Modbus answer waiting for it).
#include <functional>
#include <memory>
#include <vector>

#include "bridge/bridge_points.h"
#include "bridge/modbus_frame.h"

namespace ombrel::bridge {

using BridgeWriteSink = std::function<void(const BridgePoint& point, double value)>;

class BridgeSpace final : public RegisterSpace {
 public:
  BridgeSpace(std::shared_ptr<BridgeRegisterStore> store, std::shared_ptr<const std::vector<BridgePoint>> points,
              BridgeWriteSink on_write)
      : store_(std::move(store)), points_(std::move(points)), on_write_(std::move(on_write)) {}
  bool accepts_unit(std::uint8_t unit) const override { return served_unit(unit); }
  ModbusException read(std::uint8_t fc, std::uint16_t address, std::span<std::uint16_t> out) override;
  ModbusException write(std::uint8_t fc, std::uint16_t address, std::span<const std::uint16_t> values) override;

  ModbusException write_bridge_coil(std::uint16_t address, bool value);
  ModbusException write_bridge_registers(std::uint16_t start, std::span<const std::uint16_t> values);

 private:
  // The first point of table `fc` covering the address: null with the
  // exception to answer when there is none or it may not be written.
  const BridgePoint* writable_point(std::uint8_t fc, std::uint16_t address, ModbusException& refusal) const;

  std::shared_ptr<BridgeRegisterStore> store_;
  std::shared_ptr<const std::vector<BridgePoint>> points_;
  BridgeWriteSink on_write_;
};

}  // namespace ombrel::bridge
