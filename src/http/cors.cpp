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

}  // namespace ombrel::http
