/*
 * Registers routes and layers, then takes each request through the layers to the matching handler
 * and its reply back out. dispatch runs the before steps from the last added layer to the first,
 * lets resolve pick the handler through match, awaits it, and runs the after steps in reverse.
 * Registration has to be finished before requests are served, because dispatch holds pointers into
 * the route list while a handler is suspended.
 */
#include "http/router.h"

#include "util/log.h"
#include "util/text.h"

#include <stdexcept>

namespace ombrel::http {

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::router";

}  // namespace

// All checks come before the first change to the router, so a throw leaves the registered routes
// as they were.
Router& Router::route(std::string_view path, std::initializer_list<MethodHandler> methods) {
  for (const auto& r : routes_)
    if (r.path == path) throw std::logic_error("route registered twice: " + std::string(path));
  Route r;
  r.path = std::string(path);
  for (auto seg : util::text::split_path_segments(path)) {
    // "{id}" becomes a parameter named "id"; braces around only part of a segment, as in "v{id}",
    // stay literal text.
    bool param = seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
    if (param) {
      r.segments.push_back({std::string(seg.substr(1, seg.size() - 2)), true});
      r.has_params = true;
    } else {
      r.segments.push_back({std::string(seg), false});
    }
  }
  if (r.segments.empty()) throw std::logic_error("route path must begin with '/': " + std::string(path));
  for (const auto& m : methods) {
    for (const auto& existing : r.methods)
      if (existing.method == m.method)
        throw std::logic_error("method registered twice for " + std::string(path));
    r.methods.push_back(m);
  }
  // Stores the position the route is about to take, so this must precede the push_back. An index
  // stays valid when routes_ grows, where a pointer would not.
  if (!r.has_params) static_index_.emplace(r.path, routes_.size());
  routes_.push_back(std::move(r));
  return *this;
}

Router& Router::route(std::string_view method, std::string_view path, Handler handler) {
  return route(path, {MethodHandler{std::string(method), std::move(handler)}});
}

// The layer added last is the outermost: it sees the request first and the reply last.
Router& Router::layer(Layer layer) {
  layers_.push_back(std::move(layer));
  return *this;
}

Router& Router::with_state(DbPoolHandle pool) {
  state_ = std::move(pool);
  return *this;
}

std::vector<std::string> Router::paths() const {
  std::vector<std::string> out;
  for (const auto& r : routes_) out.push_back(r.path);
  return out;
}

// The returned route points into routes_. Static segments are compared as received, without
// percent-decoding.
Router::Match Router::match(std::string_view path) const {
  Match best;
  // A fully static route is the most specific match there can be.
  if (auto it = static_index_.find(path); it != static_index_.end()) {
    best.route = &routes_[it->second];
    return best;
  }
  auto segs = util::text::split_path_segments(path);
  for (const auto& r : routes_) {
    if (!r.has_params || r.segments.size() != segs.size()) continue;
    bool ok = true;
    for (size_t i = 0; i < segs.size() && ok; ++i) {
      const auto& s = r.segments[i];
      // A parameter never matches an empty segment.
      ok = s.param ? !segs[i].empty() : s.text == segs[i];
    }
    if (!ok) continue;
    // Among matching routes, a static segment beats a parameter at the first
    // position where they differ.
    if (best.route) {
      // For "/a/b/c", the route "/a/b/{y}" beats "/a/{x}/c", because at "b" the first has a static
      // segment. Routes with parameters in the same places tie, and the one registered first
      // stays.
      bool better = false;
      for (size_t i = 0; i < segs.size(); ++i) {
        bool a = r.segments[i].param, b = best.route->segments[i].param;
        if (a != b) {
          better = !a;
          break;
        }
      }
      if (!better) continue;
    }
    best.route = &r;
  }
  if (best.route && best.route->has_params) {
    for (size_t i = 0; i < segs.size(); ++i) {
      const auto& s = best.route->segments[i];
      if (!s.param) continue;
      // Decoding after the split keeps an encoded slash inside its value: "x%2Fy" is one
      // parameter, "x/y". A value such as "%FF" decodes to invalid UTF-8 and is flagged for
      // resolve to refuse.
      auto value = util::text::percent_decode(segs[i]);
      if (!util::text::is_valid_utf8(value)) best.bad_param = true;
      best.params.emplace_back(s.text, std::move(value));
    }
  }
  return best;
}

// Returns null exactly when it has filled refusal. Only the best route's methods count: if "/a/b"
// has just POST, a GET gets 405 even when "/a/{x}" would take GET.
const Handler* Router::resolve(Request& request, Reply& refusal) const {
  auto m = match(request.path());
  if (!m.route) {
    refusal = Reply::empty(404);
    return nullptr;
  }
  const Handler* handler = nullptr;
  for (const auto& mh : m.route->methods)
    if (mh.method == request.method()) handler = &mh.handler;
  if (!handler) {
    refusal = Reply::empty(405);
    return nullptr;
  }
  if (m.bad_param) {
    refusal = Reply::text(400, "Invalid URL: path parameter is not valid UTF-8 after percent-decoding");
    return nullptr;
  }
  if (!m.params.empty()) request.set_path_params(std::move(m.params));
  request.set_db_pool(state_);
  return handler;
}

// With layers A, B, C added in that order, the before steps run C, B, A and the after steps A, B,
// C. If B answers early, the handler and A are skipped and only C's after step runs.
boost::asio::awaitable<Reply> Router::dispatch(Request& request) const {
  // layers_ is innermost first; a request passes them from the back.
  size_t n = layers_.size();
  size_t entered = 0;  // how many layers (from the outside) the request passed
  std::optional<Reply> early;
  for (; entered < n; ++entered) {
    const auto& l = layers_[n - 1 - entered];
    // A layer without a before step still counts as entered, so its after step runs.
    if (!l.before) continue;
    try {
      early = l.before(request);
    } catch (const std::exception& e) {
      util::log::error(kLogTarget, "request layer failed: {}", e.what());
      // A before step that throws is treated as having answered with 500: deeper layers are
      // skipped, the outer ones still see the reply.
      early = Reply::empty(500);
    }
    if (early) break;
  }
  // The handler is awaited right here rather than in a coroutine of its own:
  // one coroutine frame less on every request. No co_await inside a
  // conditional expression: g++ 12 miscompiles that.
  Reply reply;
  const Handler* handler = nullptr;
  if (early) {
    reply = std::move(*early);
  } else {
    // A 404, 405 or 400 from here goes out through the after steps like a handler's reply.
    handler = resolve(request, reply);
  }
  if (handler) {
    try {
      // MissingExtension has to be caught ahead of std::exception, its base, or its message would
      // not reach the client.
      reply = co_await (*handler)(request);
    } catch (const MissingExtension& e) {
      reply = Reply::text(500, e.what());
    } catch (const std::exception& e) {
      util::log::error(kLogTarget, "handler for {} {} failed: {}", request.method(), request.path(), e.what());
      reply = Reply::empty(500);
    } catch (...) {
      util::log::error(kLogTarget, "handler for {} {} failed", request.method(), request.path());
      reply = Reply::empty(500);
    }
  }
  // Replies travel back out through the layers the request entered; a layer
  // that answered itself does not see its own reply in `after`.
  for (size_t k = entered; k-- > 0;) {
    const auto& l = layers_[n - 1 - k];
    if (l.after) l.after(request, reply);
  }
  co_return reply;
}

// Returning nullopt lets the request continue inward. A layer that needs the server type in its
// own before step must be added earlier than this one, so that it runs later.
Layer server_type_layer(ServerType type) {
  return {[type](Request& r) -> std::optional<Reply> {
            r.extensions().server_type = type;
            return std::nullopt;
          },
          {}};
}

Layer tag_cache_layer(TagCacheHandle cache) {
  return {[cache = std::move(cache)](Request& r) -> std::optional<Reply> {
            // Copied, not moved, since the same layer serves many requests; each request then
            // holds its own handle.
            r.extensions().tag_cache = cache;
            return std::nullopt;
          },
          {}};
}

Layer alarm_broadcast_layer(AlarmBroadcastHandle broadcast) {
  return {[broadcast = std::move(broadcast)](Request& r) -> std::optional<Reply> {
            r.extensions().alarm_broadcast = broadcast;
            return std::nullopt;
          },
          {}};
}

}  // namespace ombrel::http
