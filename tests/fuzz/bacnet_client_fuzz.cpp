// A datagram arriving at the BACnet/IP client: the answer to one of its
// reads or writes, or an I-Am. Each decoder sees it the way the client hands
// it over: located, matched to the request and classified first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bacnet/codec.h"
#include "bacnet/scan_values.h"

using namespace ombrel::bacnet;

namespace {

void read_values(const RawValue& raw) {
  (void)decode_present_value(raw);
  (void)decode_unsigned_tag(raw);
  (void)parse_object_identifiers(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView datagram(data, size);
  (void)parse_i_am(datagram);
  (void)hex_list(datagram);
  auto located = locate_apdu(datagram);
  if (!located) return 0;
  const std::size_t p = *located;

  if (answers_request(datagram, p, kInvokeReadProperty, kServiceReadProperty) &&
      classify_reply(datagram, p, "BACnet Error")) {
    if (auto raw = parse_read_property_ack(datagram, p)) read_values(*raw);
  }
  if (answers_request(datagram, p, kInvokeReadPropertyMultiple, kServiceReadPropertyMultiple) &&
      classify_reply(datagram, p, "BACnet Error")) {
    const ValueMap values = parse_rpm_ack(datagram, p);
    for (const auto& [key, properties] : values) {
      for (const auto& [property, raw] : properties) read_values(raw);
      (void)decode_object_name(values, key, "fallback");
    }
    (void)parse_object_list_ack(datagram, p, {0, 1, 2, 3, 7, 4000});
  }
  if (answers_request(datagram, p, kInvokeWriteProperty, kServiceWriteProperty))
    (void)classify_write_reply(datagram, p);
  return 0;
}
