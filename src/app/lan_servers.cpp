/*
 * Runs the two servers that other machines on the network reach: the web server, which also hands
 * out the UI files, and the mobile server with the API alone. A start puts a new ServerRun in the
 * slot of its kind, tells the run it displaces to stop and spawns run_lan_server, which waits for
 * the old run before binding; a stop swaps in nothing. The settings hold the wanted state, and the
 * routes keep their mutex locked while they change the flag, save it and swap the slot, so the
 * three stay in step.
 */
#include "app/lan_servers.h"
#include "accounts/web_control.h"

#include "util/log.h"
#include "process/paths.h"
#include "platform/atomic_file.h"
#include "platform/host_identity.h"
#include "platform/process.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "process/runtime_contract.h"
#include "app/api_server.h"
#include "http/cors.h"
#include "http/server.h"
#include "accounts/lan_auth.h"
#include "accounts/mobile_token.h"
#include "accounts/route_access.h"
#include "util/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace ombrel::app {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::lan";
// Larger UI files are not served from memory in one piece.
constexpr std::uintmax_t kMaxStaticFile = 64ull * 1024 * 1024;

void print_error_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  util::log::write(util::log::Level::error, kLogTarget, line);
}

// One running (or starting) server of a kind. The slot holds the newest; an
// older one is told to stop and its successor waits for `finished` before it
// binds the same port.
struct ServerRun {
  // Guards the three fields below; the starting task and whoever asks for a stop meet here.
  std::mutex mutex;
  bool stop_requested = false;
  // Null until the port is bound and again once the run is over.
  std::shared_ptr<http::HttpServer> server;
  bool finished = false;

  // The flag is set even when no server exists yet; run_lan_server reads it before and after its
  // bind. stop() is called on a copy outside the lock, so it does not run while the mutex is held.
  void request_stop() {
    std::shared_ptr<http::HttpServer> s;
    {
      std::lock_guard lock(mutex);
      stop_requested = true;
      s = server;
    }
    if (s) s->stop();
  }
  bool is_finished() {
    std::lock_guard lock(mutex);
    return finished;
  }
};

struct StopSlot {
  std::mutex mutex;
  // Null when no server of this kind is wanted.
  std::shared_ptr<ServerRun> run;
};

StopSlot& web_stop_slot() {
  static StopSlot slot;
  return slot;
}
StopSlot& mobile_stop_slot() {
  static StopSlot slot;
  return slot;
}

struct Kind {
  std::string_view label;  // "Web Server" / "Mobile Server"
  http::ServerType type;
};


std::string_view mime_type(const fs::path& p) {
  // Lower-cased first, so INDEX.HTML and index.html get the same type. Only the extension counts;
  // an unknown one is sent as plain bytes.
  auto ext = util::text::to_lower_ascii(p.extension().string());
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".webp") return "image/webp";
  if (ext == ".woff") return "font/woff";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}


// Turns each %XX into its byte and gives none for a cut-off or non-hex escape: "a%2Fb" becomes
// "a/b" (2 * 16 + 15 = 47), "a%2" is refused. Output is not decoded again, so "%252e" ends as
// "%2e".
std::optional<std::string> percent_decode_strict(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = util::text::hex_digit_value(s[i + 1]), lo = util::text::hex_digit_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::optional<Reply> file_reply(const fs::path& file, std::string_view method) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  // None, for a file too large or unreadable, makes serve_static_file fall back to the index page,
  // or to 404 when the index itself fails.
  if (ec || size > kMaxStaticFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body;
  if (method != "HEAD") {
    std::ostringstream ss;
    ss << in.rdbuf();
    body = std::move(ss).str();
  }
  Reply r;
  r.status = 200;
  r.content_type = std::string(mime_type(file));
  r.body = std::move(body);
  return r;
}

// Inside root once symbolic links are resolved.
bool is_within(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  auto real_root = fs::weakly_canonical(root, ec);
  if (ec) return false;
  auto real = fs::weakly_canonical(p, ec);
  if (ec) return false;
  // Compared part by part, not as text: /srv/ui2/a starts with the text /srv/ui, but ui2 and ui
  // differ as parts, so it is outside.
  auto r = real_root.begin(), q = real.begin();
  for (; r != real_root.end(); ++r, ++q)
    if (q == real.end() || *r != *q) return false;
  return true;
}

asio::awaitable<void> run_lan_server(Kind kind, std::shared_ptr<const http::Router> router, std::uint16_t port,
                                     std::shared_ptr<ServerRun> run, std::shared_ptr<ServerRun> previous) {
  auto executor = co_await asio::this_coro::executor;
  // The previous server of this kind must have let go of the port first.
  for (int i = 0; previous && !previous->is_finished() && i < 200; ++i) {
    asio::steady_timer t(executor, std::chrono::milliseconds(25));
    co_await t.async_wait(asio::use_awaitable);
  }
  // Each way out must set `finished`, or the successor waits out its full 5 s. The two early
  // returns below set it by hand, since they already hold the mutex that finish would lock again.
  auto finish = [&] {
    std::lock_guard lock(run->mutex);
    run->finished = true;
    run->server.reset();
  };
  try {
    {
      std::lock_guard lock(run->mutex);
      // A stop that came during the wait ends the run before it touches the port.
      if (run->stop_requested) {
        run->finished = true;
        co_return;
      }
    }
    std::string address = fmt::format("0.0.0.0:{}", port);
    util::log::println(fmt::format("[{}] Attempting to bind on http://{}", kind.label, address));
    auto server = std::make_shared<http::HttpServer>(executor, router, http::exposed_server_options());
    auto bound = server->bind("0.0.0.0", port);
    if (!bound) {
      print_error_line(fmt::format("[{}] FATAL: Failed to bind port {}: {}", kind.label, port, bound.error()));
      finish();
      co_return;
    }
    {
      std::lock_guard lock(run->mutex);
      // A stop that came since the first check found no server to call, only the flag to set.
      // Testing the flag and storing the server under one lock closes that gap: a later
      // request_stop finds the server.
      if (run->stop_requested) {
        run->finished = true;
        co_return;
      }
      run->server = server;
    }
    util::log::println(fmt::format("[{}] ✅ LISTENING on http://{}", kind.label, address));
    auto served = co_await server->serve();
    bool stopped;
    {
      std::lock_guard lock(run->mutex);
      stopped = run->stop_requested;
    }
    if (stopped) util::log::println(fmt::format("[{}] Shutdown signal received.", kind.label));
    if (!served) print_error_line(fmt::format("[{}] Error: {}", kind.label, served.error()));
  } catch (const std::exception& e) {
    print_error_line(fmt::format("[{}] Error: {}", kind.label, e.what()));
  }
  finish();
}

// Passing null as `next` is how a stop works. The old run is told to stop after the slot's lock is
// released, so the slot mutex and the run mutex are never held together.
std::shared_ptr<ServerRun> replace_slot(StopSlot& slot, std::shared_ptr<ServerRun> next) {
  std::shared_ptr<ServerRun> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.run, std::move(next));
  }
  if (previous) previous->request_stop();
  return previous;
}

// The names a browser on the LAN may use for this machine: its host name
// (also as a single label and as the ".local" name of multicast DNS) and
// the addresses of its interfaces. Read again at most every 10 s, so a new
// DHCP address is served without a restart.
class OwnHostNames {
 public:
  bool contains(std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!read_at_ || now - *read_at_ >= std::chrono::seconds(10)) {
      names_.clear();
      for (auto& a : platform::interface_addresses()) names_.insert(std::move(a));
      if (auto host = platform::host_name(); !host.empty()) {
        // Host plc7.plant.lan adds that name, plc7 and plc7.local; a name without a dot is its own
        // label.
        const std::string label = host.substr(0, host.find('.'));
        names_.insert(host);
        names_.insert(label);
        names_.insert(label + ".local");
      }
      read_at_ = now;
    }
    return names_.contains(std::string(name));
  }

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> read_at_;
  std::set<std::string> names_;
};

// The web server's stack, from the outside in: the page policy headers on
// every reply, the Host check (a page of a rebound DNS name is someone
// else's, whatever its Origin says), UI files for every path that no API
// route matches (no token needed), LAN authentication, ServerType.
std::shared_ptr<http::Router> build_lan_router(const SharedHandles& h, http::ServerType type,
                                               std::optional<fs::path> ui_dir) {
  auto router = build_api_router(h.tag_cache, h.db_pool, h.alarm_broadcast);
  auto paths = router->paths();
  router->layer(http::server_type_layer(type)).layer(accounts::lan_auth_layer(paths)).layer(http::same_origin_layer());
  if (ui_dir) {
    auto routes = std::make_shared<const accounts::RouteMatcher>(paths);
    router->layer({[routes, root = *ui_dir](Request& req) -> std::optional<Reply> {
                     // Returning none passes the request inward to authentication and the API; a
                     // path outside the API is answered on the spot, so it never gets that far.
                     if (routes->match(req.path())) return std::nullopt;
                     return serve_static_file(root, req.method(), req.path());
                   },
                   nullptr});
  }
  // Shared, because the layer's function outlives this call and its copies must use one cache.
  auto own_names = std::make_shared<OwnHostNames>();
  router->layer(http::own_host_layer([own_names](std::string_view name) { return own_names->contains(name); }))
      .layer(http::page_policy_layer());
  return router;
}

SharedHandles handles_of(const Request& req) {
  return {req.tag_cache_handle(), req.db_pool(), req.alarm_broadcast_handle()};
}

// Two levels of absence: an error means the body could not be read as T, an empty optional that
// none was sent.
template <class T>
std::expected<std::optional<T>, records::HttpRejection> optional_body(const Request& req) {
  return records::read_optional_json_body<T>(req.content_type(), req.body());
}

// Reports the settings, not the socket: isRunning is the flag that start and stop set.
asio::awaitable<Reply> web_server_status(Request&) {
  auto& s = accounts::web_server_settings();
  std::lock_guard lock(s.mutex);
  co_return Reply::json({{"status", "success"},
                         {"isRunning", s.running},
                         {"host", "0.0.0.0"},
                         {"port", s.port},
                         {"allowControl", s.allowControl}});
}

asio::awaitable<Reply> web_server_start(Request& req) {
  auto body = optional_body<records::WebServerStartPayload>(req);
  if (!body) co_return Reply::rejection(body.error());
  auto executor = co_await asio::this_coro::executor;
  // Without a body, or with a field left out, port 80 and no control apply.
  std::uint16_t port = 80;
  bool allow = false;
  if (*body) {
    port = (*body)->port.value_or(80);
    allow = (*body)->allowControl.value_or(false);
  }
  {
    auto& s = accounts::web_server_settings();
    std::lock_guard lock(s.mutex);
    s.running = true;
    s.port = port;
    s.allowControl = allow;
    accounts::save_web_auto_start(true, port, allow);
    // Only spawns the task, so the reply does not wait for the bind; a port that cannot be bound
    // shows up in the log alone.
    start_web_server(executor, port, handles_of(req));
  }
  co_return Reply::json({{"status", "success"}, {"port", port}, {"allowControl", allow}});
}

asio::awaitable<Reply> web_server_stop(Request&) {
  {
    auto& s = accounts::web_server_settings();
    std::lock_guard lock(s.mutex);
    s.running = false;
    // The port and control choice are saved along with the off state, so they are not lost.
    accounts::save_web_auto_start(false, s.port, s.allowControl);
    stop_web_server();
  }
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> mobile_server_status(Request&) {
  bool running;
  {
    auto& s = accounts::mobile_server_settings();
    std::lock_guard lock(s.mutex);
    running = s.running;
  }
  co_return Reply::json({{"status", "success"},
                         {"isRunning", running},
                         {"host", "0.0.0.0"},
                         {"port", process::read_server_ports().mobile}});
}

asio::awaitable<Reply> mobile_server_start(Request& req) {
  // Any well-formed JSON is accepted and its content is not used; a body that cannot be read is
  // refused.
  auto body = optional_body<json>(req);
  if (!body) co_return Reply::rejection(body.error());
  auto executor = co_await asio::this_coro::executor;
  {
    auto& s = accounts::mobile_server_settings();
    std::lock_guard lock(s.mutex);
    s.running = true;
    accounts::save_mobile_auto_start(true);
    start_mobile_server(executor, handles_of(req));
  }
  co_return Reply::json({{"status", "success"}});
}

asio::awaitable<Reply> mobile_server_stop(Request& req) {
  auto body = optional_body<json>(req);
  if (!body) co_return Reply::rejection(body.error());
  {
    auto& s = accounts::mobile_server_settings();
    std::lock_guard lock(s.mutex);
    s.running = false;
    accounts::save_mobile_auto_start(false);
    stop_mobile_server();
  }
  co_return Reply::json({{"status", "success"}});
}


}  // namespace


fs::path find_ui_dir() {
  std::error_code ec;
  fs::path exe_dir = ".";
  if (auto exe = platform::current_executable_path(); exe && exe->has_parent_path()) exe_dir = exe->parent_path();
  // Tried in this order: beside the program, beside the working directory, inside it. When none
  // exists the first is returned all the same, and requests for UI files then end in 404.
  std::vector<fs::path> candidates{exe_dir / "dist_ui"};
  auto cwd = fs::current_path(ec);
  if (!ec) {
    candidates.push_back(cwd / ".." / "dist_ui");
    candidates.push_back(cwd / "dist_ui");
  }
  for (const auto& c : candidates)
    if (fs::is_directory(c, ec)) return c;
  return candidates.front();
}

Reply serve_static_file(const fs::path& root, std::string_view method, std::string_view raw_path) {
  if (method != "GET" && method != "HEAD") return Reply::empty(405);
  // The answer for paths that name no servable file: the index page with 200, not an error.
  auto index = [&]() -> Reply {
    if (auto r = file_reply(root / "index.html", method)) return std::move(*r);
    return Reply::empty(404);
  };
  // Decode once, then judge the segments: "..", NUL and backslashes never
  // name a file, empty segments (doubled separators) count for nothing.
  auto decoded = percent_decode_strict(raw_path);
  if (!decoded) return Reply::empty(404);
  fs::path relative;
  std::string_view rest = *decoded;
  // "/assets//app.js" splits into "", assets, "" and app.js and gives assets/app.js; "/a/%2e%2e/b"
  // was decoded to a ".." segment and ends in 404.
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == ".." || seg.find('\0') != std::string_view::npos || seg.find('\\') != std::string_view::npos)
      return Reply::empty(404);
    relative /= std::string(seg);
  }
  fs::path target = root / relative;
  std::error_code ec;
  // An empty path leaves the root itself, so "/" serves the root's index.html.
  if (fs::is_directory(target, ec)) target /= "index.html";
  // The segment checks above cannot see symbolic links; is_within catches one that leads out of
  // the root.
  if (!fs::is_regular_file(target, ec) || !is_within(root, target)) return index();
  if (auto r = file_reply(target, method)) return std::move(*r);
  return index();
}

void start_web_server(asio::any_io_executor executor, std::uint16_t port, SharedHandles handles,
                      std::optional<fs::path> ui_dir) {
  auto run = std::make_shared<ServerRun>();
  // The old run is told to stop here, before the new task is spawned, and is passed on so the task
  // can wait for it.
  auto previous = replace_slot(web_stop_slot(), run);
  fs::path dir = ui_dir ? *ui_dir : find_ui_dir();
  util::log::println(fmt::format("[Web Server] Serving UI from: {}", dir.string()));
  auto router = build_lan_router(handles, http::ServerType::web, dir);
  asio::co_spawn(executor, run_lan_server({"Web Server", http::ServerType::web}, router, port, run, previous),
                 asio::detached);
}

void start_mobile_server(asio::any_io_executor executor, SharedHandles handles) {
  auto run = std::make_shared<ServerRun>();
  auto previous = replace_slot(mobile_stop_slot(), run);
  // No UI folder: paths outside the API go on through authentication and the API router instead of
  // to files.
  auto router = build_lan_router(handles, http::ServerType::mobile, std::nullopt);
  std::uint16_t port = process::read_server_ports().mobile;
  asio::co_spawn(executor, run_lan_server({"Mobile Server", http::ServerType::mobile}, router, port, run, previous),
                 asio::detached);
}

// Returns without waiting for the server to finish.
void stop_web_server() { replace_slot(web_stop_slot(), nullptr); }
void stop_mobile_server() { replace_slot(mobile_stop_slot(), nullptr); }
void shutdown_lan_servers() {
  stop_web_server();
  stop_mobile_server();
}

void start_lan_servers_at_process_start(asio::any_io_executor executor, SharedHandles handles) {
  bool mobile_running;
  {
    auto& m = accounts::mobile_server_settings();
    std::lock_guard lock(m.mutex);
    mobile_running = m.running;
  }
  if (mobile_running) start_mobile_server(executor, handles);
  auto& w = accounts::web_server_settings();
  std::lock_guard lock(w.mutex);
  if (w.running) start_web_server(executor, w.port, handles);
}

void register_lan_server_routes(http::Router& router) {
  router.route("GET", "/api/mobile-server/status", mobile_server_status);
  router.route("POST", "/api/mobile-server/start", mobile_server_start);
  router.route("POST", "/api/mobile-server/stop", mobile_server_stop);
  router.route("GET", "/api/web-server/status", web_server_status);
  router.route("POST", "/api/web-server/start", web_server_start);
  router.route("POST", "/api/web-server/stop", web_server_stop);
}

}  // namespace ombrel::app
