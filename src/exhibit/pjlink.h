#pragma once
// PJLink class 1 projector control: one connection per call, the greeting and
// the MD5 authentication, one reply line per command.
#include "records/record.h"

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

// The six digits of the error status, as the projector sent them.
struct ProjectorErrors {
  static constexpr std::string_view kName = "ProjectorErrors";
  std::uint8_t fan = 0;
  std::uint8_t lamp = 0;
  std::uint8_t temperature = 0;
  std::uint8_t cover = 0;
  std::uint8_t filter = 0;
  std::uint8_t other = 0;
  static constexpr auto describe() {
    using namespace records::field;
    using T = ProjectorErrors;
    return std::tuple{required("fan", &T::fan),       required("lamp", &T::lamp),
                      required("temperature", &T::temperature), required("cover", &T::cover),
                      required("filter", &T::filter), required("other", &T::other)};
  }
};

struct ProjectorStatus {
  static constexpr std::string_view kName = "ProjectorStatus";
  std::string power = "unknown";  // on, off, warming, cooling, unknown
  std::optional<ProjectorErrors> errors;
  std::vector<std::uint32_t> lamp_hours;
  std::optional<std::string> name;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::vector<std::string> warnings;
  std::uint64_t elapsed_ms = 0;
  static constexpr auto describe() {
    using namespace records::field;
    using T = ProjectorStatus;
    return std::tuple{required("power", &T::power),           optional("errors", &T::errors),
                      required("lamp_hours", &T::lamp_hours), optional("name", &T::name),
                      optional("manufacturer", &T::manufacturer), optional("model", &T::model),
                      required("warnings", &T::warnings),     required("elapsed_ms", &T::elapsed_ms)};
  }
};

// MD5 of the text's bytes as 32 lower-case hexadecimal digits.
std::string pjlink_digest(std::string_view text);
// The message of an error reply ERR1..ERR4 (exactly those bytes), else none.
std::optional<std::string> pjlink_error_text(std::string_view payload);
// None for an error reply or a blank payload, else the trimmed payload.
std::optional<std::string> pjlink_optional_text(std::string_view payload);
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
