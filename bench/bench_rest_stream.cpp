// The REST event-stream engine over one loopback stream: a server thread
// sends events at a fixed rate (default 10,000 events/s, each carrying a few
// tag values), the engine writes them into a project of tags and TagCache.
// Reports the values per second that reached the cache and the CPU time of
// the engine thread per 1,000 events, beside a baseline that only splits and
// parses the same bytes (line buffer, JSON, value extraction). Subject and
// baseline alternate in each round; the ratio's min/median/max is printed.
// Goal: engine CPU per event within 3x of the parse alone (median), with the
// project's other tags (--tags beyond the 100 the events name) costing
// nothing per event.
//
// Usage: bench_rest_stream [events_per_second] [seconds] [values_per_event] [rounds] [tags=100]
// (the engine's per-event console lines go to standard output; send it to /dev/null)
#include "bench_stats.h"
#include "database/init_db.h"
#include "process/db_path.h"
#include "records/record.h"
#include "rest_stream/sse_engine.h"
#include "rest_stream/sse_stream.h"
#include "tags/tag_cache.h"

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace ombrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<std::string> make_events(int count, int per_event) {
  std::vector<std::string> events;
  events.reserve(static_cast<size_t>(count));
  for (int e = 0; e < count; ++e) {
    std::string line = "data: {\"tags\":[";
    for (int v = 0; v < per_event; ++v) {
      if (v) line += ',';
      line += fmt::format("{{\"key\":\"p{}\",\"value\":{}.5}}", v, e % 1000);
    }
    line += "]}\n";
    events.push_back(std::move(line));
  }
  return events;
}

// Serves one connection: the stream head, then the events paced at `rate`
// per second in 1 ms slices, then closes.
class PacedServer {
 public:
  PacedServer(const std::vector<std::string>& events, int rate) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 1);
    thread_ = std::thread([this, &events, rate] {
      int c = ::accept(fd_, nullptr, nullptr);
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
      const auto start = Clock::now();
      size_t sent = 0;
      while (sent < events.size()) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const size_t due = std::min(events.size(), static_cast<size_t>(elapsed * rate) + 1);
        std::string slice;
        for (; sent < due; ++sent) slice += events[sent];
        if (!slice.empty()) send_all(c, slice);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    });
  }
  ~PacedServer() {
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  static void send_all(int fd, std::string_view s) {
    while (!s.empty()) {
      auto n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

struct Figures {
  double values_per_s = 0;
  double cpu_ms_per_1000 = 0;
  bool complete = true;  // the last event's values reached the cache
};

Figures run_engine(const database::Pool& pool, const std::vector<std::string>& events, int rate, int per_event) {
  auto cache = std::make_shared<tags::TagCache>();
  rest_stream::RestStreamEngine engine(cache, pool);
  PacedServer server(events, rate);
  rest_stream::StreamSettings settings;
  settings.endpoint_url = fmt::format("http://127.0.0.1:{}", server.port());
  std::atomic<bool> running{true};
  const double cpu0 = thread_cpu_seconds();
  const auto t0 = Clock::now();
  engine.run_stream(settings, running);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = thread_cpu_seconds() - cpu0;
  // Every event updates each of its tags in the cache: the last event's
  // values being there shows the whole stream went through.
  const double last = static_cast<double>((events.size() - 1) % 1000) + 0.5;
  return {static_cast<double>(events.size()) * per_event / wall, cpu * 1e6 / static_cast<double>(events.size()),
          cache->get("T0") == last};
}

double run_baseline(const std::vector<std::string>& events) {
  std::string bytes;
  for (const auto& e : events) bytes += e;
  rest_stream::SseLineBuffer buffer(1 << 20);
  size_t values = 0;
  const double cpu0 = thread_cpu_seconds();
  for (size_t off = 0; off < bytes.size(); off += 16 * 1024) {
    buffer.feed(std::string_view(bytes).substr(off, 16 * 1024), [&](std::string_view payload) {
      auto v = records::parse_value(payload);
      if (v) values += rest_stream::extract_values(*v).size();
    });
  }
  const double cpu = thread_cpu_seconds() - cpu0;
  if (values == 0) std::abort();
  return cpu * 1e6 / static_cast<double>(events.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rate = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  const int per_event = argc > 3 ? std::atoi(argv[3]) : 5;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  const int tags = std::max(100, argc > 5 ? std::atoi(argv[5]) : 100);
  const fs::path dir = fs::temp_directory_path() / fmt::format("ombrel-bench-rest-{}", ::getpid());
  fs::create_directories(dir);
  auto pool = database::init_db_blocking(dir / "scada.db");
  if (!pool) {
    fmt::print(stderr, "init_db: {}\n", pool.error());
    return 1;
  }
  // The engine follows the process's project database: make it this one.
  process::set_db_path(pool->path());
  {
    auto c = pool->acquire();
    if (!c) return 1;
    (void)(*c)->exec("BEGIN; DELETE FROM tags;");
    for (int t = 0; t < tags; ++t)
      (void)(*c)->execute("INSERT INTO tags (id, name, type, address, value) VALUES (?, ?, 'AV', ?, '0')",
                          fmt::format("T{}", t), fmt::format("T{}", t), fmt::format("p{}", t));
    (void)(*c)->exec("COMMIT");
  }
  const auto events = make_events(rate * seconds, per_event);

  std::vector<double> ratios;
  bool complete = true;
  // Subject and baseline alternate which goes first, so a drift of the
  // machine's load favours neither.
  bench::alternate(
      rounds, [&] { return run_engine(*pool, events, rate, per_event); }, [&] { return run_baseline(events); },
      [&](const Figures& f, double base) {
        ratios.push_back(f.cpu_ms_per_1000 / base);
        complete = complete && f.complete;
        fmt::print(stderr,
                   "round {}: {} events/s offered, {:.0f} values/s reached the cache, engine CPU {:.2f} ms per 1,000 "
                   "events, baseline (parse only) {:.2f} ms per 1,000 events, ratio {:.1f}\n",
                   ratios.size(), rate, f.values_per_s, f.cpu_ms_per_1000, base, ratios.back());
      });
  const auto spread = bench::spread(ratios);
  fmt::print(stderr, "CPU ratio engine/baseline: min {:.1f} median {:.1f} max {:.1f}\n", spread.min, spread.median,
             spread.max);
  fs::remove_all(dir);
  bench::Verdicts verdicts;
  const std::string subject = fmt::format("REST stream engine CPU/event ({} tags)", tags);
  verdicts.check(subject, "parse of the same events", spread, bench::at_most(3.0));
  if (!complete) verdicts.fail(subject, "the last event did not reach the cache");
  return verdicts.exit_code();
}
