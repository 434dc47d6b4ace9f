// Modbus TCP: the engine's port loops (cycles back to back, without the
// 500 ms pause between cycles, frame delay 0) against a plain libmodbus loop
// reading the same blocks from the same slaves with the same threads (one a
// slave). The two alternate in rounds within one run (engine, plain, plain,
// engine, ...), and each pair of neighbouring rounds gives the ratios of
// blocks per second and of client CPU per block; min / median / max over the
// pairs. Goal: at least 95 % of the plain loop's blocks per second, CPU per
// block within 10 % of it.
//
// A cycle hands on the words it read; the collector (one thread beside the
// port loops in the engine) decodes them, writes the numbers to the tag cache
// and makes the texts of the ingest post. Its CPU per block is measured on
// its own after the rounds, on batches the engine read, and reported beside.
//
// The slaves run in a process of their own (tests/tools/modbus_slave_tool,
// built with the tests), so the CPU is the client's alone; without the tool
// they run on threads of this process and the CPU figures include them.
//
//   bench_modbus_tcp [--slaves=16] [--blocks=10] [--rounds=8] [--seconds=2]
#include "modbus/modbus_native_port.h"
#include "modbus/value_collector.h"
#include "records/record.h"
#include "../tests/tools/modbus_test_slave.h"

#include "bench_modbus_blocks.h"
#include "bench_stats.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace ombrel;
int kSlaves = 16;
int kBlocks = 10;
constexpr int kCount = 100;
auto kDuration = std::chrono::seconds(2);

// The slaves: a child process running the slave tool, else threads here.
class Slaves {
 public:
  Slaves() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto tool = self.parent_path().parent_path() / "tests" / "tools" / "modbus_slave_tool";
    if (!ec && std::filesystem::exists(tool, ec) && spawn(tool.string())) return;
    std::fprintf(stderr, "modbus_slave_tool not found (ninja -C build modbus_slave_tool): slaves run in process\n");
    for (int i = 0; i < kSlaves; ++i) {
      auto slave = std::make_unique<test::ModbusTestSlave>();
      for (int r = 0; r < kBlocks * kCount; ++r) slave->set_register(r, static_cast<uint16_t>(r));
      ports_.push_back(slave->start_tcp("127.0.0.1"));
      local_.push_back(std::move(slave));
    }
  }
  ~Slaves() {
    if (pid_ <= 0) return;
    ::close(stdin_fd_);  // the tool ends when its stdin closes
    int st = 0;
    ::waitpid(pid_, &st, 0);
  }
  const std::vector<uint16_t>& ports() const { return ports_; }
  bool in_process() const { return pid_ <= 0; }
  // CPU seconds the slave process has used so far (0 in process).
  double cpu_seconds() const {
    if (pid_ <= 0) return 0;
    std::ifstream in(fmt::format("/proc/{}/stat", pid_));
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  bool spawn(const std::string& tool) {
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    const std::string slaves = std::to_string(kSlaves), regs = std::to_string(kBlocks * kCount);
    std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>(slaves.c_str()),
                            const_cast<char*>(regs.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, tool.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(out[0]);
      ::close(in[1]);
      return false;
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    std::istringstream ports(line);
    unsigned p = 0;
    while (ports >> p) ports_.push_back(static_cast<uint16_t>(p));
    return ports_.size() == static_cast<size_t>(kSlaves);
  }

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::vector<uint16_t> ports_;
  std::vector<std::unique_ptr<test::ModbusTestSlave>> local_;
};

Slaves& slaves() {
  static Slaves s;
  return s;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Round {
  double blocks_per_s = 0;
  double cpu_us_per_block = 0;
};

template <class Worker>
Round run_parallel(Worker worker) {
  auto& all = slaves();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> blocks{0};
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (uint16_t port : all.ports()) threads.emplace_back([&, port] { worker(port, stop, blocks); });
  std::this_thread::sleep_for(kDuration);
  stop = true;
  for (auto& t : threads) t.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  const double n = static_cast<double>(std::max<uint64_t>(blocks.load(), 1));
  return {static_cast<double>(blocks.load()) / wall, 1e6 * cpu / n};
}

// The engine's port loop on one slave.
struct EngineLoop {
  modbus::NativeEngineState engine;
  std::unique_ptr<modbus::PortLoop> loop;
  explicit EngineLoop(uint16_t port) {
    const std::string key = fmt::format("127.0.0.1:{}", port);
    auto list = bench::int16_blocks(key, kBlocks, kCount);
    records::TcpConfig cfg;
    cfg.ip = "127.0.0.1";
    cfg.frameDelay = "0";
    engine.running->store(true);
    engine.generation->store(1);
    loop = std::make_unique<modbus::PortLoop>(key, key, std::move(list), std::vector<records::RtuConfig>{},
                                                std::vector<records::TcpConfig>{cfg}, engine, 1, nullptr);
  }
};

Round engine_round() {
  return run_parallel([](uint16_t port, std::atomic<bool>& stop, std::atomic<uint64_t>& blocks) {
    EngineLoop engine(port);
    while (!stop) {
      auto batch = engine.loop->cycle();
      blocks += batch.reads.size();
    }
  });
}

// Collector CPU per block: the batches of one cycle of every slave, taken
// over and over into one tag cache, with a post body made once per second's
// worth of blocks at the engine's rate.
double collector_us_per_block(double engine_blocks_per_s) {
  std::vector<std::unique_ptr<EngineLoop>> loops;
  std::vector<modbus::Batch> batches;
  for (uint16_t port : slaves().ports()) {
    loops.push_back(std::make_unique<EngineLoop>(port));
    batches.push_back(loops.back()->loop->cycle());
  }
  tags::TagCache cache;
  modbus::ValueCollector collector;
  const auto per_post = static_cast<uint64_t>(std::max(engine_blocks_per_s, 1.0));
  uint64_t blocks = 0, since_post = 0;
  size_t posted = 0;
  const double cpu0 = bench::this_thread_cpu_seconds();
  const auto until = std::chrono::steady_clock::now() + kDuration;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& b : batches) {
      collector.take(b, &cache);
      blocks += b.reads.size();
      since_post += b.reads.size();
    }
    if (since_post >= per_post) {
      posted += records::write_json(collector.take_pending()).size();
      since_post = 0;
    }
  }
  const double cpu = bench::this_thread_cpu_seconds() - cpu0;
  (void)posted;
  return 1e6 * cpu / static_cast<double>(std::max<uint64_t>(blocks, 1));
}

Round plain_round() {
  return run_parallel([](uint16_t port, std::atomic<bool>& stop, std::atomic<uint64_t>& blocks) {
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

}  // namespace

int main(int argc, char** argv) {
  kSlaves = static_cast<int>(bench::arg_number(argc, argv, "slaves", 16));
  kBlocks = static_cast<int>(bench::arg_number(argc, argv, "blocks", 10));
  const int rounds = static_cast<int>(bench::arg_number(argc, argv, "rounds", 8));
  kDuration = std::chrono::seconds(bench::arg_number(argc, argv, "seconds", 2));
  (void)slaves();
  (void)plain_round();  // warm-up: connections, caches
  std::vector<double> engine_rate, plain_rate, rate_ratio, cpu_ratio, engine_cpu, plain_cpu;
  bench::alternate(rounds, engine_round, plain_round, [&](const Round& e, const Round& p) {
    engine_rate.push_back(e.blocks_per_s);
    plain_rate.push_back(p.blocks_per_s);
    engine_cpu.push_back(e.cpu_us_per_block);
    plain_cpu.push_back(p.cpu_us_per_block);
    rate_ratio.push_back(100.0 * e.blocks_per_s / p.blocks_per_s);
    cpu_ratio.push_back(100.0 * e.cpu_us_per_block / p.cpu_us_per_block);
  });
  std::printf("Modbus TCP, %d slaves x %d blocks of %d registers, %d rounds of %lld s each side%s\n", kSlaves,
              kBlocks, kCount, rounds, static_cast<long long>(kDuration.count()),
              slaves().in_process() ? " (slaves in process: CPU includes them)" : "");
  std::printf("min / median / max\n");
  std::printf("  engine blocks/s:            %s\n", bench::format_spread(bench::spread(engine_rate), "{:.0f}").c_str());
  std::printf("  plain libmodbus blocks/s:   %s\n", bench::format_spread(bench::spread(plain_rate), "{:.0f}").c_str());
  std::printf("  engine / plain blocks/s %%:  %s   (goal >= 95)\n",
              bench::format_spread(bench::spread(rate_ratio), "{:.1f}").c_str());
  std::printf("  engine CPU us/block:        %s\n", bench::format_spread(bench::spread(engine_cpu), "{:.1f}").c_str());
  std::printf("  plain CPU us/block:         %s\n", bench::format_spread(bench::spread(plain_cpu), "{:.1f}").c_str());
  std::printf("  engine / plain CPU/block %%: %s   (goal <= 110)\n",
              bench::format_spread(bench::spread(cpu_ratio), "{:.1f}").c_str());
  std::printf("  collector CPU us/block:     %.2f   (its own thread, beside the port loops)\n",
              collector_us_per_block(bench::spread(engine_rate).median));
  auto fraction = [](std::vector<double> percent) {
    for (double& p : percent) p /= 100.0;
    return percent;
  };
  bench::Verdicts verdicts;
  verdicts.check("Modbus TCP engine blocks/s", "plain libmodbus loop blocks/s", fraction(rate_ratio),
                 bench::at_least(0.95));
  verdicts.check("Modbus TCP engine CPU/block", "plain libmodbus loop CPU/block", fraction(cpu_ratio),
                 bench::at_most(1.10));
  return verdicts.exit_code();
}
