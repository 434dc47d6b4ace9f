/*
 * Decides from the Origin and Host headers which requests the HTTP servers answer, and builds the
 * layers that apply those decisions. A layer's `before` step may end a request with a reply of its
 * own or return nullopt to let it go on; its `after` step edits or replaces the finished reply.
 * Header text is checked for plain ASCII, trimmed and lower-cased before it is compared, and
 * authority_host() does the host and port parsing for both the loopback and the own-name rules.
 */
#include "http/cors.h"

#include "http/lan_auth_compat.h"
#include "util/text.h"

#include <algorithm>

namespace ombrel::http {

namespace {

// Accepts printable ASCII and tab. Empty text passes here, so callers have to refuse it in a later
// step.
bool is_visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return false;
  return true;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}
// The dot admits IPv6 forms that end in a dotted IPv4 part. This tests characters only, not
// whether the address is well formed.
bool is_v6_char(char c) { return util::text::hex_digit_value(c) >= 0 || c == ':' || c == '.'; }

}  // namespace

// Splits "localhost:3000" into the host and ":3000", checks both and returns the host; an IPv6
// host keeps its brackets. The result is a view into the argument, so the argument must outlive
// it.
std::optional<std::string_view> authority_host(std::string_view authority) {
  std::string_view host;
  std::string_view rest;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    // At least two characters must stand between the brackets: "[::]" has its close at index 3 and
    // passes, "[1]" at index 2 does not.
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
    if (!std::all_of(host.begin() + 1, host.end() - 1, is_v6_char)) return std::nullopt;
  } else {
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
    // The character test also refuses user info, since '@' is not a name character.
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_name_char)) return std::nullopt;
  }
  if (rest.empty()) return host;
  // A port is 1 to 5 digits and nothing else.
  const auto port = rest.substr(1);
  if (rest.front() != ':' || port.starts_with('+') || !util::text::parse_unsigned<std::uint16_t>(port)) return std::nullopt;
  return host;
}

namespace {

bool is_loopback_name(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

// With the compatibility switch on, each origin passes, even malformed text. Otherwise the scheme
// is cut off and the whole host must equal a known name: LOCALHOST:5173 passes on any valid port,
// while localhost.test does not.
bool is_allowed_origin(std::string_view origin, bool compat_switch_on) {
  if (compat_switch_on) return true;
  if (!is_visible_ascii(origin)) return false;
  std::string o = util::text::to_lower_ascii(util::text::trim_ascii(origin));
  if (o == kWebviewSchemeOrigin) return true;
  std::string_view rest = o;
  if (rest.starts_with("http://")) rest.remove_prefix(7);
  else if (rest.starts_with("https://")) rest.remove_prefix(8);
  else return false;
  auto host = authority_host(rest.substr(0, rest.find('/')));
  return host && (is_loopback_name(*host) || *host == kWebviewHttpHost);
}

bool is_allowed_origin(std::string_view origin) {
  return is_allowed_origin(origin, lan_auth_compat_enabled());
}

Layer cors_layer() {
  Layer l;
  l.before = [](Request& req) -> std::optional<Reply> {
    // An OPTIONS request without this header is not a CORS preflight and goes on to the handler.
    if (req.method() != "OPTIONS" || !req.header("access-control-request-method")) return std::nullopt;
    Reply r = Reply::empty(200);
    // A refused origin still gets status 200, but without the allow-origin header, and the browser
    // then blocks the real request. An allowed origin is echoed as sent rather than answered with
    // "*".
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
    // Set for refused and missing origins too, so that a cache does not serve one origin's reply
    // to another.
    reply.set_header("vary", std::string(kVary));
  };
  return l;
}

// Returns the lower-cased authority with its port, or nullopt when it does not parse. It owns its
// text because the normalised copy is local. Only characters accepted by authority_host() get
// through, so page_policy() can put the result into a header without a space or semicolon slipping
// in.
std::optional<std::string> host_header_authority(std::string_view host) {
  if (!is_visible_ascii(host)) return std::nullopt;
  std::string h = util::text::to_lower_ascii(util::text::trim_ascii(host));
  if (!authority_host(h)) return std::nullopt;
  return h;
}

bool is_loopback_host_header(std::string_view host) {
  auto authority = host_header_authority(host);
  return authority && is_loopback_name(*authority_host(*authority));
}

namespace {
constexpr std::string_view kForeignHost = "Host not allowed";
}  // namespace

// A browser sends the name it was asked for as Host, so a foreign name that resolves to this
// machine is answered with 403. A missing Host is refused as well.
Layer loopback_host_layer() {
  Layer l;
  l.before = [](Request& req) -> std::optional<Reply> {
    auto host = req.header("host");
    if (host && is_loopback_host_header(*host)) return std::nullopt;
    return error_response(403, kForeignHost);
  };
  return l;
}

// Loopback names pass without asking the callback. Other names reach it lower-cased, without port
// or brackets: "[fe80::1]:80" arrives as "fe80::1".
bool is_own_host_header(std::string_view host, const std::function<bool(std::string_view name)>& is_own_name) {
  auto authority = host_header_authority(host);
  if (!authority) return false;
  std::string_view name = *authority_host(*authority);
  if (is_loopback_name(name)) return true;
  // Must follow the loopback test, which expects the IPv6 name with its brackets.
  if (name.starts_with('[')) name = name.substr(1, name.size() - 2);
  // "name." is the same name written as fully qualified.
  if (name.size() > 1 && name.ends_with('.')) name.remove_suffix(1);
  return is_own_name(name);
}

Layer own_host_layer(std::function<bool(std::string_view name)> is_own_name) {
  // Held by shared_ptr so that copies of the layer share one rule instead of copying the function.
  auto rule = std::make_shared<const std::function<bool(std::string_view)>>(std::move(is_own_name));
  Layer l;
  l.before = [rule](Request& req) -> std::optional<Reply> {
    auto host = req.header("host");
    if (host && is_own_host_header(*host, *rule)) return std::nullopt;
    return error_response(403, kForeignHost);
  };
  return l;
}

std::string page_policy(std::optional<std::string_view> authority) {
  // What the UI's page declares for itself, with the page's own WebSocket
  // address (the LAN server's, which "'self'" does not name for ws: in every
  // browser) and the framing rule a page's own policy cannot carry.
  std::string ws = authority ? " ws://" + std::string(*authority) : "";
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "media-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' http://127.0.0.1:* "
         "ws://127.0.0.1:*" + ws + "; worker-src 'self' blob:; frame-src 'self' http: https:; object-src 'none'; "
         "base-uri 'self'; form-action 'self'; frame-ancestors 'self'";
}

Layer page_policy_layer() {
  Layer l;
  l.after = [](const Request& req, Reply& reply) {
    std::optional<std::string> authority;
    // A Host that does not parse leaves the authority empty, so the page still gets a policy, just
    // without its own WebSocket address.
    if (auto host = req.header("host")) authority = host_header_authority(*host);
    reply.set_header("content-security-policy", page_policy(authority));
    reply.set_header("x-content-type-options", "nosniff");
    // Repeats the frame-ancestors rule for browsers that know only this older header.
    reply.set_header("x-frame-options", "SAMEORIGIN");
  };
  return l;
}

namespace {
// Counts by exclusion, so an unknown method is treated as one that changes state.
bool changes_state(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }
constexpr std::string_view kForeignOrigin = "Origin not allowed";
}  // namespace

// Applies `allowed` to requests that carry an Origin; those without one pass. A plain GET from a
// foreign origin also goes on to the handler, since only state changes, WebSocket upgrades and
// event streams are refused here.
Layer origin_guard_layer(std::function<bool(const Request&, std::string_view origin)> allowed) {
  auto rule = std::make_shared<const std::function<bool(const Request&, std::string_view)>>(std::move(allowed));
  Layer l;
  l.before = [rule](Request& req) -> std::optional<Reply> {
    auto origin = req.header("origin");
    if (!origin || (*rule)(req, *origin)) return std::nullopt;
    // WebSocket upgrades need their own test: they arrive as GET, and browsers do not apply CORS
    // to them.
    if (changes_state(req.method()) || req.is_websocket_upgrade()) return error_response(403, kForeignOrigin);
    return std::nullopt;
  };
  // Event streams are GET routes: they are known only once the handler chose
  // to stream, so the stream is dropped before a byte of it is sent.
  l.after = [rule](const Request& req, Reply& reply) {
    if (!reply.event_stream && !reply.websocket) return;
    auto origin = req.header("origin");
    if (!origin || (*rule)(req, *origin)) return;
    // Replaces the whole reply, stream included. The handler has already run by then.
    reply = error_response(403, kForeignOrigin);
  };
  return l;
}

Layer core_origin_layer() {
  return origin_guard_layer([](const Request&, std::string_view origin) { return is_allowed_origin(origin); });
}

// Compares host and port as text after removing the scheme's default port from both sides: over
// http, "panel" equals "panel:80" but not "panel:8080". The origin "null", which browsers send for
// opaque origins, has no http scheme and is refused.
bool is_same_origin(std::string_view origin, std::optional<std::string_view> host) {
  if (!host || !is_visible_ascii(origin) || !is_visible_ascii(*host)) return false;
  std::string o = util::text::to_lower_ascii(util::text::trim_ascii(origin));
  std::string h = util::text::to_lower_ascii(util::text::trim_ascii(*host));
  if (h.empty()) return false;
  auto strip_default = [](std::string a, std::string_view port) {
    // The suffix includes the colon, so "panel:8080" is not mistaken for a name ending in port 80.
    if (a.ends_with(port)) a.resize(a.size() - port.size());
    return a;
  };
  if (o.starts_with("http://")) return strip_default(o.substr(7), ":80") == strip_default(h, ":80");
  if (o.starts_with("https://")) return strip_default(o.substr(8), ":443") == strip_default(h, ":443");
  return false;
}

// Takes the Host of each request as the reference, so the server needs no list of its own names. A
// request with an Origin but no Host counts as foreign.
Layer same_origin_layer() {
  return origin_guard_layer(
      [](const Request& req, std::string_view origin) { return is_same_origin(origin, req.header("host")); });
}

}  // namespace ombrel::http
