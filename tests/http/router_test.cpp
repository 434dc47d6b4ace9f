// The router and server runtime end to end: a real server on 127.0.0.1 with
// a free port and a real HTTP client.
#include "alarms/alarm_broadcast.h"
#include "process/app_identity.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "platform/process.h"
#include "records/http_rejection.h"
#include "process/runtime_contract.h"
#include "app/api_server.h"
#include "http/cors.h"
#include "http/server.h"
#include "http/streams.h"
#include "app/routes_core.h"
#include "tags/tag_cache.h"
#include "util/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "support/temp_home.h"

namespace ombrel::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

// A shared message large enough to go out from its own file.
std::string large_shared_text() {
  // The text is the same on every call, so a test can compare a received message with a fresh
  // call. It is built of pieces such as "t1":0.5, and stops at the first piece that brings it to
  // 3,000,000 bytes. It has no braces and ends in a comma, so it is plain text and not a JSON
  // document.
  std::string text;
  for (int i = 0; text.size() < 3'000'000; ++i) text += fmt::format("\"t{}\":{},", i, i * 0.5);
  return text;
}
// Counts the /test/ws-shared sessions whose send loop has ended. It is atomic because sessions end
// on server threads, and it is never reset between cases, so a test must compare against the value
// it read at its start.
std::atomic<int> shared_sends_ended{0};

struct Response {
  unsigned status = 0;
  std::string body;
  bhttp::fields headers;
  // Looks the name up without regard to case and gives an empty string for an absent header, so an
  // expectation of "" means absent or empty.
  std::string header(std::string_view name) const {
    auto it = headers.find(beast::string_view(name.data(), name.size()));
    return it == headers.end() ? std::string() : std::string(it->value());
  }
};

struct Call {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> host;  // default "127.0.0.1:<port>"; "" sends none
  // Sends the body without a Content-Length, so the server can find out that it is too large only
  // by counting what it reads.
  bool chunked = false;
};

// Sends one request on a new connection and blocks until the whole response is in. The io_context
// is never run because only synchronous operations are used. A failed connect, write or read
// throws and fails the test.
Response call(uint16_t port, const Call& c) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  bhttp::request<bhttp::string_body> req;
  req.method_string(c.method);
  req.target(c.target);
  req.version(11);
  // An unset host and an empty one differ here: unset gives the server's own address and port,
  // while "" passes through value_or and leaves the Host header out.
  std::string host = c.host.value_or("127.0.0.1:" + std::to_string(port));
  if (!host.empty()) req.set(bhttp::field::host, host);
  // The caller's headers come after Host and replace a field of the same name, so a repeated name
  // keeps only its last value.
  for (const auto& [n, v] : c.headers) req.set(n, v);
  req.body() = c.body;
  // Chunked coding and Content-Length exclude each other, so prepare_payload runs only for
  // unchunked requests. It also runs for an empty POST or PUT, which then states a length of 0.
  if (c.chunked) req.chunked(true);
  else if (!c.body.empty() || c.method == "POST" || c.method == "PUT") req.prepare_payload();
  bhttp::write(stream, req);
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // Raises Beast's default limit for response bodies, so a large reply is not reported as a client
  // error.
  parser.body_limit(64 * 1024 * 1024);
  bhttp::read(stream, buffer, parser);
  auto res = parser.release();
  Response out;
  out.status = res.result_int();
  out.body = res.body();
  out.headers = res.base();
  return out;
}

// A body reader standing in for the record engine: the same refusals, by status.
std::expected<std::string, records::HttpRejection> read_name(std::optional<std::string_view> content_type,
                                                             std::string_view body) {
  // The checks run from the outside in, and the first that fails sets the status: content type
  // 415, JSON syntax 400, shape 422. Matching the prefix lets parameters such as "; charset=utf-8"
  // through.
  if (!content_type || !content_type->starts_with("application/json"))
    return std::unexpected(records::HttpRejection{415, "Expected request with `Content-Type: application/json`"});
  // With exceptions turned off, a syntax error gives a discarded value. The body {"name": ends
  // here with 400, while {"nom":1} parses and fails the next check with 422.
  auto j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::unexpected(records::HttpRejection{400, "Failed to parse the request body as JSON"});
  // The order matters: j["name"] throws on a value that is not an object and would insert a null
  // for a missing key, so both are ruled out first.
  if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
    return std::unexpected(records::HttpRejection{422, "Failed to deserialize the JSON body into the target type"});
  return j["name"].get<std::string>();
}

// The label is taken by value so that the coroutine frame owns it while suspended. The request is
// only referenced and must outlive the coroutine.
asio::awaitable<Reply> echo_route(std::string label, Request& req) {
  json params = json::object();
  for (const auto& [n, v] : req.path_params()) params[n] = v;
  co_return Reply::json({{"route", label}, {"params", params}, {"server", int(req.server_type())}});
}

// The lambda is an ordinary function that passes a copy of its label to echo_route, so the running
// coroutine does not depend on the captures of the handler.
Handler labelled(std::string label) {
  return [label](Request& req) { return echo_route(label, req); };
}

// Every case runs with connections on the server's own io_context and on
// connection threads of their own, as in the service.
class ApiServerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      // Installed before the server is built. The runtime gets a pointer to this fixture's member,
      // which TearDown has to take back before the member is destroyed.
      connection_threads.emplace(2);
      util::rt::install_connection_threads(&*connection_threads);
    }
    tag_cache = std::make_shared<tags::TagCache>();
    alarms = std::make_shared<alarms::AlarmBroadcast>();
    // The core stack's fixed routes and layers, with test routes in place of
    // the real modules.
    auto router = std::make_shared<Router>();
    app::register_core_routes(*router);
    // Routes shaped like the tag table, to see matching and precedence.
    router->route("/api/tags", {{"GET", labelled("get_tags")}, {"POST", labelled("create_tags")}});
    // Only DELETE is registered on this fixed path. PUT /api/tags/all therefore expects 405,
    // although the pattern /api/tags/{tag_key} below would accept it.
    router->route("DELETE", "/api/tags/all", labelled("delete_all"));
    router->route("/api/tags/item/{tag_key}", {{"PUT", labelled("item_put")}, {"DELETE", labelled("item_delete")}});
    router->route("/api/tags/{tag_key}", {{"PUT", labelled("tag_put")}, {"DELETE", labelled("tag_delete")}});
    router->route("POST", "/test/body", [](Request& req) -> asio::awaitable<Reply> {
      auto name = read_name(req.content_type(), req.body());
      if (!name) co_return Reply::rejection(name.error());
      co_return Reply::json({{"status", "success"}, {"name", *name}, {"size", req.body().size()}});
    });
    // The co_return is never reached, but it makes the lambda a coroutine: the exception is raised
    // when the reply is awaited, not when the handler is called.
    router->route("GET", "/test/throws", [](Request&) -> asio::awaitable<Reply> {
      throw std::runtime_error("boom");
      co_return Reply::empty(200);
    });
    router->route("GET", "/test/sse", [](Request&) -> asio::awaitable<Reply> {
      // Covers the three event forms: plain data, a named event, and data with a line break. The
      // body ends when this coroutine returns, which lets a client read it to the end.
      co_return Reply::sse([](EventStream& s) -> asio::awaitable<void> {
        co_await s.send_data("{\"a\":1}");
        co_await s.send("ping", "keep-alive");
        co_await s.send_data("line1\nline2");
      });
    });
    router->route("GET", "/test/ws", [](Request&) -> asio::awaitable<Reply> {
      co_return Reply::upgrade_websocket([](WebSocketConnection& ws) -> asio::awaitable<void> {
        // The session ends when receive() yields no message or when a send reports failure.
        while (auto msg = co_await ws.receive()) {
          std::string answer = "echo:" + *msg;
          if (!co_await ws.send_text(answer)) break;
        }
      });
    });
    router->route("GET", "/test/ws-shared", [](Request&) -> asio::awaitable<Reply> {
      co_return Reply::upgrade_websocket([](WebSocketConnection& ws) -> asio::awaitable<void> {
        // One message object serves every send of the session, so the text is built once per
        // connection.
        const auto message = std::make_shared<const SharedText>(large_shared_text());
        // There is no other way out of the loop than a send that reports failure, so the client
        // decides how long the session lasts by staying or leaving.
        while (co_await ws.send_shared(message)) {
        }
        ++shared_sends_ended;
      });
    });
    // A layer added later lies further out, as the dispatch test on layers shows. The host check
    // is therefore outermost and sees a request before the CORS layer does.
    router->layer(cors_layer())
        .layer(tag_cache_layer(tag_cache))
        .layer(alarm_broadcast_layer(alarms))
        .layer(server_type_layer(ServerType::core))
        .layer(loopback_host_layer());
    server = std::make_unique<HttpServer>(ioc.get_executor(), router);
    // Port 0 lets the system pick a free port, so cases do not collide. The result holds the port
    // that was actually bound.
    auto bound = server->bind("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error();
    port = *bound;
    server->start();
    // Two threads share the io_context, so handlers of different connections can run at the same
    // time in both thread models.
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { ioc.run(); });
  }
  void TearDown() override {
    // The order counts: the server stops first, then the guard goes and the context is stopped so
    // that run() returns even with work left, and only after the joins is the server destroyed.
    server->stop();
    work.reset();
    ioc.stop();
    for (auto& t : threads) t.join();
    server.reset();
    if (connection_threads) {
      // Connection threads are joined before the installed pointer is cleared, so no connection is
      // still running on them when the runtime forgets them.
      connection_threads->stop_and_join();
      util::rt::install_connection_threads(nullptr);
    }
  }
  Response get(std::string target) { return call(port, {.target = std::move(target)}); }

  // Outlives `ioc`, where the listener runs.
  std::optional<util::rt::ConnectionThreads> connection_threads;
  asio::io_context ioc;
  // Keeps run() from returning while no request is in progress; TearDown resets it.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(ioc);
  std::vector<std::thread> threads;
  std::shared_ptr<tags::TagCache> tag_cache;
  std::shared_ptr<alarms::AlarmBroadcast> alarms;
  std::unique_ptr<HttpServer> server;
  uint16_t port = 0;
};

// Bool() yields false and then true, so each case runs twice and its name ends in SharedContext or
// ConnectionThreads.
INSTANTIATE_TEST_SUITE_P(ThreadModels, ApiServerTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ConnectionThreads" : "SharedContext");
});

TEST_P(ApiServerTest, FrameworkRejections) {
  const std::string json_type = "application/json";
  // The table covers who refuses a request: the router (404 for an unknown path or a trailing
  // slash, 405 for a known path with another method), the body reader (415, 400, 422), the body
  // limit (413, with a stated length and chunked), and a handler that throws (500).
  struct Case {
    Call call;
    unsigned status;
    bool empty_body;
  } cases[] = {
      {{.target = "/api/tags/"}, 404, true},
      {{.target = "/nowhere"}, 404, true},
      {{.method = "PATCH", .target = "/api/tags"}, 405, true},
      {{.method = "GET", .target = "/api/tags/all"}, 405, true},
      {{.method = "PUT", .target = "/api/tags/all"}, 405, true},
      {{.method = "POST", .target = "/api/health"}, 405, true},
      {{.method = "POST", .target = "/test/body", .headers = {{"content-type", "text/plain"}}, .body = "{}"}, 415, false},
      {{.method = "POST", .target = "/test/body", .body = R"({"name":"x"})"}, 415, false},
      {{.method = "POST", .target = "/test/body", .headers = {{"content-type", json_type}}, .body = "{\"name\":"}, 400, false},
      {{.method = "POST", .target = "/test/body", .headers = {{"content-type", json_type}}, .body = "{\"nom\":1}"}, 422, false},
      {{.method = "POST", .target = "/test/body", .headers = {{"content-type", json_type}}, .body = "{\"name\":\"x\"}"}, 200, false},
      {{.method = "POST", .target = "/test/body", .headers = {{"content-type", json_type}},
        .body = std::string(kDefaultBodyLimit + 1, ' ')}, 413, false},
      {{.method = "POST", .target = "/test/body", .headers = {{"content-type", json_type}},
        .body = std::string(kDefaultBodyLimit + 1, ' '), .chunked = true}, 413, false},
      {{.target = "/test/throws"}, 500, true},
  };
  for (const auto& c : cases) {
    auto r = call(port, c.call);
    EXPECT_EQ(r.status, c.status) << c.call.method << " " << c.call.target << (c.call.chunked ? " chunked" : "")
                                  << " " << r.body;
    // Pins that 404, 405 and 500 carry no body, while refusals of the request body explain
    // themselves in text.
    EXPECT_EQ(r.body.empty(), c.empty_body) << c.call.method << " " << c.call.target << ": " << r.body;
    if (c.status == 413) EXPECT_NE(r.body.find("length limit exceeded"), std::string::npos);
  }
  // A body of exactly the limit is read and handed to the handler.
  std::string at_limit = R"({"name":"x"})";
  // Pads the 12 bytes of JSON with spaces, which a parser accepts after the value. The body thus
  // has exactly the limit's size and still parses; one byte more is the 413 case above.
  at_limit.resize(kDefaultBodyLimit, ' ');
  auto r = call(port, {.method = "POST", .target = "/test/body", .headers = {{"content-type", json_type}},
                       .body = at_limit});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(json::parse(r.body)["size"], kDefaultBodyLimit);
}

TEST_P(ApiServerTest, StaticSegmentsWinOverParameters) {
  // Parameters are expected percent-decoded and without the query: a%20b becomes "a b", and
  // %ED%95%9C?x=1 becomes the three bytes ED 95 9C. DELETE /api/tags/item falls to {tag_key} with
  // the value "item", because the item route needs one more segment.
  struct Case {
    std::string method, target, route;
    json params;
  } cases[] = {
      {"GET", "/api/tags", "get_tags", json::object()},
      {"POST", "/api/tags", "create_tags", json::object()},
      {"DELETE", "/api/tags/all", "delete_all", json::object()},
      {"DELETE", "/api/tags/T-1", "tag_delete", {{"tag_key", "T-1"}}},
      {"PUT", "/api/tags/item/a%20b", "item_put", {{"tag_key", "a b"}}},
      {"DELETE", "/api/tags/item", "tag_delete", {{"tag_key", "item"}}},
      {"PUT", "/api/tags/%ED%95%9C?x=1", "tag_put", {{"tag_key", "\xED\x95\x9C"}}},
  };
  for (const auto& c : cases) {
    auto r = call(port, {.method = c.method, .target = c.target});
    // Fatal on purpose: a refusal may have an empty body, and parsing that would throw instead of
    // naming the case.
    ASSERT_EQ(r.status, 200u) << c.method << " " << c.target;
    auto j = json::parse(r.body);
    EXPECT_EQ(j["route"], c.route) << c.target;
    EXPECT_EQ(j["params"], c.params) << c.target;
    // The number is ServerType::core, which the handler can read only because server_type_layer
    // has put it into the request.
    EXPECT_EQ(j["server"], 0);
  }
  // A parameter that is not UTF-8 once decoded is refused before the handler.
  EXPECT_EQ(call(port, {.method = "PUT", .target = "/api/tags/%FF"}).status, 400u);
}

TEST_P(ApiServerTest, CorsPreflightAndReplies) {
  // No route is registered in this fixture for /api/users, so a 200 shows that a preflight is
  // answered without consulting the routes.
  auto pre = call(port, {.method = "OPTIONS", .target = "/api/users",
                         .headers = {{"origin", "http://localhost:3000"}, {"access-control-request-method", "POST"}}});
  EXPECT_EQ(pre.status, 200u);
  // The origin itself comes back, not a wildcard, so the reply depends on who asks.
  EXPECT_EQ(pre.header("access-control-allow-origin"), "http://localhost:3000");
  EXPECT_EQ(pre.header("access-control-allow-methods"), "*");
  EXPECT_EQ(pre.header("access-control-allow-headers"), "*");
  EXPECT_EQ(pre.header("access-control-allow-credentials"), "");

  // A foreign origin still gets 200. What refuses it is the missing allow-origin header, without
  // which a browser does not go on to the real request.
  auto foreign = call(port, {.method = "OPTIONS", .target = "/api/health",
                             .headers = {{"origin", "http://evil.example"}, {"access-control-request-method", "GET"}}});
  EXPECT_EQ(foreign.status, 200u);
  EXPECT_EQ(foreign.header("access-control-allow-origin"), "");

  // OPTIONS without a request method is no preflight: it reaches the routes.
  EXPECT_EQ(call(port, {.method = "OPTIONS", .target = "/api/health"}).status, 405u);

  auto plain = call(port, {.target = "/api/health", .headers = {{"origin", "http://127.0.0.1:5173"}}});
  EXPECT_EQ(plain.header("access-control-allow-origin"), "http://127.0.0.1:5173");
  // Error replies need the header as well, or a page could not read the status of its own failed
  // request.
  auto missing = call(port, {.target = "/api/nothing", .headers = {{"origin", "http://127.0.0.1:5173"}}});
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.header("access-control-allow-origin"), "http://127.0.0.1:5173");
}

TEST_P(ApiServerTest, CoreServerServesOnlyLoopbackHostNames) {
  // The port, the letter case and the bracketed IPv6 form must make no difference to the check.
  for (std::string host : {"localhost:5001", "127.0.0.1", "[::1]:5001", "LOCALHOST"})
    EXPECT_EQ(call(port, {.target = "/api/health", .host = host}).status, 200u) << host;
  // The second name begins with localhost and would pass a mere prefix comparison; the empty one
  // sends no Host header at all.
  for (std::string host : {"attacker.example:5001", "localhost.attacker.example", ""}) {
    auto r = call(port, {.target = "/api/health", .host = host});
    EXPECT_EQ(r.status, 403u) << host;
    EXPECT_EQ(json::parse(r.body)["status"], "error");
  }
}

TEST_P(ApiServerTest, HealthAndCommStatus) {
  for (std::string path : {"/health", "/api/health"}) {
    auto r = get(path);
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("content-type"), "application/json");
    auto j = json::parse(r.body);
    EXPECT_EQ(j["status"], "success");
    EXPECT_EQ(j["version"], std::string(process::kBuildVersion));
    // The server runs inside the test process, so both report the same process id.
    EXPECT_EQ(j["pid"], platform::current_pid());
    EXPECT_EQ(j["api_schema"], 2);
    EXPECT_TRUE(j["message"].is_string());
  }
  auto cs = get("/api/comm-status");
  EXPECT_EQ(cs.status, 200u);
  EXPECT_EQ(cs.body, "{}");
}

TEST_P(ApiServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  asio::io_context client;
  beast::tcp_stream stream(client);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Kept outside the loop because a read may take in bytes beyond the current response, and those
  // belong to the next one.
  beast::flat_buffer buffer;
  for (int i = 0; i < 3; ++i) {
    bhttp::request<bhttp::empty_body> req{bhttp::verb::get, "/health", 11};
    // Required even on a raw connection: the loopback layer answers a request without a Host with
    // 403.
    req.set(bhttp::field::host, "127.0.0.1");
    bhttp::write(stream, req);
    bhttp::response<bhttp::string_body> res;
    bhttp::read(stream, buffer, res);
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_TRUE(res.keep_alive());
  }
}

TEST_P(ApiServerTest, EventStreamSendsChunkedEvents) {
  auto r = get("/test/sse");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "text/event-stream");
  EXPECT_EQ(r.header("cache-control"), "no-cache");
  // The parser has already removed the chunk framing, so this is the bare event text. The line
  // break in "line1\nline2" becomes two data lines of one event, and a blank line closes each
  // event.
  EXPECT_EQ(r.body, "data: {\"a\":1}\n\nevent: ping\ndata: keep-alive\n\ndata: line1\ndata: line2\n\n");
}

TEST_P(ApiServerTest, WebSocketUpgradeAndEcho) {
  asio::io_context client;
  beast::websocket::stream<beast::tcp_stream> ws(client);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  ws.handshake("127.0.0.1:" + std::to_string(port), "/test/ws");
  ws.text(true);
  // The temporary string lives until the end of the statement, which is enough because this write
  // blocks until the message is sent.
  ws.write(asio::buffer(std::string("hi")));
  beast::flat_buffer buffer;
  ws.read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), "echo:hi");
  ws.close(beast::websocket::close_code::normal);

  // A plain GET on a WebSocket route is refused with a 4xx.
  auto plain = get("/test/ws");
  // Any client error will do; the test does not fix which one.
  EXPECT_GE(plain.status, 400u);
  EXPECT_LT(plain.status, 500u);
}

// A large shared message arrives whole; a client that goes away in the
// middle of one only ends its own session (the process takes no SIGPIPE).
TEST_P(ApiServerTest, LargeSharedMessagesArriveWholeAndADepartedClientEndsOnlyItsSession) {
  // Earlier cases have already raised the counter, so only the difference from this value counts.
  const int ended = shared_sends_ended.load();
  {
    asio::io_context client;
    beast::websocket::stream<beast::tcp_stream> ws(client);
    beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws.handshake("127.0.0.1", "/test/ws-shared");
    for (int i = 0; i < 2; ++i) {
      // A new buffer for each message, because read() appends and a reused one would hold both
      // texts.
      beast::flat_buffer buffer;
      ws.read(buffer);
      EXPECT_TRUE(ws.got_text());
      // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 3 MB each.
      EXPECT_TRUE(beast::buffers_to_string(buffer.data()) == large_shared_text());
    }
  }  // gone without a closing handshake, in the middle of a frame
  for (int i = 0; i < 3; ++i) {
    // Made on the server's io_context, but used only with blocking calls. It closes at the end of
    // each turn of the loop.
    tcp::socket raw(ioc);
    raw.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    const std::string upgrade =
        "GET /test/ws-shared HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(raw, asio::buffer(upgrade));
    std::array<char, 4096> some{};
    // Returns after at most 4096 bytes, far less than one message, so the socket is closed while
    // the server is still sending.
    raw.read_some(asio::buffer(some));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Four sessions must end: the Beast client and three raw sockets. Their ends are noticed on
  // server threads at no fixed moment, so the test polls, for up to ten seconds.
  while (shared_sends_ended.load() < ended + 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(shared_sends_ended.load(), ended + 4);
  EXPECT_EQ(get("/api/health").status, 200u);
}

TEST_P(ApiServerTest, StopEndsOpenStreams) {
  asio::io_context client;
  beast::websocket::stream<beast::tcp_stream> ws(client);
  beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  ws.handshake("127.0.0.1", "/test/ws");
  // Called while the echo handler is waiting for a message. TearDown calls stop() again, so a
  // second call has to be harmless.
  server->stop();
  beast::flat_buffer buffer;
  beast::error_code ec;
  // Takes an error code because failure is the expected result. The kind of error is left open,
  // since only the end of the stream matters.
  ws.read(buffer, ec);
  EXPECT_TRUE(ec);
}

TEST(RouterDispatch, MissingExtensionIs500AndDuplicateRegistrationThrows) {
  Router router;
  router.route("GET", "/x", [](Request& req) -> asio::awaitable<Reply> {
    co_return Reply::json({{"server", int(req.server_type())}});
  });
  // A path can be registered once only, even if the second call brings a different method; several
  // methods must go in one list, as with /api/tags.
  EXPECT_THROW(router.route("POST", "/x", labelled("again")), std::logic_error);
  EXPECT_THROW(router.route("/y", {{"GET", labelled("a")}, {"GET", labelled("b")}}), std::logic_error);

  asio::io_context ioc;
  FieldList headers;
  Request req("GET", "/x", headers, "");
  // Nothing runs until ioc.run(), which returns once the coroutine has finished because no guard
  // holds it. The future is then ready, and get() does not block.
  auto fut = asio::co_spawn(ioc, router.dispatch(req), asio::use_future);
  ioc.run();
  // The handler asks for the server type without a layer to provide it. That must come out as a
  // 500 reply, not as an exception from the future.
  EXPECT_EQ(fut.get().status, 500u);

  Router typed;
  typed.route("GET", "/x", [](Request& req) -> asio::awaitable<Reply> {
    co_return Reply::json({{"server", int(req.server_type())}});
  });
  typed.layer(server_type_layer(ServerType::mobile));
  Request req2("GET", "/x", headers, "");
  // A new context, because one whose run() has finished would need a restart before it could run
  // again.
  asio::io_context ioc2;
  auto fut2 = asio::co_spawn(ioc2, typed.dispatch(req2), asio::use_future);
  ioc2.run();
  EXPECT_EQ(fut2.get().body, R"({"server":2})");
}

TEST(RouterDispatch, LayerThatAnswersIsNotPassedByItsInnerLayers) {
  Router router;
  std::vector<std::string> seen;
  router.route("GET", "/x", labelled("x"));
  // A layer is a pair: a function that may answer before the route, and one that edits the reply
  // afterwards. This layer is added first and so lies innermost.
  router.layer({{}, [&](const Request&, Reply& r) { r.set_header("inner", "1"); }});
  // Answers by itself, so neither the route nor the inner layer is reached. The outer layer still
  // edits the 401 on its way out.
  router.layer({[](Request&) -> std::optional<Reply> { return error_response(401, "no"); }, {}});
  router.layer({{}, [&](const Request&, Reply& r) { r.set_header("outer", "1"); }});
  FieldList headers;
  Request req("GET", "/x", headers, "");
  asio::io_context ioc;
  auto fut = asio::co_spawn(ioc, router.dispatch(req), asio::use_future);
  ioc.run();
  auto reply = fut.get();
  EXPECT_EQ(reply.status, 401u);
  EXPECT_EQ(reply.body, R"({"message":"no","status":"error"})");
  EXPECT_TRUE(reply.find_header("outer"));
  EXPECT_FALSE(reply.find_header("inner"));
}

// The tag count of the active profile and the tag write that only logs, on
// the real router with a project database on disk.
TEST(CoreRoutes, TagCountFollowsActiveProfileAndTagWriteChangesNothing) {
  test::TempHome home;
  auto pool = database::init_db_blocking(home.home() / "scada.db");
  ASSERT_TRUE(pool) << pool.error();
  // Two tags belong to bacnet and one to default, so the expected count of 2 differs from both the
  // total and the other profile's count.
  for (auto [id, profile] : {std::pair{"T1", "bacnet"}, {"T2", "bacnet"}, {"T3", "default"}})
    ASSERT_TRUE(pool->execute("INSERT INTO tags (id, profile, name, type, value) VALUES (?, ?, ?, 'AV', '1')", id,
                              profile, id));
  // The config value is stored as JSON text, so its inner quotes are part of it.
  ASSERT_TRUE(pool->execute("INSERT INTO configs (key, value) VALUES ('enabledCommType', '\"bacnet\"')"));
  auto swappable = std::make_shared<database::SwappableDbPool>(*pool);
  auto cache = std::make_shared<tags::TagCache>();
  // The same value as in the database row, and different from the 5 written below, so a write
  // reaching either place would show.
  cache->set("T1", 1.0);
  auto router = app::build_core_router(cache, swappable, std::make_shared<alarms::AlarmBroadcast>());

  asio::io_context ioc;
  HttpServer server(ioc.get_executor(), router);
  auto port = server.bind("127.0.0.1", 0);
  ASSERT_TRUE(port);
  server.start();
  // Started after start(), so that run() finds work waiting; no guard keeps this context alive.
  std::thread t([&] { ioc.run(); });

  auto count = call(*port, {.target = "/api/tags/count"});
  EXPECT_EQ(count.status, 200u);
  EXPECT_EQ(count.body, R"({"count":2,"status":"success"})");

  auto write = call(*port, {.method = "POST", .target = "/api/tags/write",
                            .headers = {{"content-type", "application/json"}}, .body = R"({"tag_name":"T1","value":5})"});
  EXPECT_EQ(write.status, 200u);
  EXPECT_EQ(write.body, R"({"status":"success"})");
  EXPECT_EQ(cache->get("T1"), 1.0);
  auto stored = pool->query_value("SELECT value FROM tags WHERE id = 'T1'");
  // Two levels are checked before the value is read: the query itself, and the value inside its
  // result.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(std::get<std::string>(**stored), "1");

  // The record reader's refusals reach the client with their status.
  auto not_number = call(*port, {.method = "POST", .target = "/api/tags/write",
                                 .headers = {{"content-type", "application/json"}},
                                 .body = R"({"tag_name":"T1","value":"5"})"});
  // The value is the string "5" and not a number: valid JSON of the wrong shape, hence 422 and not
  // 400.
  EXPECT_EQ(not_number.status, 422u);
  EXPECT_EQ(call(*port, {.method = "POST", .target = "/api/tags/write", .body = "{}"}).status, 415u);

  server.stop();
  t.join();
}

// The real core server task: bind, runtime contract, quit token, quit route.
TEST(CoreApiServer, BindsWritesContractAndHonoursQuitToken) {
  test::TempHome home;
  asio::io_context ioc;
  std::promise<uint16_t> bound;
  HttpServer* running = nullptr;
  app::CoreServerOptions options;
  options.port = 0;
  // Runs on the server's thread. The pointer is stored before the promise is fulfilled, so it is
  // visible to the test once the future is ready.
  options.on_listening = [&](HttpServer& s) {
    running = &s;
    bound.set_value(s.port());
  };
  std::atomic<bool> exited = false;
  // Replaces the exit action with one that sets a flag, since a real exit would end the test
  // process.
  app::set_quit_exit({std::chrono::milliseconds(50), [&] { exited = true; }});
  asio::co_spawn(ioc, app::run_api_server(std::make_shared<tags::TagCache>(), nullptr,
                                             std::make_shared<alarms::AlarmBroadcast>(), options),
                 asio::detached);
  std::thread t([&] { ioc.run(); });
  auto fut = bound.get_future();
  // Bounded, so that a server that never starts listening fails the test instead of blocking it.
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  uint16_t port = fut.get();

  auto info = process::read_runtime_contract();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->port, port);
  auto token = process::current_quit_token();
  ASSERT_TRUE(token && !token->empty());

  std::string wrong = *token;
  // Same length and only the last character differs, so the whole token has to be compared. The
  // choice between 'a' and 'b' guarantees a difference.
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  std::string upper = *token;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::vector<std::vector<std::pair<std::string, std::string>>> refused = {
      {}, {{"x-ombrel-quit-token", ""}}, {{"x-ombrel-quit-token", wrong}}};
  // A token without lowercase letters equals its uppercase form and would be accepted, so it must
  // not be listed as refused.
  if (upper != *token) refused.push_back({{"x-ombrel-quit-token", upper}});
  for (const auto& h : refused) {
    auto r = call(port, {.method = "POST", .target = "/api/service/quit", .headers = h});
    EXPECT_EQ(r.status, 403u);
    EXPECT_EQ(r.body, R"({"message":"forbidden","status":"error"})");
  }
  // Refused requests must have no side effect: no exit, and the contract file still in place.
  EXPECT_FALSE(exited);
  EXPECT_TRUE(std::filesystem::exists(process::runtime_contract_path()));

  auto ok = call(port, {.method = "POST", .target = "/api/service/quit", .headers = {{"x-ombrel-quit-token", *token}}});
  EXPECT_EQ(ok.status, 200u);
  auto j = json::parse(ok.body);
  EXPECT_EQ(j["status"], "success");
  EXPECT_EQ(j["pid"], platform::current_pid());
  // Waits at most 100 times 20 ms, or two seconds, because the exit action runs apart from the
  // reply.
  for (int i = 0; i < 100 && !exited; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(exited);
  EXPECT_FALSE(std::filesystem::exists(process::runtime_contract_path()));

  // The installed action refers to a local variable of this test, so it has to be removed before
  // the test returns.
  app::set_quit_exit({});
  // Posted so that stop() runs on the thread that runs the server. After that run() can return and
  // the join completes.
  asio::post(ioc, [&] { running->stop(); });
  t.join();
}

}  // namespace
}  // namespace ombrel::http
