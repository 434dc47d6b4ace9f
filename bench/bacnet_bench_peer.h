#pragma once
// What the BACnet benchmarks share: the npm peer folder of the source tree,
// a free UDP port, starting a peer process with its output in a file, reading
// that file back, and min/median/max of a series.
#include "bench_stats.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace ombrel::bench {

// tests/bacnet/peer of the source tree the build folder sits in.
inline std::filesystem::path find_bacnet_peer() {
  std::error_code ec;
  for (auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path(); !dir.empty() && dir != dir.root_path();
       dir = dir.parent_path())
    if (std::filesystem::exists(dir / "tests" / "bacnet" / "peer" / "device.js", ec))
      return dir / "tests" / "bacnet" / "peer";
  return {};
}

inline std::uint16_t free_udp_port() {
  boost::asio::io_context io;
  boost::asio::ip::udp::socket s(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return s.local_endpoint().port();
}

// Starts args[0] (looked up in PATH) with standard output into `out`; 0 when
// it could not start.
inline pid_t spawn_to_file(const std::vector<std::string>& args, const std::string& out) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

inline std::string read_text(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  std::string s;
  char buf[512];
  while (auto n = std::fread(buf, 1, sizeof buf, f)) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace ombrel::bench
