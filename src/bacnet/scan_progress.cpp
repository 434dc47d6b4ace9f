/*
 * Keeps two independent pieces of process-wide state: a progress record behind a mutex and an
 * atomic count of held tokens. Writers change the record under its lock and readers take a copy,
 * so a status reply shows one consistent state. Finishing the record leaves the count alone, which
 * falls only when a token is released.
 */
#include "bacnet/scan_progress.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace ombrel::bacnet {

namespace {

struct ProgressState {
  std::mutex mutex;
  ScanProgress record;
};
ProgressState& progress_state() {
  static ProgressState s;
  return s;
}

std::atomic<int> g_active_scans{0};

}  // namespace

void report_scan_progress(std::string phase, std::string message, unsigned percent, std::uint32_t current,
                          std::uint32_t total, std::uint32_t points) {
  auto& s = progress_state();
  std::lock_guard lock(s.mutex);
  s.record.phase = std::move(phase);
  s.record.message = std::move(message);
  // Capped before the narrowing cast: 300 would wrap to 44 in eight bits, but is stored as 99.
  s.record.percent = static_cast<std::uint8_t>(std::min(percent, 99u));
  s.record.current = current;
  s.record.total = total;
  s.record.points = points;
  s.record.active = true;
}

void finish_scan_progress(std::string message, std::uint32_t points) {
  auto& s = progress_state();
  std::lock_guard lock(s.mutex);
  s.record.phase = "done";
  s.record.message = std::move(message);
  s.record.percent = 100;
  s.record.points = points;
  s.record.active = false;
}

ScanProgress scan_progress() {
  auto& s = progress_state();
  std::lock_guard lock(s.mutex);
  return s.record;
}

nlohmann::json bacnet_scan_status() {
  const ScanProgress p = scan_progress();
  return {{"active", p.active}, {"current", p.current}, {"message", p.message}, {"percent", p.percent},
          {"phase", p.phase},   {"points", p.points},   {"total", p.total}};
}

ScanActiveToken::ScanActiveToken() { g_active_scans.fetch_add(1); }
ScanActiveToken::~ScanActiveToken() { release(); }
// The source gives up its hold, so one increment is still matched by one decrement.
ScanActiveToken::ScanActiveToken(ScanActiveToken&& other) noexcept : held_(other.held_) { other.held_ = false; }
void ScanActiveToken::release() {
  // Makes a repeated release harmless, such as the destructor running after an explicit call.
  if (held_) g_active_scans.fetch_sub(1);
  held_ = false;
}

bool bacnet_scan_active() { return g_active_scans.load() > 0; }

}  // namespace ombrel::bacnet
