// Time of the whole project-database open: on a new file (schema, seed with
// its password hashing, every migration step) and on a current file with
// 20,000 tags (checks and the version write only), alternating with a bare
// SQLite open of the same file in rounds.
//
//   bench_init_db [--rounds=6] [--tags=20000]
#include "process/db_path.h"
#include "database/init_db.h"

#include "bench_stats.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>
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

// Milliseconds of one full open of a project database at `path` (pool made,
// then closed), or a negative number when it fails.
double open_ms(const std::filesystem::path& path) {
  ombrel::process::set_db_path(path);
  const auto t0 = std::chrono::steady_clock::now();
  auto pool = db::init_db_blocking(ombrel::process::current_db_path());
  const double took = ombrel::bench::ms(std::chrono::steady_clock::now() - t0);
  if (!pool) {
    std::fprintf(stderr, "%s\n", pool.error().c_str());
    return -1;
  }
  return took;
}

// The least an open of the same file must do: SQLite opens it, switches to
// WAL and reads the tag count.
double bare_open_ms(const std::filesystem::path& path) {
  const auto t0 = std::chrono::steady_clock::now();
  sqlite3* conn = nullptr;
  double took = -1;
  if (sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_exec(conn, "PRAGMA journal_mode=WAL; SELECT COUNT(*) FROM tags;", nullptr, nullptr, nullptr) ==
          SQLITE_OK)
    took = ombrel::bench::ms(std::chrono::steady_clock::now() - t0);
  sqlite3_close(conn);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMBREL_LOG", "off", 0);
  const int rounds = static_cast<int>(ombrel::bench::arg_number(argc, argv, "rounds", 6));
  const int tags = static_cast<int>(ombrel::bench::arg_number(argc, argv, "tags", 20000));
  ombrel::bench::Verdicts verdicts;

  std::vector<double> fresh;
  for (int n = 0; n < rounds; ++n) {
    const auto path = temp_dir() / fmt::format("new{}.db", n);
    fresh.push_back(open_ms(path));
  }

  const auto current = temp_dir() / "current.db";
  ombrel::process::set_db_path(current);
  {
    auto pool = db::init_db_blocking(ombrel::process::current_db_path());
    if (!pool) return 1;
    auto c = pool->acquire();
    if (!c || !(*c)->exec(fmt::format("BEGIN;"
                                      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {}) "
                                      "INSERT INTO tags (id, name, type, address, comm_port, value) "
                                      "SELECT 'TAG_' || i, 'Tag ' || i, 'AI', i, 'COM1', i * 0.5 FROM k;"
                                      "COMMIT;",
                                      tags)))
      return 1;
  }
  std::vector<double> ratio, current_ms;
  bool failed = std::any_of(fresh.begin(), fresh.end(), [](double v) { return v < 0; });
  ombrel::bench::alternate(
      rounds, [&] { return open_ms(current); }, [&] { return bare_open_ms(current); },
      [&](double subject, double baseline) {
        failed |= subject < 0 || baseline < 0;
        current_ms.push_back(subject);
        ratio.push_back(subject / std::max(baseline, 1e-6));
      });
  std::printf("project database open, %d rounds (min / median / max)\n", rounds);
  std::printf("  new file (schema, seed, every migration):  %s ms\n",
              ombrel::bench::format_spread(ombrel::bench::spread(fresh), "{:.1f}").c_str());
  std::printf("  current file with %d tags:              %s ms\n", tags,
              ombrel::bench::format_spread(ombrel::bench::spread(current_ms), "{:.1f}").c_str());
  verdicts.report(fmt::format("open of a current project file ({} tags)", tags), "bare SQLite open of it", ratio);
  if (failed) verdicts.fail("project database open", "an open failed");
  ombrel::process::clear_db_path();
  std::error_code ec;
  std::filesystem::remove_all(temp_dir(), ec);
  return verdicts.exit_code();
}
