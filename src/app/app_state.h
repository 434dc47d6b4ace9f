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

namespace ombrel::database {
class SwappableDbPool;
}

namespace ombrel::app {

struct AppState {
  bool service_mode = false;
  boost::asio::any_io_executor executor;
  std::shared_ptr<tags::TagCache> tag_cache = std::make_shared<tags::TagCache>();
  std::shared_ptr<process::WebviewHeartbeats> heartbeats;
  std::shared_ptr<alarms::AlarmBroadcast> alarm_broadcast;
  std::shared_ptr<database::SwappableDbPool> db;
};

}  // namespace ombrel::app
