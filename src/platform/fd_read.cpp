/*
 * Both overloads share one template that reads in chunks until end of file, keeping a running
 * total against the limit.
 */
#include "platform/fd_read.h"

#include <cerrno>
#include <unistd.h>

namespace ombrel::platform {
namespace {

template <class Bytes>
std::expected<void, ReadFailure> read_all(int fd, Bytes& out, std::size_t max_bytes) {
  std::size_t total = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFailure{errno, total});
    }
    if (n == 0) return {};
    const auto got = static_cast<std::size_t>(n);
    // `total` never exceeds `max_bytes`, so this subtraction cannot wrap where adding could. With
    // a limit of 100 and 90 read, a chunk of 20 is over the 10 left and 110 is reported.
    if (got > max_bytes - total) return std::unexpected(ReadFailure{EFBIG, total + got});
    total += got;
    out.insert(out.end(), buf, buf + got);
  }
}

}  // namespace

std::expected<void, ReadFailure> read_to_end(int fd, std::string& out, std::size_t max_bytes) {
  return read_all(fd, out, max_bytes);
}

std::expected<void, ReadFailure> read_to_end(int fd, std::vector<std::uint8_t>& out, std::size_t max_bytes) {
  return read_all(fd, out, max_bytes);
}

}  // namespace ombrel::platform
