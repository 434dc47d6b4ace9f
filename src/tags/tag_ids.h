#pragma once
// How a tag id and a tag address name a port and a register. Shared by the
// read-block builder, the channel numbering, the port move and the start-up
// repair, so every part of the system reads a tag the same way.
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::tags {

// First "_"-piece of the id that is COMn (any case) or begins with /dev/tty;
// returned as written in the id.
std::optional<std::string> port_from_tag_id(std::string_view tag_id);
// The same without the /dev/tty form.
std::optional<std::string> com_port_from_tag_id(std::string_view tag_id);

// Register number from an address text (and, failing that, from the tag id);
// 0 when none.
int register_from_address(std::string_view register_text, std::string_view tag_id);

// Optional signed 32-bit decimal integer with an optional sign and nothing else.
std::optional<int> parse_i32(std::string_view s);

}  // namespace ombrel::tags
