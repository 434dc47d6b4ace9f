/*
 * Reads serial port names and register numbers out of tag ids and address texts. An id is split at
 * underscores and the first piece a predicate accepts is the port, while a register comes from the
 * first reading that gives a positive number. Nothing here keeps state, and numbers go through one
 * strict parser, so stray characters make a text no number at all.
 */
#include "tags/tag_ids.h"

#include "util/text.h"

#include <charconv>

namespace ombrel::tags {
namespace {

bool is_com_piece(std::string_view piece) {
  // The minimum of four characters is "COM" plus one digit, so a bare "COM" fails here and "COM3A"
  // fails in the digit loop.
  if (piece.size() < 4 || !util::text::iequals_ascii(piece.substr(0, 3), "COM")) return false;
  for (char c : piece.substr(3)) if (c < '0' || c > '9') return false;
  return true;
}

bool is_tty_piece(std::string_view piece) {
  return piece.size() >= 8 && util::text::iequals_ascii(piece.substr(0, 8), "/DEV/TTY");
}

template <class Pred>
std::optional<std::string> first_piece(std::string_view id, Pred pred) {
  size_t pos = 0;
  // The <= also tests an empty last piece. With no underscore left, next becomes id.size() and pos
  // steps past it, which ends the loop.
  while (pos <= id.size()) {
    size_t next = id.find('_', pos);
    if (next == std::string_view::npos) next = id.size();
    std::string_view piece = id.substr(pos, next - pos);
    if (pred(piece)) return std::string(piece);
    pos = next + 1;
  }
  return std::nullopt;
}

int positive_or_zero(std::string_view s) {
  auto v = parse_i32(s);
  return v && *v > 0 ? *v : 0;
}

std::string_view after_last_of(std::string_view s, std::string_view chars) {
  size_t p = s.find_last_of(chars);
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

}  // namespace

std::optional<std::string> port_from_tag_id(std::string_view tag_id) {
  return first_piece(tag_id, [](std::string_view p) { return is_com_piece(p) || is_tty_piece(p); });
}

std::optional<std::string> com_port_from_tag_id(std::string_view tag_id) {
  return first_piece(tag_id, is_com_piece);
}

std::optional<int> parse_i32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  if (digits.front() == '+') digits.remove_prefix(1);
  int v = 0;
  // The range left by a lone "+" is empty and a value beyond 32 bits does not fit; both set ec and
  // give no number.
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc{} || p != digits.data() + digits.size()) return std::nullopt;
  // from_chars accepts a leading '-' only; "+-5" must still fail.
  if (s.front() == '+' && !digits.empty() && digits.front() == '-') return std::nullopt;
  return v;
}

int register_from_address(std::string_view register_text, std::string_view tag_id) {
  std::string cleaned(register_text);
  for (size_t p; (p = cleaned.find(":virtual")) != std::string::npos;) cleaned.erase(p, 8);
  std::string_view t = util::text::trim_unicode(cleaned);
  if (int r = positive_or_zero(t)) return r;
  // "AI:tag_40001" gives 40001 here. The tag id is tried only when the address has no positive
  // number.
  if (int r = positive_or_zero(after_last_of(t, ":_"))) return r;
  if (int r = positive_or_zero(after_last_of(tag_id, "_"))) return r;
  return 0;
}

}  // namespace ombrel::tags
