// Stopping a real communication server from the desktop side: the graceful
// quit carries the token from the product folder and the server ends by
// itself; the forced stop ends a server that ignores it.
#include "desktop/server_processes.h"
#include "desktop/supervision.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace dk = ombrel::desktop;
using namespace std::chrono_literals;

namespace {

// Points this process at the harness's sandbox, as a desktop of that user
// would see it, and back afterwards.
class SameSession {
 public:
  explicit SameSession(const ombrel::test::ServiceHarness& h) {
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", h.home().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", h.runtime_dir().c_str(), 1);
    ::setenv("TMPDIR", h.runtime_dir().parent_path().c_str(), 1);
  }
  ~SameSession() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ServerStop, GracefulQuitWithTheTokenEndsTheServer) {
  ombrel::test::ServiceHarness h;
  h.start();
  ASSERT_TRUE(h.wait_for_runtime_json(30s)) << h.stderr_text();
  SameSession session(h);
  EXPECT_TRUE(dk::comm_server_running());
  EXPECT_TRUE(dk::comm_server_compatible(h.core_port()));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(dk::quit_comm_server());
  // The server ended on its own: no forcing was needed, and its guardian saw
  // a clean exit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 9s);
  EXPECT_EQ(h.wait_exit(5s), 0);
  EXPECT_FALSE(dk::comm_server_running());
}

TEST(ServerStop, StopSequenceForcesAServerThatStaysAndFreesItsRole) {
  ombrel::test::ServiceHarness h;
  h.start();
  ASSERT_TRUE(h.wait_for_runtime_json(30s)) << h.stderr_text();
  SameSession session(h);
  // Without the token file the quit request cannot be made; the engine stop
  // is answered, then the forced steps end it.
  std::filesystem::remove(h.data_dir() / "service_quit.token");
  dk::stop_comm_server();
  EXPECT_FALSE(dk::comm_server_running());
  EXPECT_FALSE(ombrel::platform::instance_lock_held("service"));
  EXPECT_TRUE(dk::our_server_pids().empty());
}

}  // namespace
