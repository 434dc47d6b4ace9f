#pragma once
// Which tag receives the change-of-value notifications of a device object.
// A device is known by its IP host and, behind a router, the router network
// and station address, so two devices behind one router never share an
// entry. Sections under the lock are single look-ups or insertions.
#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>

namespace ombrel::bacnet {

struct CovKey {
  std::string host;  // IP address text, no port
  std::uint16_t network = 0;
  std::string mac;  // station address behind the router ("12"), empty when direct
  std::uint16_t type = 0;
  std::uint32_t instance = 0;
  friend auto operator<=>(const CovKey&, const CovKey&) = default;
};

class CovRegistry {
 public:
  // Registering a key again replaces its tag id.
  void add(const CovKey& key, std::string tag_id);
  std::optional<std::string> find(const CovKey& key) const;
  void remove(const CovKey& key);
  std::size_t size() const;

 private:
  mutable std::shared_mutex mutex_;
  std::map<CovKey, std::string> tags_;
};

// The registry of this process, shared by the subscriptions and the server.
CovRegistry& cov_registry();

}  // namespace ombrel::bacnet
