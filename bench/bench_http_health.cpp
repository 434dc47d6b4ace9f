// GET /api/health throughput of the core API server against a minimal Beast
// server (hello_beast_server, beside this program) started with the same
// thread count and sending the very same reply (head fields and body, taken
// from the API server). Both run at once; wrk loads them in turn, in rounds
// of alternating order (ours, hello, hello, ours, ...), and each pair of
// neighbouring rounds gives one ratio; min / median / max over the pairs
// (each round's rates go to stderr, to spot a round another load disturbed).
// Goal: at least 90 %. Needs `wrk` on the PATH.
//
//   bench_http_health [--seconds=3] [--rounds=8] [--connections=64] [--threads=4] [--wrk-threads=2]
#include "bench_stats.h"

#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "http/server.h"
#include "tags/tag_cache.h"
#include "util/runtime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;

namespace {

// Runs the command through the shell and collects its stdout until end of file. A failed popen and
// a command that prints nothing both give an empty string, and the exit status is dropped, so
// callers have to judge success by the text alone.
std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// One wrk run against /api/health, giving requests per second, or nullopt when the output can't be
// used. stderr is merged into the captured text so that wrk's own error messages show up in the
// "gave no rate" report.
std::optional<double> wrk_rate(uint16_t port, int seconds, int connections, int wrk_threads) {
  auto out = run_command(fmt::format("wrk -t{} -c{} -d{}s http://127.0.0.1:{}/api/health 2>&1", wrk_threads,
                                     connections, seconds, port));
  std::smatch m;
  // Checked before the rate because wrk still prints Requests/sec when replies were errors; a run
  // of fast error replies would otherwise count as throughput.
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))"))) {
    std::fprintf(stderr, "%s non-2xx replies\n", m[1].str().c_str());
    return std::nullopt;
  }
  if (!std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    std::fprintf(stderr, "wrk gave no rate:\n%s\n", out.c_str());
    return std::nullopt;
  }
  return std::stod(m[1]);
}

// The reply to GET /api/health, head fields (without the framing ones) and body.
std::optional<bhttp::response<bhttp::string_body>> fetch(uint16_t port) {
  // The calls on this socket are blocking, so the io_context is never run.
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  beast::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return std::nullopt;
  bhttp::request<bhttp::empty_body> req{bhttp::verb::get, "/api/health", 11};
  req.set(bhttp::field::host, fmt::format("127.0.0.1:{}", port));
  bhttp::write(s, req, ec);
  beast::flat_buffer buf;
  bhttp::response<bhttp::string_body> res;
  // The read is skipped after a failed write, so the write's error is still in ec for the check
  // below.
  if (!ec) bhttp::read(s, buf, res, ec);
  if (ec) return std::nullopt;
  return res;
}

// Flattens a reply to "name: value" lines, a blank line and the body. The text serves both as the
// file handed to the yardstick and as the form in which the two replies are compared, so field
// order and letter case count too.
std::string head_and_body(const bhttp::response<bhttp::string_body>& res) {
  std::string out;
  for (const auto& f : res) {
    if (f.name() == bhttp::field::content_length || f.name() == bhttp::field::connection) continue;
    out += fmt::format("{}: {}\n", std::string_view(f.name_string()), std::string_view(f.value()));
  }
  out += '\n';
  out += res.body();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = static_cast<int>(ombrel::bench::arg_number(argc, argv, "seconds", 3));
  const int rounds = static_cast<int>(ombrel::bench::arg_number(argc, argv, "rounds", 8));
  const int connections = static_cast<int>(ombrel::bench::arg_number(argc, argv, "connections", 64));
  const int threads = static_cast<int>(ombrel::bench::arg_number(argc, argv, "threads", 4));
  const int wrk_threads = static_cast<int>(ombrel::bench::arg_number(argc, argv, "wrk-threads", 2));
  // The shell's `command -v` prints the path of a program it finds and nothing otherwise.
  if (run_command("command -v wrk").empty()) {
    std::fprintf(stderr, "wrk is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }

  // Ours: the full core stack (Host check, ServerType, extensions, CORS),
  // its connections on `threads` connection threads as in the service.
  ombrel::util::rt::ConnectionThreads connection_threads(threads);
  ombrel::util::rt::install_connection_threads(&connection_threads);
  asio::io_context ioc(1);
  auto router = ombrel::app::build_core_router(std::make_shared<ombrel::tags::TagCache>(), nullptr,
                                                  std::make_shared<ombrel::alarms::AlarmBroadcast>());
  ombrel::http::HttpServer server(ioc.get_executor(), router);
  // Port 0 lets the system choose a free port; the result carries the one to connect to.
  auto port = server.bind("127.0.0.1", 0);
  if (!port) {
    std::fprintf(stderr, "bind failed: %s\n", port.error().c_str());
    return 1;
  }
  server.start();
  // ioc.run() needs a thread of its own, since main goes on to issue blocking requests to this
  // server.
  std::thread listener([&] { ioc.run(); });
  auto ours_reply = fetch(*port);
  if (!ours_reply) {
    std::fprintf(stderr, "no reply from the API server\n");
    return 1;
  }
  // The process id keeps the files of simultaneous runs apart.
  const auto reply_file = std::filesystem::temp_directory_path() / fmt::format("ombrel-bench-health-{}", ::getpid());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the child starts.
  std::ofstream(reply_file, std::ios::binary) << head_and_body(*ours_reply);

  // The yardstick, same threads, same reply.
  auto hello = std::filesystem::canonical("/proc/self/exe").parent_path() / "hello_beast_server";
  // Carries the child's stdout back, on which it announces its port.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    // execl returns only on failure; _exit then ends the child without running the exit handlers
    // or flushing the stdio buffers copied from the parent.
    execl(hello.c_str(), hello.c_str(), std::to_string(threads).c_str(), reply_file.c_str(), nullptr);
    _exit(127);
  }
  // With the parent's write end left open, fgets would wait forever if the child died before
  // printing its port.
  close(fds[1]);
  char line[64] = {};
  FILE* f = fdopen(fds[0], "r");
  unsigned hello_port = 0;
  // Stays 1 unless the measurement reaches the verdicts, so a missing port line or a differing
  // reply fails the run.
  int status = 1;
  if (f && std::fgets(line, sizeof line, f) && std::sscanf(line, "port %u", &hello_port) == 1) {
    auto hello_reply = fetch(static_cast<uint16_t>(hello_port));
    if (!hello_reply || head_and_body(*hello_reply) != head_and_body(*ours_reply)) {
      std::fprintf(stderr, "the yardstick's reply differs:\n%s\n---\n%s\n", head_and_body(*ours_reply).c_str(),
                   hello_reply ? head_and_body(*hello_reply).c_str() : "(none)");
    } else {
      std::vector<double> ours_rate, hello_rate, ratio;
      for (int r = 0; r < rounds; ++r) {
        std::optional<double> a, b;
        // Swapping the order each round keeps a steady drift in machine load from always favouring
        // the same side.
        if (r % 2 == 0) {
          a = wrk_rate(*port, seconds, connections, wrk_threads);
          b = wrk_rate(static_cast<uint16_t>(hello_port), seconds, connections, wrk_threads);
        } else {
          b = wrk_rate(static_cast<uint16_t>(hello_port), seconds, connections, wrk_threads);
          a = wrk_rate(*port, seconds, connections, wrk_threads);
        }
        // A failed round is dropped for both sides, which keeps the three vectors paired; the
        // shortfall is noticed after the loop.
        if (!a || !b || *b <= 0) continue;
        std::fprintf(stderr, "round %d: ours %.0f, minimal %.0f req/s\n", r + 1, *a, *b);
        ours_rate.push_back(*a);
        hello_rate.push_back(*b);
        // In percent: 45000 against 50000 req/s gives 90.0.
        ratio.push_back(100.0 * *a / *b);
      }
      std::printf("GET /api/health, %d connections, %d server threads each, %d wrk threads, %d rounds of %d s\n",
                  connections, threads, wrk_threads, rounds, seconds);
      std::printf("reply: %zu body bytes, %zu head fields, identical on both\n", ours_reply->body().size(),
                  static_cast<std::size_t>(std::distance(ours_reply->begin(), ours_reply->end())));
      std::printf("min / median / max\n");
      std::printf("  core API server req/s:   %s\n",
                  ombrel::bench::format_spread(ombrel::bench::spread(ours_rate), "{:.0f}").c_str());
      std::printf("  minimal Beast req/s:     %s\n",
                  ombrel::bench::format_spread(ombrel::bench::spread(hello_rate), "{:.0f}").c_str());
      std::printf("  ours / minimal %%:        %s   (goal >= 90)\n",
                  ombrel::bench::format_spread(ombrel::bench::spread(ratio), "{:.1f}").c_str());
      // The verdict's limit is a fraction, so 90.0 becomes 0.9 here.
      std::vector<double> fraction;
      for (double r : ratio) fraction.push_back(r / 100.0);
      ombrel::bench::Verdicts verdicts;
      verdicts.check("core API GET /api/health req/s", "minimal Beast server req/s", fraction,
                     ombrel::bench::at_least(0.9));
      // Dropped rounds leave fewer ratios than rounds, and that fails the run even if the
      // remaining ones meet the goal.
      if (ratio.size() != static_cast<std::size_t>(rounds)) verdicts.fail("core API GET /api/health", "a wrk round failed");
      status = verdicts.exit_code();
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // Closes the pipe's read end too, as fdopen took over the descriptor.
  if (f) fclose(f);
  std::filesystem::remove(reply_file);
  server.stop();
  // Makes run() return even with work pending; the join below depends on it.
  ioc.stop();
  listener.join();
  connection_threads.stop_and_join();
  // Clears the installed pointer before connection_threads, a local of main, is destroyed.
  ombrel::util::rt::install_connection_threads(nullptr);
  return status;
}
