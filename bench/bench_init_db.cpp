// Time of the whole project-database open: on a new file (schema, seed with
// its password hashing, every migration step) and on a current file with
// 20,000 tags (checks and the version write only).
#include "process/db_path.h"
#include "database/init_db.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace db = ombrel::database;

std::filesystem::path temp_dir() {
  static std::filesystem::path dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ombrel-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

void BM_InitDbNewFile(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto path = temp_dir() / fmt::format("new{}.db", n++);
    db::set_db_path(path);
    state.ResumeTiming();
    auto pool = db::init_db_blocking(db::current_db_path());
    if (!pool) {
      state.SkipWithError(pool.error().c_str());
      return;
    }
    state.PauseTiming();
    { auto closing = std::move(*pool); }
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ec);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitDbNewFile)->Unit(benchmark::kMillisecond);

void BM_InitDbCurrentFile20kTags(benchmark::State& state) {
  auto path = temp_dir() / "v7_20k.db";
  db::set_db_path(path);
  {
    auto pool = db::init_db_blocking(db::current_db_path());
    if (!pool) {
      state.SkipWithError(pool.error().c_str());
      return;
    }
    auto c = pool->acquire();
    (void)(*c)->exec(
        "BEGIN;"
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 20000) "
        "INSERT INTO tags (id, name, type, address, comm_port, value) "
        "SELECT 'TAG_' || i, 'Tag ' || i, 'AI', i, 'COM1', i * 0.5 FROM k;"
        "COMMIT;");
  }
  for (auto _ : state) {
    db::set_db_path(path);
    auto pool = db::init_db_blocking(db::current_db_path());
    if (!pool) {
      state.SkipWithError(pool.error().c_str());
      return;
    }
    state.PauseTiming();
    { auto closing = std::move(*pool); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitDbCurrentFile20kTags)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("OMBREL_LOG", "off", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(temp_dir(), ec);
  return 0;
}
