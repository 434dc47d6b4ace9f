/*
 * Sends a JSON POST through libcurl and turns the outcome into a status, reason and body, or into
 * an error text. A URL given as text is parsed first and then passed to the overload that takes a
 * parsed handle, which does the transfer. While curl_easy_perform runs, libcurl hands the reply
 * piece by piece to two callbacks that fill a ReplySink on the caller's stack, so concurrent calls
 * share no reply state.
 */
#include "http/https_client.h"

#include "util/text.h"

#include <mutex>

namespace ombrel::http {

namespace {

// Filled by both callbacks during one transfer. body never grows past limit, which keeps the
// subtraction in collect_body from wrapping around.
struct ReplySink {
  std::size_t limit = 0;
  std::string body;
  bool over_limit = false;
  std::string status_line;
};

// With a limit of 65536 and 60000 bytes held, a piece of 10000 is cut to 5536 and ends the
// transfer; a piece of exactly 5536 still fits and leaves over_limit false.
size_t collect_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<ReplySink*>(user);
  size_t len = size * n;
  size_t room = sink->limit - sink->body.size();
  if (len > room) {
    sink->body.append(data, room);
    sink->over_limit = true;
    return 0;  // ends the transfer: the rest is not wanted
  }
  sink->body.append(data, len);
  return len;
}

// A later status line overwrites an earlier one, so after an interim 100 the final response's line
// remains. Returning less than the full length would abort the transfer.
size_t collect_header(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<ReplySink*>(user);
  std::string_view line(data, size * n);
  // Each response (an interim 100 Continue too) starts with its status line.
  if (line.starts_with("HTTP/")) sink->status_line = std::string(util::text::trim_ascii(line));
  return size * n;
}

// "HTTP/1.1 404 Not Found" -> "Not Found"
std::string reason_of(const std::string& status_line) {
  auto first = status_line.find(' ');
  if (first == std::string::npos) return {};
  auto second = status_line.find(' ', first + 1);
  // HTTP/2 has no reason phrases: a trimmed "HTTP/2 404" has no second space and gives an empty
  // reason.
  if (second == std::string::npos) return {};
  return status_line.substr(second + 1);
}

}  // namespace

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlUrl parse_curl_url(std::string_view text) {
  curl_init_once();
  CurlUrl u(curl_url(), &curl_url_cleanup);
  if (!u) return u;
  // The copy supplies the terminating zero that a string_view lacks. With flags 0 libcurl guesses
  // no scheme, so a bare "host/path" is refused.
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) u.reset();
  return u;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags) {
  char* out = nullptr;
  if (curl_url_get(url, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

std::expected<HttpsReply, std::string> https_post_json(CURLU* url, std::string_view body,
                                                       const HttpsPostOptions& options) {
  curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected("could not create the HTTP client");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (options.authorization) headers = curl_slist_append(headers, ("Authorization: " + *options.authorization).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);
  char error[CURL_ERROR_SIZE] = {};
  ReplySink sink{.limit = options.reply_limit};
  CURL* c = curl.get();
  // The very URL object the caller checked is what is requested; keys never
  // travel in the clear, nor to wherever a redirect points.
  curl_easy_setopt(c, CURLOPT_CURLU, url);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // libcurl keeps this pointer without copying the bytes, so body must stay alive until the
  // transfer ends; the explicit size is needed because a string_view has no terminating zero.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collect_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Stopping at the limit surfaces as CURLE_WRITE_ERROR, yet with a status received it still
  // counts as a reply with a shortened body.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && sink.over_limit && status > 0))
    return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  return HttpsReply{status, reason_of(sink.status_line), std::move(sink.body)};
}

std::expected<HttpsReply, std::string> https_post_json(const std::string& url, std::string_view body,
                                                       const HttpsPostOptions& options) {
  auto parsed = parse_curl_url(url);
  if (!parsed) return std::unexpected("not a URL");
  return https_post_json(parsed.get(), body, options);
}

}  // namespace ombrel::http
