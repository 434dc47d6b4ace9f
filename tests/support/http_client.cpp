/*
 * A blocking client for HTTP, server-sent events and WebSocket on 127.0.0.1. Each call opens its
 * own connection on its own io_context, so calls share no state. http_request reads one whole
 * response, while the two stream readers collect until they have enough items, the duration is
 * over or the stream ends. Network failures are returned in the result: as text in the body or
 * error field, or for read_sse only as missing data.
 */
#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace ombrel::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Changes A to Z only, whatever the locale. Response header names pass through here, so callers
// must look them up in lower case.
std::string lower(std::string s) {
  for (auto& c : s) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Writes error only on failure, which lets callers pass a field of their result directly.
bool connect(beast::tcp_stream& stream, uint16_t port, std::string& error) {
  beast::error_code ec;
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) error = ec.message();
  return !ec;
}

}  // namespace

HttpResponse http_request(uint16_t port, const std::string& method, const std::string& target,
                          const std::optional<std::string>& body, const Headers& headers,
                          std::chrono::milliseconds timeout) {
  HttpResponse out;
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(timeout);
  if (!connect(stream, port, out.body)) return out;

  bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(method), target, 11};
  // A method Beast does not know is sent as the text given.
  if (req.method() == bhttp::verb::unknown) req.method_string(method);
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  bool has_content_type = false;
  for (const auto& [k, v] : headers) {
    // set replaces a field of the same name, so a caller's Host wins over the default above.
    req.set(k, v);
    if (lower(k) == "content-type") has_content_type = true;
  }
  if (body) {
    if (!has_content_type) req.set(bhttp::field::content_type, "application/json");
    req.body() = *body;
    // Derives Content-Length from the body, so it must come after the body is assigned.
    req.prepare_payload();
  }
  beast::error_code ec;
  bhttp::write(stream, req, ec);
  if (ec) {
    out.body = ec.message();
    return out;
  }
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  // Beast's default limit for a response body is 8 MB; larger answers would end in an error.
  parser.body_limit(256 * 1024 * 1024);
  bhttp::read(stream, buffer, parser, ec);
  if (ec) {
    out.body = ec.message();
    return out;
  }
  auto res = parser.release();
  out.status = static_cast<int>(res.result_int());
  // A header that occurs twice keeps its last value.
  for (const auto& f : res) out.headers[lower(std::string(f.name_string()))] = std::string(f.value());
  out.body = std::move(res.body());
  return out;
}

SseResult read_sse(uint16_t port, const std::string& target, std::chrono::milliseconds duration, size_t max_events,
                   const Headers& headers) {
  SseResult out;
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(duration + std::chrono::seconds(5));
  std::string err;
  if (!connect(stream, port, err)) return out;
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, target, 11};
  req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  req.set(bhttp::field::accept, "text/event-stream");
  for (const auto& [k, v] : headers) req.set(k, v);
  beast::error_code ec;
  bhttp::write(stream, req, ec);
  if (ec) return out;
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::buffer_body> parser;
  parser.body_limit(boost::none);
  bhttp::read_header(stream, buffer, parser, ec);
  if (ec) return out;
  out.status = static_cast<int>(parser.get().result_int());
  out.content_type = std::string(parser.get()[bhttp::field::content_type]);
  const auto deadline = std::chrono::steady_clock::now() + duration;
  std::string pending;
  char chunk[8192];
  while (!parser.is_done() && out.events.size() < max_events && std::chrono::steady_clock::now() < deadline) {
    // Asynchronous so the deadline applies (the stream's timer only governs
    // asynchronous operations); read_some returns as soon as data arrived.
    stream.expires_at(deadline);
    // The parser fills chunk and lowers size to the room left, so both are set again before each
    // read.
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof(chunk);
    bool done = false;
    bhttp::async_read_some(stream, buffer, parser, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    // An io_context that ran out of work stays stopped, and run_one would return 0 without running
    // the handler. The loop must see the handler finish, as it refers to locals of this pass.
    io.restart();
    while (!done && io.run_one()) {
    }
    // need_buffer only says that chunk is full; the next pass goes on with an empty one.
    if (ec == bhttp::error::need_buffer) ec = {};
    // With 8000 bytes of room left, 192 arrived. This comes before the error check so that the
    // last bytes of a broken stream still count.
    pending.append(chunk, sizeof(chunk) - parser.get().body().size);
    // A blank line ends an event: "data: 1\n\ndata: 2" yields "data: 1", erases 9 characters and
    // keeps "data: 2" until its own blank line arrives.
    for (size_t p; (p = pending.find("\n\n")) != std::string::npos && out.events.size() < max_events;) {
      out.events.push_back(pending.substr(0, p));
      pending.erase(0, p + 2);
    }
    if (ec) break;
  }
  return out;
}

WsResult read_websocket(uint16_t port, const std::string& target, std::chrono::milliseconds duration,
                        size_t max_messages, const Headers& headers, bool offer_deflate) {
  WsResult out;
  asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws(io);
  auto& lowest = beast::get_lowest_layer(ws);
  lowest.expires_after(std::chrono::seconds(5));
  if (!connect(lowest, port, out.error)) return out;
  // The handshake applies this to its upgrade request, so it has to be set beforehand.
  ws.set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  if (offer_deflate) {
    beast::websocket::permessage_deflate pmd;
    pmd.client_enable = true;
    ws.set_option(pmd);
  }
  beast::error_code ec;
  beast::websocket::response_type reply;
  ws.handshake(reply, "127.0.0.1:" + std::to_string(port), target, ec);
  // Read before the error check, so it is filled in for a refused handshake too; empty if the
  // server accepted no extension.
  out.extensions = std::string(reply[bhttp::field::sec_websocket_extensions]);
  if (ec) {
    out.error = ec.message();
    return out;
  }
  out.connected = true;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (out.messages.size() < max_messages && std::chrono::steady_clock::now() < deadline) {
    lowest.expires_at(deadline);
    beast::flat_buffer buf;
    bool done = false;
    ws.async_read(buf, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    io.restart();
    while (!done && io.run_one()) {
    }
    // Running into the deadline during a read also lands here; messages already collected are
    // kept.
    if (ec) {
      out.error = ec.message();
      break;
    }
    out.messages.push_back(beast::buffers_to_string(buf.data()));
  }
  // close() sends our close frame and reads until the server's close frame
  // arrives, so success means the closing handshake completed.
  lowest.expires_after(std::chrono::seconds(5));
  bool closed = false;
  ws.async_close(beast::websocket::close_code::normal, [&](beast::error_code e) {
    ec = e;
    closed = true;
  });
  io.restart();
  while (!closed && io.run_one()) {
  }
  out.close_ok = !ec;
  // The first error is kept, since a failed read is usually why the close fails.
  if (ec && out.error.empty()) out.error = ec.message();
  return out;
}

}  // namespace ombrel::test
