#pragma once
// A loopback HTTP endpoint for tests of outgoing requests: it takes one
// request, records it, and sends a fixed response.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace ombrel::test {

// A one-request HTTP endpoint that records what it was sent.
class CaptureEndpoint {
 public:
  // `reply`: the whole HTTP response it sends back.
  explicit CaptureEndpoint(std::string reply = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
      : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (true) {
        auto head = req.find("\r\n\r\n");
        if (head != std::string::npos) {
          auto cl = req.find("Content-Length: ");
          size_t n = cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16));
          if (req.size() >= head + 4 + n) break;
        }
        ssize_t r = recv(c, buf, sizeof buf, 0);
        if (r <= 0) break;
        req.append(buf, static_cast<size_t>(r));
      }
      send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      close(c);
      std::lock_guard lock(mutex_);
      request_ = req;
    });
  }
  ~CaptureEndpoint() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  std::string reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string request_;
};

}  // namespace ombrel::test
