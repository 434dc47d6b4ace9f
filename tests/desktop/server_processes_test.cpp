// What stopping the server may touch: only our own server programs, found by
// /proc/PID/exe, owner and session; the listener of a loopback port; and the
// executable swap next to our own program.
#include "desktop/server_processes.h"
#include "desktop/supervision.h"
#include "platform/process.h"
#include "support/temp_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;
namespace dk = ombrel::desktop;
using namespace std::chrono_literals;

namespace {

TEST(ServerProcesses, ProgramNamesAsProcShowsThem) {
  struct Case {
    const char* exe;
    bool ours;
  };
  const Case cases[] = {
      {"/opt/ombrel/ombrel-service", true},
      {"/opt/ombrel/ombrel-service (deleted)", true},
      {"/opt/ombrel/ombrel-service.old", true},
      {"/opt/ombrel/ombrel-service.old (deleted)", true},
      {"/opt/ombrel/ombrel-service2", false},
      {"/usr/bin/sleep", false},
      {"/opt/ombrel/ombrel", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dk::exe_is_program(c.exe, dk::kServerProgramName), c.ours) << c.exe;
}

TEST(ServerProcesses, AForeignListenerIsFoundButNeverKilled) {
  // A process of ours that is not our server: /bin/sleep standing in for a
  // stranger, and a listening socket of this test process.
  auto child = ombrel::platform::spawn_process("/bin/sleep", {"sleep", "30"});
  ASSERT_TRUE(child);
  EXPECT_TRUE(dk::kill_server_tree(static_cast<uint32_t>(*child)).empty());
  EXPECT_TRUE(ombrel::platform::process_alive(static_cast<uint32_t>(*child)));

  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t port = ntohs(a.sin_port);
  auto owners = dk::listening_pids(port);
  EXPECT_EQ(owners, (std::vector<uint32_t>{static_cast<uint32_t>(::getpid())}));
  dk::kill_port_owner(port);  // not ours: reported, left alone
  ::close(s);

  ::kill(*child, SIGKILL);
  (void)ombrel::platform::wait_process(*child);
}

TEST(ServiceBinary, PickAndFingerprint) {
  const fs::path dir = ombrel::test::make_temp_dir("ombrel-bin");
  fs::create_directories(dir / "service_dist");
  fs::create_directories(dir / "resources");
  std::ofstream(dir / "service_dist" / "ombrel-service") << "new build";
  std::ofstream(dir / "resources" / "ombrel-service") << "old build";
  std::ofstream(dir / "resources" / "service_dist") << "not a folder";
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(dir / "service_dist" / "ombrel-service", now);
  fs::last_write_time(dir / "resources" / "ombrel-service", now - 1h);

  auto found = dk::find_service_binary({dir / "extra", dir}, dir);
  EXPECT_EQ(found, (std::vector<fs::path>{dir / "service_dist/ombrel-service", dir / "resources/ombrel-service"}));
  EXPECT_EQ(dk::pick_service_binary(found), dir / "service_dist/ombrel-service");
  // Equal times: the later in the list wins.
  fs::last_write_time(dir / "resources" / "ombrel-service", now);
  EXPECT_EQ(dk::pick_service_binary(found), dir / "resources/ombrel-service");
  EXPECT_FALSE(dk::pick_service_binary({dir / "missing"}));

  // Files that differ only after the first 64 KiB differ in fingerprint.
  std::string big(70000, 'x');
  std::ofstream(dir / "a", std::ios::binary) << big;
  big.back() = 'y';
  std::ofstream(dir / "b", std::ios::binary) << big;
  auto fa = dk::file_fingerprint(dir / "a");
  auto fb = dk::file_fingerprint(dir / "b");
  ASSERT_TRUE(fa && fb);
  EXPECT_NE(*fa, *fb);
  EXPECT_EQ(fa->size(), 64u);
  EXPECT_FALSE(dk::file_fingerprint(dir / "missing"));
  fs::remove_all(dir);
}

}  // namespace
