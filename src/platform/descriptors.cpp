/*
 * Reads and raises the soft descriptor limit and moves single descriptors upwards, leaving the
 * numbers below FD_SETSIZE free.
 */
#include "platform/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <limits>

namespace ombrel::platform {

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &limit);
  }
  return descriptor_limit();
}

std::size_t descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

int move_above_select_range(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return fd;
  // Takes the lowest free number from FD_SETSIZE up: with FD_SETSIZE 1024, descriptor 7 becomes
  // 1024 or more. The copy is close-on-exec whatever `fd` was.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, FD_SETSIZE);
  if (moved < 0) return fd;  // no room above: the limit keeps every descriptor low anyway
  close(fd);
  return moved;
}

}  // namespace ombrel::platform
