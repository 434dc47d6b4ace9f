#pragma once
// What the native engine's collector does with the batches of its port
// loops: the tag cache takes every value at once, and the newest value of
// each mapping waits for the next ingest post, where its text is made.
// One collector, one thread: not synchronised.
#include "modbus/modbus_native_port.h"
#include "records/http_bodies.h"
#include "tags/tag_cache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel::modbus {

class ValueCollector {
 public:
  // Writes the batch's values to the cache (when given) and keeps them for
  // the next post, replacing older values of the same mappings.
  void take(const Batch& batch, tags::TagCache* cache);
  bool has_pending() const { return pending_ > 0; }
  // The values kept since the last call, one per type and key (the last
  // taken wins), ordered by type and key; nothing is kept afterwards.
  records::RtuIngestBody take_pending();

 private:
  struct Slot {
    std::uint64_t seq = 0;  // 0: nothing kept
    const PlannedMapping* mapping = nullptr;
    double number = 0;
    bool has_text = false;  // read expressions
    std::string text;
  };
  struct Port {
    std::shared_ptr<const PortPlan> plan;
    std::vector<Slot> slots;  // by mapping index
    bool heard = false;       // taken from since the last post
  };
  std::unordered_map<const PortPlan*, Port> ports_;
  std::vector<std::pair<const std::string*, double>> numbers_;  // reused
  std::uint64_t seq_ = 0;
  std::size_t pending_ = 0;
};

}  // namespace ombrel::modbus
