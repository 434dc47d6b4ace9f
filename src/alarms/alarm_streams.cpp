/*
 * Feeds each subscriber the alarm lists of the shared broadcast, over server-sent events or
 * WebSocket. A client has its own receiver, and a loop waits on it and forwards each list until
 * the broadcast ends or a send fails. The two loops differ in how they treat a receiver that fell
 * behind.
 */
#include "alarms/alarm_streams.h"

#include "alarms/alarm_broadcast.h"
#include "http/router.h"
#include "tags/live_streams.h"
#include "util/race.h"

#include <boost/asio/this_coro.hpp>

#include <memory>
#include <string>

namespace ombrel::alarms {

namespace asio = boost::asio;
using http::EventStream;
using http::Reply;
using http::Request;
using http::WebSocketConnection;

namespace {

asio::awaitable<void> alarms_sse_stream(std::shared_ptr<AlarmBroadcast::Receiver> rx, EventStream& events) {
  for (;;) {
    auto list = co_await rx->recv();
    if (!list) co_return;
    // Lag is checked after recv; here the client gets a ping and then the newly received list, and
    // the stream goes on.
    if (rx->take_lagged() > 0) {
      bool pinged = co_await events.send("ping", "keep-alive");
      if (!pinged) co_return;
    }
    bool ok = co_await events.send_shared(*list);
    if (!ok) co_return;
  }
}

asio::awaitable<void> send_alarm_lists(std::shared_ptr<AlarmBroadcast::Receiver> rx, WebSocketConnection& ws) {
  for (;;) {
    auto list = co_await rx->recv();
    if (!list) co_return;
    if (rx->take_lagged() > 0) co_return;  // too far behind: the client reconnects for a fresh start
    bool ok = co_await tags::send_or_drop(ws, *list);
    if (!ok) co_return;
  }
}

asio::awaitable<void> alarms_ws_session(AlarmBroadcastHandle broadcast, WebSocketConnection& ws) {
  auto executor = co_await asio::this_coro::executor;
  auto rx = std::make_shared<AlarmBroadcast::Receiver>(broadcast->subscribe(executor));
  // Whichever side ends first ends the session, so a client that closes is noticed even while no
  // alarm list is due.
  co_await util::rt::race(tags::read_until_closed(ws), send_alarm_lists(rx, ws));
}

asio::awaitable<Reply> sse_alarms(Request& req) {
  auto& broadcast = req.alarm_broadcast();
  auto executor = co_await asio::this_coro::executor;
  auto rx = std::make_shared<AlarmBroadcast::Receiver>(broadcast.subscribe(executor));
  co_return Reply::sse([rx](EventStream& events) { return alarms_sse_stream(rx, events); });
}

asio::awaitable<Reply> ws_alarms(Request& req) {
  auto broadcast = req.alarm_broadcast_handle();
  // The handle is captured by value: the session runs after this handler has returned.
  co_return Reply::upgrade_websocket(
      [broadcast](WebSocketConnection& ws) { return alarms_ws_session(broadcast, ws); });
}

}  // namespace

void register_alarm_stream_routes(http::Router& router) {
  router.route("GET", "/api/sse/alarms", sse_alarms);
  router.route("GET", "/ws/alarms", ws_alarms);
}

}  // namespace ombrel::alarms
