#pragma once
// Live data pushed to clients: the tag value snapshots every 500 ms and the
// active-alarm lists, each as server-sent events and over WebSocket.
#include <chrono>
#include <string>

namespace ombrel {
class TagCache;
}
namespace ombrel::http {
class Router;
}

namespace ombrel::server {

inline constexpr std::chrono::milliseconds kSnapshotInterval{500};
// Every 30th tick of the tag event stream is a keep-alive instead of a snapshot.
inline constexpr int kKeepAliveEvery = 30;
// A WebSocket client that has not taken a snapshot within this time is
// dropped, so a stalled reader never piles up work on the server.
inline constexpr std::chrono::seconds kWebSocketSendDeadline{5};

// The whole cache as one compact JSON object; non-finite values as null.
// The cache's read lock is held only while the text is built.
std::string tag_snapshot_json(const TagCache& cache);

void register_stream_routes(http::Router& router);

}  // namespace ombrel::server
