#pragma once
// What this machine is called on the network: its host name and the
// addresses of its interfaces, as a browser would write them in a URL.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::platform {

// The host name in lower case; empty when the system gives none.
std::string host_name();
// Every interface address (loopback included) as text, lower case: IPv4
// dotted, IPv6 without brackets and without a zone.
std::vector<std::string> interface_addresses();
// The name of the interface that holds the IPv4 address `ip` ("eth0");
// none when no interface holds it.
std::optional<std::string> interface_holding(std::string_view ip);

}  // namespace ombrel::platform
