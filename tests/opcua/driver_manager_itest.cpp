// The driver manager with a stand-in driver program: started when the first
// OPC UA tag appears, stopped when the last one goes, following a project
// switch, and never started when the program is missing.
#include "database/init_db.h"
#include "opcua/driver_manager.h"
#include "platform/process.h"
#include "support/service_harness.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

std::vector<std::string> lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

database::Pool open_db(const fs::path& path) {
  auto p = database::init_db_blocking(path);
  EXPECT_TRUE(p) << p.error();
  return std::move(*p);
}

TEST(OpcuaDriverManager, FollowsOpcuaTagsAcrossProjectSwitch) {
  TempHome home;
  const fs::path driver = opcua::driver_path(home.home());
  fs::create_directories(driver.parent_path());
  const fs::path stub = fs::path(OMBREL_TEST_TOOLS_DIR) / "opcua_driver_stub_tool";
  ASSERT_TRUE(fs::exists(stub)) << stub;
  fs::copy_file(stub, driver);
  const fs::path mark = home.home() / "driver-starts.txt";
  ::setenv("OMBREL_OPCUA_STUB_MARK", mark.c_str(), 1);

  auto first = open_db(home.home() / "first.db");
  auto second = open_db(home.home() / "second.db");
  // A tag of another profile whose port merely mentions OPC UA does not count.
  ASSERT_TRUE(first.execute("INSERT INTO tags (id, profile, name, type, comm_port) VALUES ('M', 'tcp', 'M', 'AV', 'opcua')"));
  auto shared = std::make_shared<database::SwappableDbPool>(first);

  opcua::DriverManager manager(shared, driver);
  manager.start(Ms(100));
  std::this_thread::sleep_for(Ms(400));
  EXPECT_FALSE(manager.driver_pid());

  ASSERT_TRUE(first.execute("INSERT INTO tags (id, profile, name, type) VALUES ('U1', 'opcua', 'U1', 'AV')"));
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return lines(mark).size() == 1; }, Ms(5000)));
  const pid_t pid = *manager.driver_pid();
  std::this_thread::sleep_for(Ms(400));
  EXPECT_EQ(lines(mark).size(), 1u);  // no second copy
  EXPECT_EQ(lines(mark)[0], std::to_string(pid) + " " + driver.parent_path().string());  // in its own folder

  shared->swap_blocking(second);  // the other project has no OPC UA tags
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return !manager.driver_pid(); }, Ms(5000)));
  EXPECT_FALSE(platform::process_alive(static_cast<uint32_t>(pid)));

  shared->swap_blocking(first);
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return lines(mark).size() == 2; }, Ms(5000)));
  const pid_t again = *manager.driver_pid();

  ASSERT_TRUE(first.execute("DELETE FROM tags WHERE id = 'U1'"));
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return !manager.driver_pid(); }, Ms(5000)));
  EXPECT_FALSE(platform::process_alive(static_cast<uint32_t>(again)));
  manager.stop();
  ::unsetenv("OMBREL_OPCUA_STUB_MARK");
}

TEST(OpcuaDriverManager, MissingProgramIsNotStarted) {
  TempHome home;
  auto db = open_db(home.home() / "p.db");
  ASSERT_TRUE(db.execute("INSERT INTO tags (id, profile, name, type) VALUES ('U1', 'opcua', 'U1', 'AV')"));
  auto shared = std::make_shared<database::SwappableDbPool>(db);
  EXPECT_EQ(opcua::count_opcua_tags(*shared), 1);
  opcua::DriverManager manager(shared, opcua::driver_path(home.home()));
  for (int i = 0; i < 3; ++i) manager.cycle();
  EXPECT_FALSE(manager.driver_pid());
}

}  // namespace
}  // namespace ombrel::test
