// GET /api/health throughput of the core API server, measured with wrk, next
// to the same measurement against hello_beast_server (the bound: a Beast
// server that does nothing but answer). Needs `wrk` on the PATH and
// hello_beast_server beside this program.
//
//   bench_http_health [seconds] [connections] [server threads]
#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "http/server.h"
#include "tags/tag_cache.h"

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

std::optional<double> wrk_requests_per_second(uint16_t port, int seconds, int connections) {
  auto out = run_command(fmt::format("wrk -t4 -c{} -d{}s --latency http://127.0.0.1:{}/api/health 2>&1",
                                     connections, seconds, port));
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    std::fprintf(stderr, "wrk gave no rate:\n%s\n", out.c_str());
    return std::nullopt;
  }
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))")))
    std::fprintf(stderr, "warning: %s non-2xx replies\n", m[1].str().c_str());
  std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"));
  return std::stod(m[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int connections = argc > 2 ? std::atoi(argv[2]) : 64;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
  if (run_command("command -v wrk").empty()) {
    std::fprintf(stderr, "wrk is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }

  // Our server: the full core stack (Host check, ServerType, extensions, CORS).
  boost::asio::io_context ioc(threads);
  auto router = ombrel::server::build_core_router(std::make_shared<ombrel::TagCache>(), nullptr,
                                                  std::make_shared<ombrel::AlarmBroadcast>());
  ombrel::http::HttpServer server(ioc.get_executor(), router);
  auto port = server.bind("127.0.0.1", 0);
  if (!port) {
    std::fprintf(stderr, "bind failed: %s\n", port.error().c_str());
    return 1;
  }
  server.start();
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back([&] { ioc.run(); });
  auto ours = wrk_requests_per_second(*port, seconds, connections);
  server.stop();
  ioc.stop();
  for (auto& t : pool) t.join();

  // The bound: hello_beast_server with the same thread count.
  auto hello = std::filesystem::canonical("/proc/self/exe").parent_path() / "hello_beast_server";
  std::optional<double> bound;
  int fds[2];
  if (pipe(fds) == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execl(hello.c_str(), hello.c_str(), std::to_string(threads).c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    char line[64] = {};
    FILE* f = fdopen(fds[0], "r");
    unsigned hello_port = 0;
    if (f && std::fgets(line, sizeof line, f) && std::sscanf(line, "port %u", &hello_port) == 1)
      bound = wrk_requests_per_second(static_cast<uint16_t>(hello_port), seconds, connections);
    kill(pid, SIGTERM);
    if (f) fclose(f);
  }

  std::printf("GET /api/health, %d connections, %d s, %d server threads\n", connections, seconds, threads);
  std::printf("  core API server:    %s req/s\n", ours ? fmt::format("{:.0f}", *ours).c_str() : "n/a");
  std::printf("  hello-world Beast:  %s req/s\n", bound ? fmt::format("{:.0f}", *bound).c_str() : "n/a");
  if (ours && bound && *bound > 0) std::printf("  ratio:              %.1f %%\n", 100.0 * *ours / *bound);
  return ours ? 0 : 1;
}
