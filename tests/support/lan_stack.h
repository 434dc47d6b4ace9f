#pragma once
// The server stack of the LAN tests in this process: a project database in a
// temporary HOME, the core API server on 127.0.0.1 (port 0) and the mobile
// and web servers started the way the routes start them, all on a real
// io_context with a few threads. No engines run beside it.
#include "alarms/alarm_broadcast.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "process/paths.h"
#include "app/api_server.h"
#include "http/server.h"
#include "app/lan_servers.h"
#include "support/temp_home.h"
#include "tags/tag_cache.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "support/ports.h"

namespace ombrel::test {

class LanStack {
 public:
  LanStack() : work_(ioc_.get_executor()) {
    std::filesystem::create_directories(process::data_dir());
    mobile_port_ = free_loopback_port();
    std::ofstream(process::data_dir() / "server_ports.txt") << "0:" << mobile_port_;
    auto pool = database::init_db_blocking(process::data_dir() / "lan_test.db");
    if (!pool) throw std::runtime_error(pool.error());
    db_pool_ = std::make_shared<database::SwappableDbPool>(std::move(*pool));
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { ioc_.run(); });
    core_ = std::make_unique<http::HttpServer>(
        ioc_.get_executor(), app::build_core_router(tag_cache_, db_pool_, alarms_));
    auto bound = core_->bind("127.0.0.1", 0);
    if (!bound) throw std::runtime_error(bound.error());
    core_->start();
  }
  ~LanStack() {
    app::stop_web_server();
    app::stop_mobile_server();
    core_->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    work_.reset();
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }

  uint16_t core() const { return core_->port(); }
  uint16_t mobile() const { return mobile_port_; }
  app::SharedHandles handles() const { return {tag_cache_, db_pool_, alarms_}; }
  boost::asio::any_io_executor executor() { return ioc_.get_executor(); }
  const database::SwappableDbPool& db() const { return *db_pool_; }
  tags::TagCache& tags() { return *tag_cache_; }

 private:
  TempHome home_;
  boost::asio::io_context ioc_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  http::TagCacheHandle tag_cache_ = std::make_shared<tags::TagCache>();
  http::AlarmBroadcastHandle alarms_ = std::make_shared<alarms::AlarmBroadcast>();
  http::DbPoolHandle db_pool_;
  std::unique_ptr<http::HttpServer> core_;
  uint16_t mobile_port_ = 0;
};

}  // namespace ombrel::test
