#include "projects/project_switch.h"

#include "process/db_path.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "process/paths.h"
#include "platform/atomic_file.h"
#include "support/temp_home.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

using namespace ombrel;
using namespace ombrel::projects;
using namespace ombrel::tags;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

class ProjectSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process::init_app_dirs();
    first_db_ = process::data_dir() / "P1" / "scada.db";
    process::set_db_path(first_db_);
    auto p = database::init_db_blocking(process::current_db_path());
    ASSERT_TRUE(p) << p.error();
    db_ = std::make_shared<database::SwappableDbPool>(*p);
    cache_.set("old_tag", 1.0);

    NativeEngineControl control;
    control.start = [this]() -> asio::awaitable<std::expected<void, std::string>> {
      ++starts_;
      co_return std::expected<void, std::string>{};
    };
    control.restart = [this]() -> asio::awaitable<std::expected<void, std::string>> {
      ++restarts_;
      co_return std::expected<void, std::string>{};
    };
    control.running = [this] { return running_.load(); };
    set_native_engine_control(control);

    thread_ = std::thread([this] { io_.run(); });
  }

  void TearDown() override {
    work_.reset();
    thread_.join();
    set_native_engine_control(std::nullopt);
    db_.reset();
    process::clear_db_path();
  }

  // Starts a switch on the I/O thread; the future gives its outcome.
  std::future<std::expected<ProjectSwitch, std::string>> start_switch(std::string path) {
    auto promise = std::make_shared<std::promise<std::expected<ProjectSwitch, std::string>>>();
    auto future = promise->get_future();
    asio::co_spawn(
        io_,
        [this, path, promise]() -> asio::awaitable<void> {
          auto r = co_await configure_project(path, *db_, cache_);
          promise->set_value(std::move(r));
        },
        asio::detached);
    return future;
  }
  std::expected<ProjectSwitch, std::string> run_switch(std::string path) { return start_switch(path).get(); }

  fs::path pool_path() { return db_->read_blocking().pool().path(); }

  static std::string read(const fs::path& p) {
    auto r = platform::read_file(p);
    return r ? *r : "<missing>";
  }

  // Waits a while for all detached engine tasks to have run.
  void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

  test::TempHome home_;
  fs::path first_db_;
  std::shared_ptr<database::SwappableDbPool> db_;
  tags::TagCache cache_;
  std::atomic<int> starts_{0}, restarts_{0};
  std::atomic<bool> running_{true};
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
};

}  // namespace

TEST_F(ProjectSwitchTest, SwitchOpensNewDatabaseReloadsCacheAndRestartsEngine) {
  // The second project already has tags: a number, a text value and no value.
  const fs::path second_db = process::data_dir() / "P2" / "scada.db";
  {
    auto p = database::init_db_blocking(second_db);
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(p->execute("INSERT INTO tags (id, name, type, value) VALUES ('a', 'a', 'AI', '12.5'), "
                           "('b', 'b', 'AI', 'on'), ('c', 'c', 'AI', NULL)"));
  }
  const std::string project = (home_.product() / "projects" / "P2").string();

  auto r = run_switch(project);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, ProjectSwitch::switched);
  EXPECT_EQ(pool_path(), second_db);
  EXPECT_EQ(process::current_db_path(), second_db);
  EXPECT_EQ(read(process::last_project_file()), project);
  EXPECT_EQ(cache_.snapshot(), (std::map<std::string, double>{{"a", 12.5}}));
  settle();
  EXPECT_EQ(restarts_, 1);

  // The same project again keeps everything and starts the engine only when
  // it is not running.
  r = run_switch(project + "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ProjectSwitch::unchanged);
  running_ = false;
  r = run_switch(project);
  EXPECT_EQ(*r, ProjectSwitch::unchanged);
  settle();
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(pool_path(), second_db);

  // A new project gets a fresh database and an empty cache.
  r = run_switch("/somewhere/else/P3");
  ASSERT_TRUE(r);
  EXPECT_TRUE(fs::exists(process::data_dir() / "P3" / "scada.db"));
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(ProjectSwitchTest, EmptyPathAndUnopenableDatabaseChangeNothing) {
  std::ofstream(process::last_project_file()) << "P1";
  auto r = run_switch("");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ProjectSwitch::ignored);

  // A file where the project's data folder should be: the database cannot be
  // created.
  std::ofstream(process::data_dir() / "Broken") << "not a folder";
  r = run_switch("/projects/Broken");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Broken"), std::string::npos) << r.error();
  EXPECT_EQ(pool_path(), first_db_);
  EXPECT_EQ(process::current_db_path(), first_db_);
  EXPECT_EQ(read(process::last_project_file()), "P1");
  EXPECT_EQ(cache_.snapshot(), (std::map<std::string, double>{{"old_tag", 1.0}}));
  settle();
  EXPECT_EQ(restarts_ + starts_, 0);

  // The failure is not remembered as "already there": the next try opens.
  fs::remove(process::data_dir() / "Broken");
  r = run_switch("/projects/Broken");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, ProjectSwitch::switched);
}

TEST_F(ProjectSwitchTest, SwitchWaitsForRequestsHoldingThePool) {
  const fs::path second_db = process::data_dir() / "P2" / "scada.db";
  std::optional<database::PoolReadGuard> request = db_->read_blocking();

  auto pending = start_switch("/p/P2");
  // The new file is opened while the old pool still serves the request...
  for (int i = 0; i < 200 && !fs::exists(second_db); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(second_db));
  // ...but the pool does not change under it.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(request->pool().path(), first_db_);

  request.reset();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(pending.get());
  EXPECT_EQ(pool_path(), second_db);
}

TEST_F(ProjectSwitchTest, ConcurrentSwitchesLeaveOneConsistentProject) {
  std::vector<std::future<std::expected<ProjectSwitch, std::string>>> all;
  for (const char* p : {"/x/A", "/x/B", "/x/C", "/x/A", "/x/B"}) all.push_back(start_switch(p));
  for (auto& f : all) EXPECT_TRUE(f.get());
  // Whichever ran last decided all three together.
  const fs::path db = process::current_db_path();
  EXPECT_EQ(pool_path(), db);
  EXPECT_EQ(project_db_file(read(process::last_project_file())), db);
}

TEST(ProjectSwitchNames, ProjectNameFromPath) {
  EXPECT_EQ(project_name_of("/home/u/Documents/Ombrel/projects/Plant A"), "Plant A");
  EXPECT_EQ(project_name_of("/a/b/"), "b");
  EXPECT_EQ(project_name_of("/a/.."), "default_project");
  EXPECT_EQ(project_name_of("/"), "default_project");
}
