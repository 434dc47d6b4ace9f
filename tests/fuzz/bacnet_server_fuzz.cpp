// A datagram arriving at the program's own BACnet/IP device: Who-Is,
// ReadProperty, change-of-value notifications and anything else a network
// may carry. Every reply the device would send must be a well-formed frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "bacnet/server_answer.h"

using namespace ombrel::bacnet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const BacnetObjectMap objects{{0, "zero"}, {1, "one"}, {2, "no value"}, {4194303, "last"}};
  static const LiveValue value_of = [](const std::string& id) -> std::optional<double> {
    if (id == "no value") return std::nullopt;
    return id.size() * 1.5;
  };
  static const CovSink on_cov = [](const CovValue&) {};
  auto reply = answer_datagram(ByteView(data, size), 1234, objects, value_of, on_cov);
  if (reply) {
    // A reply the device sends is a BACnet/IP frame of its own making.
    auto located = locate_apdu(reply->frame);
    if (!located || reply->frame.size() > kServerMaxApdu + 64) std::abort();
  }
  return 0;
}
