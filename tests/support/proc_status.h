#pragma once
// What the kernel says of a process's memory: a field of /proc/<pid>/status.
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace ombrel::test {

// A field of /proc/<pid>/status ("VmHWM:", "VmRSS:") in MiB; negative when
// it could not be read.
inline double status_mib(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status", std::ios::binary);
  const std::string status(std::istreambuf_iterator<char>(in), {});
  auto at = status.find(field);
  if (at == std::string::npos) return -1;
  return std::strtod(status.c_str() + at + field.size(), nullptr) / 1024.0;
}

}  // namespace ombrel::test
