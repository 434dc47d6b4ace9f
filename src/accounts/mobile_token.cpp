/*
 * Keeps the mobile token and the running flag in one shared record and serves the token over HTTP.
 * The record is filled from its two files on first use, and a missing or blank token file leads to
 * a new token that is written back at once. After that, reads of the token come from memory; the
 * POST route changes memory and file under the record's mutex.
 */
#include "accounts/mobile_token.h"

#include "util/log.h"
#include "process/paths.h"
#include "platform/atomic_file.h"
#include "records/http_reader.h"
#include "accounts/lan_auth.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace ombrel::accounts {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::mobile";

// Falls back to the working directory when there is no data directory, and to the bare name when
// that cannot be read either. A bare name has no parent, hence the has_parent_path checks before
// create_directories.
std::filesystem::path data_file(std::string_view name) {
  std::error_code ec;
  auto dir = process::data_dir();
  if (dir.empty()) {
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(name) : cwd / name;
  }
  return dir / name;
}

// Owner-only, written whole through a temporary file. Errors are only logged
// (without the token): the token then lives in memory until the next start.
void write_token_file(const std::string& token) {
  auto path = mobile_token_path();
  std::error_code ec;
  // The error code is dropped on purpose: if the directory is missing, the write below fails and
  // is logged.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (auto r = platform::write_file_atomically(path, token, 0600); !r)
    util::log::warn(kLogTarget, "could not write {}: {}", path.string(), r.error());
}

// Returned by pointer because the mutex makes the record immovable.
std::unique_ptr<MobileServerSettings> load_mobile_server_settings() {
  auto s = std::make_unique<MobileServerSettings>();
  if (auto text = platform::read_file(mobile_auto_start_path()))
    s->running = util::text::trim_unicode(*text) == "true";
  // Trimming keeps a trailing newline in the file from becoming part of the token.
  if (auto text = platform::read_file(mobile_token_path()); text && !util::text::trim_unicode(*text).empty()) {
    s->token = std::string(util::text::trim_unicode(*text));
  } else {
    s->token = new_mobile_token();
    write_token_file(s->token);
  }
  return s;
}

json token_reply(const std::string& token) {
  return {{"status", "success"}, {"token", token}, {"tokenEnabled", true}, {"lanBypass", false}};
}

asio::awaitable<Reply> get_mobile_token(Request&) {
  co_return Reply::json(token_reply(mobile_token()));
}

asio::awaitable<Reply> regenerate_mobile_token(Request& req) {
  auto body = records::read_optional_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  auto& s = mobile_server_settings();
  // Held over the file write too, so two renewals cannot leave one token in memory and the other
  // on disk. Do not co_await under this lock: the coroutine could resume on another thread, which
  // may not unlock it.
  std::lock_guard lock(s.mutex);
  s.token = new_mobile_token();
  write_token_file(s.token);
  co_return Reply::json(token_reply(s.token));
}

asio::awaitable<Reply> set_mobile_token_settings(Request& req) {
  // The body is only checked for being readable; its content changes nothing.
  auto body = records::read_optional_json_body<json>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  co_return Reply::json({{"status", "success"}, {"message", "Token usage is strictly enforced."}});
}

}  // namespace

std::filesystem::path mobile_token_path() { return data_file("mobile_token.txt"); }
std::filesystem::path mobile_auto_start_path() { return data_file("mobile_auto_start.txt"); }

std::string new_mobile_token() { return new_random_token("vt_"); }

MobileServerSettings& mobile_server_settings() {
  static std::unique_ptr<MobileServerSettings> settings = load_mobile_server_settings();
  return *settings;
}

std::string mobile_token() {
  auto& s = mobile_server_settings();
  std::lock_guard lock(s.mutex);
  return s.token;
}

// Writes the file alone; `running` in the shared record stays as it is, and a failed write goes
// unreported.
void save_mobile_auto_start(bool running) {
  auto path = mobile_auto_start_path();
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  (void)platform::write_file_atomically(path, running ? "true" : "false", 0644);
}

void register_mobile_token_routes(http::Router& router) {
  router.route("/api/mobile-server/token", {{"GET", get_mobile_token}, {"POST", regenerate_mobile_token}});
  router.route("PUT", "/api/mobile-server/token-settings", set_mobile_token_settings);
}

}  // namespace ombrel::accounts
