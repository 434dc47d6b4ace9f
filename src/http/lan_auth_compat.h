#pragma once
// The LAN authentication compatibility switch: the file "lan_auth_compat.txt"
// in the data folder turns the LAN servers' token check off (and lets the
// CORS layer accept every origin) for installations whose clients cannot send
// tokens. Read at most once every 5 s.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace ombrel::http {

// True when the switch file's trimmed text is "true" in any letter case.
bool lan_auth_compat_enabled();
// Where the switch file is ("lan_auth_compat.txt" in the data folder): set by
// the server's start-up; until then the switch is off.
void set_lan_auth_compat_file(std::filesystem::path file);

// The cached reader behind lan_auth_compat_enabled, with its file and clock
// given (tests use their own).
class LanAuthCompatSwitch {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  LanAuthCompatSwitch(std::function<std::filesystem::path()> file, Clock clock);
  bool enabled();

 private:
  std::function<std::filesystem::path()> file_;
  Clock clock_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> read_at_;
  bool answer_ = false;
};

}  // namespace ombrel::http
