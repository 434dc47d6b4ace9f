/*
 * Splits a request target into path and query and gives handlers access to headers, path
 * parameters and what the layers and router attached. The accessors for attached objects throw
 * MissingExtension instead of handing out an empty handle, so they work only after the matching
 * layer or the router has run.
 */
#include "http/request.h"

#include "util/text.h"

namespace ombrel::http {

std::optional<std::string_view> FieldList::find(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (util::text::iequals_ascii(n, name)) return std::string_view(v);
  return std::nullopt;
}

// Only the remote address is copied; the method, target, body and header source are borrowed and
// must outlive the request. "/a?x=1#f" gives path "/a" and query "x=1", while target() keeps the
// whole text.
Request::Request(std::string_view method, std::string_view target, const HeaderSource& headers,
                 std::string_view body, std::string remote_address)
    : method_(method), target_(target), headers_(&headers), body_(body),
      remote_address_(std::move(remote_address)) {
  auto q = target.find('?');
  path_ = target.substr(0, q);
  if (q != std::string_view::npos) query_ = target.substr(q + 1);
  // A fragment never belongs to the query a server sees; drop one a client
  // sent anyway.
  if (auto h = query_.find('#'); h != std::string_view::npos) query_ = query_.substr(0, h);
  if (auto h = path_.find('#'); h != std::string_view::npos) path_ = path_.substr(0, h);
}

namespace {
// True when the comma-separated header value lists the token (any case).
bool lists_token(std::optional<std::string_view> value, std::string_view token) {
  if (!value) return false;
  std::string_view v = *value;
  while (!v.empty()) {
    auto comma = v.find(',');
    auto part = util::text::trim_ascii(v.substr(0, comma));
    if (util::text::iequals_ascii(part, token)) return true;
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  return false;
}
}  // namespace

// Connection may list several tokens, as in "keep-alive, Upgrade", hence the token search instead
// of a plain comparison. The version must be exactly "13", and a missing version header compares
// unequal to it.
bool Request::is_websocket_upgrade() const {
  return method_ == "GET" && lists_token(header("connection"), "upgrade") &&
         lists_token(header("upgrade"), "websocket") && header("sec-websocket-key").has_value() &&
         header("sec-websocket-version") == std::optional<std::string_view>("13");
}

// Names compare exactly, unlike header names. A route without parameters leaves the list empty, so
// every name gives nullopt.
std::optional<std::string_view> Request::path_param(std::string_view name) const {
  for (const auto& [n, v] : params_)
    if (n == name) return std::string_view(v);
  return std::nullopt;
}

ServerType Request::server_type() const {
  if (!ext_.server_type) throw MissingExtension("Missing request extension: ServerType");
  return *ext_.server_type;
}

const TagCacheHandle& Request::tag_cache_handle() const {
  if (!ext_.tag_cache) throw MissingExtension("Missing request extension: TagCache");
  return ext_.tag_cache;
}

// The handle accessor throws first when the cache is absent, so an empty handle is never
// dereferenced here.
tags::TagCache& Request::tag_cache() const { return *tag_cache_handle(); }

const AlarmBroadcastHandle& Request::alarm_broadcast_handle() const {
  if (!ext_.alarm_broadcast) throw MissingExtension("Missing request extension: AlarmBroadcast");
  return ext_.alarm_broadcast;
}

alarms::AlarmBroadcast& Request::alarm_broadcast() const { return *alarm_broadcast_handle(); }

// The router sets the pool only once a route, method and parameters have been accepted, so a
// layer's before step cannot rely on it.
const DbPoolHandle& Request::db_pool() const {
  if (!db_pool_) throw MissingExtension("Missing router state: SwappableDbPool");
  return db_pool_;
}

}  // namespace ombrel::http
