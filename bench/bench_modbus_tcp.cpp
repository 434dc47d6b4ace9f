// 16 Modbus TCP slaves x 10 blocks of 100 holding registers, frame delay 0:
// blocks per second and process CPU of the engine's port loops (cycles back
// to back, without the 500 ms pause between cycles), beside a plain libmodbus
// client loop against the same slaves. Slaves run in this process.
#include "commands/modbus_native_port.h"
#include "../tests/tools/modbus_test_slave.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace ombrel;
constexpr int kSlaves = 16;
constexpr int kBlocks = 10;
constexpr int kCount = 100;
constexpr auto kDuration = std::chrono::seconds(3);

std::vector<std::unique_ptr<test::ModbusTestSlave>>& slaves() {
  static std::vector<std::unique_ptr<test::ModbusTestSlave>> s = [] {
    std::vector<std::unique_ptr<test::ModbusTestSlave>> v;
    for (int i = 0; i < kSlaves; ++i) {
      auto slave = std::make_unique<test::ModbusTestSlave>();
      for (int r = 0; r < kBlocks * kCount; ++r) slave->set_register(r, static_cast<uint16_t>(r));
      slave->start_tcp("127.0.0.1");
      v.push_back(std::move(slave));
    }
    return v;
  }();
  return s;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <class Worker>
void run_parallel(benchmark::State& state, Worker worker) {
  auto& all = slaves();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& s : all) threads.emplace_back([&, port = s->port()] { worker(port, stop, blocks); });
    std::this_thread::sleep_for(kDuration);
    stop = true;
    for (auto& t : threads) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["blocks_per_s"] = blocks.load() / wall;
    state.counters["cpu_pct"] = 100.0 * (cpu_seconds() - cpu0) / wall;
  }
}

void BM_EnginePortLoops(benchmark::State& state) {
  run_parallel(state, [](uint16_t port, std::atomic<bool>& stop, std::atomic<uint64_t>& blocks) {
    const std::string key = fmt::format("127.0.0.1:{}", port);
    std::vector<records::ModbusBlock> list;
    for (int b = 0; b < kBlocks; ++b) {
      records::ModbusBlock block{key, 1, 3, static_cast<uint16_t>(b * kCount), kCount, "AI", {}};
      for (int r = 0; r < kCount; ++r)
        block.mapping[std::to_string(r)] = {records::TagMapping{fmt::format("T{}_{}", b, r), "AI", "Int16", "ABCD",
                                                                std::nullopt, std::nullopt}};
      list.push_back(std::move(block));
    }
    records::TcpConfig cfg;
    cfg.ip = "127.0.0.1";
    cfg.frameDelay = "0";
    NativeEngineState engine;
    engine.running->store(true);
    engine.generation->store(1);
    commands::PortLoop loop(key, key, std::move(list), {}, {cfg}, engine, 1, nullptr);
    while (!stop) {
      auto batch = loop.cycle();
      blocks += batch.size() / kCount;
      benchmark::DoNotOptimize(batch);
    }
  });
}

void BM_PlainLibmodbusLoop(benchmark::State& state) {
  run_parallel(state, [](uint16_t port, std::atomic<bool>& stop, std::atomic<uint64_t>& blocks) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_connect(ctx);
    modbus_set_slave(ctx, 1);
    uint16_t regs[kCount];
    while (!stop) {
      for (int b = 0; b < kBlocks; ++b)
        if (modbus_read_registers(ctx, b * kCount, kCount, regs) == kCount) ++blocks;
    }
    modbus_close(ctx);
    modbus_free(ctx);
  });
}

BENCHMARK(BM_EnginePortLoops)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibmodbusLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
