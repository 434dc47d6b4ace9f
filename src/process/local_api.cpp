#include "process/local_api.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace ombrel::process {
namespace {

size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

std::expected<LocalReply, std::string> perform(std::uint16_t port, const std::string& path, const std::string* body,
                                               std::chrono::milliseconds timeout) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("HTTP client could not be created"));
  const std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
  LocalReply reply;
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply.body);
  if (body) headers = curl_slist_append(headers, "Content-Type: application/json");
  if (headers) curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  if (body) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  const CURLcode rc = curl_easy_perform(curl.get());
  if (headers) curl_slist_free_all(headers);
  if (rc != CURLE_OK) return std::unexpected(fmt::format("{} ({})", curl_easy_strerror(rc), url));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace

std::expected<LocalReply, std::string> local_api_get(std::uint16_t port, const std::string& path,
                                                     std::chrono::milliseconds timeout) {
  return perform(port, path, nullptr, timeout);
}

std::expected<LocalReply, std::string> local_api_post_json(std::uint16_t port, const std::string& path,
                                                           const std::string& body,
                                                           std::chrono::milliseconds timeout) {
  return perform(port, path, &body, timeout);
}


}  // namespace ombrel::process
