// One pass of the wiresheet logic engine over a large sheet: the live-value
// copy, every block evaluated, and the outputs published, with the sheet
// unchanged (order reused after its content hash matches) against the same
// pass when the order is rebuilt (what a changed sheet costs). The two
// alternate on the same sheet and values; reported as p50/p99 milliseconds
// each, the ratio steady/rebuild (min/median/max), and the p99 share of the
// engine's 3-second period. The file parse, paid only when the file changes,
// is timed apart. Goal: reusing the order makes a pass no dearer than
// rebuilding it (median ratio at most 1).
//
//   bench_logic [blocks=5000] [wires=6000] [tags=10000] [rounds=60]
#include "logic/logic_engine.h"
#include "logic/wiresheet_eval.h"
#include "records/wiresheet.h"
#include "tags/tag_cache.h"

#include "bench_stats.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using ombrel::bench::ms;
using ombrel::bench::pct;
using ombrel::bench::arg;

using namespace ombrel;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Inputs from tags, then layers of arithmetic, logic, timing and control
// blocks, each fed from blocks before it, and writable points at the end.
std::string make_sheet(int blocks, int wires, int tags, std::mt19937& rng) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kTypes{
      {"Add", {"in1", "in2"}},       {"Multiply", {"in1", "in2"}}, {"Compare", {"in1", "in2"}},
      {"AND", {"in1", "in2"}},       {"SPAN", {"in1"}},            {"PID", {"SP", "PV"}},
      {"Timer", {"enable", "delay"}}, {"OnOff", {"PV", "SP"}},     {"Average", {"in1", "in2", "in3", "in4"}},
      {"MUX", {"sel", "ch0", "ch1"}}, {"SR_Latch", {"set", "reset"}}, {"Accumulator", {"in1"}},
      {"LinearSeg", {"in1"}},        {"Max", {"in1", "in2"}},      {"AHU", {"SA_temp", "RA_temp"}}};
  const int inputs = blocks / 5;
  const int points = blocks / 50;
  json nodes = json::array();
  std::vector<std::vector<std::string>> pins(blocks);
  for (int i = 0; i < blocks; ++i) {
    const std::string id = fmt::format("n{}", i);
    if (i < inputs) {
      nodes.push_back({{"id", id}, {"type", "ExtAI"}, {"config", {{"tagId", fmt::format("T{}", rng() % tags)}}}});
    } else if (i >= blocks - points) {
      nodes.push_back({{"id", id}, {"type", "AnalogVirtual"}, {"config", {{"tagId", fmt::format("V{}", i)}, {"in1", 0}}}});
      pins[i] = {"in1"};
    } else {
      const auto& [type, in] = kTypes[rng() % kTypes.size()];
      nodes.push_back({{"id", id}, {"type", type}, {"config", {{"in2", 1.5}}}});
      pins[i] = in;
    }
  }
  json connections = json::array();
  for (int w = 0; w < wires; ++w) {
    int to = inputs + static_cast<int>(rng() % static_cast<unsigned>(blocks - inputs));
    int from = static_cast<int>(rng() % static_cast<unsigned>(to));
    const std::string from_pin = nodes[from]["type"] == "Compare" ? "gt" : (nodes[from]["type"] == "AHU" ? "fan" : "out");
    const auto& to_pins = pins[to];
    connections.push_back({{"id", fmt::format("w{}", w)},
                           {"fromNode", fmt::format("n{}", from)},
                           {"fromPin", from_pin},
                           {"toNode", fmt::format("n{}", to)},
                           {"toPin", to_pins[rng() % to_pins.size()]}});
  }
  return json{{"bench", {{"nodes", nodes}, {"connections", connections}}}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMBREL_LOG", "off", 0);
  const int blocks = arg(argc, argv, 1, 5000);
  const int wires = arg(argc, argv, 2, 6000);
  const int tags = arg(argc, argv, 3, 10000);
  const int rounds = arg(argc, argv, 4, 60);

  std::mt19937 rng(42);
  const std::string text = make_sheet(blocks, wires, tags, rng);

  std::vector<double> parse_ms;
  records::WiresheetFile file;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    auto parsed = records::read_json<records::WiresheetFile>(text);
    parse_ms.push_back(ms(Clock::now() - t0));
    if (!parsed) {
      fmt::print(stderr, "sheet does not parse: {}\n", parsed.error().message);
      return 1;
    }
    file = std::move(*parsed);
  }

  auto cache = std::make_shared<tags::TagCache>();
  cache->with_write([&](tags::TagCache::Map& m) {
    for (int i = 0; i < tags; ++i) m[fmt::format("T{}", i)] = static_cast<double>(rng() % 1000) / 10;
  });

  logic::LogicEngine engine;
  engine.cache = cache;
  engine.board = std::make_shared<logic::LogicBoard>();
  engine.clock = platform::real_clock();

  // What run_logic_pass does between reading the file and posting.
  auto pass = [&](bool rebuild) {
    if (rebuild)
      for (auto& [key, state] : engine.sheets) state.signature.clear();
    const auto t0 = Clock::now();
    const logic::TagValues values = cache->with_read([](const tags::TagCache::Map& m) { return logic::TagValues(m); });
    auto commands = engine.evaluate(file, values);
    engine.board->publish(engine.payload());
    const double took = ms(Clock::now() - t0);
    if (engine.sheets.at("bench").rebuilt != rebuild) {
      fmt::print(stderr, "rebuild state not as intended\n");
      std::exit(1);
    }
    return took;
  };
  pass(true);  // warm-up: first states and outputs

  std::vector<double> steady, rebuilt, ratio;
  bench::alternate(
      rounds, [&] { return pass(false); }, [&] { return pass(true); },
      [&](double s, double b) {
        steady.push_back(s);
        rebuilt.push_back(b);
        ratio.push_back(s / b);
      });
  const auto& state = engine.sheets.at("bench");
  fmt::print("sheet: {} blocks, {} wires, {} cached values; {} blocks on or behind a cycle\n", blocks, wires, tags,
             state.cyclic.size());
  fmt::print("file parse (on change only): p50 {:.2f} ms, max {:.2f} ms\n", pct(parse_ms, 0.5), pct(parse_ms, 1));
  fmt::print("pass, sheet unchanged:  p50 {:.2f} ms, p99 {:.2f} ms\n", pct(steady, 0.5), pct(steady, 0.99));
  fmt::print("pass, order rebuilt:    p50 {:.2f} ms, p99 {:.2f} ms\n", pct(rebuilt, 0.5), pct(rebuilt, 0.99));
  fmt::print("ratio unchanged/rebuilt: min {:.3f}, median {:.3f}, max {:.3f}\n", pct(ratio, 0), pct(ratio, 0.5),
             pct(ratio, 1));
  fmt::print("p99 unchanged pass as share of the 3 s period: {:.2f} %\n", pct(steady, 0.99) / 3000 * 100);
  bench::Verdicts verdicts;
  verdicts.check("logic pass, sheet unchanged", "logic pass, order rebuilt", ratio, bench::at_most(1.0));
  return verdicts.exit_code();
}
