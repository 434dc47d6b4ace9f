/*
 * Turns a stored connection text plus an optional JSON device list into the address, network, MAC
 * and local IP used to reach a BACnet device. resolve_bacnet_target first replaces a blank or
 * placeholder text with a listed device, then follows one of two paths: a "bacnet:" number is
 * looked up in the list and after that among the devices find_whois_device knows, while other text
 * is taken as a host with an optional port. The small readers above it accept loosely typed JSON
 * and report unusable values as absent, zero or empty instead of throwing.
 */
#include "bacnet/addressing.h"

#include "bacnet/devices.h"
#include "util/number_text.h"
#include "util/text.h"

namespace ombrel::bacnet {

using nlohmann::json;

namespace {

constexpr std::string_view kBacnetPrefix = "bacnet:";

// Only a JSON true counts; 1 or "true" does not.
bool is_endpoint(const json& e) { return e.is_object() && e.contains("isEndpoint") && e["isEndpoint"] == true; }

const json* member(const json& e, const char* key) {
  if (!e.is_object()) return nullptr;
  auto it = e.find(key);
  return it == e.end() ? nullptr : &*it;
}

// Accepts JSON strings only, so a number under the key reads as absent.
std::optional<std::string> text_member(const json& e, const char* key) {
  const json* m = member(e, key);
  if (m && m->is_string()) return m->get<std::string>();
  return std::nullopt;
}

std::string number_text(const json& v) {
  // The unsigned test comes first because is_number_integer is also true for unsigned values, and
  // those above the int64 range would change in the signed read.
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  return util::number_text::plain_decimal(v.get<double>());
}

// A JSON integer that is not negative, as its value.
std::optional<std::uint64_t> non_negative_integer(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

// The id may be text or a number: " 1001 " and 1001 both match 1001. Numbers are compared in 64
// bits, so a larger id cannot wrap round to a match, and unreadable text matches nothing.
bool device_matches(const json& e, std::uint32_t n) {
  const json* id = member(e, "deviceId");
  if (!id) return false;
  if (id->is_string()) return util::text::parse_unsigned<std::uint32_t>(util::text::trim_ascii(id->get_ref<const std::string&>())) == n;
  auto v = non_negative_integer(*id);
  return v && *v == n;
}

// Absent, negative or unreadable values give 0. Text above 65535 gives 0 too, whereas a number
// keeps its low 16 bits, so 65537 becomes 1.
std::uint16_t network_of(const json& e) {
  const json* m = member(e, "networkNumber");
  if (!m) return 0;
  if (m->is_string()) {
    auto v = util::text::parse_unsigned<std::uint32_t>(util::text::trim_ascii(m->get_ref<const std::string&>()));
    return v && *v <= 0xFFFF ? static_cast<std::uint16_t>(*v) : 0;
  }
  if (auto v = non_negative_integer(*m)) return static_cast<std::uint16_t>(*v & 0xFFFF);
  return 0;
}

std::string mac_of(const json& e) {
  const json* m = member(e, "macAddress");
  if (!m) return "";
  if (m->is_string()) return m->get<std::string>();
  if (m->is_number()) return number_text(*m);
  return "";
}

std::optional<std::string> local_ip_for(const json* list, std::string_view host) {
  if (!list) return std::nullopt;
  for (const auto& e : *list) {
    auto ip = text_member(e, "ip");
    auto local = text_member(e, "localIp");
    if (ip && *ip == host && local && !local->empty() && *local != "0.0.0.0") return local;
  }
  return std::nullopt;
}

}  // namespace

// Adds the port only when there is no colon at all: "host1" becomes "host1:47808", and
// "host1:5000" stays as it is.
std::string normalize_bacnet_address(std::string_view address) {
  std::string out(address);
  if (out.find(':') == std::string::npos) out += ":47808";
  return out;
}

// "bacnet:1001" gives 1001. Zero, a missing prefix or a repeated one gives none;
// resolve_bacnet_target is looser and strips repeats.
std::optional<std::uint32_t> parse_bacnet_port(std::string_view comm_port) {
  auto s = util::text::trim_ascii(comm_port);
  if (!s.starts_with(kBacnetPrefix)) return std::nullopt;
  auto v = util::text::parse_unsigned<std::uint32_t>(s.substr(kBacnetPrefix.size()));
  if (!v || *v == 0) return std::nullopt;
  return v;
}

bool read_loose_flag(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() == 1;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() == 1;
  if (v.is_string()) {
    auto s = util::text::trim_ascii(v.get_ref<const std::string&>());
    return s == "1" || util::text::iequals_ascii(s, "true") || util::text::iequals_ascii(s, "shared");
  }
  return false;
}

BacnetTarget resolve_bacnet_target(const json* config, std::string_view comm_port) {
  BacnetTarget target;
  // Anything but an array counts as no list, which lets the loops below iterate without checking
  // again.
  const json* list = config && config->is_array() ? config : nullptr;
  std::string p(util::text::trim_ascii(comm_port));

  // A placeholder text means the first endpoint entry, or the first entry if none is an endpoint.
  if ((p.empty() || p == "127.0.0.1" || p == "default") && list && !list->empty()) {
    const json* chosen = &list->front();
    for (const auto& e : *list)
      if (is_endpoint(e)) {
        chosen = &e;
        break;
      }
    // The ip is tried only when the entry has no deviceId key; an id that is present but empty
    // leaves the text unchanged.
    if (const json* id = member(*chosen, "deviceId")) {
      std::string t = id->is_number() ? number_text(*id) : id->is_string() ? id->get<std::string>() : "";
      if (!t.empty()) p = std::string(kBacnetPrefix) + t;
    } else if (auto ip = text_member(*chosen, "ip")) {
      p = *ip;
    }
  }
  // Nothing names a device: the default target rather than an address that
  // no socket accepts.
  if (p.empty() || p == "default") return target;

  if (p.starts_with(kBacnetPrefix)) {
    // An id stored as "bacnet:1001" gained a second prefix above, so all leading prefixes are
    // stripped before parsing.
    std::string_view rest = p;
    while (rest.starts_with(kBacnetPrefix)) rest.remove_prefix(kBacnetPrefix.size());
    auto n = util::text::parse_unsigned<std::uint32_t>(rest);
    if (!n) return target;

    const json* taken = nullptr;
    if (list) {
      // An endpoint entry for the device wins even when it comes after a plain one; otherwise the
      // first match is kept.
      for (const auto& e : *list) {
        if (!device_matches(e, *n)) continue;
        if (is_endpoint(e)) {
          taken = &e;
          break;
        }
        if (!taken) taken = &e;
      }
    }
    if (taken) {
      // The first plain entry with an ip, whichever device it belongs to, can supply the host or
      // port that the chosen entry lacks.
      const json* fallback = nullptr;
      for (const auto& e : *list) {
        auto ip = text_member(e, "ip");
        if (!is_endpoint(e) && ip && !util::text::trim_ascii(*ip).empty()) {
          fallback = &e;
          break;
        }
      }
      std::string host(util::text::trim_ascii(text_member(*taken, "ip").value_or("")));
      if ((host.empty() || host == "127.0.0.1") && fallback) host = *text_member(*fallback, "ip");
      if (host.empty()) host = "127.0.0.1";
      std::string port(kDefaultPortText);
      if (auto own = text_member(*taken, "port"); own && !util::text::trim_ascii(*own).empty()) {
        port = *own;
      } else if (fallback) {
        if (auto fp = text_member(*fallback, "port")) port = *fp;
      }
      target.address = host + ":" + port;
      target.network = network_of(*taken);
      target.mac = mac_of(*taken);
      target.local_ip = local_ip_for(list, host);
      return target;
    }
    // A device missing from the list may still have been discovered; if not, the default target is
    // returned.
    if (auto dev = find_whois_device(*n)) {
      target.address = dev->ip + ":" + std::string(kDefaultPortText);
      target.network = dev->network;
      target.mac = dev->mac;
      target.local_ip = local_ip_for(list, dev->ip);
    }
    return target;
  }

  // Without a colon, find gives npos and substr keeps the whole text as the host. Network and MAC
  // keep their defaults on this path.
  const auto colon = p.find(':');
  const std::string host = p.substr(0, colon);
  target.address = normalize_bacnet_address(p);
  target.local_ip = local_ip_for(list, host);
  return target;
}

}  // namespace ombrel::bacnet
