#include "http/connection_limits.h"

#include <algorithm>

namespace ombrel::http {

namespace {

// The two LAN web servers, the Modbus tag port and the bridge.
constexpr std::size_t kExposedServers = 4;
// Descriptors kept for the database, the engines and the core API whatever
// the exposed servers hold.
constexpr std::size_t kReserve = 256;

}  // namespace

ConnectionLimits exposed_connection_limits() {
  const std::size_t descriptors = platform::descriptor_limit();
  // Together the exposed servers take at most half of what is left after
  // the reserve.
  const std::size_t share = descriptors > 2 * kReserve ? (descriptors - kReserve) / (2 * kExposedServers) : 32;
  ConnectionLimits limits;
  limits.total = std::clamp<std::size_t>(share, 32, 4096);
  limits.per_address = std::min<std::size_t>(64, limits.total);
  return limits;
}

bool ConnectionCount::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (limits_.total && open_ >= limits_.total) return false;
  auto& from = per_address_[address];
  if (limits_.per_address && from >= limits_.per_address) return false;
  ++from;
  ++open_;
  return true;
}

void ConnectionCount::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  --open_;
  if (auto it = per_address_.find(address); it != per_address_.end() && --it->second == 0) per_address_.erase(it);
}

}  // namespace ombrel::http
