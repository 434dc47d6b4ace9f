/*
 * Checks that a target is an existing absolute folder or a permitted address, then starts the
 * desktop's opener for it without waiting.
 */
#include "desktop/commands/opener.h"

#include "platform/process.h"

#include <filesystem>
#include <thread>

namespace ombrel::desktop::commands {

bool address_may_open(std::string_view target) {
  for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
    if (target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

std::expected<void, std::string> open_with_system(const std::string& target) {
  std::error_code ec;
  const bool folder = !target.empty() && target.front() == '/' && std::filesystem::is_directory(target, ec);
  if (!folder && !address_may_open(target)) return std::unexpected("refused to open " + target);
  platform::SpawnOptions opts;
  opts.stdio = platform::SpawnOptions::Stdio::detached;
  auto pid = platform::spawn_process("/usr/bin/xdg-open", {"xdg-open", target}, opts);
  if (!pid) return std::unexpected(pid.error());
  // The child still has to be waited for, or it would stay a zombie after it ends; a detached
  // thread does that.
  std::thread([p = *pid] { (void)platform::wait_process(p); }).detach();
  return {};
}

}  // namespace ombrel::desktop::commands
