/*
 * Serves the two HTTP routes that set a tag's value. A control write is handed to write_tag, which
 * does its own checks, device exchange and logging. A feedback sends nothing to a device, so its
 * steps run here in order: web control gate, range check, database update, audit row and, last,
 * the live cache. Failures found after the body is parsed are answered as JSON with status
 * "error".
 */
#include "control/control_routes.h"

#include "database/swappable_pool.h"
#include "util/log.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "control/control_write.h"
#include "http/router.h"
#include "tags/tag_cache.h"
#include "util/number_text.h"
#include "util/text.h"
#include "accounts/access_logs.h"
#include "accounts/web_control.h"
#include "tags/comm_events.h"

#include <cmath>

#include <fmt/format.h>

namespace ombrel::control {

namespace asio = boost::asio;
using http::Reply;
using http::Request;

namespace {

constexpr std::size_t kMaxUserBytes = 200;

nlohmann::json reply_of(const WriteResult& result) {
  if (result.ok()) return {{"status", "success"}};
  return {{"message", result.message}, {"status", "error"}};
}

asio::awaitable<Reply> post_control(Request& req) {
  auto body = records::read_json_body<records::ControlPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  WriteRequest write{std::move(body->id), body->value, std::move(body->tag_group), ValueForm::configured, {}};
  write.origin.source = std::string(accounts::request_origin(req));
  write.origin.route = std::string(req.path());
  write.origin.server = req.server_type();
  write.origin.account = req.extensions().account;
  // A user name in the body counts just for a core server request that has no account; otherwise
  // it is ignored. The cut is made in bytes and can split a character, so utf8_lossy runs after
  // it.
  if (write.origin.account.empty() && req.server_type() == http::ServerType::core && body->user)
    write.origin.account = util::text::utf8_lossy(std::string_view(*body->user).substr(0, kMaxUserBytes));
  auto task = write_tag(std::move(write), req.db_pool(), req.tag_cache_handle());
  const WriteResult result = co_await std::move(task);
  co_return Reply::json(reply_of(result));
}

// A feedback writes the tag's value like a control write does, so it passes
// the same gates: the web server's control switch and the range of the tag's
// register type (virtual tags hold any finite number).
std::optional<std::string> feedback_refusal(const database::Pool& pool, const std::string& id, double value) {
  if (!std::isfinite(value)) return fmt::format("Value {} cannot be stored", util::number_text::plain_decimal(value));
  auto rows = pool.query_all("SELECT type, data_type FROM tags WHERE id = ? LIMIT 1", id);
  // A failed query or an unknown id is no refusal: the UPDATE still runs, and its error or row
  // count decides the answer.
  if (!rows || rows->empty()) return std::nullopt;
  const auto type = util::text::to_upper_ascii(database::value_text(rows->front()[0]).value_or("AO"));
  if (type == "VA" || type == "VD" || type == "VSTR") return std::nullopt;
  // The words are thrown away; encoding is run for its check alone. The value is taken as it
  // stands, without the tag's scale, so 40000 is refused for Int16 and passes for UInt16.
  auto words = encode_register_value(value, database::value_text(rows->front()[1]).value_or("Int16"), modbus::kTagByteOrder);
  if (!words) return words.error();
  return std::nullopt;
}

asio::awaitable<Reply> post_control_feedback(Request& req) {
  auto cache = req.tag_cache_handle();
  const auto server = req.server_type();
  auto body = records::read_json_body<records::ControlPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  if (accounts::web_control_refused(server)) {
    tags::record_control_result(body->id, body->value, false, "웹 원격 제어가 꺼져 있습니다");
    auto audit = accounts::record_control_audit(req, body->id, body->value, false, std::string(accounts::kWebControlOffMessage));
    co_await std::move(audit);
    co_return Reply::json({{"message", accounts::kWebControlOffMessage}, {"status", "error"}});
  }
  const std::string value_text = util::number_text::plain_decimal(body->value);
  util::log::println(fmt::format("[Control] control_feedback [{}] {} = {}", body->tag_group, body->id, value_text));
  std::expected<int, std::string> changed;
  std::optional<std::string> refused;
  {
    // The guard lives in this block so that it is released before the audit is written. Check and
    // update run together in one blocking call, and the locals captured by reference stay valid
    // because the coroutine waits for it.
    auto guard = co_await database::get_pool(*req.db_pool());
    changed = co_await util::rt::run_blocking([&]() -> std::expected<int, std::string> {
      refused = feedback_refusal(guard.pool(), body->id, body->value);
      if (refused) return 0;
      return guard.pool().execute("UPDATE tags SET value = ? WHERE id = ?", value_text, body->id);
    });
  }
  std::string failure;
  // The refusal is tested before the row count, because a refused value also comes back as 0
  // changed rows and would otherwise read as a missing tag.
  if (refused) failure = *refused;
  else if (!changed) failure = "DB update failed: " + changed.error();
  else if (*changed == 0) failure = "Tag not found";
  {
    auto audit = accounts::record_control_audit(req, body->id, body->value, failure.empty(), failure);
    co_await std::move(audit);
  }
  if (refused) {
    tags::record_control_result(body->id, body->value, false, *refused);
    co_return Reply::json({{"message", *refused}, {"status", "error"}});
  }
  // A feedback for a tag that does not exist is a caller's mistake: it must
  // not plant a phantom live value.
  if (!changed) co_return Reply::json({{"message", "DB update failed: " + changed.error()}, {"status", "error"}});
  if (*changed == 0) co_return Reply::json({{"message", "Tag not found"}, {"status", "error"}});
  // Reached once a row was updated, so a feedback the table did not take stays out of the cache.
  cache->set(body->id, body->value);
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

void register_control_routes(http::Router& router) {
  router.route("POST", "/api/control", post_control);
  router.route("POST", "/api/control-feedback", post_control_feedback);
}

}  // namespace ombrel::control
