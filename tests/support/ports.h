#pragma once
// A TCP port that was free a moment ago, for servers under test. It is taken
// below the kernel's ephemeral range: a port from that range can be handed to
// some test's outgoing connection between this pick and the server's bind
// (the LAN servers bind long after start, when a test switches them on).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace ombrel::test {

inline uint16_t free_loopback_port() {
  unsigned ephemeral_low = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeral_low;
  const unsigned low = 10000;
  const unsigned high = ephemeral_low > low + 1000 ? ephemeral_low - 1 : 32767;
  static thread_local std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<unsigned> pick(low, high);
  for (int attempt = 0; attempt < 500; ++attempt) {
    const auto port = static_cast<uint16_t>(pick(rng));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);  // the LAN servers bind all interfaces
    addr.sin_port = htons(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

}  // namespace ombrel::test
