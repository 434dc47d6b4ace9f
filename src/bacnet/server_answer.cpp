/*
 * Turns one received BACnet/IP datagram into at most one reply frame, touching no socket and
 * keeping no state between calls. answer_datagram checks the link octets, has the APDU located and
 * branches on its PDU type; from there on p is the APDU's offset in the whole datagram and q a
 * running offset behind it. A ReadProperty passes through read_request, the object map and the
 * value_of callback. Change-of-value notifications are decoded into object and value pairs and
 * handed to on_cov before the call returns. A Who-Is whose range includes our instance yields the
 * I-Am frame.
 */
#include "bacnet/server_answer.h"

#include <cmath>

namespace ombrel::bacnet {

namespace {

constexpr std::uint16_t kAnalogValue = 2;
constexpr std::uint16_t kDeviceObject = 8;

// Reply NPDU header: the control octet is the one our fixed frames have
// always carried, whatever route the request took.
constexpr std::uint8_t kReplyNpdu[] = {0x01, 0x04};

// Reject reasons, abort reasons, error classes and codes we answer with.
constexpr std::uint8_t kRejectBufferOverflow = 1;
constexpr std::uint8_t kRejectInvalidTag = 4;
constexpr std::uint8_t kRejectMissingParameter = 5;
constexpr std::uint8_t kRejectUnrecognizedService = 9;
constexpr std::uint8_t kAbortSegmentationNotSupported = 4;
constexpr std::uint8_t kErrorClassObject = 1;
constexpr std::uint8_t kErrorClassProperty = 2;
constexpr std::uint8_t kErrorUnknownObject = 31;
constexpr std::uint8_t kErrorUnknownProperty = 32;
constexpr std::uint8_t kErrorValueNotInitialized = 72;

// Reads len octets as a big-endian number, so 01 02 gives 258. There is no bounds check here: the
// caller must have shown that pos + len lies within d, and len may be at most 4 or the high octets
// are shifted out.
std::uint32_t be_at(ByteView d, std::size_t pos, std::size_t len) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < len; ++i) v = (v << 8) | d[pos + i];
  return v;
}

// The length octets start as zero and are filled in last, because the BVLC length counts the whole
// frame including its own four octets. A Reject, for example, is 4 + 2 + 3 octets and gets 00 09.
Bytes unicast_frame(std::initializer_list<std::uint8_t> apdu_head, ByteView apdu_tail = {}) {
  Bytes out = {0x81, 0x0A, 0x00, 0x00};
  out.insert(out.end(), std::begin(kReplyNpdu), std::end(kReplyNpdu));
  out.insert(out.end(), apdu_head);
  out.insert(out.end(), apdu_tail.begin(), apdu_tail.end());
  out[2] = static_cast<std::uint8_t>(out.size() >> 8);
  out[3] = static_cast<std::uint8_t>(out.size());
  return out;
}

// The invoke id is echoed so that the requester can match the Reject to its outstanding request.
ServerReply reject(std::uint8_t invoke, std::uint8_t reason) {
  return {ServerReply::Kind::to_sender, unicast_frame({0x60, invoke, reason})};
}

// 0x91 tags an enumerated value of one octet, so class and code must each fit in a single octet.
ServerReply error(std::uint8_t invoke, std::uint8_t service, std::uint8_t cls, std::uint8_t code) {
  return {ServerReply::Kind::to_sender, unicast_frame({0x50, invoke, service, 0x91, cls, 0x91, code})};
}

// ReadProperty service data: context 0 object identifier, context 1
// property identifier (1-4 octets), optional context 2 array index.
struct ReadRequest {
  ObjectId object;
  std::uint32_t property = 0;
};
// Here q is the offset of the service data. As an example, 0C 00 80 00 05 19 55 reads as object
// type 2, instance 5, property 85. Truncated data, another tag order or trailing octets all give
// none.
std::optional<ReadRequest> read_request(ByteView d, std::size_t q) {
  const std::size_t n = d.size();
  if (q + 5 > n || d[q] != 0x0C) return std::nullopt;
  ReadRequest r;
  r.object = decode_object_id(be_at(d, q + 1, 4));
  q += 5;
  // The mask drops the three length bits and keeps tag number and class, so 0x19 and 0x1A both
  // pass with one and two octets of property. Lengths 5 to 7 have other meanings in BACnet tags
  // and are refused by the range check below.
  if (q >= n || (d[q] & 0xF8) != 0x18) return std::nullopt;
  const std::size_t len = d[q] & 0x07;
  if (len < 1 || len > 4 || q + 1 + len > n) return std::nullopt;
  r.property = be_at(d, q + 1, len);
  q += 1 + len;
  if (q < n) {
    // Only an array index may follow, and Present_Value has no elements, so
    // the index is read past and not used.
    if ((d[q] & 0xF8) != 0x28) return std::nullopt;
    const std::size_t ilen = d[q] & 0x07;
    // The index has to end exactly at the end of the datagram; a shorter or longer remainder makes
    // the whole request unreadable.
    if (ilen < 1 || ilen > 4 || q + 1 + ilen != n) return std::nullopt;
  }
  return r;
}

// The service data starts four octets into the APDU, after the type, size, invoke id and service
// octets. The order of the checks decides which error a request with several problems gets: object
// first, then property, then the missing value.
ServerReply answer_read(ByteView d, std::size_t p, std::uint8_t invoke, const BacnetObjectMap& objects,
                        const LiveValue& value_of) {
  auto r = read_request(d, p + 4);
  // Only a request with no service data at all counts as missing a parameter; one cut off later,
  // say after the object identifier, is reported as an invalid tag.
  if (!r) return reject(invoke, d.size() <= p + 4 ? kRejectMissingParameter : kRejectInvalidTag);
  if (r->object.type != kAnalogValue) {
    return error(invoke, kServiceReadProperty, kErrorClassObject, kErrorUnknownObject);
  }
  auto it = objects.find(r->object.instance);
  if (it == objects.end()) return error(invoke, kServiceReadProperty, kErrorClassObject, kErrorUnknownObject);
  if (r->property != kPropPresentValue) {
    return error(invoke, kServiceReadProperty, kErrorClassProperty, kErrorUnknownProperty);
  }
  // An empty std::function would throw when called, so a missing callback is treated like a tag
  // without a value.
  auto value = value_of ? value_of(it->second) : std::nullopt;
  if (!value) return error(invoke, kServiceReadProperty, kErrorClassProperty, kErrorValueNotInitialized);
  // The value goes out as a four-octet REAL, so a double is narrowed to single precision first.
  // 21.5 becomes 41 AC 00 00.
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(*value));
  const std::uint32_t id = encode_object_id(kAnalogValue, r->object.instance);
  // The reply repeats object and property, then wraps the REAL (0x44) between opening and closing
  // tag 3 (0x3E and 0x3F).
  const std::uint8_t tail[] = {0x0C,
                               static_cast<std::uint8_t>(id >> 24),
                               static_cast<std::uint8_t>(id >> 16),
                               static_cast<std::uint8_t>(id >> 8),
                               static_cast<std::uint8_t>(id),
                               0x19,
                               kPropPresentValue,
                               0x3E,
                               0x44,
                               static_cast<std::uint8_t>(bits >> 24),
                               static_cast<std::uint8_t>(bits >> 16),
                               static_cast<std::uint8_t>(bits >> 8),
                               static_cast<std::uint8_t>(bits),
                               0x3F};
  return {ServerReply::Kind::to_sender, unicast_frame({0x30, invoke, kServiceReadProperty}, tail)};
}

// Who-Is range: context 0 low limit, context 1 high limit; other tags are
// stepped over. An instance outside a given limit is not ours to answer.
bool whois_matches(ByteView d, std::size_t q, std::uint32_t device) {
  // A limit that does not appear stays empty and restricts nothing, so a Who-Is without a range
  // matches every device. Both limits are inclusive: low 100 and high 200 match instance 200 but
  // not 201.
  std::optional<std::uint32_t> low, high;
  const std::size_t n = d.size();
  while (q < n) {
    const std::uint8_t t = d[q];
    const auto step = step_over_tag(d, q);
    if ((t & 0x08) && (t & 0x07) <= 4) {
      const std::size_t len = t & 0x07;
      // A limit cut off by the end of the datagram silences the answer instead of being taken as
      // no limit.
      if (q + 1 + len > n) return false;
      const std::uint32_t v = len == 0 ? 0 : be_at(d, q + 1, len);
      if ((t >> 4) == 0) low = v;
      if ((t >> 4) == 1) high = v;
    }
    // A step that does not advance would loop forever on the same octet.
    if (step.next <= q) break;
    q = step.next;
  }
  return (!low || device >= *low) && (!high || device <= *high);
}

// The notification's Present_Values: the monitored object (context 2) and
// the list of values (opening tag 4) with property identifiers (context 0)
// and values (opening tag 2); anything else is stepped over.
std::size_t read_cov_value(ByteView d, std::size_t q, std::uint32_t property, const std::optional<ObjectId>& object,
                           std::vector<std::pair<ObjectId, double>>& out) {
  // On entry q is at the value's own tag, just behind opening tag 2. The result is where the
  // caller goes on; returning n for truncated data ends its loop.
  const std::size_t n = d.size();
  if (q >= n) return n;
  const unsigned type = d[q] >> 4;
  std::size_t len = d[q] & 0x07, content = q + 1;
  if (len == 5) {
    if (q + 1 >= n) return n;
    len = d[q + 1];
    content = q + 2;
  }
  // An application boolean holds its value in the length bits and has no content octets, so its
  // end is its content offset.
  std::size_t end = type == 1 ? content : content + len;
  if (end > n) return n;
  if (property == kPropPresentValue && object) {
    std::optional<double> v;
    if (type == 4 && len == 4) v = std::bit_cast<float>(be_at(d, content, 4));
    else if (type == 2 && len <= 4) v = len == 0 ? 0 : be_at(d, content, len);
    else if (type == 9 && len == 1) v = d[content];
    else if (type == 1) v = len ? 1.0 : 0.0;
    if (v) out.emplace_back(*object, *v);
  }
  while (end < n && d[end] != 0x2F) ++end;
  // The scan for the closing tag began behind the first value, so an 0x2F inside that value does
  // not end it early. The minimum covers a list whose closing tag never comes.
  return std::min(end + 1, n);
}

// Walks the tags once, remembering the last object and property until a value needs them. 2C 00 00
// 00 05 4E 09 55 2E 44 41 AC 00 00 2F 4F gives object type 0, instance 5, with 21.5.
std::vector<std::pair<ObjectId, double>> decode_cov_notification(ByteView d, std::size_t q) {
  const std::size_t n = d.size();
  std::optional<ObjectId> object;
  std::optional<std::uint32_t> property;
  std::vector<std::pair<ObjectId, double>> out;
  bool in_list = false;
  while (q < n) {
    const std::uint8_t t = d[q];
    std::size_t next;
    if (!in_list && t == 0x2C) {
      if (q + 5 > n) break;
      object = decode_object_id(be_at(d, q + 1, 4));
      next = q + 5;
    } else if (!in_list && t == 0x4E) {
      in_list = true;
      next = q + 1;
    } else if (in_list && t == 0x4F) {
      in_list = false;
      // A property identifier must not carry over from one list into the next.
      property.reset();
      next = q + 1;
    } else if (in_list && (t & 0xF8) == 0x08 && (t & 0x07) >= 1 && (t & 0x07) <= 4) {
      if (q + 1 >= n) break;
      property = d[q + 1];
      next = q + 1 + (t & 0x07);
    } else if (in_list && t == 0x2E && property) {
      next = read_cov_value(d, q + 1, *property, object, out);
    } else {
      next = step_over_tag(d, q).next;
    }
    if (next <= q) break;
    q = next;
  }
  return out;
}

// Network and station address of the router a datagram came through.
std::pair<std::uint16_t, std::string> npdu_source(ByteView d) {
  // Bit 0x20 of the control octet announces a destination and 0x08 a source. A destination takes
  // network (6, 7), length (8) and address from 9 on, so the source starts at 9 + d[8]; otherwise
  // it starts at 6.
  const std::uint8_t c = d[5];
  std::size_t pos = (c & 0x20) ? 9 + d[8] : 6;
  if (!(c & 0x08) || pos + 3 > d.size()) return {0, ""};
  const auto network = static_cast<std::uint16_t>(be_at(d, pos, 2));
  const std::size_t len = d[pos + 2];
  if (pos + 3 + len > d.size()) return {network, ""};
  // A one-octet station address is written as a decimal number, longer ones as a hex list.
  if (len == 1) return {network, std::to_string(d[pos + 3])};
  return {network, hex_list(d.subspan(pos + 3, len))};
}

void report_cov(ByteView d, std::size_t q, const CovSink& on_cov) {
  if (!on_cov) return;
  auto [network, mac] = npdu_source(d);
  for (const auto& [object, value] : decode_cov_notification(d, q)) on_cov(CovValue{network, mac, object, value});
}

constexpr std::uint8_t kServiceConfirmedCov = 0x01;
constexpr std::uint8_t kServiceUnconfirmedCov = 0x02;

}  // namespace

// The length 0x18 is fixed because the frame always has 24 octets; adding or removing a field
// means changing it too.
Bytes build_server_i_am(std::uint32_t device) {
  // An instance has 22 bits; without the mask a larger configured number would spill into the
  // object type.
  const std::uint32_t id = encode_object_id(kDeviceObject, device & 0x3FFFFF);
  return {0x81, 0x0B, 0x00, 0x18, 0x01, 0x20, 0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x00, 0xC4,
          static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
          static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id),
          0x22, static_cast<std::uint8_t>(kServerMaxApdu >> 8), static_cast<std::uint8_t>(kServerMaxApdu & 0xFF),
          0x91, 0x03, 0x21, 0x00};
}

std::optional<ServerReply> answer_datagram(ByteView d, std::uint32_t device, const BacnetObjectMap& objects,
                                           const LiveValue& value_of, const CovSink& on_cov) {
  // Only these carry an NPDU right after the four BVLC octets; anything else
  // (a BBMD's functions, a forwarded NPDU, unknown codes) is not ours to
  // answer.
  constexpr std::uint8_t kOriginalUnicast = 0x0A;
  constexpr std::uint8_t kOriginalBroadcast = 0x0B;
  if (d.size() < 2 || (d[1] != kOriginalUnicast && d[1] != kOriginalBroadcast)) return std::nullopt;
  auto located = locate_apdu(d);
  // The version octet is read only after locate_apdu has succeeded.
  if (!located || d[4] != 0x01) return std::nullopt;
  const std::size_t p = *located;
  const std::size_t n = d.size();
  switch (pdu_type(d[p])) {
    case PduType::confirmed_request: {
      if (p + 2 >= n) return std::nullopt;  // no invoke id to answer to
      const std::uint8_t invoke = d[p + 2];
      // Tested before the size, so a segmented request gets the Abort even when it is also too
      // long.
      if (d[p] & 0x08) {
        return ServerReply{ServerReply::Kind::to_sender,
                           unicast_frame({0x71, invoke, kAbortSegmentationNotSupported})};
      }
      // Counts the APDU alone, without link and network headers: 1476 octets pass, 1477 are
      // rejected.
      if (n - p > kServerMaxApdu) return reject(invoke, kRejectBufferOverflow);
      if (p + 3 >= n) return reject(invoke, kRejectMissingParameter);
      if (d[p + 3] == kServiceReadProperty) return answer_read(d, p, invoke, objects, value_of);
      if (d[p + 3] == kServiceConfirmedCov) {
        // The sink runs before the acknowledgement is built, so an exception from it leaves the
        // notification unacknowledged.
        report_cov(d, p + 4, on_cov);
        return ServerReply{ServerReply::Kind::to_sender, unicast_frame({0x20, invoke, kServiceConfirmedCov})};
      }
      return reject(invoke, kRejectUnrecognizedService);
    }
    case PduType::unconfirmed_request:
      if (p + 1 < n && d[p + 1] == kServiceUnconfirmedCov) report_cov(d, p + 2, on_cov);
      if (p + 1 < n && d[p + 1] == 0x08 && whois_matches(d, p + 2, device)) {
        return ServerReply{ServerReply::Kind::i_am, build_server_i_am(device)};
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace ombrel::bacnet
