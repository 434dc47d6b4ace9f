#pragma once
// One router for the core, web and mobile servers: routes (method + exact
// path with {name} segments) with their handlers, and the layers that wrap
// them. A route module only needs this header:
//
//   void register_tag_routes(http::Router& r) {
//     r.route("GET", "/api/tags/by-type/{tag_type}", get_tags_by_type);
//   }
#include "http/reply.h"
#include "http/request.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel::http {

using Handler = std::function<boost::asio::awaitable<Reply>(Request&)>;

// A layer around the routes. `before` may answer the request itself (the
// inner layers and the handler are then skipped); `after` sees every reply
// that comes out of the inner layers, including 404/405 and the rejections.
struct Layer {
  std::function<std::optional<Reply>(Request&)> before;
  std::function<void(const Request&, Reply&)> after;
};

class Router {
 public:
  struct MethodHandler {
    std::string method;
    Handler handler;
  };

  // Registers a path with one or more methods. A path is registered once;
  // registering the same path again or a method twice is a programming error
  // (std::logic_error).
  Router& route(std::string_view path, std::initializer_list<MethodHandler> methods);
  Router& route(std::string_view method, std::string_view path, Handler handler);

  // Wraps everything registered so far, including the layers added before:
  // the last layer added is the outermost.
  Router& layer(Layer layer);
  Router& with_state(DbPoolHandle pool);

  // Runs the layers and the matching handler. Never throws: handler failures
  // become 500.
  boost::asio::awaitable<Reply> dispatch(Request& request) const;

  // Registered paths in registration order (for diagnostics and tests).
  std::vector<std::string> paths() const;

 private:
  struct Segment {
    std::string text;
    bool param = false;
  };
  struct Route {
    std::string path;
    std::vector<Segment> segments;
    bool has_params = false;
    std::vector<MethodHandler> methods;
  };
  struct Match {
    const Route* route = nullptr;
    std::vector<std::pair<std::string, std::string>> params;
    bool bad_param = false;
  };

  Match match(std::string_view path) const;
  // The handler that takes the request (its path parameters and the router
  // state set on it), or none with `refusal` set to the 404/405/400 reply.
  const Handler* resolve(Request& request, Reply& refusal) const;

  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<Route> routes_;
  std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> static_index_;
  std::vector<Layer> layers_;  // innermost first
  DbPoolHandle state_;
};

// Adds the ServerType extension.
Layer server_type_layer(ServerType type);
Layer tag_cache_layer(TagCacheHandle cache);
Layer alarm_broadcast_layer(AlarmBroadcastHandle broadcast);

}  // namespace ombrel::http
