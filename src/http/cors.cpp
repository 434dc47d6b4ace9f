#include "http/cors.h"

#include "http/lan_auth_compat.h"
#include "util/text.h"

namespace ombrel::http {

namespace {

bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return false;
  return true;
}

// Host of an authority: "[v6]" kept with its brackets, else up to ":".
std::string_view authority_host(std::string_view authority) {
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    // An unclosed bracket keeps the whole text; it names no allowed host.
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool is_loopback_name(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

bool is_allowed_origin(std::string_view origin, bool compat_switch_on) {
  if (compat_switch_on) return true;
  if (!is_visible_ascii(origin)) return false;
  std::string o = text::to_lower_ascii(text::trim_ascii(origin));
  if (o == kWebviewSchemeOrigin) return true;
  std::string_view rest = o;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  else if (rest.starts_with("https://")) rest.remove_prefix(8);
  else return false;
  auto host = authority_host(rest.substr(0, rest.find('/')));
  return is_loopback_name(host) || host == kWebviewHttpHost;
}

bool is_allowed_origin(std::string_view origin) {
  return is_allowed_origin(origin, lan_auth_compat_enabled());
}

Layer cors_layer() {
  Layer l;
  l.before = [](Request& req) -> std::optional<Reply> {
    if (req.method() != "OPTIONS" || !req.header("access-control-request-method")) return std::nullopt;
    Reply r = Reply::empty(200);
    if (auto origin = req.header("origin"); origin && is_allowed_origin(*origin))
      r.set_header("access-control-allow-origin", std::string(*origin));
    r.set_header("access-control-allow-methods", "*");
    r.set_header("access-control-allow-headers", "*");
    r.set_header("vary", std::string(kVary));
    return r;
  };
  l.after = [](const Request& req, Reply& reply) {
    if (auto origin = req.header("origin"); origin && is_allowed_origin(*origin))
      reply.set_header("access-control-allow-origin", std::string(*origin));
    reply.set_header("vary", std::string(kVary));
  };
  return l;
}

bool is_loopback_host_header(std::string_view host) {
  if (!is_visible_ascii(host)) return false;
  std::string h = text::to_lower_ascii(text::trim_ascii(host));
  return is_loopback_name(authority_host(h));
}

Layer loopback_host_layer() {
  Layer l;
  l.before = [](Request& req) -> std::optional<Reply> {
    auto host = req.header("host");
    if (host && is_loopback_host_header(*host)) return std::nullopt;
    return error_response(403, "Host not allowed");
  };
  return l;
}

namespace {
bool changes_state(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }
constexpr std::string_view kForeignOrigin = "Origin not allowed";
}  // namespace

Layer origin_guard_layer(std::function<bool(const Request&, std::string_view origin)> allowed) {
  auto rule = std::make_shared<const std::function<bool(const Request&, std::string_view)>>(std::move(allowed));
  Layer l;
  l.before = [rule](Request& req) -> std::optional<Reply> {
    auto origin = req.header("origin");
    if (!origin || (*rule)(req, *origin)) return std::nullopt;
    if (changes_state(req.method()) || req.is_websocket_upgrade()) return error_response(403, kForeignOrigin);
    return std::nullopt;
  };
  // Event streams are GET routes: they are known only once the handler chose
  // to stream, so the stream is dropped before a byte of it is sent.
  l.after = [rule](const Request& req, Reply& reply) {
    if (!reply.event_stream && !reply.websocket) return;
    auto origin = req.header("origin");
    if (!origin || (*rule)(req, *origin)) return;
    reply = error_response(403, kForeignOrigin);
  };
  return l;
}

Layer core_origin_layer() {
  return origin_guard_layer([](const Request&, std::string_view origin) { return is_allowed_origin(origin); });
}

bool is_same_origin(std::string_view origin, std::optional<std::string_view> host) {
  if (!host || !is_visible_ascii(origin) || !is_visible_ascii(*host)) return false;
  std::string o = text::to_lower_ascii(text::trim_ascii(origin));
  std::string h = text::to_lower_ascii(text::trim_ascii(*host));
  if (h.empty()) return false;
  auto strip_default = [](std::string a, std::string_view port) {
    if (a.ends_with(port)) a.resize(a.size() - port.size());
    return a;
  };
  if (o.starts_with("http://")) return strip_default(o.substr(7), ":80") == strip_default(h, ":80");
  if (o.starts_with("https://")) return strip_default(o.substr(8), ":443") == strip_default(h, ":443");
  return false;
}

Layer same_origin_layer() {
  return origin_guard_layer(
      [](const Request& req, std::string_view origin) { return is_same_origin(origin, req.header("host")); });
}

}  // namespace ombrel::http
