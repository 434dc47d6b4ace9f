#pragma once
// BACnet/IP frames of our own client: the request envelope (BVLC, direct or
// routed NPDU, confirmed-request APDU header), the service data of
// ReadProperty, ReadPropertyMultiple, WriteProperty and Who-Is, and the
// checked reading of replies and I-Am datagrams. Pure functions over octets:
// every position is compared with the datagram length before it is read.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::bacnet {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint16_t kDefaultPort = 47808;

inline constexpr std::uint8_t kServiceReadProperty = 0x0C;
inline constexpr std::uint8_t kServiceReadPropertyMultiple = 0x0E;
inline constexpr std::uint8_t kServiceWriteProperty = 0x0F;
inline constexpr std::uint8_t kInvokeReadProperty = 1;
inline constexpr std::uint8_t kInvokeReadPropertyMultiple = 2;
inline constexpr std::uint8_t kInvokeWriteProperty = 2;

inline constexpr std::uint8_t kPropObjectList = 76;
inline constexpr std::uint8_t kPropObjectName = 77;
inline constexpr std::uint8_t kPropPresentValue = 85;

// APDU types (high nibble of the first APDU octet).
enum class PduType : std::uint8_t {
  confirmed_request = 0,
  unconfirmed_request = 1,
  simple_ack = 2,
  complex_ack = 3,
  segment_ack = 4,
  error = 5,
  reject = 6,
  abort = 7,
};

struct ObjectId {
  std::uint16_t type = 0;
  std::uint32_t instance = 0;
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
};

// Octets of one property value between its opening and closing tags.
using RawValue = Bytes;
// "{type}_{instance}" -> property identifier -> raw value.
using PropertyValues = std::map<std::uint8_t, RawValue>;
using ValueMap = std::map<std::string, PropertyValues>;

std::string object_key(std::uint16_t type, std::uint32_t instance);

// One octet of a routed station address: optional "+", digits, 0-255; any
// other text gives 0.
std::uint8_t mac_text_to_dadr(std::string_view mac);

std::uint32_t encode_object_id(std::uint16_t type, std::uint32_t instance);
ObjectId decode_object_id(std::uint32_t value);

Bytes build_confirmed_request(std::uint16_t network, std::string_view mac, std::uint8_t invoke_id,
                              std::uint8_t service, ByteView service_data);

// Index of the first APDU octet of a reply, or "Invalid BVLC" / "Invalid NPDU".
std::expected<std::size_t, std::string> locate_apdu(ByteView reply);

PduType pdu_type(std::uint8_t first_apdu_octet);

// Whether a datagram whose APDU starts at p answers the confirmed request
// with this invoke id and service: an acknowledgement or Error PDU must echo
// both, a Reject or Abort PDU the invoke id. Anything else (an I-Am, another
// transaction's reply, a request) is not an answer and is left unread.
bool answers_request(ByteView reply, std::size_t p, std::uint8_t invoke_id, std::uint8_t service);

// The verdict on an answer to a read: ComplexACK (to be parsed further, at
// least 4 APDU octets), else the error text of its PDU type.
std::expected<void, std::string> classify_reply(ByteView reply, std::size_t p, std::string_view error_pdu_text);

// Steps over the tag whose first octet is at pos. next is where the following
// tag starts (clamped to the end); depth is +1 for an opening tag, -1 for a
// closing tag, else 0.
struct TagStep {
  std::size_t next = 0;
  int depth = 0;
};
TagStep step_over_tag(ByteView data, std::size_t pos);

// The number a present value stands for: Boolean, Unsigned, Signed, Real,
// Double and Enumerated. None for an empty value, a value cut short or any
// other type, so a value that cannot be read is never taken for a good 0.
std::optional<double> decode_present_value(ByteView raw);

// ---- service data ----
Bytes read_property_service_data(std::uint16_t type, std::uint32_t instance, std::uint8_t property,
                                 std::optional<std::uint32_t> array_index);

struct ObjectRequest {
  std::uint16_t type = 0;
  std::uint32_t instance = 0;
  std::vector<std::uint8_t> properties;
};
Bytes rpm_service_data(const std::vector<ObjectRequest>& objects);
Bytes object_list_service_data(std::uint32_t device_instance, const std::vector<std::uint32_t>& indices);

// Priority 1-16 kept, anything else sent as 16.
std::uint8_t clamp_priority(std::uint32_t priority);
// Present_Value write: Real for analog objects, Unsigned for multi-state
// objects (13, 14, 19), Enumerated 1/0 for every other type.
Bytes write_property_service_data(std::uint16_t type, std::uint32_t instance, double value, std::uint8_t priority);

// ---- acknowledgements (p = APDU position of a classified ComplexACK) ----
std::expected<RawValue, std::string> parse_read_property_ack(ByteView reply, std::size_t p);
ValueMap parse_rpm_ack(ByteView reply, std::size_t p);

struct ObjectListElement {
  std::uint32_t index = 0;
  std::uint16_t type = 0;
  std::uint32_t instance = 0;
  friend bool operator==(const ObjectListElement&, const ObjectListElement&) = default;
};
std::vector<ObjectListElement> parse_object_list_ack(ByteView reply, std::size_t p,
                                                     const std::vector<std::uint32_t>& requested);

// The outcome of a WriteProperty answer by its PDU type: SimpleACK success;
// Reject "Device rejected write"; Error or Abort "Device returned error";
// anything else "No response status found".
struct WriteVerdict {
  bool ok = false;
  std::string error;        // empty on success
  std::string status_line;  // trace line, empty when no status was found
};
WriteVerdict classify_write_reply(ByteView reply, std::size_t p);

// ---- Who-Is / I-Am ----
// Context tag number n with the fewest octets (1-4) that hold the value.
void encode_context_unsigned(Bytes& out, std::uint8_t tag_number, std::uint32_t value);
Bytes build_whois(std::uint16_t dnet, std::optional<std::uint32_t> low, std::optional<std::uint32_t> high);

struct IAm {
  std::uint32_t instance = 0;
  std::uint16_t network = 0;
  std::string mac;
  std::uint32_t max_apdu = 1476;
  std::uint16_t vendor_id = 0;
};
// An I-Am of a device object, or none for any other datagram.
std::optional<IAm> parse_i_am(ByteView datagram);

// "[81, 0A, 00, 1A]": octets as two upper-case hexadecimal digits.
std::string hex_list(ByteView data);

}  // namespace ombrel::bacnet
