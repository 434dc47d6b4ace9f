#pragma once
// Control writes to a REST device (commType "restapi"): one JSON command
// posted to the write endpoint of the stored restapiConfig. Also the small
// bounded HTTP client the REST device routines share.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::control {

// The REST device settings as stored under restapiConfig (an object, or an
// array whose first element is used; invalid JSON counts as empty).
struct RestApiSettings {
  std::string endpoint_url;
  std::string param = "api/tags";
  std::string write_param = "modbus/write";
  std::string token;  // trimmed
  std::string target_ip;
  std::int32_t slave_id = 1;
};
RestApiSettings parse_restapi_settings(const std::optional<std::string>& config_text);

// base without trailing "/", one "/", path without leading "/".
std::string join_url(std::string_view base, std::string_view path);

// "404 Not Found"; an unknown code alone.
std::string http_status_text(long status);

struct HttpResult {
  long status = 0;
  std::string body;
  std::string content_type;
};
// One request over http or https only (no redirects followed), whole
// exchange within `timeout`, at most `max_body` response bytes (more is an
// error). Transport failures are the error text. Blocking: call from the
// blocking pool.
std::expected<HttpResult, std::string> http_exchange(const std::string& method, const std::string& url,
                                                     const std::vector<std::string>& headers,
                                                     const std::optional<std::string>& body,
                                                     std::chrono::milliseconds timeout, std::size_t max_body);

// Outcome of the REST branch of a control write.
struct RestWriteOutcome {
  enum Kind { no_endpoint, read_only, written, failed } kind = failed;
  std::string event_text;  // failed: short text of the "result" event
  std::string message;     // failed: reply message
};

// The command body {"address","function","slaveId"[,"targetIp"],"value"}.
// Refused: a value that is not a whole number within 64 bits.
std::expected<std::string, std::string> rest_write_body(const RestApiSettings& settings, int address_number,
                                                        int function_code, double write_value);

// Blocking: posts the command for the tag (type as stored) within the
// control-write bound.
RestWriteOutcome rest_control_write(const RestApiSettings& settings, std::string_view tag_id,
                                    std::string_view tag_type, int address_number, double write_value,
                                    std::chrono::milliseconds timeout);

}  // namespace ombrel::control
