/*
 * Runs a PJLink conversation over one TCP connection as a coroutine. pjlink_session checks the
 * commands, connects, reads the greeting, and then sends one command at a time, waiting for its
 * reply before the next. Reading and writing each race the socket operation against a timer, and
 * the parsing of what arrives is left to the pjlink_replies functions. The status, power and
 * free-command calls wrap that session and differ in how they treat an error payload. The first
 * failure ends a session, and payloads already collected are dropped.
 */
#include "exhibit/pjlink.h"

#include "exhibit/net_helpers.h"
#include "util/race.h"
#include "util/text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <cerrno>

namespace ombrel::exhibit {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
// Delivers the error code as a value instead of throwing, so each outcome of a race can be turned
// into text.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// A buffered reader over the connection: lines end at a carriage return.
struct LineReader {
  tcp::socket& socket;
  std::chrono::milliseconds limit;
  // Bytes received after the last returned line; they begin the next one.
  std::string buffer;
};

// Returns one line with its carriage return, and reads from the socket only while the buffer holds
// no complete line. One read may bring several lines or part of one.
asio::awaitable<std::expected<std::string, std::string>> pjlink_read_line(LineReader& r) {
  auto ex = co_await asio::this_coro::executor;
  std::array<char, 8192> chunk;
  for (;;) {
    if (auto cr = r.buffer.find('\r'); cr != std::string::npos) {
      std::string line = r.buffer.substr(0, cr + 1);
      r.buffer.erase(0, cr + 1);
      co_return line;
    }
    // A fresh timer for each read: the limit bounds the silence between pieces, so a line that
    // trickles in may take longer in total.
    asio::steady_timer timer(ex, r.limit);
    auto read = r.socket.async_read_some(asio::buffer(chunk), use_tuple);
    auto first = co_await util::rt::race(std::move(read), timer.async_wait(use_tuple));
    if (first.index() == 1) co_return std::unexpected("응답 없음: " + timed_out_text());
    auto [ec, n] = std::get<0>(first);
    if (ec == asio::error::eof) break;
    if (ec) co_return std::unexpected("응답 없음: " + os_error_text(ec));
    r.buffer.append(chunk.data(), n);
  }
  // At the end of the stream an unfinished last line still counts; only an empty buffer is
  // reported as a closed connection.
  if (r.buffer.empty()) co_return std::unexpected(std::string("프로젝터가 연결을 끊었습니다."));
  co_return std::exchange(r.buffer, {});
}

// If a device ends its lines with CR LF, the LF stays buffered and opens the next line;
// pjlink_clean_line removes it there.
asio::awaitable<std::expected<std::string, std::string>> read_line(LineReader& r) {
  auto raw = co_await pjlink_read_line(r);
  if (!raw) co_return std::unexpected(raw.error());
  co_return pjlink_clean_line(*raw);
}

// One timer covers the whole line here. The buffer only refers to the string, so the caller must
// keep it alive until this coroutine finishes.
asio::awaitable<std::expected<void, std::string>> write_all(tcp::socket& socket, const std::string& line,
                                                            std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, limit);
  auto write = asio::async_write(socket, asio::buffer(line), use_tuple);
  auto first = co_await util::rt::race(std::move(write), timer.async_wait(use_tuple));
  if (first.index() == 1) co_return std::unexpected("명령 전송 실패: " + timed_out_text());
  if (auto [ec, n] = std::get<0>(first); ec) co_return std::unexpected("명령 전송 실패: " + os_error_text(ec));
  co_return std::expected<void, std::string>{};
}

// The root locale keeps the result independent of the machine's language; under Turkish rules "i"
// would not become "I".
std::string upper_unicode(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::uint16_t port_or_default(std::optional<std::uint16_t> port) { return port.value_or(kPjlinkPort); }

}  // namespace

std::string pjlink_digest(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[md[i] >> 4]);
    out.push_back(kHex[md[i] & 0xF]);
  }
  return out;
}

bool pjlink_command_valid(std::string_view c) {
  // Six is the shortest form: four letters or digits, a space and one character, as in "POWR ?".
  if (c.size() < 6 || c.size() > 140) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (!((c[i] >= 'A' && c[i] <= 'Z') || (c[i] >= '0' && c[i] <= '9'))) return false;
  if (c[4] != ' ') return false;
  // A carriage return inside the command would end it early and start a second one on the wire.
  return c.find_first_of("\r\n") == std::string_view::npos;
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> pjlink_session(
    std::string host, std::uint16_t port, std::optional<std::string> password, std::vector<std::string> commands,
    std::chrono::milliseconds limit) {
  // All commands are checked before connecting, so a malformed one in any position means nothing
  // is sent.
  for (const auto& c : commands)
    if (!pjlink_command_valid(c)) co_return std::unexpected("PJLink 명령 형식이 아닙니다: " + c);

  auto connected = co_await tcp_connect_timeout(host, port, limit);
  if (!connected) co_return std::unexpected(connected.error());
  tcp::socket socket = std::move(*connected);
  LineReader reader{socket, limit, {}};

  auto greeting = co_await read_line(reader);
  if (!greeting) co_return std::unexpected(greeting.error());
  auto challenge = read_pjlink_greeting(*greeting);
  if (!challenge) co_return std::unexpected(challenge.error());
  // A projector that asks no password ignores a given one.
  std::string digest;
  if (*challenge) {
    if (!password || password->empty())
      co_return std::unexpected(std::string(
          "이 프로젝터는 PJLink 비밀번호가 설정되어 있습니다. 장비 설정에 비밀번호를 넣어 주세요."));
    // The projector's random text comes first, then the password; the other order gives a
    // different digest.
    digest = pjlink_digest(**challenge + *password);
  }

  std::vector<std::string> payloads;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::string& command = commands[i];
    // The digest goes in front of the first command only: 32 digits and "%1POWR ?", then plain
    // "%1ERST ?". It is empty when no password was asked.
    std::string line = (i == 0 ? digest : std::string()) + "%1" + command + "\r";
    if (auto w = co_await write_all(socket, line, limit); !w) co_return std::unexpected(w.error());
    auto reply = co_await read_line(reader);
    if (!reply) co_return std::unexpected(reply.error());
    // ERR1 to ERR4 are ordinary payloads at this level; a refused digest or a reply to another
    // command ends the session.
    auto payload = pjlink_reply_payload(*reply, command);
    if (!payload) co_return std::unexpected(payload.error());
    payloads.push_back(std::move(*payload));
  }
  co_return payloads;
}

// read_projector_status picks payloads by position, so the order of the six commands here must
// match its indexes. A successful session returns one payload per command.
asio::awaitable<std::expected<ProjectorStatus, std::string>> pjlink_status(std::string host, std::uint16_t port,
                                                                          std::optional<std::string> password) {
  const auto start = std::chrono::steady_clock::now();
  // Named locals: g++ 12 may destroy a temporary inside co_await twice.
  std::vector<std::string> commands{"POWR ?", "ERST ?", "LAMP ?", "NAME ?", "INF1 ?", "INF2 ?"};
  auto replies = co_await pjlink_session(std::move(host), port, std::move(password), std::move(commands),
                                         kPjlinkTimeLimit);
  if (!replies) co_return std::unexpected(replies.error());
  ProjectorStatus s = read_projector_status(*replies);
  s.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  co_return s;
}

asio::awaitable<std::expected<ProjectorStatus, std::string>> exhibit_pjlink_status(
    std::string host, std::optional<std::uint16_t> port, std::optional<std::string> password) {
  co_return co_await pjlink_status(std::move(host), port_or_default(port), std::move(password));
}

asio::awaitable<std::expected<std::string, std::string>> exhibit_pjlink_power(std::string host,
                                                                             std::optional<std::uint16_t> port,
                                                                             std::optional<std::string> password,
                                                                             bool on) {
  std::vector<std::string> commands{on ? "POWR 1" : "POWR 0"};
  auto r = co_await pjlink_session(std::move(host), port_or_default(port), std::move(password),
                                   std::move(commands), kPjlinkTimeLimit);
  if (!r) co_return std::unexpected(r.error());
  // One command yields one payload, so front() exists. "ERR3" becomes a failure here, while
  // exhibit_pjlink_command returns it as it stands.
  if (auto m = pjlink_error_text(r->front())) co_return std::unexpected(*m);
  co_return std::move(r->front());
}

asio::awaitable<std::expected<std::string, std::string>> exhibit_pjlink_command(std::string host,
                                                                               std::optional<std::uint16_t> port,
                                                                               std::optional<std::string> password,
                                                                               std::string command) {
  // The check in the session accepts only capitals in the command name, so " powr ? " has to
  // become "POWR ?" first. Parameters are upper-cased too.
  std::vector<std::string> commands{upper_unicode(util::text::trim_unicode(command))};
  auto r = co_await pjlink_session(std::move(host), port_or_default(port), std::move(password),
                                   std::move(commands), kPjlinkTimeLimit);
  if (!r) co_return std::unexpected(r.error());
  co_return std::move(r->front());
}

}  // namespace ombrel::exhibit
