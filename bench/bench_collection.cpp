// One collection tick with 10 models x 1,000 tags at interval "0" (CSV files,
// monthly table, tag_current), beside a bare prepared-statement insert loop
// that writes the same rows into the same tables in one transaction per
// model. The two alternate in rounds on their own project files.
// Goal: the engine ticks once a second and interval "0" writes every tag at
// every tick, so a tick must end within that second (the median of the
// rounds' mean tick times); the ratio to the bare loop is context.
//
//   bench_collection [--rounds=10] [--ticks=5]
#include "process/db_path.h"
#include "database/init_db.h"
#include "history/collection_engine.h"
#include "util/number_text.h"

#include "bench_stats.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

constexpr int kModels = 10;
constexpr int kTagsPerModel = 1000;
// The engine's tick period.
constexpr double kTickIntervalMs = 1000;

fs::path fresh_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / fmt::format("ombrel-bench-{}-{}", name, ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

database::Pool open_project(const fs::path& db) {
  process::set_db_path(db);
  auto pool = database::init_db_blocking(process::current_db_path());
  if (!pool) std::abort();
  return *pool;
}

// The collection engine over a project of kModels models of kTagsPerModel
// tags at interval "0": every tick writes every tag.
struct TickSide {
  fs::path dir = fresh_dir("tick");
  database::Pool pool = open_project(dir / "scada.db");
  std::shared_ptr<tags::TagCache> cache = std::make_shared<tags::TagCache>();
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  std::unique_ptr<history::CollectionEngine> engine;

  TickSide() {
    std::string models = "[";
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
    st->reset();
    (void)c->get().exec("COMMIT");
    (void)c->get().execute("INSERT OR REPLACE INTO configs (key, value) VALUES ('historyModels', ?)", models);
    engine = std::make_unique<history::CollectionEngine>(cache, std::make_shared<database::SwappableDbPool>(pool), pool,
                                                         clock);
  }
  void tick() {
    clock->advance(std::chrono::seconds(1));
    engine->tick();
  }
};

// The same rows written by two prepared statements in one transaction per
// model: the least a tick must do.
struct BareSide {
  fs::path dir = fresh_dir("bare");
  // Not the process's project: the engine's stays that.
  database::Pool pool = *database::init_db_blocking(dir / "scada.db");
  std::optional<database::PooledConnection> conn;
  std::optional<database::Statement> hist, cur;
  std::vector<std::string> ids;
  int second = 0;

  BareSide() {
    conn.emplace(std::move(*pool.acquire()));
    auto& db = conn->get();
    (void)db.exec("CREATE TABLE IF NOT EXISTS tag_history_2030_01 (time DATETIME NOT NULL, tag_id VARCHAR NOT NULL, "
                  "value FLOAT, quality INTEGER DEFAULT 192, PRIMARY KEY (time, tag_id))");
    (void)db.exec("CREATE INDEX IF NOT EXISTS idx_tag_history_2030_01_id_time ON tag_history_2030_01(tag_id, time)");
    hist.emplace(std::move(*db.prepare(
        "INSERT INTO tag_history_2030_01 (time, tag_id, value, quality) VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(time, tag_id) DO UPDATE SET value=excluded.value, quality=excluded.quality")));
    cur.emplace(std::move(*db.prepare(
        "INSERT INTO tag_current (tag_id, value, quality, timestamp) VALUES (?, ?, ?, ?)\n"
        "ON CONFLICT(tag_id) DO UPDATE SET value=excluded.value, quality=excluded.quality, timestamp=excluded.timestamp")));
    for (int m = 0; m < kModels; ++m)
      for (int t = 0; t < kTagsPerModel; ++t) ids.push_back(fmt::format("T{}_{}", m, t));
  }
  void tick() {
    auto& db = conn->get();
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
  ~BareSide() {
    hist->reset();
    cur->reset();
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("OMBREL_LOG", "off", 0);
  const int rounds = static_cast<int>(bench::arg_number(argc, argv, "rounds", 10));
  const int ticks = static_cast<int>(bench::arg_number(argc, argv, "ticks", 5));
  std::vector<double> tick_ms, ratio;
  {
    TickSide engine;
    BareSide bare;
    auto timed = [&](auto& side) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < ticks; ++i) side.tick();
      return bench::ms(std::chrono::steady_clock::now() - t0) / ticks;
    };
    bench::alternate(
        rounds, [&] { return timed(engine); }, [&] { return timed(bare); },
        [&](double s, double b) {
          tick_ms.push_back(s);
          ratio.push_back(s / b);
        });
    process::clear_db_path();
    fs::remove_all(engine.dir);
    fs::remove_all(bare.dir);
  }
  std::printf("collection tick, %d models x %d tags, %d rounds of %d ticks each side\n", kModels, kTagsPerModel,
              rounds, ticks);
  std::printf("  tick ms (min / median / max): %s\n", bench::format_spread(bench::spread(tick_ms), "{:.1f}").c_str());
  std::printf("  history rows/s at the median tick: %.0f\n",
              kModels * kTagsPerModel / (bench::spread(tick_ms).median / 1000.0));
  bench::Verdicts verdicts;
  verdicts.check(fmt::format("collection tick ms, {} models x {} tags", kModels, kTagsPerModel),
                 "bound: the 1 s tick interval (ms)", tick_ms, bench::at_most(kTickIntervalMs));
  verdicts.report("collection tick", "bare prepared inserts of the same rows", ratio);
  return verdicts.exit_code();
}
