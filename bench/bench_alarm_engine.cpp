// One alarm-engine pass over a large rule file, as the engine's loop runs it:
// the file read (parsed again only when its bytes change), the live values of
// the rules' tags, every rule evaluated (by id, by name, scaled, with hold
// times) and the active list turned into the broadcast message, against a
// bare loop that copies the live values and compares the same pre-parsed
// rules with them (the least any evaluation must do). The two alternate on
// the same work; reported as p50/p99 milliseconds and CPU milliseconds per
// pass, the ratio pass/bare (min/median/max), the p99 share of the 1-second
// period, and what a full read and parse of the file costs when it changed.
// Goal: a pass within 2x of the bare comparison (median).
//
//   bench_alarm_engine [rules=2000] [tags=10000] [rounds=200]
#include "alarms/alarm_engine.h"
#include "records/record.h"
#include "tags/tag_cache.h"

#include "bench_stats.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using ombrel::bench::ms;
using ombrel::bench::pct;
using ombrel::bench::arg;

using namespace ombrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Rules over random tags: most name the tag id, a tenth its name with
// blanks; mixed conditions, text thresholds and hold times.
std::string make_rules(int rules, int tags, std::mt19937& rng) {
  static const char* kConditions[] = {">", ">=", "<", "<=", "==", "!="};
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < rules; ++i) {
    const int tag = static_cast<int>(rng() % static_cast<unsigned>(tags));
    nlohmann::ordered_json r;
    r["id"] = fmt::format("rule-{}", i);
    r["enabled"] = i % 20 != 0;
    r["tagName"] = i % 10 == 0 ? fmt::format("Tag {} value", tag) : fmt::format("T{}", tag);
    r["condition"] = kConditions[rng() % 6];
    if (i % 7 == 0) r["threshold"] = fmt::format("{}", rng() % 100);
    else r["threshold"] = static_cast<double>(rng() % 1000) / 10;
    r["message"] = fmt::format("경보 {}", i);
    r["name"] = fmt::format("Alarm {}", i);
    r["severity"] = i % 3 == 0 ? "위험" : "경고";
    if (i % 5 == 0) r["holdSeconds"] = 3;
    list.push_back(std::move(r));
  }
  return list.dump();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMBREL_LOG", "off", 0);
  const int rules = arg(argc, argv, 1, 2000);
  const int tags = arg(argc, argv, 2, 10000);
  const int rounds = arg(argc, argv, 3, 200);
  std::mt19937 rng(42);

  const fs::path project = fs::temp_directory_path() / fmt::format("ombrel-bench-alarms-{}", ::getpid());
  fs::create_directories(project);
  const std::string text = make_rules(rules, tags, rng);
  std::ofstream(project / "alarms.alrm", std::ios::binary) << text;

  tags::TagCache cache;
  alarms::TagMeta meta;
  cache.with_write([&](tags::TagCache::Map& m) {
    for (int i = 0; i < tags; ++i) {
      const std::string id = fmt::format("T{}", i);
      m[id] = static_cast<double>(rng() % 1000) / 10;
      meta.scaling[id] = {i % 4 == 0 ? 0.1 : 1.0, std::nullopt};
      meta.name_to_id[fmt::format("Tag {} value", i)] = id;
      meta.name_to_id[fmt::format("Tag{}value", i)] = id;
    }
  });
  auto parsed = records::read_json<records::AlarmFile>(text);
  if (!parsed) {
    fmt::print(stderr, "rules do not parse: {}\n", parsed.error().message);
    return 1;
  }
  const records::AlarmFile file = std::move(*parsed);

  auto clock = std::make_shared<platform::FakeClock>();
  alarms::AlarmEngine engine(clock);
  alarms::RuleFileReader reader;
  alarms::ActiveListEncoder encoder;
  alarms::TagMetaLoader load = [&]() -> std::expected<alarms::TagMeta, std::string> { return meta; };
  std::size_t active = 0;

  auto pass = [&] {
    clock->advance(std::chrono::seconds(1));
    alarms::PassInput in;
    in.project_folder = project;
    in.rule_file = reader.read(project / "alarms.alrm");
    auto out = engine.pass(std::move(in), cache, load);
    auto message = encoder.encode(out.active);
    active = message->text().empty() ? 0 : out.active.size();
  };
  std::size_t bare_hits = 0;
  auto bare = [&] {
    tags::TagCache::Map values = cache.with_read([](const tags::TagCache::Map& m) { return m; });
    std::size_t hits = 0;
    for (const auto& r : file) {
      if (!r.enabled) continue;
      auto it = values.find(r.tagName);
      if (it == values.end()) continue;
      const double t = records::threshold_number(r.threshold);
      hits += r.condition == ">" ? it->second > t : r.condition == "<" ? it->second < t : it->second == t;
    }
    bare_hits = hits;
  };
  auto timed = [](auto& f, std::vector<double>& wall, std::vector<double>& cpu) {
    const double c0 = thread_cpu_ms();
    const auto t0 = Clock::now();
    f();
    wall.push_back(ms(Clock::now() - t0));
    cpu.push_back(thread_cpu_ms() - c0);
  };

  for (int i = 0; i < 5; ++i) pass();  // holds elapse, the raised set settles
  bare();
  std::vector<double> pass_ms, pass_cpu, bare_ms, bare_cpu, ratio;
  for (int r = 0; r < rounds; ++r) {
    // Alternate which runs first, so drift does not favour one side.
    if (r % 2 == 0) {
      timed(pass, pass_ms, pass_cpu);
      timed(bare, bare_ms, bare_cpu);
    } else {
      timed(bare, bare_ms, bare_cpu);
      timed(pass, pass_ms, pass_cpu);
    }
    ratio.push_back(pass_ms.back() / bare_ms.back());
  }
  // The part of a pass spent reading and parsing the file.
  std::vector<double> parse_ms;
  for (int i = 0; i < 20; ++i) {
    const auto t0 = Clock::now();
    auto read = alarms::read_rule_file(project / "alarms.alrm");
    parse_ms.push_back(ms(Clock::now() - t0));
    if (read.rules.size() != file.size()) return 1;
  }
  fs::remove_all(project);

  fmt::print("{} rules ({} bytes of rule file) over {} cached values; {} alarms active, {} bare hits\n", rules,
             text.size(), tags, active, bare_hits);
  fmt::print("engine pass: p50 {:.2f} ms, p99 {:.2f} ms; CPU p50 {:.2f} ms, p99 {:.2f} ms\n", pct(pass_ms, 0.5),
             pct(pass_ms, 0.99), pct(pass_cpu, 0.5), pct(pass_cpu, 0.99));
  fmt::print("  a full read and parse of the file (only when its bytes change): p50 {:.2f} ms\n", pct(parse_ms, 0.5));
  fmt::print("bare compare: p50 {:.2f} ms, p99 {:.2f} ms; CPU p50 {:.2f} ms\n", pct(bare_ms, 0.5), pct(bare_ms, 0.99),
             pct(bare_cpu, 0.5));
  fmt::print("ratio pass/bare: min {:.2f}, median {:.2f}, max {:.2f}\n", pct(ratio, 0), pct(ratio, 0.5), pct(ratio, 1));
  fmt::print("p99 pass as share of the 1 s period: {:.2f} %\n", pct(pass_ms, 0.99) / 1000 * 100);
  bench::Verdicts verdicts;
  verdicts.check("alarm engine pass", "bare rule comparison", ratio, bench::at_most(2.0));
  return verdicts.exit_code();
}
