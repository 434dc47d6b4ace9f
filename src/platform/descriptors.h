#pragma once
// The process's budget of open descriptors: raised to what the system allows
// at start, read by the servers that size their connection caps from it.
#include <cstddef>

namespace ombrel::platform {

// Raises the soft limit of open descriptors to the hard limit; returns the
// soft limit in force afterwards (as descriptor_limit()).
std::size_t raise_descriptor_limit();

// The soft limit of open descriptors now; an unlimited one reads as the
// largest size.
std::size_t descriptor_limit();

// Moves `fd` to a number above what select() can watch when the limit leaves
// room there, so the many connections of a server never push the few
// sockets of libraries that wait with select() (libmodbus, libmosquitto)
// past FD_SETSIZE, which those libraries abort on. Returns the descriptor to
// use from then on: the new one (and `fd` is closed), or `fd` itself.
int move_above_select_range(int fd);

}  // namespace ombrel::platform
