#include "http/lan_auth_compat.h"

#include "process/paths.h"
#include "util/text.h"

#include <fstream>
#include <sstream>

namespace ombrel::http {

namespace {
constexpr auto kCacheFor = std::chrono::seconds(5);

bool read_switch_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  return text::iequals_ascii(text::trim_unicode(text.str()), "true");
}
}  // namespace

LanAuthCompatSwitch::LanAuthCompatSwitch(std::function<std::filesystem::path()> file, Clock clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

bool LanAuthCompatSwitch::enabled() {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  if (read_at_ && now - *read_at_ < kCacheFor) return answer_;
  bool answer = false;
  try {
    answer = read_switch_file(file_());
  } catch (...) {
    answer = false;
  }
  answer_ = answer;
  read_at_ = now;
  return answer_;
}

bool lan_auth_compat_enabled() {
  static LanAuthCompatSwitch the_switch([] { return paths::data_dir() / "lan_auth_compat.txt"; },
                                        [] { return std::chrono::steady_clock::now(); });
  return the_switch.enabled();
}

}  // namespace ombrel::http
