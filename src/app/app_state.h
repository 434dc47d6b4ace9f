#pragma once
// The shared state of one process, created once at start and living for the
// whole process. Engines and servers hold copies of these handles.
#include "alarms/alarm_broadcast.h"
#include "tags/tag_cache.h"
#include "process/webview_heartbeats.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ombrel {
namespace database {
class SwappableDbPool;
}

struct AppState {
  bool service_mode = false;
  boost::asio::any_io_executor executor;
  std::shared_ptr<TagCache> tag_cache = std::make_shared<TagCache>();
  std::shared_ptr<WebviewHeartbeats> heartbeats;
  std::shared_ptr<AlarmBroadcast> alarm_broadcast;
  std::shared_ptr<database::SwappableDbPool> db;
};

}  // namespace ombrel
