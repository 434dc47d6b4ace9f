#pragma once
// The local IPv4 addresses offered as the BACnet local interface: the address
// a datagram to each configured BACnet/IP peer would leave from, the one of
// the default route, then the addresses of the host name. Never empty.
#include <optional>
#include <string>
#include <vector>

namespace ombrel::bacnet {

// config_text: the configs value of `bacnetIpConfig` (absent: none). Short
// blocking socket and name-lookup calls: run it on the blocking pool.
std::vector<std::string> available_local_ips(const std::optional<std::string>& config_text);

}  // namespace ombrel::bacnet
