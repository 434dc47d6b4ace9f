#pragma once
// The outbound side: a JSON POST to a relay over https only (never a
// redirect, a time limit, the reply capped), and the pieces of libcurl's URL
// parser that the callers use to check a relay address before they post.
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::http {

// libcurl's global set-up, once per process, before any other call.
void curl_init_once();

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
// The parsed URL, or an empty handle when libcurl refuses the text.
CurlUrl parse_curl_url(std::string_view text);
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0);

struct HttpsPostOptions {
  std::optional<std::string> authorization;  // the whole "Authorization" header value
  std::string ca_file;                       // extra trusted certificates beside the system roots
  std::chrono::milliseconds timeout{10000};
  std::size_t reply_limit = 64 * 1024;       // the rest of a longer reply is not read
};

struct HttpsReply {
  long status = 0;
  std::string reason;  // reason phrase of the status line, if any
  std::string body;    // at most reply_limit bytes
};

// Blocking: call from the blocking pool. A transport failure is the error
// text; an HTTP error status is a reply.
std::expected<HttpsReply, std::string> https_post_json(CURLU* url, std::string_view body,
                                                       const HttpsPostOptions& options);
std::expected<HttpsReply, std::string> https_post_json(const std::string& url, std::string_view body,
                                                       const HttpsPostOptions& options);

}  // namespace ombrel::http
