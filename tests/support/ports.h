#pragma once
// A TCP port for a server under test. It is taken below the kernel's
// ephemeral range: a port from that range can be handed to some test's
// outgoing connection between this pick and the server's bind (the LAN
// servers bind long after start, when a test switches them on). Test
// programs run side by side, so each pick is also reserved for the lifetime
// of the picking process by a file naming its pid; a port whose file names a
// live process is never handed out again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ombrel::test {

namespace detail {

inline bool reserve_port(uint16_t port) {
  const std::filesystem::path dir = "/tmp/ombrel-test-ports";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string file = (dir / std::to_string(port)).string();
  const std::string mine = std::to_string(getpid());
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)!write(fd, mine.data(), mine.size());
      close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
    std::string holder;
    std::ifstream(file) >> holder;
    const long pid = holder.empty() ? 0 : std::strtol(holder.c_str(), nullptr, 10);
    if (pid > 0 && (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return false;
    // The holder is gone: take the port over.
    std::filesystem::remove(file, ec);
  }
  return false;
}

}  // namespace detail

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
    if (free && detail::reserve_port(port)) return port;
  }
  return 0;
}

// A loopback port with nothing listening: connections to it are refused.
inline uint16_t closed_loopback_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// A socket listening on a free loopback port (written to *port) with the
// given accept queue.
inline int loopback_listener(int backlog, uint16_t* port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, backlog);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

// How many descriptors the process holds open now.
inline std::size_t open_descriptors(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// A non-blocking connect from 127.0.0.<1 + i % sources> to the port.
inline int connect_from(int i, int sources, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000001u + static_cast<uint32_t>(i % sources));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace ombrel::test
