// The BACnet routes over HTTP: a server in one network namespace, the
// emulated device in another. Who-Is finds the device, the object scan lists
// its points with progress, the exchanges show in the communication
// statistics until they are reset; and what the routes answer when a
// request is unreadable or the device does not answer.
#include "netns.h"
#include "support/ports.h"
#include "support/service_suite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using bacnet::test::NetnsPair;
using bacnet::test::PeerDevice;
using nlohmann::json;
using Ms = std::chrono::milliseconds;

std::filesystem::path out_file(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("ombrel-bacnet-routes-" + std::to_string(::getpid()) + "-" + name);
}

TEST(BacnetRoutes, WhoIsScanAndStatisticsOverHttp) {
  NetnsPair net;
  ASSERT_TRUE(net.ready());
  PeerDevice device(net.device_ns, out_file("device.txt"), {"--device", "1201", "--broadcast", "10.77.0.255"});
  ASSERT_TRUE(device.wait_ready()) << device.output();
  ServiceHarness service;
  service.launcher = {NetnsPair::kIp, "netns", "exec", net.client_ns};
  service.start({"--child"});
  ASSERT_TRUE(service.wait_for_runtime_json(Ms(30000))) << service.stderr_text();
  const uint16_t api = service.core_port();

  NetnsPair::run_inside(net.client_ns, [&] {
    auto get = [&](const std::string& target) { return body_of(http_get(api, target)); };
    auto post = [&](const std::string& target, const std::string& body) { return http_post(api, target, body); };

    // Who-Is: started once, reported while it listens, the device listed after.
    EXPECT_EQ(body_of(post("/api/bacnet/whois/start", "{}"))["message"], "BACnet Who-Is started");
    EXPECT_EQ(body_of(post("/api/bacnet/whois/start", "{}"))["message"], "Already scanning");
    EXPECT_EQ(get("/api/bacnet/whois/status")["isRunning"], true);
    json status;
    // The status once the scan has stopped listening.
    auto finished = [&] {
      return ServiceHarness::wait_until(
          [&] {
            status = get("/api/bacnet/whois/status");
            return status["isRunning"] == false;
          },
          Ms(20000));
    };
    ASSERT_TRUE(finished());
    ASSERT_EQ(status["devices"].size(), 1u) << status.dump();
    EXPECT_EQ(status["devices"][0]["instanceId"], 1201);
    EXPECT_EQ(status["devices"][0]["ip"], NetnsPair::kDeviceIp);
    EXPECT_EQ(body_of(post("/api/bacnet/whois/stop", "{}")),
              json::parse(R"({"message":"BACnet Who-Is stopped","status":"success"})"));
    EXPECT_EQ(post("/api/bacnet/whois/start", "{not json").status, 400);

    // Started on a named interface, the scan still hears the broadcast I-Am.
    const json on_link = {{"config", {{"ip", NetnsPair::kDeviceIp}, {"port", "47808"}, {"localIp", NetnsPair::kClientIp}}}};
    EXPECT_EQ(body_of(post("/api/bacnet/whois/start", on_link.dump()))["message"], "BACnet Who-Is started");
    ASSERT_TRUE(finished());
    ASSERT_EQ(status["devices"].size(), 1u) << status.dump();

    // The object scan lists the device's points; the progress record ends done.
    auto scanned = body_of(post("/api/bacnet/scan-device", json{{"ip", NetnsPair::kDeviceIp}, {"deviceId", 1201}}.dump()));
    ASSERT_EQ(scanned["status"], "success") << scanned.dump();
    EXPECT_GE(scanned["points"].size(), 3u) << scanned.dump();
    auto progress = get("/api/bacnet/scan-status");
    EXPECT_EQ(progress["active"], false) << progress.dump();
    auto silent = body_of(post("/api/bacnet/scan-device", json{{"ip", "10.77.0.9"}, {"deviceId", 77}}.dump()));
    // Nobody there: no points, and the reply says how far the scan got.
    EXPECT_EQ(silent["points"], json::array()) << silent.dump();
    EXPECT_FALSE(silent["message"].get<std::string>().empty()) << silent.dump();
    EXPECT_EQ(post("/api/bacnet/scan-device", "[1,").status, 400);

    // The exchanges are counted per device until a reset.
    auto stats = get("/api/bacnet/comm-stats");
    EXPECT_EQ(stats["status"], "success");
    bool counted = false;
    for (const auto& d : stats["devices"]) counted |= d.dump().find("10.77.0.1") != std::string::npos;
    EXPECT_TRUE(counted) << stats.dump();
    EXPECT_EQ(body_of(post("/api/bacnet/comm-stats/reset", "")), json::parse(R"({"status":"success"})"));
    EXPECT_EQ(get("/api/bacnet/comm-stats")["devices"], json::array());

    // The LAN web server answers none of them to a caller without a session.
    const uint16_t web = free_loopback_port();
    ASSERT_EQ(body_of(post("/api/web-server/start", json{{"port", web}}.dump()))["status"], "success");
    ASSERT_TRUE(ServiceHarness::wait_until([&] { return http_get(web, "/").status == 200; }, Ms(10000)));
    for (const char* target : {"/api/bacnet/whois/status", "/api/bacnet/scan-status", "/api/bacnet/comm-stats"})
      EXPECT_EQ(http_get(web, target).status, 401) << target;
    for (const char* target : {"/api/bacnet/whois/start", "/api/bacnet/whois/stop", "/api/bacnet/scan-device",
                               "/api/bacnet/comm-stats/reset"})
      EXPECT_EQ(http_post(web, target, "{}").status, 401) << target;
  });
}

}  // namespace
}  // namespace ombrel::test
