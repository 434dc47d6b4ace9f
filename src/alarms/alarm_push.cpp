#include "alarms/alarm_push.h"

#include "util/log.h"
#include "records/record.h"
#include "util/runtime.h"
#include "util/text.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace ombrel::alarms {
namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

CurlUrl parse_url(std::string_view text) {
  CurlUrl u(curl_url(), &curl_url_cleanup);
  if (!u) return u;
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) u.reset();
  return u;
}

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct ReplySink {
  std::string body;
  bool over_limit = false;
  std::string status_line;
};

size_t collect_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<ReplySink*>(user);
  size_t len = size * n;
  size_t room = kRelayReplyLimit - sink->body.size();
  if (len > room) {
    sink->body.append(data, room);
    sink->over_limit = true;
    return 0;  // ends the transfer: the rest is not wanted
  }
  sink->body.append(data, len);
  return len;
}

size_t collect_header(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<ReplySink*>(user);
  std::string_view line(data, size * n);
  // Each response (an interim 100 Continue too) starts with its status line.
  if (line.starts_with("HTTP/")) sink->status_line = std::string(text::trim_ascii(line));
  return size * n;
}

std::string reason_of(const std::string& status_line) {
  // "HTTP/1.1 404 Not Found" -> "Not Found"
  auto first = status_line.find(' ');
  if (first == std::string::npos) return {};
  auto second = status_line.find(' ', first + 1);
  if (second == std::string::npos) return {};
  return status_line.substr(second + 1);
}

}  // namespace

std::string edge_alarm_key(const records::AlarmConfig& rule) {
  if (rule.name) {
    auto s = text::trim_unicode(*rule.name);
    if (!s.empty()) return std::string(s);
  }
  if (rule.message) {
    auto s = text::trim_unicode(*rule.message);
    if (!s.empty()) return std::string(s);
  }
  return std::string(text::trim_unicode(rule.tagName));
}

std::optional<std::string> edge_alarms_url(std::string_view configured) {
  if (configured.find("/edge/") == std::string_view::npos) return std::nullopt;
  if (configured.find("relay-push") != std::string_view::npos) return std::nullopt;
  curl_init_once();
  auto u = parse_url(configured);
  if (!u) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (!scheme || text::to_lower_ascii(*scheme) != "https") return std::nullopt;
  if (!url_part(u.get(), CURLUPART_HOST)) return std::nullopt;
  if (url_part(u.get(), CURLUPART_USER) || url_part(u.get(), CURLUPART_PASSWORD)) return std::nullopt;
  return std::string(configured);
}

std::string edge_api_key(const std::string& api_key, const std::string& topic) {
  if (!api_key.starts_with("vt_") && topic.starts_with("vt_")) return topic;
  return api_key;
}

std::string edge_alarm_push_body(const records::AlarmConfig& rule, const std::string& api_key,
                                 const std::string& topic, std::string_view state) {
  const std::string key = edge_alarm_key(rule);
  nlohmann::json body = {
      {"alarmKey", key},
      {"apiKey", api_key},
      {"message", rule.message ? *rule.message : key},
      {"severity", rule.severity.value_or("경고")},
      {"state", std::string(state)},
      {"tag", rule.tagName},
      {"topic", topic},
  };
  return records::dump_value(body);
}

std::string loggable_url(std::string_view url) {
  curl_init_once();
  auto u = parse_url(url);
  if (!u) return "(not a URL)";
  auto scheme = url_part(u.get(), CURLUPART_SCHEME).value_or("?");
  auto host = url_part(u.get(), CURLUPART_HOST).value_or("?");
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("?");
  auto path = url_part(u.get(), CURLUPART_PATH).value_or("/");
  return fmt::format("{}://{}:{}{}", scheme, host, port, path);
}

std::expected<RelayReply, std::string> post_to_relay(const std::string& url, const std::string& body,
                                                     const std::optional<std::string>& bearer_key) {
  curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected("could not create the HTTP client");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (bearer_key) headers = curl_slist_append(headers, ("Authorization: Bearer " + *bearer_key).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
  char error[CURL_ERROR_SIZE] = {};
  ReplySink sink;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // The key never travels in the clear, nor to wherever a redirect points.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(kRelayTimeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  if (const char* ca = std::getenv("OMBREL_EDGE_CA_FILE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.over_limit && status > 0))
    return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  return RelayReply{status, reason_of(sink.status_line), std::move(sink.body)};
}

boost::asio::awaitable<void> push_edge_alarm(std::string url, std::string api_key, std::string topic,
                                             records::AlarmConfig rule, std::string state) {
  if (edge_alarm_key(rule).empty()) {
    log::println("[Alarm Engine] edge/alarms skipped: empty alarmKey");
    co_return;
  }
  const std::string body = edge_alarm_push_body(rule, api_key, topic, state);
  std::optional<std::string> bearer;
  if (!api_key.empty() && api_key != kPlaceholderApiKey) bearer = api_key;
  auto reply = co_await rt::run_blocking([&] { return post_to_relay(url, body, bearer); });
  if (!reply) {
    log::println(fmt::format("[Alarm Engine] edge/alarms error: {}", reply.error()));
    co_return;
  }
  if (reply->status >= 200 && reply->status <= 299) co_return;
  std::string text = text::is_valid_utf8(reply->body) ? reply->body : std::string();
  std::string status = reply->reason.empty() ? std::to_string(reply->status)
                                             : fmt::format("{} {}", reply->status, reply->reason);
  log::println(fmt::format("[Alarm Engine] edge/alarms {} {}", status, text));
}

}  // namespace ombrel::alarms
