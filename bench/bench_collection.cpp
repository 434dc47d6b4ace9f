// One collection tick with 10 models x 1,000 tags at interval "0" (CSV files,
// monthly table, tag_current), beside a bare prepared-statement insert loop
// that writes the same rows into the same tables in one transaction per
// model.
#include "process/db_path.h"
#include "database/init_db.h"
#include "history/collection_engine.h"
#include "util/number_text.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

constexpr int kModels = 10;
constexpr int kTagsPerModel = 1000;

fs::path fresh_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / fmt::format("ombrel-bench-{}-{}", name, ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

database::Pool open_project(const fs::path& db) {
  database::set_db_path(db);
  auto pool = database::init_db_blocking(database::current_db_path());
  if (!pool) std::abort();
  return *pool;
}

void BM_CollectionTick(benchmark::State& state) {
  const fs::path dir = fresh_dir("tick");
  database::Pool pool = open_project(dir / "scada.db");
  auto cache = std::make_shared<TagCache>();
  std::string models = "[";
  {
    auto c = pool.acquire();
    (void)c->get().exec("BEGIN");
    auto st = c->get().prepare(
        "INSERT INTO tags (id, profile, name, type, mobile_expose, value, scale) VALUES (?, 'default', ?, 'AV', 1, ?, 1.0)");
    for (int m = 0; m < kModels; ++m) {
      models += fmt::format("{}{{\"name\":\"M{}\",\"interval\":\"0\",\"savePath\":\"{}\",\"tags\":[", m ? "," : "", m,
                            (dir / "csv").string());
      for (int t = 0; t < kTagsPerModel; ++t) {
        std::string id = fmt::format("T{}_{}", m, t);
        st->reset();
        st->bind_all(id, "Tag " + id, fmt::format("{}.5", t));
        (void)st->run();
        models += fmt::format("{}\"{}\"", t ? "," : "", id);
        cache->set(id, t * 0.25);
      }
      models += "]}";
    }
    models += "]";
    (void)c->get().exec("COMMIT");
    (void)c->get().execute("INSERT OR REPLACE INTO configs (key, value) VALUES ('historyModels', ?)", models);
  }
  auto shared = std::make_shared<database::SwappableDbPool>(pool);
  auto clock = std::make_shared<platform::FakeClock>();
  engines::CollectionEngine engine(cache, shared, pool, clock);
  for (auto _ : state) {
    clock->advance(std::chrono::seconds(1));
    engine.tick();
  }
  state.SetItemsProcessed(state.iterations() * kModels * kTagsPerModel);
  database::clear_db_path();
  fs::remove_all(dir);
}
BENCHMARK(BM_CollectionTick)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void BM_BareInsertLoop(benchmark::State& state) {
  const fs::path dir = fresh_dir("bare");
  database::Pool pool = open_project(dir / "scada.db");
  auto c = pool.acquire();
  auto& db = c->get();
  (void)db.exec("CREATE TABLE IF NOT EXISTS tag_history_2030_01 (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, "
                "value FLOAT, quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id))");
  (void)db.exec("CREATE INDEX IF NOT EXISTS idx_tag_history_2030_01_id_time ON tag_history_2030_01(tag_id, time)");
  auto hist = db.prepare(
      "INSERT INTO tag_history_2030_01 (time, tag_id, value, quality) VALUES (?, ?, ?, ?)\n"
      "ON CONFLICT(time, tag_id) DO UPDATE SET value=excluded.value, quality=excluded.quality");
  auto cur = db.prepare(
      "INSERT INTO tag_current (tag_id, value, quality, timestamp) VALUES (?, ?, ?, ?)\n"
      "ON CONFLICT(tag_id) DO UPDATE SET value=excluded.value, quality=excluded.quality, timestamp=excluded.timestamp");
  std::vector<std::string> ids;
  for (int m = 0; m < kModels; ++m)
    for (int t = 0; t < kTagsPerModel; ++t) ids.push_back(fmt::format("T{}_{}", m, t));
  int second = 0;
  for (auto _ : state) {
    std::string time = fmt::format("2030-01-01 {:02}:{:02}:{:02}", second / 3600 % 24, second / 60 % 60, second % 60);
    ++second;
    for (int m = 0; m < kModels; ++m) {
      (void)db.exec("BEGIN");
      for (int t = 0; t < kTagsPerModel; ++t) {
        const std::string& id = ids[m * kTagsPerModel + t];
        double v = t * 0.25;
        hist->reset();
        hist->bind_all(std::string_view(time), std::string_view(id), v, std::int64_t{192});
        (void)hist->run();
        cur->reset();
        cur->bind_all(std::string_view(id), v, std::int64_t{192}, std::string_view(time));
        (void)cur->run();
      }
      (void)db.exec("COMMIT");
    }
  }
  state.SetItemsProcessed(state.iterations() * kModels * kTagsPerModel);
  hist->reset();
  cur->reset();
  database::clear_db_path();
  fs::remove_all(dir);
}
BENCHMARK(BM_BareInsertLoop)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
