/*
 * Asks the system for the host name and walks the interface list that getifaddrs allocates. Both
 * list walks copy what they need into strings before freeing the list, and a failed query yields
 * an empty result rather than an error.
 */
#include "platform/host_identity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

#include "util/text.h"

namespace ombrel::platform {

std::string host_name() {
  // Zero-filled, with the last byte withheld from the call, so even a cut-off name stays
  // terminated.
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return util::text::to_lower_ascii(name.data());
}

std::vector<std::string> interface_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address.
    if (!i->ifa_addr) continue;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    if (i->ifa_addr->sa_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    else if (i->ifa_addr->sa_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
    if (raw && ::inet_ntop(i->ifa_addr->sa_family, raw, text.data(), text.size()))
      out.push_back(util::text::to_lower_ascii(text.data()));
  }
  ::freeifaddrs(list);
  return out;
}

std::optional<std::string> interface_holding(std::string_view ip) {
  in_addr wanted{};
  // inet_pton needs a terminated string, which a view does not promise; text that is not dotted
  // IPv4 ends here.
  if (::inet_pton(AF_INET, std::string(ip).c_str(), &wanted) != 1) return std::nullopt;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> name;
  for (const ifaddrs* i = list; i && !name; i = i->ifa_next) {
    if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && i->ifa_name &&
        reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == wanted.s_addr)
      name = i->ifa_name;
  }
  ::freeifaddrs(list);
  return name;
}

}  // namespace ombrel::platform
