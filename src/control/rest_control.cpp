/*
 * Reads the stored REST device settings and sends single control writes to that device over
 * libcurl. rest_control_write drives the sequence: it checks the endpoint, maps the tag type to a
 * function code, builds the JSON with rest_write_body, posts it through http_exchange and turns
 * the result into a RestWriteOutcome. Failures travel as error values between these steps.
 * http_exchange creates its own curl handle per call, so calls share no connection or state. The
 * exchange blocks its thread until it finishes or times out.
 */
#include "control/rest_control.h"

#include "util/log.h"
#include "records/record.h"
#include "util/number_text.h"
#include "util/text.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cmath>
#include <memory>

namespace ombrel::control {

using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "[Control]";

// An empty string that is present counts as a value: "param": "" stays empty and does not become
// "api/tags".
std::string text_or(const json& obj, const char* key, std::string fallback) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Accepts a number or a string that is entirely a decimal integer, and falls back to 1 otherwise.
std::int32_t slave_id_of(const json& obj) {
  auto it = obj.find("slaveId");
  if (it == obj.end()) return 1;
  // Keeps the low 32 bits: the number 4294967298 becomes 2, while the same digits in a string are
  // out of range below and give 1.
  if (it->is_number_integer()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(it->get<std::int64_t>()));
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    try {
      std::size_t used = 0;
      long long v = std::stoll(s, &used, 10);
      // stoll alone would accept " 7" and "7x"; the whitespace test and the comparison with the
      // consumed length reject them, while "-3" and "+7" pass. Empty text and overflow make stoll
      // throw, and the empty catch leads to the default of 1.
      if (used == s.size() && !s.empty() && !std::isspace(static_cast<unsigned char>(s[0])) && v >= INT32_MIN &&
          v <= INT32_MAX)
        return static_cast<std::int32_t>(v);
    } catch (...) {
    }
  }
  return 1;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Shared between http_exchange and its write callback. body is borrowed and must outlive the
// transfer; overflow lets the caller tell the size limit apart from other write errors.
struct Sink {
  std::string* body;
  std::size_t max;
  bool overflow = false;
};

// libcurl may call this many times per response, so the limit applies to the running total: with
// max 65536 and 65000 bytes held, a chunk of 536 still fits and one of 537 is refused. Returning a
// count other than bytes makes libcurl fail the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t bytes = size * n;
  if (sink->body->size() + bytes > sink->max) {
    sink->overflow = true;
    return 0;  // aborts the transfer
  }
  sink->body->append(data, bytes);
  return bytes;
}

}  // namespace

// Has no error result: absent text, invalid JSON or a value of the wrong shape returns the
// defaults, whose empty endpoint_url makes rest_control_write stop before sending.
RestApiSettings parse_restapi_settings(const std::optional<std::string>& config_text) {
  RestApiSettings s;
  if (!config_text) return s;
  auto parsed = records::parse_value(*config_text);
  if (!parsed) return s;
  json cfg = *parsed;
  // Copies the first element out before the array that owns it is replaced. An empty array becomes
  // an empty object, which yields the defaults.
  if (cfg.is_array()) cfg = cfg.empty() ? json::object() : json(cfg[0]);
  if (!cfg.is_object()) return s;
  s.endpoint_url = text_or(cfg, "endpointUrl", "");
  s.param = text_or(cfg, "param", "api/tags");
  s.write_param = text_or(cfg, "writeParam", "modbus/write");
  // The token is later placed in the Authorization header as it stands, so surrounding whitespace
  // has to go here.
  s.token = std::string(util::text::trim_unicode(text_or(cfg, "token", "")));
  s.target_ip = text_or(cfg, "targetIp", "");
  s.slave_id = slave_id_of(cfg);
  return s;
}

// Strips every slash at the joint, so "base//" and "/api/tags" give "base/api/tags". An empty path
// still leaves the one slash, "base/".
std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return fmt::format("{}/{}", base, path);
}

std::string http_status_text(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 204: reason = "No Content"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 304: reason = "Not Modified"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 413: reason = "Payload Too Large"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  return reason ? fmt::format("{} {}", status, reason) : std::to_string(status);
}

// An error means that no complete response arrived; a 404 or 500 is a normal result, and the
// caller must check status. A method other than "POST" is sent as GET and its body is ignored.
// Pass a timeout above zero, since libcurl reads 0 as no overall limit.
std::expected<HttpResult, std::string> http_exchange(const std::string& method, const std::string& url,
                                                     const std::vector<std::string>& headers,
                                                     const std::optional<std::string>& body,
                                                     std::chrono::milliseconds timeout, std::size_t max_body) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("HTTP client could not be created"));
  HttpResult result;
  // Points into result.body, so result has to stay in place until the transfer ends.
  Sink sink{&result.body, max_body};
  curl_slist* raw = nullptr;
  for (const auto& h : headers) raw = curl_slist_append(raw, h.c_str());
  // libcurl keeps only the pointer to the header list, so this owner must live past
  // curl_easy_perform.
  std::unique_ptr<curl_slist, SlistDeleter> list(raw);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Without this limit a stored URL could use other schemes that libcurl supports, such as file or
  // ftp.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A 301 or 302 therefore comes back as the result, and rest_control_write counts it as a failed
  // write.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // CURLOPT_POSTFIELDS does not copy the data, so b must stay alive until perform returns. The
    // explicit size below makes libcurl send the full length even if the body contains a zero
    // byte.
    const std::string& b = body ? *body : std::string();
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, b.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(b.size()));
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      // Checked first because libcurl would report the callback's refusal only as a general write
      // error.
      if (sink.overflow) return std::unexpected(fmt::format("response larger than {} bytes", max_body));
      return std::unexpected(std::string(curl_easy_strerror(rc)));
    }
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      if (sink.overflow) return std::unexpected(fmt::format("response larger than {} bytes", max_body));
      return std::unexpected(std::string(curl_easy_strerror(rc)));
    }
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  char* ct = nullptr;
  // The string belongs to the curl handle, so it is copied before the handle is cleaned up on
  // return.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) result.content_type = ct;
  return result;
}

// The bound of 9.2e18 lies just under 2^63 (about 9.223e18), so the cast to int64 below cannot
// overflow. The finite test comes first, which rules out NaN and infinity.
std::expected<std::string, std::string> rest_write_body(const RestApiSettings& settings, int address_number,
                                                        int function_code, double write_value) {
  // The endpoint takes whole numbers; a fraction or an out-of-range value is
  // refused rather than cut.
  if (!std::isfinite(write_value) || write_value != std::trunc(write_value) || std::fabs(write_value) >= 9.2e18)
    return std::unexpected(
        fmt::format("Value {} cannot be sent as a whole number", util::number_text::plain_decimal(write_value)));
  // ordered_json keeps the members in insertion order; the plain json type would sort them by key.
  nlohmann::ordered_json body;
  body["address"] = address_number;
  body["function"] = function_code;
  body["slaveId"] = settings.slave_id;
  if (!settings.target_ip.empty()) body["targetIp"] = settings.target_ip;
  // Stored as an integer so that 40 is written as 40 and not as 40.0.
  body["value"] = static_cast<std::int64_t>(write_value);
  return body.dump();
}

// The endpoint is checked before the tag type, so without an endpoint even a read-only tag reports
// no_endpoint. Both outcomes mean that nothing was sent.
RestWriteOutcome rest_control_write(const RestApiSettings& settings, std::string_view tag_id,
                                    std::string_view tag_type, int address_number, double write_value,
                                    std::chrono::milliseconds timeout) {
  if (settings.endpoint_url.empty()) {
    util::log::println(fmt::format("{} RestAPI write: endpointUrl is empty, falling through to DB-only update", kPrefix));
    return {RestWriteOutcome::no_endpoint, {}, {}};
  }
  const std::string url = join_url(settings.endpoint_url, settings.write_param);
  const std::string upper = util::text::to_upper_ascii(tag_type);
  int fc = 0;
  // The type is compared in upper case, so "bd" gives 5 and "ao" gives 6. Other types, such as AI
  // and BI, leave 0 and are treated as read-only.
  if (upper == "BO" || upper == "BD") fc = 5;
  else if (upper == "AO" || upper == "AD") fc = 6;
  if (fc == 0) {
    util::log::println(fmt::format("{} RestAPI write skipped for read-only type '{}', DB-only update for {}", kPrefix,
                             tag_type, tag_id));
    return {RestWriteOutcome::read_only, {}, {}};
  }
  auto body = rest_write_body(settings, address_number, fc, write_value);
  if (!body) return {RestWriteOutcome::failed, "REST API 전송 실패", "REST API 전송 실패: " + body.error()};
  util::log::println(fmt::format("{} RestAPI POST: {} -> {}", kPrefix, url, *body));
  std::vector<std::string> headers{"Content-Type: application/json"};
  // The token is sent without an added scheme, so a device that expects one, such as "Bearer",
  // needs it in the stored token.
  if (!settings.token.empty()) headers.push_back("Authorization: " + settings.token);
  // Only the status is used, and at most a short error text from the body.
  auto reply = http_exchange("POST", url, headers, *body, timeout, 64 * 1024);
  // A failure at this point, such as a timeout, does not prove that the device ignored the
  // command.
  if (!reply) {
    util::log::println(fmt::format("{} RestAPI POST request failed: {}", kPrefix, reply.error()));
    return {RestWriteOutcome::failed, "REST API 전송 실패", "REST API 전송 실패: " + reply.error()};
  }
  const std::string status = http_status_text(reply->status);
  if (reply->status >= 200 && reply->status <= 299) {
    util::log::println(fmt::format("{} RestAPI POST success: {} = {} (status={})", kPrefix, tag_id,
                             util::number_text::plain_decimal(write_value), status));
    return {RestWriteOutcome::written, {}, {}};
  }
  // Text that is not valid UTF-8 is dropped, because nlohmann's dump throws on such strings if the
  // message is later put into a JSON reply.
  std::string b = util::text::is_valid_utf8(reply->body) ? reply->body : std::string();
  util::log::println(fmt::format("{} RestAPI POST failed: status={}, body={}", kPrefix, status, b));
  return {RestWriteOutcome::failed, "REST API 응답 오류", fmt::format("REST API 응답 오류 ({}): {}", status, b)};
}

}  // namespace ombrel::control
