// Backup and import of a project whose database holds a given amount of tag
// history: wall time and peak memory of each, beside a plain copy of the same
// bytes (the baseline), alternating in one run. Each operation runs in a
// child process, so its peak resident size is its own. The peak must not
// grow with the database: the run measures a quarter of the size first and
// then the full size. Goal: each peak at the full size at most 1.25 times
// the peak at the quarter size (median over the rounds).
//
//   bench_project_backup [history MiB, default 1024] [rounds, default 3]
#include "database/init_db.h"
#include "process/db_path.h"
#include "process/paths.h"
#include "projects/project_archive.h"

#include "bench_stats.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace ombrel;

namespace {

using ombrel::bench::pct;

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs `work` in a child process: its time and peak resident size.
Run in_child(const std::function<bool()>& work) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// A project "Plant" with a few files and `mib` MiB of history rows.
bool make_project(std::uint64_t mib) {
  const fs::path project = process::projects_dir() / "Plant";
  fs::create_directories(project / "pages");
  std::ofstream(project / "Plant.proj") << R"({"name":"Plant"})";
  for (int i = 0; i < 50; ++i) std::ofstream(project / "pages" / fmt::format("page{}.json", i)) << std::string(20000, 'p');
  const fs::path db = process::data_dir() / "Plant" / "scada.db";
  auto pool = database::init_db_blocking(db);
  if (!pool) return false;
  auto c = pool->acquire();
  if (!c || !(*c)->exec("CREATE TABLE tag_history_2026_01 (id INTEGER PRIMARY KEY, tag_id TEXT, value REAL, "
                         "quality INTEGER, timestamp TEXT)"))
    return false;
  while (fs::file_size(db) < mib << 20) {
    if (!(*c)->exec("BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 500000) "
                    "INSERT INTO tag_history_2026_01 (tag_id, value, quality, timestamp) "
                    "SELECT 'meter_' || (x % 200) || '_kw', (x % 9973) * 0.37, 192, "
                    "datetime(1767225600 + x, 'unixepoch') FROM n; COMMIT; PRAGMA wal_checkpoint(TRUNCATE);"))
      return false;
  }
  return true;
}

struct Measured {
  std::vector<double> backup_ratio, import_ratio;  // over the plain copy, per round
  std::vector<double> backup_peak, import_peak;    // KiB, per round
};

Measured measure(std::uint64_t mib, int rounds) {
  Measured out;
  std::error_code ec;
  fs::remove_all(process::product_dir(), ec);
  // Built in a child, so the database pages it touched never count in the
  // resident size that later children start from.
  if (!in_child([&] { return make_project(mib); }).ok) {
    fmt::print("could not build the project\n");
    std::exit(1);
  }
  const fs::path project = process::projects_dir() / "Plant";
  const fs::path db = process::data_dir() / "Plant" / "scada.db";
  const fs::path archive = process::product_dir() / "Plant_FullBackup.zip";
  const fs::path copy = process::product_dir() / "copy.bin";
  auto no_dialog = [](const projects::FileDialogRequest&) -> std::expected<std::optional<fs::path>, std::string> {
    return std::nullopt;
  };

  std::vector<double> backup_ratio, import_ratio;
  long backup_peak = 0, import_peak = 0, copy_peak = 0;
  double backup_s = 0, import_s = 0;
  for (int r = 0; r < rounds; ++r) {
    Run base = in_child([&] { return fs::copy_file(db, copy, fs::copy_options::overwrite_existing); });
    Run backup = in_child([&] { return projects::write_backup_zip(project, archive, "Plant", true, db).has_value(); });
    fs::remove(copy, ec);
    Run base2 = in_child([&] { return fs::copy_file(archive, copy, fs::copy_options::overwrite_existing); });
    // The import goes to a project that is not open, under another name.
    fs::remove_all(process::projects_dir() / "Plant", ec);
    fs::remove_all(process::data_dir() / "Plant", ec);
    Run import = in_child([&] {
      auto reply = projects::import_project_zip(archive, true, false, no_dialog);
      return reply.value("success", false);
    });
    fs::remove(copy, ec);
    if (!base.ok || !backup.ok || !base2.ok || !import.ok) {
      fmt::print("a run failed (copy {}, backup {}, copy {}, import {})\n", base.ok, backup.ok, base2.ok, import.ok);
      std::exit(1);
    }
    backup_ratio.push_back(backup.seconds / base.seconds);
    import_ratio.push_back(import.seconds / base2.seconds);
    out.backup_peak.push_back(static_cast<double>(backup.peak_kib));
    out.import_peak.push_back(static_cast<double>(import.peak_kib));
    backup_peak = std::max(backup_peak, backup.peak_kib);
    import_peak = std::max(import_peak, import.peak_kib);
    copy_peak = std::max({copy_peak, base.peak_kib, base2.peak_kib});
    backup_s += backup.seconds;
    import_s += import.seconds;
  }
  fmt::print("history {} MiB: database {} MiB, archive {} MiB\n", mib, fs::file_size(db) >> 20,
             fs::file_size(archive) >> 20);
  fmt::print("  backup: mean {:.2f} s, peak {} MiB; ratio backup/copy min {:.2f} median {:.2f} max {:.2f}\n",
             backup_s / rounds, backup_peak / 1024, pct(backup_ratio, 0), pct(backup_ratio, 0.5), pct(backup_ratio, 1));
  fmt::print("  import: mean {:.2f} s, peak {} MiB; ratio import/copy min {:.2f} median {:.2f} max {:.2f}\n",
             import_s / rounds, import_peak / 1024, pct(import_ratio, 0), pct(import_ratio, 0.5), pct(import_ratio, 1));
  fmt::print("  plain copy peak {} MiB\n", copy_peak / 1024);
  out.backup_ratio = std::move(backup_ratio);
  out.import_ratio = std::move(import_ratio);
  return out;
}

std::vector<double> each_over(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ombrel-bench-backup-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 1;
  setenv("HOME", tmpl.c_str(), 1);
  for (const char* v : {"XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) unsetenv(v);
  process::set_db_path(fs::path(tmpl) / "none" / "scada.db");  // no project is open
  const Measured quarter = measure(std::max<std::uint64_t>(mib / 4, 1), rounds);
  const Measured full = measure(mib, rounds);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  bench::Verdicts verdicts;
  verdicts.check(fmt::format("backup peak memory at {} MiB", mib), "the same at a quarter of it",
                 each_over(full.backup_peak, quarter.backup_peak), bench::at_most(1.25));
  verdicts.check(fmt::format("import peak memory at {} MiB", mib), "the same at a quarter of it",
                 each_over(full.import_peak, quarter.import_peak), bench::at_most(1.25));
  verdicts.report(fmt::format("backup time at {} MiB", mib), "plain copy of the database", full.backup_ratio);
  verdicts.report(fmt::format("import time at {} MiB", mib), "plain copy of the archive", full.import_ratio);
  return verdicts.exit_code();
}
