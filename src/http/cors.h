#pragma once
// Cross-origin rules of the API: which page origins may read replies, and the
// layer that answers preflights and marks replies.
#include "http/router.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::http {

// Origins under which the desktop program's web view shows its embedded pages:
// the custom-scheme origin (allowed only as this whole text) and the host name
// it uses for http.
inline constexpr std::string_view kWebviewSchemeOrigin = "ombrel://localhost";
inline constexpr std::string_view kWebviewHttpHost = "ombrel.localhost";

// Whether a page of this "Origin" header value may read the API's replies.
// Loopback hosts and the desktop web view, any port; everything when the LAN
// compatibility switch is on.
bool is_allowed_origin(std::string_view origin);
// The same rule with the switch state given.
bool is_allowed_origin(std::string_view origin, bool compat_switch_on);

// Preflights (OPTIONS with "access-control-request-method") are answered here;
// other replies get the allow-origin header when the origin is allowed.
// Allowed methods and headers "*", no credentials.
Layer cors_layer();

// The host of an authority "host[:port]" (an IPv6 host with its brackets), or
// none when the text is no authority: a host of other characters than
// letters, digits, "-", "." and "_" (hex digits, ":" and "." between the
// brackets), or anything after it but ":" and a port of 0 to 65535.
std::optional<std::string_view> authority_host(std::string_view authority);
// A Host header's value, trimmed and in lower case, when it is an authority.
std::optional<std::string> host_header_authority(std::string_view host);

// For the loopback core server: only requests whose Host names a loopback host
// (127.0.0.1, localhost, [::1]; any port) are served, so a page cannot reach
// the unauthenticated API through DNS rebinding. Others get 403.
Layer loopback_host_layer();
bool is_loopback_host_header(std::string_view host);

// For the LAN servers: only requests whose Host names this machine are served
// (a loopback name, or a name `is_own_name` knows: given in lower case, IPv6
// without brackets, without a final "."), so a page of a DNS name that an
// attacker points at this machine reaches nothing. Others get 403.
Layer own_host_layer(std::function<bool(std::string_view name)> is_own_name);
bool is_own_host_header(std::string_view host, const std::function<bool(std::string_view name)>& is_own_name);

// The content policy of the pages a LAN server hands out: what the UI's page
// declares for itself, the page's own WebSocket address when the Host is an
// authority, and framing by the page's own origin only.
std::string page_policy(std::optional<std::string_view> authority);
// Puts that policy, "x-content-type-options: nosniff" and
// "x-frame-options: SAMEORIGIN" on every reply.
Layer page_policy_layer();

// Refuses (403) a request from a page of a foreign origin where reading alone
// is not the risk: methods other than GET/HEAD/OPTIONS, WebSocket upgrades and
// event streams. Requests without "Origin" (native clients) pass. A browser
// sends no CORS preflight for a simple POST, so the CORS headers alone do not
// keep another site from changing state here.
Layer origin_guard_layer(std::function<bool(const Request&, std::string_view origin)> allowed);
// The core server's rule: is_allowed_origin.
Layer core_origin_layer();
// A LAN server's rule: only its own origin, the scheme and authority the page
// was loaded from ("http://" + the request's Host).
Layer same_origin_layer();
bool is_same_origin(std::string_view origin, std::optional<std::string_view> host);

}  // namespace ombrel::http
