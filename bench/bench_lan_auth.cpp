// The LAN authentication layer under load, measured with wrk against the
// in-process servers (a project database with 200 tags in a temporary HOME):
//   - POST /api/login on the mobile server (scrypt check + session issue);
//   - GET /api/tags on the mobile server with "Authorization: Bearer <token>",
//     beside the same route on the core server, which has no such layer.
// Needs `wrk` and `curl` on the PATH.
//
//   bench_lan_auth [seconds] [connections] [server threads]
#include "bench_stats.h"
#include "alarms/alarm_broadcast.h"
#include "database/deployment_settings.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "process/paths.h"
#include "app/api_server.h"
#include "http/server.h"
#include "app/lan_servers.h"
#include "tags/tag_cache.h"

#include "../tests/support/ports.h"

#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Collects the command's standard output until end of file, then pclose waits for the child. The
// exit status is dropped, so callers judge success by the text alone; a pipe that can't be opened
// looks the same as a command that printed nothing.
std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

struct WrkResult {
  double rate = 0;
  long non_2xx = 0;
  std::string latency_p99;
};

// Runs one load and scrapes wrk's text report. Standard error is folded into the output, so a run
// that never started shows its reason in the message below. The result is empty only when the
// request rate is absent.
std::optional<WrkResult> wrk(const std::string& args) {
  auto out = run_command("wrk -t4 --latency " + args + " 2>&1");
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    std::fprintf(stderr, "wrk gave no rate:\n%s\n", out.c_str());
    return std::nullopt;
  }
  WrkResult r;
  r.rate = std::stod(m[1]);
  // wrk prints this line only when such replies occurred, so no match leaves the count at its
  // default of 0.
  if (std::regex_search(out, m, std::regex(R"(Non-2xx or 3xx responses:\s+(\d+))"))) r.non_2xx = std::stol(m[1]);
  if (std::regex_search(out, m, std::regex(R"(99%\s+(\S+))"))) r.latency_p99 = m[1];
  return r;
}

// Makes one shell word of any text. A single quote can't be escaped inside single quotes, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string login_body() {
  return nlohmann::json{{"userId", "admin"}, {"password", ombrel::database::deployment_settings().initial_admin_password}}
      .dump();
}

std::optional<std::string> login(uint16_t port) {
  auto out = run_command(fmt::format("curl -s -X POST -H 'Content-Type: application/json' --data {} "
                                     "http://127.0.0.1:{}/api/login",
                                     shell_quote(login_body()), port));
  // With exceptions off, text that isn't JSON, including curl's empty output when nothing answers,
  // yields a discarded value. That fails is_object() and takes the same path as a refused login.
  auto j = nlohmann::json::parse(out, nullptr, false);
  if (!j.is_object() || j.value("status", "") != "success") {
    std::fprintf(stderr, "login failed: %s\n", out.c_str());
    return std::nullopt;
  }
  return j.value("token", "");
}

std::string show(const std::optional<WrkResult>& r) {
  if (!r) return "n/a";
  auto s = fmt::format("{:.0f} req/s (p99 {})", r->rate, r->latency_p99);
  // wrk's rate counts error replies too, so their number is shown beside it; a fast run of
  // refusals would otherwise pass for a good one.
  if (r->non_2xx) s += fmt::format(", {} non-2xx", r->non_2xx);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  // wrk is started with four threads and refuses fewer connections than threads, so values below 4
  // yield no measurement.
  const int connections = argc > 2 ? std::atoi(argv[2]) : 50;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 4;
  if (run_command("command -v wrk").empty() || run_command("command -v curl").empty()) {
    std::fprintf(stderr, "wrk and curl are needed (scripts/setup.sh installs them)\n");
    return 1;
  }

  // A private product folder: nothing of the real user's is touched.
  char tmpl[] = "/tmp/ombrel-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so the template must be a writable array and is
  // read as the path only after this call.
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  ::setenv("HOME", root.c_str(), 1);
  for (auto name : {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) ::unsetenv(name);
  ::setenv("OMBREL_LOG", "warn", 0);
  fs::create_directories(ombrel::process::data_dir());
  const uint16_t mobile_port = ombrel::test::free_loopback_port();
  // The temporary stream closes at the end of the statement, so the port file is fully written
  // before the mobile server is started.
  std::ofstream(ombrel::process::data_dir() / "server_ports.txt") << "0:" << mobile_port;

  auto pool = ombrel::database::init_db_blocking(ombrel::process::data_dir() / "bench.db");
  if (!pool) {
    std::fprintf(stderr, "database: %s\n", pool.error().c_str());
    return 1;
  }
  for (int i = 0; i < 200; ++i)
    (void)pool->execute("INSERT INTO tags (id, name, type, address, comm_port) VALUES (?, ?, 'AI', ?, 'CH1')",
                        fmt::format("CH1_{}", 40001 + i), fmt::format("Meter {}", i), std::to_string(40001 + i));
  auto db = std::make_shared<ombrel::database::SwappableDbPool>(std::move(*pool));
  auto tag_cache = std::make_shared<ombrel::tags::TagCache>();
  auto alarms = std::make_shared<ombrel::alarms::AlarmBroadcast>();

  boost::asio::io_context ioc(threads);
  // The I/O threads start before either server exists. Without this guard run() would find no work
  // and return at once.
  auto work = boost::asio::make_work_guard(ioc);
  std::vector<std::thread> io_threads;
  for (int i = 0; i < threads; ++i) io_threads.emplace_back([&] { ioc.run(); });

  ombrel::http::HttpServer core(ioc.get_executor(), ombrel::app::build_core_router(tag_cache, db, alarms));
  auto core_port = core.bind("127.0.0.1", 0);
  if (!core_port) {
    std::fprintf(stderr, "bind failed: %s\n", core_port.error().c_str());
    return 1;
  }
  core.start();
  ombrel::app::start_mobile_server(ioc.get_executor(), {tag_cache, db, alarms});
  // Polls for up to 100 tries with 50 ms between them, about 5 s plus curl's own time. Running out
  // of tries isn't reported here; the login further down then fails and leads to the failed
  // verdict.
  for (int i = 0; i < 100 && run_command(fmt::format("curl -s -o /dev/null -w '%{{http_code}}' "
                                                     "http://127.0.0.1:{}/api/health",
                                                     mobile_port)) != "200";
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // Login rate first: every login adds a session, and the table keeps only
  // the newest, so the token for the reads is taken afterwards.
  const fs::path script = root / "login.lua";
  // The body is serialised twice: the outer dump turns the JSON text into a quoted, escaped
  // literal that Lua can read, so {"a":1} is written as "{\"a\":1}".
  std::ofstream(script) << "wrk.method = \"POST\"\nwrk.body = " << nlohmann::json(login_body()).dump()
                        << "\nwrk.headers[\"Content-Type\"] = \"application/json\"\n";
  auto logins = wrk(fmt::format("-c{} -d{}s -s {} http://127.0.0.1:{}/api/login", connections, seconds,
                                script.string(), mobile_port));

  auto token = login(mobile_port);
  // Both stay empty when no token was obtained, which prints as n/a and ends in the failed
  // verdict.
  std::optional<WrkResult> lan_tags, core_tags;
  if (token) {
    lan_tags = wrk(fmt::format("-c{} -d{}s -H {} http://127.0.0.1:{}/api/tags", connections, seconds,
                               shell_quote("Authorization: Bearer " + *token), mobile_port));
    core_tags = wrk(fmt::format("-c{} -d{}s http://127.0.0.1:{}/api/tags", connections, seconds, *core_port));
  }

  ombrel::app::stop_mobile_server();
  core.stop();
  // The I/O threads are still running here, which gives handlers left by the two stops time to
  // finish before the context is halted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  work.reset();
  ioc.stop();
  // The threads use ioc by reference, and destroying a joinable std::thread terminates the
  // program, so each is joined before main returns.
  for (auto& t : io_threads) t.join();
  std::error_code ec;
  fs::remove_all(root, ec);

  std::printf("LAN authentication, %d connections, %d s each, %d server threads, 200 tags\n", connections, seconds,
              threads);
  std::printf("  POST /api/login (mobile server):            %s\n", show(logins).c_str());
  std::printf("  GET /api/tags with Bearer (mobile server):  %s\n", show(lan_tags).c_str());
  std::printf("  GET /api/tags (core server, no layer):      %s\n", show(core_tags).c_str());
  if (lan_tags && core_tags && core_tags->rate > 0)
    std::printf("  LAN / core:                                 %.1f %%\n", 100.0 * lan_tags->rate / core_tags->rate);
  ombrel::bench::Verdicts verdicts;
  // The ratio is reported without a bound: 18000 against 20000 req/s gives 0.9, printed above as
  // 90.0 %. A failed login load shows only as n/a and doesn't change the verdict.
  if (lan_tags && core_tags && core_tags->rate > 0)
    verdicts.report("GET /api/tags req/s behind LAN authentication", "the same on the core server",
                    std::vector<double>{lan_tags->rate / core_tags->rate});
  else
    verdicts.fail("GET /api/tags behind LAN authentication", "a wrk run failed");
  return verdicts.exit_code();
}
