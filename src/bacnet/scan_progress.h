#pragma once
// What a running device object scan shows while it runs: one process-wide
// progress record the scan phases update and the status route reads, and the
// "scan active" state the polling engine waits on. The active state is held
// by tokens, one per scan: it stays on while any scan holds one, so a scan
// that ends (or is abandoned) never switches off a scan that is still running.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel::bacnet {

struct ScanProgress {
  bool active = false;
  std::string phase;
  std::string message;
  std::uint8_t percent = 0;
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  std::uint32_t points = 0;
};

// Percent is stored as at most 99: only the finish reports 100.
void report_scan_progress(std::string phase, std::string message, unsigned percent, std::uint32_t current,
                          std::uint32_t total, std::uint32_t points);
// Phase "done", 100 %, inactive; current and total keep their values.
void finish_scan_progress(std::string message, std::uint32_t points);
ScanProgress scan_progress();
// The status route's reply (keys in ascending order).
nlohmann::json bacnet_scan_status();

// Held by a scan while it talks to a device; move-only, releases on
// destruction.
class ScanActiveToken {
 public:
  ScanActiveToken();
  ~ScanActiveToken();
  ScanActiveToken(ScanActiveToken&& other) noexcept;
  ScanActiveToken& operator=(ScanActiveToken&&) = delete;
  ScanActiveToken(const ScanActiveToken&) = delete;
  ScanActiveToken& operator=(const ScanActiveToken&) = delete;
  void release();

 private:
  bool held_ = true;
};

// True while any scan holds a token.
bool bacnet_scan_active();

}  // namespace ombrel::bacnet
