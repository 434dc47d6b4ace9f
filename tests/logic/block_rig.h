#pragma once
// Runs one wiresheet block pass after pass on a fake clock, and checks the
// step tables the block-family tests are written in.
#include "logic/block_eval.h"
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::logic::test {

inline records::LogicNode make_node(std::string id, std::string type, nlohmann::json config = nlohmann::json::object()) {
  records::LogicNode n;
  n.id = std::move(id);
  n.type = std::move(type);
  n.config = std::move(config);
  return n;
}

// 2023-11-14 22:13:20 UTC: a fixed start, so runs are repeatable.
inline constexpr std::chrono::milliseconds kStart{1700000000000};

struct BlockRig {
  platform::FakeClock clock{std::chrono::system_clock::time_point(kStart)};
  OutputsMap stored, current;
  WireMap wires;
  TagValues tags, virtual_memory;
  std::vector<LogicCommand> commands;
  nlohmann::json state = nlohmann::json::object();
  std::uint64_t pass = 0;

  PinMap run(const records::LogicNode& node) {
    ++pass;
    EvalContext ctx{node, stored, wires, current};
    BlockEnv env{tags, virtual_memory, commands, pass, clock};
    return eval_block(node, state, ctx, env);
  }
};

// One pass: move the clock by `after` seconds, evaluate with `config`, and
// compare the named outputs (other outputs are not checked). An `expect` of
// null means the block must have no outputs at all.
struct Step {
  double after = 0;
  nlohmann::json config;
  nlohmann::json expect;
};

struct BlockCase {
  std::string name;
  std::string type;
  std::vector<Step> steps;
  // Local wall time to start at, when the block reads the time of day.
  std::optional<std::chrono::system_clock::time_point> start;
};

inline void run_cases(const std::vector<BlockCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BlockRig rig;
    if (c.start) rig.clock.set_system(*c.start);
    int index = 0;
    for (const auto& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++index));
      rig.clock.advance(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(step.after)));
      const PinMap out = rig.run(make_node("n", c.type, step.config));
      if (step.expect.is_null()) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      for (const auto& [pin, want] : step.expect.items()) {
        auto it = out.find(pin);
        ASSERT_NE(it, out.end()) << "missing output " << pin;
        EXPECT_NEAR(it->second, want.get<double>(), 1e-9 * std::max(1.0, std::fabs(want.get<double>())))
            << "output " << pin;
      }
    }
  }
}

// Local wall time of today's date at h:m:s.
inline std::chrono::system_clock::time_point local_time(int h, int m, int s) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace ombrel::logic::test
