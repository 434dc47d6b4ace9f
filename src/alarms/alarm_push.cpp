/*
 * Builds the JSON for one alarm change and posts it to the relay over HTTPS. edge_alarms_url and
 * edge_api_key settle the address and key beforehand; push_edge_alarm then builds the body, picks
 * the bearer key and runs the blocking post_to_relay off the coroutine. A push is tried once, and
 * a failure is only logged.
 */
#include "alarms/alarm_push.h"

#include "http/https_client.h"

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

// The first of name, message and tagName that is not blank wins. A name of spaces with the message
// " Tank high " gives "Tank high"; the result is empty only when all three are blank.
std::string edge_alarm_key(const records::AlarmConfig& rule) {
  if (rule.name) {
    auto s = util::text::trim_unicode(*rule.name);
    if (!s.empty()) return std::string(s);
  }
  if (rule.message) {
    auto s = util::text::trim_unicode(*rule.message);
    if (!s.empty()) return std::string(s);
  }
  return std::string(util::text::trim_unicode(rule.tagName));
}

std::optional<std::string> edge_alarms_url(std::string_view configured) {
  // These two checks look at the raw text, so a match anywhere in it counts; the parsed parts are
  // checked after them.
  if (configured.find("/edge/") == std::string_view::npos) return std::nullopt;
  if (configured.find("relay-push") != std::string_view::npos) return std::nullopt;
  auto u = http::parse_curl_url(configured);
  if (!u) return std::nullopt;
  auto scheme = http::url_part(u.get(), CURLUPART_SCHEME);
  if (!scheme || util::text::to_lower_ascii(*scheme) != "https") return std::nullopt;
  if (!http::url_part(u.get(), CURLUPART_HOST)) return std::nullopt;
  // An address with a user name or password in it is refused.
  if (http::url_part(u.get(), CURLUPART_USER) || http::url_part(u.get(), CURLUPART_PASSWORD)) return std::nullopt;
  return std::string(configured);
}

std::string edge_api_key(const std::string& api_key, const std::string& topic) {
  // The topic stands in for the key only when it alone has the prefix: key "abc" with topic "vt_1"
  // gives "vt_1", while key "vt_2" is kept.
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
  auto u = http::parse_curl_url(url);
  if (!u) return "(not a URL)";
  auto scheme = http::url_part(u.get(), CURLUPART_SCHEME).value_or("?");
  auto host = http::url_part(u.get(), CURLUPART_HOST).value_or("?");
  // Gives the scheme's default when the URL names no port, such as 443 for https. User, password
  // and query are left out of the result, as they can hold credentials.
  auto port = http::url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("?");
  auto path = http::url_part(u.get(), CURLUPART_PATH).value_or("/");
  return fmt::format("{}://{}:{}{}", scheme, host, port, path);
}

std::expected<RelayReply, std::string> post_to_relay(const std::string& url, const std::string& body,
                                                     const std::optional<std::string>& bearer_key) {
  http::HttpsPostOptions options;
  if (bearer_key) options.authorization = "Bearer " + *bearer_key;
  // Read at each call; an empty variable counts as unset.
  if (const char* ca = std::getenv("OMBREL_EDGE_CA_FILE"); ca && *ca) options.ca_file = ca;
  options.timeout = kRelayTimeout;
  options.reply_limit = kRelayReplyLimit;
  auto reply = http::https_post_json(url, body, options);
  // Only a failed exchange is an error here; a reply such as 404 comes back as a RelayReply for
  // the caller to judge.
  if (!reply) return std::unexpected(reply.error());
  return RelayReply{reply->status, std::move(reply->reason), std::move(reply->body)};
}

boost::asio::awaitable<void> push_edge_alarm(std::string url, std::string api_key, std::string topic,
                                             records::AlarmConfig rule, std::string state) {
  if (edge_alarm_key(rule).empty()) {
    util::log::println("[Alarm Engine] edge/alarms skipped: empty alarmKey");
    co_return;
  }
  const std::string body = edge_alarm_push_body(rule, api_key, topic, state);
  std::optional<std::string> bearer;
  // The header is left out for an empty or placeholder key, though the body carries apiKey either
  // way.
  if (!api_key.empty() && api_key != kPlaceholderApiKey) bearer = api_key;
  auto reply = co_await util::rt::run_blocking([&] { return post_to_relay(url, body, bearer); });
  if (!reply) {
    util::log::println(fmt::format("[Alarm Engine] edge/alarms error: {}", reply.error()));
    co_return;
  }
  if (reply->status >= 200 && reply->status <= 299) co_return;
  // A body that is not valid UTF-8 is logged as empty text.
  std::string text = util::text::is_valid_utf8(reply->body) ? reply->body : std::string();
  // Logs "503 Service Unavailable" when the reply has a reason, or just "503" without one.
  std::string status = reply->reason.empty() ? std::to_string(reply->status)
                                             : fmt::format("{} {}", reply->status, reply->reason);
  util::log::println(fmt::format("[Alarm Engine] edge/alarms {} {}", status, text));
}

}  // namespace ombrel::alarms
