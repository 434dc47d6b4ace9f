#include "desktop/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ombrel::desktop {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Closes the socket on every return path of the request.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Once the deadline has passed this gives 0, so poll looks once without waiting; a negative value
// would make it wait forever.
int remaining_ms(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_ready(int fd, short events, SteadyClock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, remaining_ms(deadline));
    // Errors and hang-ups also count as ready; the socket call that follows reports them.
    if (r > 0) return true;
    if (r == 0) return false;
    // After a signal the loop polls again with the time that is left, so signals do not extend the
    // deadline.
    if (errno != EINTR) return false;
  }
}

std::string error_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// "chunked" bodies are decoded; other bodies are taken as they came.
std::string dechunk(const std::string& raw) {
  // For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, the data starts at 3 and the next size
  // line at 10, where 0 ends the loop with "hello".
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t eol = raw.find("\r\n", pos);
    if (eol == std::string::npos) break;
    // Parsing stops at the first non-hex character, so a chunk extension is ignored; a size
    // without digits reads as 0 and ends decoding.
    size_t len = std::strtoul(raw.substr(pos, eol - pos).c_str(), nullptr, 16);
    if (len == 0) break;
    pos = eol + 2;
    // A chunk cut off by an early close contributes the bytes that arrived.
    out.append(raw, pos, std::min(len, raw.size() - pos));
    pos += len + 2;
  }
  return out;
}

}  // namespace

std::expected<LoopbackReply, std::string> loopback_request(uint16_t port, const LoopbackRequest& request) {
  const auto deadline = SteadyClock::now() + request.timeout;
  Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return std::unexpected(error_text("socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // EINPROGRESS is normal for a non-blocking connect. Writability only says that the attempt has
    // ended; SO_ERROR says how.
    if (errno != EINPROGRESS) return std::unexpected(error_text("connect"));
    if (!wait_ready(s.fd, POLLOUT, deadline)) return std::unexpected("connect: timed out");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return std::unexpected(std::string("connect: ") + std::strerror(err));
  }

  std::string req = request.method + " " + request.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  for (const auto& [name, value] : request.headers) req += name + ": " + value + "\r\n";
  // Requests carry no body, so other methods announce a length of 0.
  if (request.method != "GET") req += "Content-Length: 0\r\n";
  req += "\r\n";
  size_t sent = 0;
  while (sent < req.size()) {
    if (!wait_ready(s.fd, POLLOUT, deadline)) return std::unexpected("send: timed out");
    // Without MSG_NOSIGNAL a peer that has closed could end this process by SIGPIPE. A partial
    // send is continued from sent.
    ssize_t n = ::send(s.fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::unexpected(error_text("send"));
    }
    sent += static_cast<size_t>(n);
  }

  std::string in;
  size_t head_end = std::string::npos;
  for (;;) {
    if (head_end == std::string::npos) head_end = in.find("\r\n\r\n");
    // With head_only the blank line is enough, so a body that never ends does not use up the
    // timeout.
    if (head_end != std::string::npos && request.head_only) break;
    if (!wait_ready(s.fd, POLLIN, deadline)) return std::unexpected("read: timed out");
    char buf[8192];
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return std::unexpected(error_text("read"));
    }
    if (n == 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  if (head_end == std::string::npos) head_end = in.find("\r\n\r\n");
  if (head_end == std::string::npos || !in.starts_with("HTTP/1.")) return std::unexpected("malformed reply");
  LoopbackReply reply;
  const size_t sp = in.find(' ');
  // Three characters must follow the first space: in "HTTP/1.1 200 OK" it is at 8, and atoi reads
  // 200 from 9.
  if (sp == std::string::npos || sp + 4 > in.size()) return std::unexpected("malformed status line");
  reply.status = std::atoi(in.c_str() + sp + 1);
  if (request.head_only) return reply;
  const std::string head = in.substr(0, head_end);
  std::string body = in.substr(head_end + 4);
  std::string lower_head;
  // Header names are case-insensitive, so the search runs on a lower-case copy and the body stays
  // untouched.
  for (char c : head) lower_head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower_head.find("transfer-encoding: chunked") != std::string::npos) body = dechunk(body);
  reply.body = std::move(body);
  return reply;
}

}  // namespace ombrel::desktop
