/*
 * Builds the replies that handlers and layers return. The factories fill a plain Reply whose
 * content type is a field of its own, apart from the extra headers; the streaming ones store a
 * function to be run later instead of a body.
 */
#include "http/reply.h"

#include "records/http_rejection.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

namespace ombrel::http {

// Replaces the first field of that name in place, keeping its position and original spelling, or
// appends a new one. It does not touch content_type.
void Reply::set_header(std::string name, std::string value) {
  for (auto& [n, v] : headers) {
    if (util::text::iequals_ascii(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

// The pointer goes into headers, so adding a header afterwards may leave it dangling.
const std::string* Reply::find_header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (util::text::iequals_ascii(n, name)) return &v;
  return nullptr;
}

Reply Reply::json(const nlohmann::json& value, unsigned status) {
  Reply r;
  r.status = status;
  r.content_type = "application/json";
  // Texts that are not valid UTF-8 (read from old files or devices) must not
  // turn a reply into a failure.
  r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

Reply Reply::text(unsigned status, std::string text) {
  Reply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

Reply Reply::empty(unsigned status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::rejection(const records::HttpRejection& rejection) {
  return text(rejection.status, rejection.message);
}

Reply Reply::sse(EventStreamFn fn) {
  Reply r;
  r.content_type = "text/event-stream";
  r.headers.emplace_back("cache-control", "no-cache");
  r.event_stream = std::move(fn);
  return r;
}

Reply Reply::upgrade_websocket(WebSocketFn fn) {
  Reply r;
  r.status = 101;
  r.websocket = std::move(fn);
  return r;
}

Reply error_response(std::uint16_t status, std::string_view message) {
  // The JSON library makes an object of this list because each inner list is a pair that starts
  // with a string; an inner list of three would turn the whole into an array.
  return Reply::json({{"status", "error"}, {"message", message}}, status);
}

}  // namespace ombrel::http
