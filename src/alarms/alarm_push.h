#pragma once
// Pushes of raised and cleared alarms to the cloud relay's alarms endpoint:
// one HTTPS POST per alarm, carrying the relay key as a bearer token.
//
// The key goes only to the relay address configured in `scada_push_relay_url`
// and only over https; any other address is refused with a log line. Every
// request has a time limit and reads at most a bounded reply. The relay's
// certificate is checked against the system roots and, when set, the extra
// CA file named by OMBREL_EDGE_CA_FILE.
#include "records/alarms.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::alarms {

// The key text the relay pages save when no key was entered; it counts as
// no key.
inline constexpr std::string_view kPlaceholderApiKey = "기본값_연동용_키";
inline constexpr std::chrono::milliseconds kRelayTimeout{10000};
inline constexpr std::size_t kRelayReplyLimit = 64 * 1024;

// First non-empty of: name trimmed, message trimmed, tagName trimmed.
std::string edge_alarm_key(const records::AlarmConfig& rule);

// The request URL for a configured relay URL: the URL itself when it is an
// https URL without user information whose text holds "/edge/" and not
// "relay-push"; otherwise none (refused).
std::optional<std::string> edge_alarms_url(std::string_view configured);

// The api key, unless it lacks the "vt_" prefix while the topic has it: then
// the topic.
std::string edge_api_key(const std::string& api_key, const std::string& topic);

// The JSON body of one push (keys in ascending order).
std::string edge_alarm_push_body(const records::AlarmConfig& rule, const std::string& api_key,
                                 const std::string& topic, std::string_view state);

// What the logs show of a URL: scheme, host, port and path only.
std::string loggable_url(std::string_view url);

struct RelayReply {
  long status = 0;
  std::string reason;  // reason phrase of the status line, if any
  std::string body;    // at most kRelayReplyLimit bytes
};
// One POST; https only, no redirects. Blocking.
std::expected<RelayReply, std::string> post_to_relay(const std::string& url, const std::string& body,
                                                     const std::optional<std::string>& bearer_key);

// Task body: one push of one alarm ("ON" or "OFF"); logs failures.
boost::asio::awaitable<void> push_edge_alarm(std::string url, std::string api_key, std::string topic,
                                             records::AlarmConfig rule, std::string state);

}  // namespace ombrel::alarms
