// Bytes a Modbus TCP client sends to the bridge's port and to the tag port:
// the input is one connection's stream, cut into requests as the server
// cuts it and answered by both register spaces.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bridge/bridge_space.h"
#include "bridge/modbus_frame.h"
#include "bridge/tag_port_space.h"

using namespace ombrel::bridge;

namespace {

std::vector<BridgePoint> bridge_points() {
  auto point = [](std::uint8_t fc, std::uint16_t offset, const char* type, const char* order, std::uint16_t words) {
    BridgePoint p;
    p.deviceId = "1";
    p.dataType = type;
    p.byteOrder = order;
    p.fc = fc;
    p.offset = offset;
    p.words = words;
    p.commandable = p.writable = true;
    p.scale = 0.5;
    return p;
  };
  std::vector<BridgePoint> points{
      point(1, 0, "Boolean", "ABCD", 1),       point(1, 65535, "Boolean", "ABCD", 1),
      point(3, 0, "Int16", "ABCD", 1),         point(3, 1, "Float32", "CDAB", 2),
      point(3, 3, "UInt32", "BADC", 2),        point(3, 5, "Int32", "DCBA", 2),
      point(3, 65534, "Float32", "ABCD", 2),   point(4, 0, "UInt16", "ABCD", 1),
  };
  points[7].writable = false;
  return points;
}

// The server's loop: whole frames are answered, a bad header or a malformed
// request ends the connection.
void serve_stream(RegisterSpace& space, std::span<const std::uint8_t> stream) {
  std::size_t used = 0;
  while (stream.size() - used >= kMbapSize) {
    auto header = parse_mbap(stream.subspan(used).first<kMbapSize>());
    if (!header) return;
    const std::size_t size = kMbapSize + header->pdu_size();
    if (stream.size() - used < size) return;
    auto reply = answer_adu(space, stream.subspan(used, size));
    if (!reply) return;
    used += size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto points = std::make_shared<const std::vector<BridgePoint>>(bridge_points());
  static const auto cache = [] {
    auto c = std::make_shared<ombrel::tags::TagCache>();
    c->set("a", 1.5);
    c->set("b", -70000.0);
    c->set("c", 1e300);
    return c;
  }();
  static const auto table = std::make_shared<const GatewayTagMap>(assign_gateway_addresses(
      {{"a", 0.0, 1}, {"b", 0.01, 65535}, {"c", std::nullopt, std::nullopt}, {"missing", 2.0, 100}}));
  const std::span<const std::uint8_t> stream(data, size);

  auto store = std::make_shared<BridgeRegisterStore>();
  BridgeSpace bridge(store, points, [](const BridgePoint&, double) {});
  serve_stream(bridge, stream);

  TagPortSpace tags(cache, table);
  serve_stream(tags, stream);
  return 0;
}
