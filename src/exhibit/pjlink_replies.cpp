/*
 * Parses PJLink text that has already been received, without touching the connection. A raw line
 * is cleaned first; the greeting and reply readers then separate protocol failures, returned as
 * errors, from payloads. An error payload such as "ERR2" is data until pjlink_error_text
 * recognises it, and read_projector_status turns such payloads into warnings or into absent or
 * empty values rather than failing the whole status.
 */
#include "exhibit/pjlink_replies.h"

#include "util/text.h"

namespace ombrel::exhibit {
namespace {

// The projector's own answer to a wrong digest. Only this whole line counts:
// a reply that merely contains the letters (a projector named "TERRA") is an
// ordinary reply.
constexpr std::string_view kAuthErrorLine = "PJLINK ERRA";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string pjlink_clean_line(std::string_view raw) {
  std::string s = util::text::utf8_lossy(raw);
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

std::expected<std::optional<std::string>, std::string> read_pjlink_greeting(std::string_view greeting) {
  if (greeting.starts_with("PJLINK 0")) return std::optional<std::string>{};
  // The prefix is nine characters long, so "PJLINK 1 498e4a67" yields "498e4a67".
  if (greeting.starts_with("PJLINK 1 ")) return std::optional<std::string>(util::text::trim_unicode(greeting.substr(9)));
  if (greeting == kAuthErrorLine) return std::unexpected(std::string("PJLink 인증 오류(ERRA)"));
  return std::unexpected("PJLink 장비가 아닙니다 (첫 응답: " + std::string(greeting) + ")");
}

std::expected<std::string, std::string> pjlink_reply_payload(std::string_view reply, std::string_view command) {
  if (reply == kAuthErrorLine) return std::unexpected(std::string("PJLink 비밀번호가 맞지 않습니다(ERRA)."));
  // For "POWR ?" the header is "%1POWR=", so "%1POWR=1" yields "1". Text in front of the header is
  // skipped, and a reply to another command is an error.
  const std::string header = "%1" + std::string(command.substr(0, 4)) + "=";
  const auto at = reply.find(header);
  if (at == std::string_view::npos) return std::unexpected("예상하지 못한 응답: " + std::string(reply));
  return std::string(reply.substr(at + header.size()));
}

std::optional<std::string> pjlink_error_text(std::string_view payload) {
  if (payload == "ERR1") return std::string("지원하지 않는 명령(ERR1)");
  if (payload == "ERR2") return std::string("값이 범위를 벗어남(ERR2)");
  if (payload == "ERR3") return std::string("지금은 실행할 수 없음(ERR3, 예열·냉각 중일 수 있음)");
  if (payload == "ERR4") return std::string("프로젝터 오류(ERR4)");
  return std::nullopt;
}

std::optional<std::string> pjlink_optional_text(std::string_view payload) {
  if (pjlink_error_text(payload)) return std::nullopt;
  auto t = util::text::trim_unicode(payload);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Needs at least six payloads, since the indexes are not checked.
ProjectorStatus read_projector_status(const std::vector<std::string>& r) {
  ProjectorStatus s;
  const auto power = util::text::trim_unicode(r[0]);
  s.power = power == "0" ? "off" : power == "1" ? "on" : power == "2" ? "cooling" : power == "3" ? "warming" : "unknown";
  if (auto m = pjlink_error_text(r[0])) s.warnings.push_back("전원 상태: " + *m);

  std::vector<std::uint8_t> digits;
  for (char c : util::text::trim_unicode(r[1]))
    if (c >= '0' && c <= '9') digits.push_back(static_cast<std::uint8_t>(c - '0'));
  // Exactly six digits fill the record: "000100" sets cover to 1. "ERR4" leaves the single digit 4
  // and so falls through to the warning; other text leaves errors absent.
  if (digits.size() == 6) {
    s.errors = ProjectorErrors{digits[0], digits[1], digits[2], digits[3], digits[4], digits[5]};
  } else if (auto m = pjlink_error_text(r[1])) {
    s.warnings.push_back("오류 상태: " + *m);
  }

  // An error reply here leaves the hours empty without a warning.
  if (!pjlink_error_text(r[2])) {
    std::vector<std::string_view> pieces;
    std::string_view rest = r[2];
    // Splits at whitespace: "1200 1 340 0" gives four pieces, and the loop after it keeps 1200 and
    // 340. Unreadable hours are skipped without shifting the later pairs.
    while (!rest.empty()) {
      std::size_t b = 0;
      while (b < rest.size() && is_ascii_space(rest[b])) ++b;
      std::size_t e = b;
      while (e < rest.size() && !is_ascii_space(rest[e])) ++e;
      if (e > b) pieces.push_back(rest.substr(b, e - b));
      rest.remove_prefix(e);
    }
    // Pairs of hours and lamp state: only the hours are used.
    for (std::size_t i = 0; i < pieces.size(); i += 2)
      if (auto h = util::text::parse_unsigned<std::uint32_t>(pieces[i])) s.lamp_hours.push_back(*h);
  }

  s.name = pjlink_optional_text(r[3]);
  s.manufacturer = pjlink_optional_text(r[4]);
  s.model = pjlink_optional_text(r[5]);
  return s;
}

}  // namespace ombrel::exhibit
