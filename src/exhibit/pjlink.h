#pragma once
// PJLink class 1 projector control: one connection per call, the greeting and
// the MD5 authentication, one reply line per command.
#include "exhibit/pjlink_replies.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::exhibit {

inline constexpr std::uint16_t kPjlinkPort = 4352;
inline constexpr std::chrono::milliseconds kPjlinkTimeLimit{3000};

// MD5 of the text's bytes as 32 lower-case hexadecimal digits.
std::string pjlink_digest(std::string_view text);
// Whether a command (without "%1" and line end) has the PJLink form.
bool pjlink_command_valid(std::string_view command);

// One connection: greeting, authentication, each command and its reply
// payload in order. Every wait (connect, each read, each write) is limited
// by `limit` on its own.
boost::asio::awaitable<std::expected<std::vector<std::string>, std::string>> pjlink_session(
    std::string host, std::uint16_t port, std::optional<std::string> password, std::vector<std::string> commands,
    std::chrono::milliseconds limit);

// Power, error status, lamp hours, name, maker and model in one connection.
boost::asio::awaitable<std::expected<ProjectorStatus, std::string>> pjlink_status(std::string host,
                                                                                 std::uint16_t port,
                                                                                 std::optional<std::string> password);

// Command bodies: an absent port means 4352, an absent password none.
boost::asio::awaitable<std::expected<ProjectorStatus, std::string>> exhibit_pjlink_status(
    std::string host, std::optional<std::uint16_t> port, std::optional<std::string> password);
// The reply payload of "POWR 1" / "POWR 0"; an error reply fails the call.
boost::asio::awaitable<std::expected<std::string, std::string>> exhibit_pjlink_power(
    std::string host, std::optional<std::uint16_t> port, std::optional<std::string> password, bool on);
// The reply payload of one free command (trimmed and upper-cased first),
// error replies included.
boost::asio::awaitable<std::expected<std::string, std::string>> exhibit_pjlink_command(
    std::string host, std::optional<std::uint16_t> port, std::optional<std::string> password, std::string command);

}  // namespace ombrel::exhibit
