#pragma once
// Reading the rest of an open file descriptor, for callers that open the file
// themselves (their own open flags, a size checked first) and word their own
// errors.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <vector>

namespace ombrel::platform {

struct ReadFailure {
  int error = 0;          // errno of the failed read; EFBIG past the limit
  std::size_t bytes = 0;  // bytes read by this call, the refused chunk included
};

// Appends what is left in `fd` to `out`, retrying interrupted reads. Ends
// with EFBIG as soon as this call would have read more than `max_bytes`, the
// refused chunk not appended. The descriptor stays open either way.
std::expected<void, ReadFailure> read_to_end(int fd, std::string& out,
                                             std::size_t max_bytes = std::numeric_limits<std::size_t>::max());
std::expected<void, ReadFailure> read_to_end(int fd, std::vector<std::uint8_t>& out,
                                             std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

}  // namespace ombrel::platform
