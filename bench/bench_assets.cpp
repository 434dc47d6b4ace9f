// Decode throughput of the embedded asset table (get_asset on every entry,
// in process, into memory) beside one `brotli -d` process decoding the same
// streams from files into files in the temporary folder, alternating in one
// run. (brotli 1.0.9 refuses -c with several files.)
//   bench_assets [rounds=9] [repeat=50]
// Each round decodes every stream `repeat` times on both sides; the figure
// is decoded bytes per second, and the ratio is ours over brotli's. Goal:
// decoding in process at least as fast as the brotli program (median).
#include "desktop/assets/asset_table.h"
#include "platform/process.h"

#include "bench_stats.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace as = ombrel::desktop::assets;
using Clock = std::chrono::steady_clock;

namespace {

using ombrel::bench::Stats;
using ombrel::bench::stats;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const auto& table = as::embedded_ui_assets();
  const auto entries = as::iter_assets(table);

  // The same streams as files for the baseline.
  const fs::path dir = fs::temp_directory_path() / ("ombrel-bench-assets-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct RemoveAtEnd {
    fs::path dir;
    ~RemoveAtEnd() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_at_end{dir};
  std::vector<std::string> argv_brotli{"brotli", "-d", "-f", "-k"};
  size_t decoded_bytes = 0;
  for (const auto& e : entries) decoded_bytes += as::get_asset(table, e.key)->size();
  for (int r = 0; r < repeat; ++r) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const fs::path f = dir / ("s" + std::to_string(r) + "_" + std::to_string(i) + ".br");
      std::ofstream(f, std::ios::binary)
          .write(entries[i].data.data(), static_cast<std::streamsize>(entries[i].data.size()));
      argv_brotli.push_back(f.string());
    }
  }
  const double total = static_cast<double>(decoded_bytes) * repeat;

  std::vector<double> ours, theirs, ratio;
  for (int round = 0; round < rounds; ++round) {
    auto t0 = Clock::now();
    size_t sink = 0;
    for (int r = 0; r < repeat; ++r) {
      for (const auto& e : entries) sink += as::get_asset(table, e.key)->size();
    }
    const double ours_s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (sink != decoded_bytes * static_cast<size_t>(repeat)) {
      std::fputs("decode mismatch\n", stderr);
      return 1;
    }

    ombrel::platform::SpawnOptions opts;
    t0 = Clock::now();
    auto pid = ombrel::platform::spawn_process("/usr/bin/brotli", argv_brotli, opts);
    if (!pid) {
      std::fprintf(stderr, "brotli: %s\n", pid.error().c_str());
      return 1;
    }
    auto st = ombrel::platform::wait_process(*pid);
    const double theirs_s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!st || st->code != 0) {
      std::fputs("brotli -d failed\n", stderr);
      return 1;
    }
    ours.push_back(total / ours_s / 1e6);
    theirs.push_back(total / theirs_s / 1e6);
    ratio.push_back(theirs_s / ours_s);
  }
  const Stats o = stats(ours), t = stats(theirs), q = stats(ratio);
  std::printf("asset table: %zu entries, %zu decoded bytes, repeat %d, rounds %d\n", entries.size(), decoded_bytes,
              repeat, rounds);
  std::printf("get_asset   MB/s  min %.1f  median %.1f  max %.1f\n", o.min, o.median, o.max);
  std::printf("brotli -d   MB/s  min %.1f  median %.1f  max %.1f\n", t.min, t.median, t.max);
  std::printf("throughput ratio (get_asset / brotli -d)  min %.2f  median %.2f  max %.2f\n", q.min, q.median, q.max);
  ombrel::bench::Verdicts verdicts;
  verdicts.check("embedded asset decode bytes/s", "brotli -d bytes/s", q, ombrel::bench::at_least(1.0));
  return verdicts.exit_code();
}
