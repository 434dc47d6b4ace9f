/*
 * Builds BACnet/IP request frames and reads replies octet by octet. On the way out, a service-data
 * builder makes the payload and build_confirmed_request wraps it in the envelope, filling in the
 * frame length last. On the way in, locate_apdu finds the position p which the reply functions
 * take. The acknowledgement parsers start at p + 3 without looking at the PDU type, so
 * answers_request and classify_reply belong before them. Values leave the parsers as raw tagged
 * octets, and decode_present_value turns those into a number. No state is kept between calls.
 */
#include "bacnet/codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ombrel::bacnet {

namespace {

// Big-endian read with no bounds check: the caller must have compared pos + len with the size.
// More than 4 octets would shift the first ones out. Octets 01 2C give 300.
std::uint32_t be(ByteView d, std::size_t pos, std::size_t len) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < len; ++i) v = (v << 8) | d[pos + i];
  return v;
}

void put_be(Bytes& out, std::uint32_t v, std::size_t len) {
  // The test comes before the decrement, so i runs from len - 1 down to 0 and the highest octet
  // goes first: 300 in two octets is 01 2C.
  for (std::size_t i = len; i-- > 0;) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_object_id(Bytes& out, std::uint8_t tag_octet, std::uint16_t type, std::uint32_t instance) {
  out.push_back(tag_octet);
  put_be(out, encode_object_id(type, instance), 4);
}

// Fewest of 1-4 octets that hold v.
std::size_t octets_for(std::uint32_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFF ? 3 : 4; }

// The octets after `start` up to the closing tag `closing` at nesting depth 0
// (content octets equal to it do not count), and the position after that tag.
// Without such a tag the value runs to the end of the datagram.
struct Enclosed {
  std::size_t begin = 0, end = 0, after = 0;
};
Enclosed enclosed(ByteView d, std::size_t start, std::uint8_t closing) {
  std::size_t pos = start;
  int depth = 0;
  while (pos < d.size()) {
    // Tested before stepping, so the tag that ends the value is not itself counted as a level of
    // nesting.
    if (depth == 0 && d[pos] == closing) return {start, pos, pos + 1};
    // Stepping by whole tags keeps content from being taken for a tag. In 44 3F 80 00 00 3F the
    // first 3F belongs to the Real 1.0; the step goes from 0 to 5, where the real closing tag is
    // found. Each step moves forward by at least one octet, so the loop ends.
    auto step = step_over_tag(d, pos);
    depth += step.depth;
    pos = step.next;
  }
  // The min keeps begin <= end even when start lies past the end, as callers build iterator ranges
  // from the two.
  return {std::min(start, d.size()), d.size(), d.size()};
}

}  // namespace

std::string object_key(std::uint16_t type, std::uint32_t instance) { return fmt::format("{}_{}", type, instance); }

std::uint8_t mac_text_to_dadr(std::string_view mac) {
  std::string_view s = mac;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps v at 2559 or less, so a long run of digits cannot overflow.
    if (v > 255) return 0;
  }
  return static_cast<std::uint8_t>(v);
}

std::uint32_t encode_object_id(std::uint16_t type, std::uint32_t instance) {
  // The type takes the upper 10 bits and the instance the lower 22; the masks stop an oversized
  // value from spilling into the other field. Type 8, instance 1201 gives 0x020004B1.
  return (static_cast<std::uint32_t>(type & 0x3FF) << 22) | (instance & 0x3FFFFF);
}

ObjectId decode_object_id(std::uint32_t value) {
  return ObjectId{static_cast<std::uint16_t>(value >> 22), value & 0x3FFFFF};
}

Bytes build_confirmed_request(std::uint16_t network, std::string_view mac, std::uint8_t invoke_id,
                              std::uint8_t service, ByteView service_data) {
  // Octets 2 and 3 are placeholders for the length, which is known only once the service data has
  // been added.
  Bytes out{0x81, 0x0A, 0x00, 0x00, 0x01};
  // Network 0 means a device reached directly: the control octet then only says that a reply is
  // expected. Otherwise 0x24 also announces a destination: network, address length 1, one address
  // octet and hop count 255.
  if (network == 0) {
    out.push_back(0x04);
  } else {
    out.insert(out.end(), {0x24, static_cast<std::uint8_t>(network >> 8), static_cast<std::uint8_t>(network & 0xFF),
                           0x01, mac_text_to_dadr(mac), 0xFF});
  }
  // Unsegmented confirmed request; 0x05 tells the device that replies of up to 1476 octets are
  // accepted.
  out.insert(out.end(), {0x00, 0x05, invoke_id, service});
  out.insert(out.end(), service_data.begin(), service_data.end());
  // The length counts the whole frame, its own header included. A direct ReadProperty without
  // array index is 10 + 7 = 17 octets, so 00 11.
  out[2] = static_cast<std::uint8_t>(out.size() >> 8);
  out[3] = static_cast<std::uint8_t>(out.size() & 0xFF);
  return out;
}

std::expected<std::size_t, std::string> locate_apdu(ByteView d) {
  const std::size_t n = d.size();
  // The BVLC length must describe this very datagram; anything else is a
  // truncated or padded frame whose inner lengths cannot be trusted.
  if (n < 6 || d[0] != 0x81 || be(d, 2, 2) != n) return std::unexpected(std::string("Invalid BVLC"));
  const std::uint8_t c = d[5];
  std::size_t p = 6;
  // The destination is network (2 octets), address length at d[8], then the address. Its hop count
  // does not follow at once but comes after the source, which is why it is skipped separately
  // below.
  if (c & 0x20) {
    if (n < 9) return std::unexpected(std::string("Invalid NPDU"));
    p = 9 + d[8];
  }
  // The source has the same layout, but starts wherever the destination ended. With no destination
  // and a one-octet source address, p goes from 6 to 10.
  if (c & 0x08) {
    if (p >= n || p + 2 >= n) return std::unexpected(std::string("Invalid NPDU"));
    p = p + 3 + d[p + 2];
  }
  if (c & 0x20) p += 1;
  if (p >= n) return std::unexpected(std::string("Invalid NPDU"));
  return p;
}

// High nibbles 8-15 give a value without an enumerator, so every switch on the result needs its
// default branch.
PduType pdu_type(std::uint8_t octet) { return static_cast<PduType>(octet >> 4); }

bool answers_request(ByteView d, std::size_t p, std::uint8_t invoke_id, std::uint8_t service) {
  if (p >= d.size()) return false;
  switch (pdu_type(d[p])) {
    case PduType::simple_ack:
    case PduType::error:
      return p + 2 < d.size() && d[p + 1] == invoke_id && d[p + 2] == service;
    case PduType::complex_ack: {
      // A segmented acknowledgement carries sequence and window octets
      // before the service choice.
      const std::size_t s = (d[p] & 0x08) ? p + 4 : p + 2;
      // s is at least p + 2, so this one comparison also covers the read of d[p + 1].
      return s < d.size() && d[p + 1] == invoke_id && d[s] == service;
    }
    case PduType::reject:
    case PduType::abort:
      return p + 1 < d.size() && d[p + 1] == invoke_id;
    default:
      return false;
  }
}

std::expected<void, std::string> classify_reply(ByteView d, std::size_t p, std::string_view error_pdu_text) {
  const std::size_t n = d.size();
  if (p >= n) return std::unexpected(std::string("Invalid NPDU"));
  switch (pdu_type(d[p])) {
    case PduType::complex_ack:
      // Three header octets and at least one octet of service data, where the parsers begin.
      if (p + 3 >= n) return std::unexpected(std::string("Invalid APDU"));
      return {};
    case PduType::error:
      return std::unexpected(std::string(error_pdu_text));
    case PduType::reject:
      return std::unexpected(fmt::format("BACnet Reject: {}", p + 1 < n ? d[p + 1] : 0));
    case PduType::abort:
      return std::unexpected(fmt::format("BACnet Abort: {}", p + 1 < n ? d[p + 1] : 0));
    default:
      return std::unexpected(std::string("Not ComplexACK"));
  }
}

TagStep step_over_tag(ByteView d, std::size_t pos) {
  const std::size_t n = d.size();
  // Returning n at the end, and for every tag cut short below, lets callers loop on pos < size
  // without a separate error path.
  if (pos >= n) return {n, 0};
  const std::uint8_t t = d[pos];
  std::size_t q = pos + 1;
  const unsigned number = t >> 4;
  const bool context = t & 0x08;
  const unsigned l = t & 0x07;
  if (number == 15) ++q;  // extended tag number octet
  if (q > n) return {n, 0};
  // Without this case the 1 in 0x11 (true) would be read as a length and the next tag's first
  // octet swallowed.
  if (!context && number == 1) return {q, 0};  // application Boolean: value in the tag
  // Opening and closing tags have no content of their own, so only the tag is passed and the
  // caller walks through what is inside. Application tags with 6 or 7 here are ordinary lengths.
  if (context && l == 6) return {q, +1};
  if (context && l == 7) return {q, -1};
  std::size_t len = l;
  // Length 5 means that the real length follows: in one octet up to 253, after 254 in two octets,
  // after 255 in four.
  if (l == 5) {
    if (q >= n) return {n, 0};
    len = d[q++];
    if (len == 254) {
      if (q + 2 > n) return {n, 0};
      len = be(d, q, 2);
      q += 2;
    } else if (len == 255) {
      if (q + 4 > n) return {n, 0};
      len = be(d, q, 4);
      q += 4;
    }
  }
  // Compared by subtraction, as q + len could wrap for a huge length where size_t has 32 bits; q
  // <= n holds here.
  return {len > n - q ? n : q + len, 0};
}

// Reads the first tag only; octets after its value are ignored.
std::optional<double> decode_present_value(ByteView r) {
  if (r.empty()) return std::nullopt;
  const std::uint8_t t = r[0];
  const unsigned number = t >> 4;
  const bool context = t & 0x08;
  const std::size_t l = t & 0x07;
  // Besides the bounds, this rules out length 0, which would make the sign-extension shift below
  // 32 and so undefined, and 5, which announces an extended length.
  auto fits = [&](std::size_t len) { return len >= 1 && len <= 4 && r.size() >= 1 + len; };
  // Must come before the context check, or the context form would be refused: 21 48 and 29 48 both
  // give 72.
  if (number == 2 && fits(l)) return static_cast<double>(be(r, 1, l));  // Unsigned (also a context form)
  if (context) return std::nullopt;
  switch (number) {
    case 1:  // Boolean
      if (l <= 1) return static_cast<double>(l);
      return std::nullopt;
    case 3: {  // Signed
      if (!fits(l)) return std::nullopt;
      std::uint32_t u = be(r, 1, l);
      const unsigned shift = static_cast<unsigned>(32 - 8 * l);
      // Moves the value's sign bit up to bit 31, then shifts back arithmetically to copy it down.
      // For 31 FE the shift is 24: 0xFE000000 becomes -2.
      const auto v = static_cast<std::int32_t>(u << shift) >> shift;
      return static_cast<double>(v);
    }
    case 4:  // Real
      if (l != 4 || r.size() < 5) return std::nullopt;
      // The octets are the IEEE 754 bit pattern, not an integer to convert: 42 90 00 00 is 72.0.
      return static_cast<double>(std::bit_cast<float>(be(r, 1, 4)));
    case 5: {  // Double: extended length octet 8
      // Tag octet 0x55, length octet 8 and eight value octets make the 10 required.
      if (l != 5 || r.size() < 10 || r[1] != 8) return std::nullopt;
      std::uint64_t u = (static_cast<std::uint64_t>(be(r, 2, 4)) << 32) | be(r, 6, 4);
      return std::bit_cast<double>(u);
    }
    case 9:  // Enumerated
      if (!fits(l)) return std::nullopt;
      return static_cast<double>(be(r, 1, l));
    default:
      return std::nullopt;
  }
}

Bytes read_property_service_data(std::uint16_t type, std::uint32_t instance, std::uint8_t property,
                                 std::optional<std::uint32_t> array_index) {
  Bytes out;
  put_object_id(out, 0x0C, type, instance);
  out.insert(out.end(), {0x19, property});
  // Index 0 is a real index and is sent; only nullopt leaves the field out.
  if (array_index) {
    if (*array_index < 256) {
      out.insert(out.end(), {0x29, static_cast<std::uint8_t>(*array_index)});
    } else {
      // Tag 0x2A instead of 0x29 announces two octets: index 300 goes out as 2A 01 2C.
      out.push_back(0x2A);
      put_be(out, *array_index & 0xFFFF, 2);
    }
  }
  return out;
}

// Each object is its identifier followed by a bracketed list of property references. Type 0,
// instance 5 with property 85 gives 0C 00 00 00 05 1E 09 55 1F. An object without properties still
// gets its empty 1E 1F pair.
Bytes rpm_service_data(const std::vector<ObjectRequest>& objects) {
  Bytes out;
  for (const auto& o : objects) {
    put_object_id(out, 0x0C, o.type, o.instance);
    out.push_back(0x1E);
    for (auto prop : o.properties) out.insert(out.end(), {0x09, prop});
    out.push_back(0x1F);
  }
  return out;
}

// Asks one device object (type 8) for the same property many times, once per array index. The
// order of indices matters: parse_object_list_ack falls back on it when a reply does not repeat
// the index.
Bytes object_list_service_data(std::uint32_t device_instance, const std::vector<std::uint32_t>& indices) {
  Bytes out;
  put_object_id(out, 0x0C, 8, device_instance);
  out.push_back(0x1E);
  for (auto index : indices) {
    out.insert(out.end(), {0x09, kPropObjectList});
    if (index < 256) {
      // Inside a property reference the array index has context tag 1, not 2 as in ReadProperty.
      out.insert(out.end(), {0x19, static_cast<std::uint8_t>(index)});
    } else {
      out.push_back(0x1A);
      put_be(out, index & 0xFFFF, 2);
    }
  }
  out.push_back(0x1F);
  return out;
}

std::uint8_t clamp_priority(std::uint32_t priority) {
  return priority >= 1 && priority <= 16 ? static_cast<std::uint8_t>(priority) : 16;
}

Bytes write_property_service_data(std::uint16_t type, std::uint32_t instance, double value, std::uint8_t priority) {
  Bytes out;
  put_object_id(out, 0x0C, type, instance);
  // 0x3E opens the value and must be matched by the 0x3F after the branches.
  out.insert(out.end(), {0x19, kPropPresentValue, 0x3E});
  if (type <= 2) {
    out.push_back(0x44);
    // Sent in single precision, so a double is rounded to the nearest float: 21.5 becomes 41 AC 00
    // 00.
    put_be(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)), 4);
  } else if (type == 13 || type == 14 || type == 19) {
    // A multi-state present value is a state number, sent as Unsigned.
    double r = std::isfinite(value) ? std::round(value) : 0.0;
    // Clamped before the cast, because converting an out-of-range double to an integer is
    // undefined. 2.6 is sent as 21 03, 300 as 22 01 2C and -1 as 21 00.
    r = std::clamp(r, 0.0, 4294967295.0);
    const auto u = static_cast<std::uint32_t>(r);
    const std::size_t len = octets_for(u);
    out.push_back(static_cast<std::uint8_t>(0x20 | len));
    put_be(out, u, len);
  } else {
    // NaN fails the comparison and is sent as 0.
    out.insert(out.end(), {0x91, static_cast<std::uint8_t>(value > 0.0 ? 1 : 0)});
  }
  out.insert(out.end(), {0x3F, 0x49, clamp_priority(priority)});
  return out;
}

std::expected<RawValue, std::string> parse_read_property_ack(ByteView d, std::size_t p) {
  const std::size_t n = d.size();
  // Skips PDU type, invoke id and service choice.
  std::size_t q = p + 3;
  // Object identifier, property identifier, then an optional array index.
  for (int i = 0; i < 2; ++i) {
    if (q >= n) return std::unexpected(std::string("No data tag found"));
    q = step_over_tag(d, q).next;
  }
  // The mask drops the length bits, so the index is stepped over whatever its size.
  if (q < n && (d[q] & 0xF8) == 0x28) q = step_over_tag(d, q).next;
  if (q >= n || d[q] != 0x3E) return std::unexpected(std::string("No data tag found"));
  // The value is copied, so it outlives the datagram. An empty pair 3E 3F gives an empty value,
  // not an error.
  auto v = enclosed(d, q + 1, 0x3F);
  return RawValue(d.begin() + static_cast<std::ptrdiff_t>(v.begin), d.begin() + static_cast<std::ptrdiff_t>(v.end));
}

// Stops at the first octet that does not fit and returns what was read until then, so callers must
// expect objects and properties they asked for to be absent.
ValueMap parse_rpm_ack(ByteView d, std::size_t p) {
  const std::size_t n = d.size();
  ValueMap values;
  std::size_t q = p + 3;
  while (q < n && d[q] == 0x0C && q + 4 < n) {
    const auto id = decode_object_id(be(d, q + 1, 4));
    if (!(q + 5 < n && d[q + 5] == 0x1E)) break;
    // Tag, four identifier octets and the opening 0x1E.
    q += 6;
    PropertyValues props;
    while (q < n) {
      std::uint8_t property = 0;
      if (d[q] == 0x29 && q + 1 < n) {
        property = d[q + 1];
        q += 2;
      } else if (d[q] == 0x2A && q + 2 < n) {
        property = d[q + 2];
        q += 3;
      } else {
        break;
      }
      // The array index is passed over and not kept, so several elements of one property in a
      // reply overwrite each other and the last one stays.
      if (q < n && d[q] == 0x39) q += 2;
      if (q >= n) break;
      if (d[q] == 0x4E) {
        auto v = enclosed(d, q + 1, 0x4F);
        props[property] = RawValue(d.begin() + static_cast<std::ptrdiff_t>(v.begin),
                                   d.begin() + static_cast<std::ptrdiff_t>(v.end));
        q = v.after;
      } else if (d[q] == 0x5E) {
        // A property the device answered with an error is left out of the map, which sets it apart
        // from one with an empty value.
        q = enclosed(d, q + 1, 0x5F).after;
      } else {
        break;
      }
    }
    if (q < n && d[q] == 0x1F) ++q;
    // Stored even when no property could be read, so an object may be present with an empty map.
    // An object listed twice keeps only its later entry.
    values[object_key(id.type, id.instance)] = std::move(props);
  }
  return values;
}

std::vector<ObjectListElement> parse_object_list_ack(ByteView d, std::size_t p,
                                                     const std::vector<std::uint32_t>& requested) {
  const std::size_t n = d.size();
  std::vector<ObjectListElement> out;
  std::size_t k = 0;
  std::size_t q = p + 3;
  while (q < n && d[q] == 0x0C && q + 5 < n && d[q + 5] == 0x1E) {
    q += 6;
    while (q < n) {
      // These steps may pass the end of the datagram; the checks on q that follow catch it before
      // the next read.
      if (d[q] == 0x29) q += 2;
      else if (d[q] == 0x2A) q += 3;
      else break;
      std::optional<std::uint32_t> index;
      if (q + 1 < n && d[q] == 0x39) {
        index = d[q + 1];
        q += 2;
      } else if (q + 2 < n && d[q] == 0x3A) {
        index = be(d, q + 1, 2);
        q += 3;
      }
      if (q >= n) break;
      if (d[q] == 0x4E) {
        auto v = enclosed(d, q + 1, 0x4F);
        // The first object identifier tag with four octets after it.
        for (std::size_t i = v.begin; i + 4 < v.end; ++i) {
          if (d[i] != 0xC4 && d[i] != 0xCC) continue;
          const auto id = decode_object_id(be(d, i + 1, 4));
          // An index repeated by the device wins. Without one, the number of elements decoded so
          // far picks the entry of requested, and 0 stands for none left.
          const std::uint32_t idx = index ? *index : (k < requested.size() ? requested[k] : 0);
          ++k;
          if (idx != 0) out.push_back({idx, id.type, id.instance});
          break;
        }
        q = v.after;
      } else if (d[q] == 0x5E) {
        q = enclosed(d, q + 1, 0x5F).after;
      } else {
        break;
      }
    }
    if (q < n && d[q] == 0x1F) ++q;
  }
  return out;
}

// Goes by the PDU type alone; whether the reply belongs to this write is for answers_request to
// settle beforehand.
WriteVerdict classify_write_reply(ByteView d, std::size_t p) {
  if (p >= d.size()) return {false, "No response status found", ""};
  const std::uint8_t octet = d[p];
  switch (pdu_type(octet)) {
    case PduType::simple_ack:
      return {true, "", fmt::format("Status: Matched 0x{:02X} (Success)", octet)};
    case PduType::reject:
      return {false, "Device rejected write", fmt::format("Status: Matched 0x{:02X} (Device rejected write)", octet)};
    case PduType::error:
    case PduType::abort:
      return {false, "Device returned error", fmt::format("Status: Matched 0x{:02X} (Device returned error)", octet)};
    default:
      return {false, "No response status found", ""};
  }
}

void encode_context_unsigned(Bytes& out, std::uint8_t tag_number, std::uint32_t value) {
  const std::size_t len = octets_for(value);
  // Tag number in the high nibble, 8 for the context class, then the length: tag 1 with 1201 gives
  // 1A 04 B1. Numbers above 14 do not fit this one-octet form.
  out.push_back(static_cast<std::uint8_t>(tag_number * 16 + 8 + len));
  put_be(out, value, len);
}

Bytes build_whois(std::uint16_t dnet, std::optional<std::uint32_t> low, std::optional<std::uint32_t> high) {
  // A broadcast frame whose destination address has length 0, which means every station on network
  // dnet; then hop count 255, unconfirmed request and Who-Is.
  Bytes out{0x81, 0x0B, 0x00, 0x00, 0x01, 0x20, static_cast<std::uint8_t>(dnet >> 8),
            static_cast<std::uint8_t>(dnet & 0xFF), 0x00, 0xFF, 0x10, 0x08};
  // The range is sent only as a pair; with one limit missing, the request goes out without any and
  // addresses all devices.
  if (low && high) {
    encode_context_unsigned(out, 0, *low);
    encode_context_unsigned(out, 1, *high);
  }
  out[2] = static_cast<std::uint8_t>(out.size() >> 8);
  out[3] = static_cast<std::uint8_t>(out.size() & 0xFF);
  return out;
}

std::optional<IAm> parse_i_am(ByteView d) {
  const std::size_t n = d.size();
  if (n < 12 || d[0] != 0x81 || be(d, 2, 2) != n) return std::nullopt;
  const std::size_t v = d[1] == 0x04 ? 10 : 4;  // Forwarded-NPDU carries the original source first
  if (v + 2 > n) return std::nullopt;
  const std::uint8_t c = d[v + 1];
  if (c & 0x80) return std::nullopt;  // network layer message, no APDU
  std::size_t o = v + 2;
  IAm result;
  if (c & 0x20) {
    if (o + 3 > n) return std::nullopt;
    // May move o past the end; the next bounds check on o catches that.
    o += 3 + d[o + 2];
  }
  if (c & 0x08) {
    if (o + 3 > n) return std::nullopt;
    // Only a routed I-Am has a source. Otherwise network stays 0, which build_confirmed_request
    // takes as direct, and mac stays empty.
    result.network = static_cast<std::uint16_t>(be(d, o, 2));
    const std::size_t slen = d[o + 2];
    if (o + 3 + slen > n) return std::nullopt;
    for (std::size_t i = 0; i < slen; ++i) {
      if (i) result.mac += '.';
      // Decimal octets joined by dots; a single octet 0C becomes "12", which mac_text_to_dadr
      // reads back as 12.
      result.mac += std::to_string(d[o + 3 + i]);
    }
    o += 3 + slen;
  }
  if (c & 0x20) o += 1;
  // Unconfirmed request, service I-Am, then the device's object identifier.
  if (o + 7 > n || d[o] != 0x10 || d[o + 1] != 0x00 || d[o + 2] != 0xC4) return std::nullopt;
  const auto id = decode_object_id(be(d, o + 3, 4));
  if (id.type != 8) return std::nullopt;
  result.instance = id.instance;
  std::size_t q = o + 7;
  // Reads one application-tagged Unsigned at q. On failure neither q nor the target changes.
  auto read_unsigned = [&](std::uint32_t& into) {
    if (q >= n || (d[q] & 0xF8) != 0x20) return false;
    const std::size_t len = d[q] & 0x07;
    if (len < 1 || len > 4 || q + 1 + len > n) return false;
    into = be(d, q + 1, len);
    q += 1 + len;
    return true;
  };
  std::uint32_t max_apdu = 0;
  // The remaining fields are optional here: if one cannot be read, the defaults of IAm stay and
  // the device is still reported.
  if (read_unsigned(max_apdu)) {
    result.max_apdu = max_apdu;
    // The segmentation field is stepped over, as the vendor id comes after it.
    if (q + 2 <= n && d[q] == 0x91) {
      q += 2;
      std::uint32_t vendor = 0;
      if (read_unsigned(vendor)) result.vendor_id = static_cast<std::uint16_t>(vendor);
    }
  }
  return result;
}

std::string hex_list(ByteView data) {
  std::string out = "[";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("{:02X}", data[i]);
  }
  out += "]";
  return out;
}

}  // namespace ombrel::bacnet
