#pragma once
// The desktop's mirror of the server's live values: a WebSocket to the
// server's /ws/tags copies every numeric member of every frame into the
// desktop TagCache and tells the pages, through "tag-updates", only the
// values that changed since the previous frame of the same connection.
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel::desktop {

using LastSent = std::unordered_map<std::string, double>;

// Applies one text frame: numeric members go into `cache` (under one write
// lock) and, when they differ from `last_sent`, into the returned payload
// {"tags": {...}}. None when nothing changed or the frame is no JSON object.
std::optional<std::string> apply_tag_frame(std::string_view frame, LastSent& last_sent, tags::TagCache& cache);

using EmitEvent = std::function<void(std::string_view event, const std::string& payload_json)>;

struct ProxyEngineOptions {
  std::function<uint16_t()> port;  // read before every connection attempt
  std::chrono::milliseconds retry_delay{2000};
};

// Prints the start line and starts the engine's task on `executor`; it runs
// for the life of the process, reconnecting after every end or failure.
void start_proxy_engine(const boost::asio::any_io_executor& executor, tags::TagCacheHandle cache, EmitEvent emit,
                        ProxyEngineOptions options);

}  // namespace ombrel::desktop
