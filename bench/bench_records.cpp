// Reading a large /api/rtu-blocks reply as a record, beside nlohmann-json
// parsing the same text into a generic value, alternating in rounds.
//
//   bench_records [--rounds=10] [--reads=5]
#include "bench_stats.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "records/read_blocks.h"

namespace rec = ombrel::records;

namespace {

// 10,000 tag mappings in blocks of 100, about 2 MiB of text.
const std::string& reply_text() {
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid and every read sees the same bytes.
  static const std::string text = [] {
    std::vector<rec::ModbusBlock> blocks;
    for (int b = 0; b < 100; ++b) {
      // Block 5, for example, gets COM2, 6 and 500; the largest b * 100 is 9900, well inside 16
      // bits.
      rec::ModbusBlock blk{"COM" + std::to_string(b % 4 + 1), static_cast<std::uint8_t>(b % 247 + 1), 3,
                           static_cast<std::uint16_t>(b * 100), 100, "RTU", {}};
      for (int i = 0; i < 100; ++i) {
        rec::TagMapping m{"tag_" + std::to_string(b) + "_" + std::to_string(i) + "_main_power_meter_active_value", "RTU",
                          i % 2 ? "Float32" : "Int16", "ABCD", std::nullopt, std::nullopt};
        // Of each 100 mappings 50 get a readExpr and 34 a writeExpr: 17 have both (i = 0, 6,
        // 12...) and 33 neither, so set and empty optionals are both read.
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

// One round: the same text read `reads` times.
template <class Read>
double round_ms(int reads, Read read) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reads; ++i) read();
  return ombrel::bench::ms(std::chrono::steady_clock::now() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = static_cast<int>(ombrel::bench::arg_number(argc, argv, "rounds", 10));
  const int reads = static_cast<int>(ombrel::bench::arg_number(argc, argv, "reads", 5));
  // Building the text here keeps its cost out of the first timed round.
  const std::string& text = reply_text();
  bool refused = false;
  std::size_t values = 0;  // keeps the baseline's parse
  std::vector<double> ratio;
  ombrel::bench::alternate(
      rounds,
      [&] {
        return round_ms(reads, [&] {
          // The result dies inside the timed lambda, as the baseline's parsed value does, so both
          // sides pay for freeing what they built.
          auto r = rec::read_json<rec::RtuBlocksResponse>(text);
          // One failed read sets this for good; the rounds still run on.
          refused |= !r;
        });
      },
      [&] { return round_ms(reads, [&] { values += nlohmann::json::parse(text).size(); }); },
      [&](double subject, double baseline) { ratio.push_back(subject / baseline); });
  // Each parse adds the reply's 2 top-level members, so the defaults give 10 * 5 * 2 = 100.
  std::printf("%zu bytes of read-block reply, %d rounds of %d reads each side (%zu members parsed)\n", text.size(),
              rounds, reads, values);
  std::printf("record reader / nlohmann parse (min / median / max): %s\n",
              ombrel::bench::format_spread(ombrel::bench::spread(ratio), "{:.2f}").c_str());
  ombrel::bench::Verdicts verdicts;
  // The ratio has no goal, so only a refused read makes the exit code non-zero.
  verdicts.report("read-block reply read as a record", "nlohmann-json parse of the text", ratio);
  if (refused) verdicts.fail("read-block reply read as a record", "the reader refused the reply");
  return verdicts.exit_code();
}
