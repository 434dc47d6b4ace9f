// A status sweep over many projectors, as the exhibit view runs it every
// poll: all status queries at once, against scripted projectors on loopback,
// healthy, slow (a delay before every reply) and silent (never greet) mixed.
// The sweep must take about as long as its slowest member, not the sum of
// the silent ones' time limits. The baseline is one silent projector's
// status query alone (the least any sweep with a silent member can take);
// sweep and baseline alternate, and the ratio sweep/baseline is reported
// (min/median/max) beside the wall times. Goal: a median ratio of at most
// 1.5, well under the 2 that two silent projectors waited for one after the
// other would give.
//
//   bench_exhibit_status_sweep [projectors=50] [silent_every=10] [slow_every=5] [slow_ms=300] [rounds=5]
#include "../tests/exhibit/fake_projector.h"
#include "exhibit/pjlink.h"

#include "bench_stats.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

namespace {

using ombrel::bench::pct;

using namespace ombrel;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

struct SweepOutcome {
  double seconds = 0;
  int ok = 0, failed = 0;
};

SweepOutcome sweep(const std::vector<std::uint16_t>& ports) {
  asio::io_context io;
  std::vector<std::future<std::expected<exhibit::ProjectorStatus, std::string>>> calls;
  const auto t0 = Clock::now();
  for (auto port : ports)
    calls.push_back(asio::co_spawn(io, exhibit::exhibit_pjlink_status("127.0.0.1", port, std::nullopt), asio::use_future));
  io.run();
  SweepOutcome out;
  out.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (auto& c : calls) (c.get() ? out.ok : out.failed)++;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int projectors = argc > 1 ? std::atoi(argv[1]) : 50;
  const int silent_every = argc > 2 ? std::atoi(argv[2]) : 10;
  const int slow_every = argc > 3 ? std::atoi(argv[3]) : 5;
  const int slow_ms = argc > 4 ? std::atoi(argv[4]) : 300;
  const int rounds = argc > 5 ? std::atoi(argv[5]) : 5;

  exhibit::test::FakeProjectorHost host;
  std::vector<std::uint16_t> ports;
  std::vector<std::shared_ptr<exhibit::test::FakeProjectorHost::Projector>> keep;
  int silent = 0, slow = 0;
  std::uint16_t silent_port = 0;
  for (int i = 0; i < projectors; ++i) {
    exhibit::test::ProjectorScript sc;
    if (silent_every > 0 && i % silent_every == silent_every - 1) {
      sc.greeting.reset();
      ++silent;
    } else if (slow_every > 0 && i % slow_every == slow_every - 1) {
      sc.reply_delay = std::chrono::milliseconds(slow_ms);
      ++slow;
    }
    keep.push_back(host.start(sc));
    ports.push_back(keep.back()->port);
    if (!sc.greeting) silent_port = keep.back()->port;
  }
  if (silent_port == 0) {
    exhibit::test::ProjectorScript sc;
    sc.greeting.reset();
    keep.push_back(host.start(sc));
    silent_port = keep.back()->port;
  }

  std::vector<double> sweeps, singles, ratio;
  SweepOutcome last;
  for (int r = 0; r < rounds; ++r) {
    last = sweep(ports);
    const double single = sweep({silent_port}).seconds;
    sweeps.push_back(last.seconds);
    singles.push_back(single);
    ratio.push_back(last.seconds / single);
  }
  const double serial_estimate = silent * 3.0 + slow * 6 * slow_ms / 1000.0;
  fmt::print("projectors={} (healthy {}, slow {} x {} ms per reply, silent {}) rounds={}\n", projectors,
             projectors - silent - slow, slow, slow_ms, silent, rounds);
  fmt::print("last sweep: {} answered, {} failed (the silent ones, after their 3 s read limit)\n", last.ok, last.failed);
  fmt::print("sweep wall:   min {:.3f} s  median {:.3f} s  max {:.3f} s\n", pct(sweeps, 0), pct(sweeps, 0.5),
             pct(sweeps, 1));
  fmt::print("one silent:   min {:.3f} s  median {:.3f} s  max {:.3f} s\n", pct(singles, 0), pct(singles, 0.5),
             pct(singles, 1));
  fmt::print("ratio sweep/one silent: min {:.3f}  median {:.3f}  max {:.3f}\n", pct(ratio, 0), pct(ratio, 0.5),
             pct(ratio, 1));
  fmt::print("a serialised sweep would take at least {:.1f} s\n", serial_estimate);
  bench::Verdicts verdicts;
  verdicts.check(fmt::format("status sweep of {} projectors", projectors), "one silent projector's query", ratio,
                 bench::at_most(1.5));
  return verdicts.exit_code();
}
