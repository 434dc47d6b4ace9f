#pragma once
// The core server stack of the service in a benchmark's own process: a fresh
// project database in a folder, the live value cache and the core router
// served on a loopback port, its connections on connection threads as in the
// service. Stopped and joined on destruction.
#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "http/server.h"
#include "tags/tag_cache.h"
#include "util/runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::bench {

struct CoreStack {
  // Outlives the listener's io_context, as in the service.
  util::rt::ConnectionThreads connection_threads;
  boost::asio::io_context ioc;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{ioc.get_executor()};
  std::vector<std::thread> threads;
  std::shared_ptr<tags::TagCache> cache = std::make_shared<tags::TagCache>();
  std::shared_ptr<database::SwappableDbPool> db;
  std::unique_ptr<http::HttpServer> server;

  explicit CoreStack(const std::filesystem::path& dir, int thread_count = 4)
      : connection_threads(util::rt::connection_thread_count()) {
    util::rt::install_connection_threads(&connection_threads);
    auto pool = database::init_db_blocking(dir / "bench.db");
    if (!pool) throw std::runtime_error(pool.error());
    db = std::make_shared<database::SwappableDbPool>(std::move(*pool));
    for (int i = 0; i < thread_count; ++i) threads.emplace_back([this] { ioc.run(); });
    server = std::make_unique<http::HttpServer>(
        ioc.get_executor(), app::build_core_router(cache, db, std::make_shared<alarms::AlarmBroadcast>()));
    if (auto bound = server->bind("127.0.0.1", 0); !bound) throw std::runtime_error(bound.error());
    server->start();
  }
  ~CoreStack() {
    server->stop();
    // Requests in flight finish before the threads go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    work.reset();
    ioc.stop();
    for (auto& t : threads) t.join();
    connection_threads.stop_and_join();
    util::rt::install_connection_threads(nullptr);
  }
  CoreStack(const CoreStack&) = delete;
  CoreStack& operator=(const CoreStack&) = delete;

  std::uint16_t port() const { return server->port(); }
  void exec(const std::string& sql) {
    auto r = db->read_blocking().pool().execute(sql);
    if (!r) throw std::runtime_error(r.error());
  }
};

}  // namespace ombrel::bench
