// One RTU line at 115200 baud (socat pseudo-terminal pair; the slave holds
// each answer back for the time request and answer take on a real line):
// blocks of 100 registers per second through the engine's port loop, beside
// the line's theoretical rate with the configured frame delay.
#include "modbus/modbus_native_port.h"
#include "../tests/tools/modbus_test_slave.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace ombrel;
constexpr int kBaud = 115200;
constexpr int kBlocks = 10;
constexpr int kCount = 100;

void BM_RtuLine(benchmark::State& state) {
  const auto frame_delay = state.range(0);
  auto dir = std::filesystem::temp_directory_path() / fmt::format("ombrel-bench-rtu-{}", ::getpid());
  std::filesystem::create_directories(dir);
  test::SocatPair pair(dir);
  test::ModbusTestSlave slave;
  slave.start_rtu(pair.b(), kBaud, 1, true);
  std::vector<records::ModbusBlock> list;
  for (int b = 0; b < kBlocks; ++b) {
    records::ModbusBlock block{pair.a(), 1, 3, static_cast<uint16_t>(b * kCount), kCount, "AI", {}};
    for (int r = 0; r < kCount; ++r)
      block.mapping[std::to_string(r)] = {
          records::TagMapping{fmt::format("T{}_{}", b, r), "AI", "Int16", "ABCD", std::nullopt, std::nullopt}};
    list.push_back(std::move(block));
  }
  records::RtuConfig cfg;
  cfg.port = pair.a();
  cfg.baudRate = std::to_string(kBaud);
  cfg.frameDelay = std::to_string(frame_delay);
  NativeEngineState engine;
  engine.running->store(true);
  engine.generation->store(1);
  commands::PortLoop loop(pair.a(), pair.a(), std::move(list), {cfg}, {}, engine, 1, nullptr);
  uint64_t blocks = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) blocks += loop.cycle().size() / kCount;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Request 8 bytes, answer 5 + 200, two 3.5-character silences; 10 bits a character.
  const double wire_s = (8 + 5 + 2 * kCount + 7) * 10.0 / kBaud;
  const double theoretical = 1.0 / (wire_s + frame_delay / 1000.0);
  state.counters["blocks_per_s"] = blocks / wall;
  state.counters["theoretical_per_s"] = theoretical;
  state.counters["pct_of_line"] = 100.0 * (blocks / wall) / theoretical;
  slave.stop();
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RtuLine)->Arg(0)->Arg(50)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
