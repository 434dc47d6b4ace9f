/*
 * Turns /proc text and the program's own folder into dashboard values. A usage sample parses the
 * stat line into tick counts and divides the ticks gained by the time passed since the sample
 * before; that earlier reading sits behind a mutex because one sampler serves the whole process.
 * The file hashes keep no state: names are gathered first, then the regular files among them are
 * fingerprinted and measured.
 */
#include "desktop/program_figures.h"

#include "desktop/server_processes.h"
#include "desktop/supervision.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace ombrel::desktop {
namespace {

std::string read_first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Versioned names count as well: libombrel_x.so and libombrel_x.so.2 both match, while
// libombrel_x.sock does not.
bool our_module(const std::string& name) {
  return name.starts_with("libombrel") && (name.ends_with(".so") || name.find(".so.") != std::string::npos);
}

}  // namespace

std::optional<StatTimes> parse_stat_line(std::string_view line) {
  // The command name in parentheses may itself hold blanks and ")": the
  // fields start after the last ")".
  const auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  StatTimes t;
  std::uint64_t utime = 0, stime = 0;
  int field = 2;  // the name is field 2; the state that follows is field 3
  bool have_start = false;
  while (!rest.empty()) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    ++field;
    // Field 22 comes after 14 and 15, so reaching it means both tick counts were parsed; a shorter
    // line gives none.
    std::uint64_t* target = field == 14 ? &utime : field == 15 ? &stime : field == 22 ? &t.start_ticks : nullptr;
    if (!target) continue;
    if (std::from_chars(token.data(), token.data() + token.size(), *target).ec != std::errc{}) return std::nullopt;
    if (field == 22) {
      have_start = true;
      break;
    }
  }
  if (!have_start) return std::nullopt;
  t.cpu_ticks = utime + stime;
  return t;
}

ProcessUsage::ProcessUsage(fs::path proc_self) : proc_(std::move(proc_self)) {}

records::SystemTelemetry ProcessUsage::sample() {
  records::SystemTelemetry out;
  {
    std::ifstream statm(proc_ / "statm");
    std::uint64_t size = 0, resident = 0;
    // statm counts pages: 25600 resident pages of 4096 bytes are 104857600 bytes, and the shift by
    // 20 makes that 100.
    if (statm >> size >> resident)
      out.memory_mb = (resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) >> 20;
  }
  const auto times = parse_stat_line(read_first_line(proc_ / "stat"));
  if (!times) return out;
  const auto now = std::chrono::steady_clock::now();
  const double ticks_per_s = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::lock_guard lock(mutex_);
  double busy_s = 0, wall_s = 0;
  // The ticks are read before the lock is taken, so another caller may have stored a higher count;
  // the unsigned subtraction would then wrap, and the average since start is used instead. At 100
  // ticks per second, 50 new ticks over 2 s give 0.5 / 2, or 25 percent.
  if (last_ticks_ && *last_ticks_ <= times->cpu_ticks) {
    busy_s = static_cast<double>(times->cpu_ticks - *last_ticks_) / ticks_per_s;
    wall_s = std::chrono::duration<double>(now - last_at_).count();
  } else {
    double uptime = 0;
    // /proc/self is a link to the process's own folder, so ".." from there is /proc and this reads
    // /proc/uptime.
    std::ifstream(proc_ / ".." / "uptime") >> uptime;
    busy_s = static_cast<double>(times->cpu_ticks) / ticks_per_s;
    wall_s = uptime - static_cast<double>(times->start_ticks) / ticks_per_s;
  }
  last_ticks_ = times->cpu_ticks;
  last_at_ = now;
  if (wall_s > 0) out.cpu_usage = static_cast<float>(100.0 * busy_s / wall_s);
  return out;
}

ProcessUsage& own_usage() {
  static ProcessUsage usage;
  return usage;
}

std::vector<ProgramFileHash> program_file_hashes(const fs::path& executable) {
  const fs::path folder = executable.parent_path();
  // A set, so an executable that is itself one of the two programs is hashed once, and the result
  // is sorted by name.
  std::set<std::string> names{executable.filename().string(), std::string(kDesktopProgramName),
                              std::string(kServerProgramName)};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (our_module(name)) names.insert(name);
  }
  std::vector<ProgramFileHash> out;
  for (const auto& name : names) {
    const fs::path file = folder / name;
    if (!fs::is_regular_file(file, ec)) continue;
    ProgramFileHash h{.file = name, .sha256 = file_fingerprint(file).value_or(""), .size = 0};
    h.size = fs::file_size(file, ec);
    // A failed file_size returns the largest value of its type, not zero.
    if (ec) h.size = 0;
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace ombrel::desktop
