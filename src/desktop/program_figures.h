#pragma once
// The figures of the security dashboard: this process's processor and memory
// use, and the SHA-256 of the program's installed files.
#include "records/command_results.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::desktop {

// Processor ticks (user + system) and start time in ticks after boot, read
// from one line of /proc/<pid>/stat; none when the line does not parse.
struct StatTimes {
  std::uint64_t cpu_ticks = 0;
  std::uint64_t start_ticks = 0;
};
std::optional<StatTimes> parse_stat_line(std::string_view line);

// Processor use between one call and the next, so that a figure read every
// few seconds shows the present load rather than the average since start;
// the first call gives the average since start. Memory is the resident set.
class ProcessUsage {
 public:
  explicit ProcessUsage(std::filesystem::path proc_self = "/proc/self");
  records::SystemTelemetry sample();

 private:
  std::filesystem::path proc_;
  std::mutex mutex_;
  std::optional<std::uint64_t> last_ticks_;
  std::chrono::steady_clock::time_point last_at_{};
};

// The one sampler of this process.
ProcessUsage& own_usage();

struct ProgramFileHash {
  std::string file;    // name inside the program's folder
  std::string sha256;  // lowercase hex; empty when the file could not be read
  std::uint64_t size = 0;
};

// The program's files in the folder of `executable`: the executable itself,
// the desktop and server programs beside it, and our modules beside them
// ("libombrel*.so"), by name.
std::vector<ProgramFileHash> program_file_hashes(const std::filesystem::path& executable);

}  // namespace ombrel::desktop
