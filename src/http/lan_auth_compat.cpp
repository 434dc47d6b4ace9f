/*
 * Answers whether the switch file says "true", remembering the answer for a few seconds. The
 * process-wide function keeps one LanAuthCompatSwitch, which asks for the current path at each
 * re-read, so a path set later takes effect once the remembered answer expires. A missing,
 * unreadable or differently worded file means off.
 */
#include "http/lan_auth_compat.h"

#include "util/text.h"

#include <fstream>
#include <sstream>

namespace ombrel::http {

namespace {
constexpr auto kCacheFor = std::chrono::seconds(5);

std::mutex g_file_mutex;
std::filesystem::path g_file;

std::filesystem::path switch_file() {
  std::lock_guard lock(g_file_mutex);
  return g_file;
}

bool read_switch_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  return util::text::iequals_ascii(util::text::trim_unicode(text.str()), "true");
}
}  // namespace

LanAuthCompatSwitch::LanAuthCompatSwitch(std::function<std::filesystem::path()> file, Clock clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

// The lock is held during the read, so callers arriving together wait for one read instead of each
// opening the file. A failed read is remembered as off too: after one at 0 s, the file is tried
// again from 5 s on.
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

void set_lan_auth_compat_file(std::filesystem::path file) {
  std::lock_guard lock(g_file_mutex);
  g_file = std::move(file);
}

bool lan_auth_compat_enabled() {
  static LanAuthCompatSwitch the_switch(switch_file, [] { return std::chrono::steady_clock::now(); });
  return the_switch.enabled();
}

}  // namespace ombrel::http
