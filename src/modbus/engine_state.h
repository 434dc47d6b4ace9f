#pragma once
// State of the native Modbus engine shared by its starters (service, routes,
// quit, project switch) and its running loops, and the handle through which
// they reach the process's live values.
#include "tags/tag_cache.h"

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
// its own switch, and how to reach the local API.
struct ModbusAppHandle {
  boost::asio::any_io_executor executor;
  tags::TagCacheHandle tag_cache;
  std::shared_ptr<NativeEngineState> engine = std::make_shared<NativeEngineState>();
  // The core API port; empty means the backend port of this process.
  std::function<std::uint16_t()> api_port;
};

}  // namespace ombrel::modbus
