// The communication server with a display (Xvfb): its one window, "Ombrel
// Service", exists from start-up without ever being mapped, and the alarm
// engine's page event reaches it once a rule raises an alarm. Without a
// display the same program serves as before, without a window.
#include "history/project_fixture.h"
#include "support/file_text.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;

// "DISPLAY XAUTHORITY" of the Xvfb the launcher started, written by the launcher.
std::pair<std::string, std::string> display_of(const fs::path& file) {
  std::istringstream in(read_file(file));
  std::string display, xauth;
  in >> display >> xauth;
  return {display, xauth};
}

std::string window_info(const std::pair<std::string, std::string>& display) {
  const std::string command = "XAUTHORITY='" + display.second + "' /usr/bin/xwininfo -display '" + display.first +
                              "' -name 'Ombrel Service' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The largest payload of "backend-alarms-updated" the window answered for.
std::size_t largest_alarm_event(const std::string& log) {
  static const std::regex delivered(R"(event backend-alarms-updated \((\d+) bytes\) reached window main)");
  std::size_t largest = 0;
  for (std::sregex_iterator it(log.begin(), log.end(), delivered), end; it != end; ++it)
    largest = std::max<std::size_t>(largest, std::stoul((*it)[1].str()));
  return largest;
}

TEST(ServiceWindow, WithADisplayTheHiddenWindowHearsTheAlarmEngine) {
  ASSERT_TRUE(fs::exists("/usr/bin/xvfb-run")) << "xvfb-run is missing (scripts/setup.sh installs xvfb)";
  ServiceHarness service;
  prepare_project(service, {"INSERT INTO tags (id, profile, name, type, scale) VALUES ('T1', 'tcp', 'Boiler temp', 'AV', 1.0)"});
  write_file(service.home() / "Documents" / "Ombrel" / "projects" / "default_project" / "alarms.alrm",
             R"([{"id":"hot","enabled":true,"tagName":"Boiler temp","condition":">","threshold":80,"holdSeconds":0,)"
             R"("name":"Boiler hot","severity":"위험"}])");
  const fs::path display_file = service.home() / "display.txt";
  service.launcher = {"/usr/bin/xvfb-run", "-a", "/bin/sh", "-c",
                      "echo \"$DISPLAY $XAUTHORITY\" > '" + display_file.string() + "'; exec \"$0\" \"$@\""};
  ::setenv("OMBREL_LOG", "debug", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  service.start({"--child"});
  for (const char* name : {"OMBREL_LOG", "WEBKIT_DISABLE_COMPOSITING_MODE", "GSETTINGS_BACKEND"}) ::unsetenv(name);
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(60000))) << service.stderr_text();
  ASSERT_TRUE(ServiceHarness::wait_until(
      [&] { return service.stderr_text().find("[Service] Hidden window \"main\" opened") != std::string::npos; },
      Ms(30000)))
      << service.stderr_text();

  // The window exists on the display and is not mapped.
  const auto display = display_of(display_file);
  ASSERT_FALSE(display.first.empty());
  const std::string info = window_info(display);
  EXPECT_NE(info.find("Map State: IsUnMapped"), std::string::npos) << info;

  // Before: empty alarm lists reach the page every second.
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return largest_alarm_event(service.stderr_text()) > 0; }, Ms(30000)))
      << service.stderr_text().substr(0, 20000);
  EXPECT_EQ(largest_alarm_event(service.stderr_text()), 2u);  // "[]"
  auto r = http_post(service.core_port(), "/api/rtu-ingest", R"({"tags":[{"key":"T1","type":"AV","value":"95"}]})");
  ASSERT_EQ(r.status, 200) << r.body;
  // After: the raised alarm's list.
  EXPECT_TRUE(ServiceHarness::wait_until([&] { return largest_alarm_event(service.stderr_text()) > 100; }, Ms(15000)))
      << service.stderr_text().substr(0, 20000);
  EXPECT_EQ(info.find("IsViewable"), std::string::npos);
  EXPECT_NE(window_info(display).find("Map State: IsUnMapped"), std::string::npos);
}

TEST(ServiceWindow, WithoutADisplayTheServerRunsHeadless) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ServiceHarness service;
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  EXPECT_EQ(http_get(service.core_port(), "/api/health").status, 200);
  EXPECT_EQ(service.stderr_text().find("Hidden window"), std::string::npos);
  EXPECT_EQ(service.stderr_text().find("without a window"), std::string::npos);
}

}  // namespace
}  // namespace ombrel::test
