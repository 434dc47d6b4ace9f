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

#include <fmt/format.h>

namespace ombrel::server {

namespace asio = boost::asio;
using http::Reply;
using http::Request;

namespace {

asio::awaitable<Reply> post_control(Request& req) {
  auto db = req.db_pool();
  auto cache = req.tag_cache_handle();
  const auto server = req.server_type();
  auto body = records::read_json_body<records::ControlPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  auto task = logic_control(std::move(body->tag_group), std::move(body->id), body->value, db, cache, server);
  nlohmann::json reply = co_await std::move(task);
  co_return Reply::json(reply);
}

asio::awaitable<Reply> post_control_feedback(Request& req) {
  auto cache = req.tag_cache_handle();
  auto body = records::read_json_body<records::ControlPayload>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  const std::string value_text = number_text::plain_decimal(body->value);
  log::println(fmt::format("[Control] control_feedback [{}] {} = {}", body->tag_group, body->id, value_text));
  std::expected<int, std::string> changed;
  {
    auto guard = co_await database::get_pool(*req.db_pool());
    changed = co_await rt::run_blocking(
        [&] { return guard.pool().execute("UPDATE tags SET value = ? WHERE id = ?", value_text, body->id); });
  }
  // A feedback for a tag that does not exist is a caller's mistake: it must
  // not plant a phantom live value.
  if (!changed) co_return Reply::json({{"message", "DB update failed: " + changed.error()}, {"status", "error"}});
  if (*changed == 0) co_return Reply::json({{"message", "Tag not found"}, {"status", "error"}});
  cache->set(body->id, body->value);
  co_return Reply::json({{"status", "success"}});
}

}  // namespace

void register_control_routes(http::Router& router) {
  router.route("POST", "/api/control", post_control);
  router.route("POST", "/api/control-feedback", post_control_feedback);
}

}  // namespace ombrel::server
