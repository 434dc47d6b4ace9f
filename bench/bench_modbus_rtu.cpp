// One RTU line (socat pseudo-terminal pair) with a slave that answers at
// once: the line itself is unpaced, so the time per frame is the engine's own
// (its port loop, the serial calls, the slave's reply through the pty), not a
// formula. Beside it: a plain libmodbus RTU loop reading the same blocks on
// the same line, alternating with the engine in rounds, and the wire time one
// frame (request, answer and the two 3.5-character silences) takes at the
// configured baud rate. The engine keeps up with a real line while its time
// per frame stays below the wire time: that is the goal (median).
//
//   bench_modbus_rtu [--baud=115200] [--blocks=10] [--rounds=6] [--cycles=20]
#include "bench_modbus_blocks.h"
#include "bench_stats.h"
#include "modbus/modbus_native_port.h"
#include "../tests/tools/modbus_test_slave.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;
constexpr int kCount = 100;

struct Round {
  double ms_per_frame = 0;
  double cpu_us_per_frame = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int baud = static_cast<int>(bench::arg_number(argc, argv, "baud", 115200));
  const int blocks = static_cast<int>(bench::arg_number(argc, argv, "blocks", 10));
  const int rounds = static_cast<int>(bench::arg_number(argc, argv, "rounds", 6));
  const int cycles = static_cast<int>(bench::arg_number(argc, argv, "cycles", 20));

  auto dir = std::filesystem::temp_directory_path() / fmt::format("ombrel-bench-rtu-{}", ::getpid());
  std::filesystem::create_directories(dir);
  int status = 0;
  {
    test::SocatPair pair(dir);
    test::ModbusTestSlave slave;
    for (int r = 0; r < blocks * kCount; ++r) slave.set_register(r, static_cast<uint16_t>(r));
    slave.start_rtu(pair.b(), baud, 1, /*emulate_line=*/false);

    const auto list = bench::int16_blocks(pair.a(), blocks, kCount);
    records::RtuConfig cfg;
    cfg.port = pair.a();
    cfg.baudRate = std::to_string(baud);
    cfg.frameDelay = "0";
    modbus::NativeEngineState engine;
    engine.running->store(true);
    engine.generation->store(1);

    auto engine_round = [&] {
      modbus::PortLoop loop(pair.a(), pair.a(), list, {cfg}, {}, engine, 1, nullptr);
      std::uint64_t frames = 0;
      const double cpu0 = bench::this_thread_cpu_seconds();
      const auto t0 = Clock::now();
      for (int c = 0; c < cycles; ++c) frames += loop.cycle().size() / kCount;
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      const double cpu = bench::this_thread_cpu_seconds() - cpu0;
      const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
      if (frames != static_cast<std::uint64_t>(cycles * blocks)) std::fprintf(stderr, "engine: %llu of %d frames\n",
                                                                               static_cast<unsigned long long>(frames), cycles * blocks);
      return Round{1000.0 * wall / n, 1e6 * cpu / n};
    };
    auto plain_round = [&] {
      modbus_t* ctx = modbus_new_rtu(pair.a().c_str(), baud, 'N', 8, 1);
      modbus_set_slave(ctx, 1);
      modbus_connect(ctx);
      std::uint16_t regs[kCount];
      std::uint64_t frames = 0;
      const double cpu0 = bench::this_thread_cpu_seconds();
      const auto t0 = Clock::now();
      for (int c = 0; c < cycles; ++c)
        for (int b = 0; b < blocks; ++b) frames += modbus_read_registers(ctx, b * kCount, kCount, regs) == kCount;
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      const double cpu = bench::this_thread_cpu_seconds() - cpu0;
      modbus_close(ctx);
      modbus_free(ctx);
      const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
      return Round{1000.0 * wall / n, 1e6 * cpu / n};
    };

    (void)plain_round();  // warm-up
    std::vector<double> engine_ms, plain_ms, engine_cpu, plain_cpu, ratio;
    bench::alternate(rounds, engine_round, plain_round, [&](const Round& e, const Round& p) {
      engine_ms.push_back(e.ms_per_frame);
      plain_ms.push_back(p.ms_per_frame);
      engine_cpu.push_back(e.cpu_us_per_frame);
      plain_cpu.push_back(p.cpu_us_per_frame);
      ratio.push_back(100.0 * e.ms_per_frame / p.ms_per_frame);
    });
    // Request 8 bytes, answer 5 + 2 per register, two 3.5-character
    // silences; 10 bits a character on the 8N1 line configured here.
    const double wire_ms = 1000.0 * (8 + 5 + 2 * kCount + 7) * 10.0 / baud;
    std::printf("Modbus RTU, %d baud, blocks of %d registers, unpaced pty line, %d rounds of %d cycles x %d blocks\n",
                baud, kCount, rounds, cycles, blocks);
    std::printf("min / median / max\n");
    std::printf("  engine ms/frame:              %s\n", bench::format_spread(bench::spread(engine_ms), "{:.3f}").c_str());
    std::printf("  engine CPU us/frame:          %s\n", bench::format_spread(bench::spread(engine_cpu), "{:.1f}").c_str());
    std::printf("  plain libmodbus ms/frame:     %s\n", bench::format_spread(bench::spread(plain_ms), "{:.3f}").c_str());
    std::printf("  plain CPU us/frame:           %s\n", bench::format_spread(bench::spread(plain_cpu), "{:.1f}").c_str());
    std::printf("  engine / plain time %%:        %s\n", bench::format_spread(bench::spread(ratio), "{:.1f}").c_str());
    std::printf("  wire time ms/frame at %d baud: %.3f (engine median = %.1f %% of it)\n", baud, wire_ms,
                100.0 * bench::spread(engine_ms).median / wire_ms);
    std::vector<double> of_wire, of_plain;
    for (double e : engine_ms) of_wire.push_back(e / wire_ms);
    for (double r : ratio) of_plain.push_back(r / 100.0);
    bench::Verdicts verdicts;
    verdicts.check(fmt::format("Modbus RTU engine time/frame at {} baud", baud), "wire time of the frame", of_wire,
                   bench::at_most(1.0));
    verdicts.report("Modbus RTU engine time/frame", "plain libmodbus loop time/frame", of_plain);
    status = verdicts.exit_code();
    slave.stop();
  }
  std::filesystem::remove_all(dir);
  return status;
}
