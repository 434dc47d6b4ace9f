#pragma once
// Live tag values pushed to clients: a snapshot every 500 ms (one text per
// tick shared by every connection, see snapshot_feed.h) as server-sent
// events and over WebSocket; and the WebSocket sending rules that every live
// stream (the alarm streams too) follows.
#include "http/streams.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace ombrel::tags {
class TagCache;
}
namespace ombrel::http {
class Router;
}

namespace ombrel::tags {

inline constexpr std::chrono::milliseconds kSnapshotInterval{500};
// Every 30th tick of the tag event stream is a keep-alive instead of a snapshot.
inline constexpr int kKeepAliveEvery = 30;
// A WebSocket client that has not taken a snapshot within this time is
// dropped, so a stalled reader never piles up work on the server.
inline constexpr std::chrono::seconds kWebSocketSendDeadline{5};

// The whole cache as one compact JSON object; non-finite values as null.
// The cache's read lock is held only while the text is built.
std::string tag_snapshot_json(const TagCache& cache);

// Reads (and drops) what a WebSocket client sends until it is gone.
boost::asio::awaitable<void> read_until_closed(http::WebSocketConnection& ws);
// One message, within kWebSocketSendDeadline; false when the send failed or
// the client was too slow to take it (it is then dropped).
boost::asio::awaitable<bool> send_or_drop(http::WebSocketConnection& ws, const std::string& text);
boost::asio::awaitable<bool> send_or_drop(http::WebSocketConnection& ws, http::SharedMessage message);

// GET /api/sse/tags and /ws/tags.
void register_stream_routes(http::Router& router);

}  // namespace ombrel::tags
