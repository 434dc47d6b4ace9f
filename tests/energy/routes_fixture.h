/*
 * Sends requests through a real router and a fresh database on disk, without opening a socket.
 * SetUp creates the directory and the pool, and serve() then builds a new router for each request
 * around the same pool and tag cache. What sql() or one request stores is therefore there for the
 * next request in the same test. The caller picks the server type per request, so one test can
 * compare what different servers allow.
 */
#pragma once
// A project database on disk and the peak and energy routes behind a router
// as one of the three servers would serve them, for the route tests.
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "energy/energy_routes.h"
#include "http/router.h"
#include "peak/peak_routes.h"
#include "support/temp_home.h"
#include "tags/tag_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace ombrel::test {

class RoutesFixture : public ::testing::Test {
 protected:
  struct Served {
    unsigned status = 0;
    nlohmann::json body;
  };

  void SetUp() override {
    dir_ = make_temp_dir("energy-routes");
    auto pool = database::init_db_blocking(dir_ / "scada.db");
    ASSERT_TRUE(pool) << pool.error();
    db_ = std::make_shared<database::SwappableDbPool>(*pool);
  }
  // The fixture lets go of the pool before its files are deleted. The error code keeps a failed
  // cleanup from throwing.
  void TearDown() override {
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  Served serve(http::ServerType server, const char* method, const char* path, const std::string& body = "") {
    http::Router router;
    peak::register_peak_routes(router);
    energy::register_energy_routes(router);
    router.with_state(db_).layer(http::tag_cache_layer(cache_)).layer(http::server_type_layer(server));
    http::FieldList headers{{"content-type", "application/json"}};
    http::Request req(method, path, headers, body);
    boost::asio::io_context io;
    // co_spawn only queues the request. io.run() carries it out on this thread and returns when no
    // work is left, after which get() delivers the reply or rethrows what the handler threw.
    auto reply = boost::asio::co_spawn(io, router.dispatch(req), boost::asio::use_future);
    io.run();
    auto r = reply.get();
    // With exceptions off, a body that is not JSON becomes a discarded value, so a test can still
    // check the status.
    return {r.status, nlohmann::json::parse(r.body, nullptr, false)};
  }
  nlohmann::json call(http::ServerType server, const char* method, const char* path, const std::string& body = "") {
    return serve(server, method, path, body).body;
  }
  void sql(const std::string& text) {
    auto pool = db_->read_blocking();
    ASSERT_TRUE(pool->execute(text)) << text;
  }

  std::filesystem::path dir_;
  std::shared_ptr<database::SwappableDbPool> db_;
  std::shared_ptr<tags::TagCache> cache_ = std::make_shared<tags::TagCache>();
};

}  // namespace ombrel::test
