#pragma once
// What a PJLink projector says, read apart from the connection: the greeting,
// each reply line and the status payloads. Pure code over text.
#include "records/record.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::exhibit {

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

// The message of an error reply ERR1..ERR4 (exactly those bytes), else none.
std::optional<std::string> pjlink_error_text(std::string_view payload);
// None for an error reply or a blank payload, else the trimmed payload.
std::optional<std::string> pjlink_optional_text(std::string_view payload);
// One received line as the session reads it: lossy UTF-8, line ends removed.
std::string pjlink_clean_line(std::string_view raw);
// The greeting: none when the projector asks no password, else its random
// text; an error for an authentication error or a device that is no projector.
std::expected<std::optional<std::string>, std::string> read_pjlink_greeting(std::string_view greeting);
// The payload of the reply line to a command (the text after "%1XXXX="), or
// the error of a wrong password or an unexpected reply.
std::expected<std::string, std::string> pjlink_reply_payload(std::string_view reply, std::string_view command);
// Power, error status, lamp hours, name, maker and model from the payloads of
// "POWR ?", "ERST ?", "LAMP ?", "NAME ?", "INF1 ?", "INF2 ?" in that order.
ProjectorStatus read_projector_status(const std::vector<std::string>& payloads);

}  // namespace ombrel::exhibit
