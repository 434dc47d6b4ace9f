#pragma once
// State of the native Modbus engine shared by its starters (service, routes,
// quit, project switch) and its running loops, and the handle through which
// they reach the process's live values.
#include "database/swappable_pool.h"
#include "tags/tag_cache.h"
#include "tags/tag_ingest.h"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::modbus {

// Run flag and generation counter. Each cell has its own allocation so the
// engine task and its port loops keep them after the starter has gone.
struct NativeEngineState {
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The maintenance screen's connection flag and its last connect request.
struct ModbusState {
  std::mutex connected_mutex;
  bool connected = false;
  std::mutex configs_mutex;
  std::vector<nlohmann::json> configs;
};

// What the engine needs of the application: where to run, the live values,
// its own switch, the current project's pool (read blocks and port
// settings) and the value ingest its collector hands each batch to.
struct ModbusAppHandle {
  boost::asio::any_io_executor executor;
  tags::TagCacheHandle tag_cache;
  std::shared_ptr<NativeEngineState> engine = std::make_shared<NativeEngineState>();
  std::shared_ptr<database::SwappableDbPool> db;
  tags::IngestFunction ingest;
};

}  // namespace ombrel::modbus
