#pragma once
// The BACnet/IP device's answering, apart from its socket: datagram in,
// reply frame out, so every malformed or hostile request can be tested
// without the network.
#include "bacnet/codec.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ombrel::bacnet {

// Analog Value instance -> tag id, fixed while the server runs.
using BacnetObjectMap = std::map<std::uint32_t, std::string>;

// Largest APDU the server accepts and announces in its I-Am; it does not
// segment, so nothing it sends or reads may be longer.
inline constexpr std::size_t kServerMaxApdu = 1476;

Bytes build_server_i_am(std::uint32_t device_instance);

struct ServerReply {
  enum class Kind {
    to_sender,    // send frame back to the request's address and port
    i_am,         // send frame to the requester's IP at our port, then broadcast
  } kind = Kind::to_sender;
  Bytes frame;
};

// The live value of a tag id, none when the tag has no value yet.
using LiveValue = std::function<std::optional<double>(const std::string&)>;

// A Present_Value a device notified, with the router network and station
// address it came through (0 and empty when it came directly).
struct CovValue {
  std::uint16_t network = 0;
  std::string mac;
  ObjectId object;
  double value = 0;
};
using CovSink = std::function<void(const CovValue&)>;

// The reply to one received datagram, none when it gets no reply (not a
// BACnet datagram, a BVLC function other than the original unicast and
// broadcast ones, not addressed to us, an acknowledgement, an unconfirmed
// service we do not serve). A confirmed request that cannot be read gets a
// Reject, a segmented one an Abort, an unknown object or a tag without a
// live value an Error. Change-of-value notifications hand their Present_Values
// to on_cov; a confirmed one is acknowledged whatever it held.
std::optional<ServerReply> answer_datagram(ByteView datagram, std::uint32_t device_instance,
                                           const BacnetObjectMap& objects, const LiveValue& value_of,
                                           const CovSink& on_cov = {});

}  // namespace ombrel::bacnet
