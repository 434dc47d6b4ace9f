// Reading a large /api/rtu-blocks reply as a record, beside nlohmann-json
// parsing the same text into a generic value.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "records/read_blocks.h"

namespace rec = ombrel::records;

namespace {

// 10,000 tag mappings in blocks of 100, about 2 MiB of text.
const std::string& reply_text() {
  static const std::string text = [] {
    std::vector<rec::ModbusBlock> blocks;
    for (int b = 0; b < 100; ++b) {
      rec::ModbusBlock blk{"COM" + std::to_string(b % 4 + 1), static_cast<std::uint8_t>(b % 247 + 1), 3,
                           static_cast<std::uint16_t>(b * 100), 100, "RTU", {}};
      for (int i = 0; i < 100; ++i) {
        rec::TagMapping m{"tag_" + std::to_string(b) + "_" + std::to_string(i) + "_main_power_meter_active_value", "RTU",
                          i % 2 ? "Float32" : "Int16", "ABCD", std::nullopt, std::nullopt};
        if (i % 2 == 0) m.readExpr = "x * 0.1 + 273.15 - offset_correction_value";
        if (i % 3 == 0) m.writeExpr = "(x - 273.15) / 0.1 - offset_correction_value";
        blk.mapping[std::to_string(i)].push_back(m);
      }
      blocks.push_back(std::move(blk));
    }
    nlohmann::json reply{{"status", "success"}, {"blocks", rec::to_value(blocks)}};
    return rec::dump_value(reply);
  }();
  return text;
}

void BM_RecordReader(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    auto r = rec::read_json<rec::RtuBlocksResponse>(text);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = reply_text();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_RecordReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
