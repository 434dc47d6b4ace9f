// The device routes over HTTP against a running server: the connection test
// and one-shot discovery against a Modbus slave and a REST device on
// loopback, connect and disconnect, the engine start, each with the answer
// it gives when it cannot do its work, and the LAN server refusing them to a
// caller without a session.
#include "support/capture_endpoint.h"
#include "support/ports.h"
#include "support/service_suite.h"
#include "tools/modbus_test_slave.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

using nlohmann::json;

// The fixture supplies the running server; core() is the port of its core API.
class DeviceRoutes : public ServiceSuite {};

// A device that cannot be reached is still answered with 200 and a body that says why, so the
// status is checked here and the outcome by the caller. The check is not fatal, so the body is
// returned even when it fails.
json post_json(uint16_t port, const std::string& target, const json& body) {
  auto r = http_post(port, target, body.dump());
  EXPECT_EQ(r.status, 200) << target << " " << r.body;
  return body_of(r);
}

TEST_F(DeviceRoutes, ConnectionTestAndDiscoveryReachTheSlaveAndSayWhyWhenNothingAnswers) {
  ModbusTestSlave slave;
  slave.set_registers(10, {111, 222, 333});
  const uint16_t port = slave.start_tcp("127.0.0.1");
  // Nothing listens on this port, so connecting to it fails at once on loopback without waiting
  // for a timeout.
  const uint16_t closed = free_loopback_port();

  auto ok = post_json(core(), "/api/test-connection", {{"type", "tcp"}, {"ip", "127.0.0.1"}, {"port", port}});
  EXPECT_EQ(ok["success"], true) << ok.dump();
  EXPECT_EQ(ok["message"], fmt::format("Modbus TCP 연결 성공 (127.0.0.1:{})", port));
  auto refused = post_json(core(), "/api/test-connection", {{"type", "tcp"}, {"ip", "127.0.0.1"}, {"port", closed}});
  EXPECT_EQ(refused["success"], false) << refused.dump();
  EXPECT_TRUE(refused["message"].get<std::string>().starts_with("연결 실패")) << refused.dump();

  // Offset and length match the three registers set on the slave, so the values must come back
  // complete and in order.
  auto found = post_json(core(), "/api/discover-tags",
                         {{"ip", "127.0.0.1"}, {"port", port}, {"slaveId", 1}, {"fc", 3}, {"offset", 10}, {"length", 3}});
  ASSERT_EQ(found["status"], "success") << found.dump();
  ASSERT_EQ(found["tags"].size(), 3u) << found.dump();
  std::vector<double> values;
  for (const auto& t : found["tags"]) values.push_back(t["value"].get<double>());
  EXPECT_EQ(values, (std::vector<double>{111, 222, 333})) << found.dump();

  auto unreachable = post_json(core(), "/api/discover-tags",
                               {{"ip", "127.0.0.1"}, {"port", closed}, {"fc", 3}, {"offset", 0}, {"length", 2}});
  EXPECT_EQ(unreachable["status"], "error");
  EXPECT_TRUE(unreachable["message"].get<std::string>().starts_with("Modbus TCP 연결 실패")) << unreachable.dump();
  // Function 6 is a Modbus write, so discovery turns it down even though the slave is reachable.
  auto bad_fc = post_json(core(), "/api/discover-tags", {{"ip", "127.0.0.1"}, {"port", port}, {"fc", 6}});
  EXPECT_EQ(bad_fc["status"], "error") << bad_fc.dump();
  // A body that is not JSON is a fault of the request and gets an HTTP error, unlike the device
  // failures above. post_json would record that as a failure, hence the direct call.
  EXPECT_GE(http_post(core(), "/api/discover-tags", "not json").status, 400);
}

TEST_F(DeviceRoutes, RestDiscoveryReadsTheStoredDeviceAndReportsItsFailures) {
  const std::string points =
      R"({"tags":[{"name":"Supply temp","address":"40001","type":"AI","value":21.5},{"name":"Fan","type":"BO"}]})";
  // The device gives one canned answer, with Content-Length computed from the points so that the
  // two cannot drift apart.
  CaptureEndpoint device(fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
      points.size(), points));
  // Stores the device through the config route, as discovery takes the endpoint from there. The
  // endpoint's trailing slash and the param's leading one must join into a single slash.
  auto set_endpoint = [&](uint16_t port) {
    const json rest = {{"endpointUrl", fmt::format("http://127.0.0.1:{}/", port)}, {"param", "/api/points"}, {"token", "k1"}};
    ASSERT_EQ(post_json(core(), "/api/configs", {{"restapiConfig", rest}})["status"], "success");
  };
  set_endpoint(device.port());
  // Whatever the request names, the stored device is asked.
  auto found = post_json(core(), "/api/discover-tags", {{"commType", "restapi"}, {"ip", {{"endpointUrl", "http://10.9.9.9"}}}});
  ASSERT_EQ(found["status"], "success") << found.dump();
  // The second point has neither address nor value, so its name serves as address and key, and its
  // value is 0.
  EXPECT_EQ(found["tags"], json::parse(R"([
      {"address":"40001","key":"40001","name":"Supply temp","status":"OK","type":"AI","value":21.5},
      {"address":"Fan","key":"Fan","name":"Fan","status":"OK","type":"BO","value":0}])"));
  // The captured request shows what was really sent: the stored path, with the stored token as a
  // bearer header.
  const std::string request = device.request();
  EXPECT_TRUE(request.starts_with("GET /api/points HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Authorization: Bearer k1\r\n"), std::string::npos) << request;

  const uint16_t closed = free_loopback_port();
  // Only the stored endpoint changes before the second discovery, so the failure must name the new
  // port and the full joined URL.
  set_endpoint(closed);
  auto failed = post_json(core(), "/api/discover-tags", {{"commType", "restapi"}});
  EXPECT_EQ(failed["status"], "error");
  EXPECT_TRUE(failed["message"].get<std::string>().starts_with(
      fmt::format("REST API 요청 실패 (http://127.0.0.1:{}/api/points)", closed)))
      << failed.dump();
}

TEST_F(DeviceRoutes, ConnectDisconnectAndEngineStartAnswerOnTheCoreAndNeedASessionOnTheLan) {
  EXPECT_EQ(post_json(core(), "/api/connect", {{"type", "modbus"}}),
            json::parse(R"({"message":"Connected","status":"success","success":true})"));
  EXPECT_GE(http_post(core(), "/api/connect", "{broken").status, 400);
  EXPECT_EQ(post_json(core(), "/api/modbus/disconnect", json::object()),
            json::parse(R"({"message":"Disconnected","status":"success","success":true})"));
  // The engine binds once the core API answers; a start then runs it.
  json started;
  // The start is repeated until it succeeds, for up to 20 seconds. Early attempts may be refused,
  // and post_json would count each non-200 answer as a test failure, so the plain call is used.
  // The last answer is kept outside the lambda for the failure message and the check after it.
  ASSERT_TRUE(ServiceHarness::wait_until(
      [&] {
        started = body_of(http_post(core(), "/api/modbus/engine/start", "{}"));
        return started["status"] == "success";
      },
      std::chrono::seconds(20)))
      << started.dump();
  EXPECT_EQ(started["running"], true);
  EXPECT_EQ(body_of(http_get(core(), "/api/modbus/engine/status"))["running"], true);

  const uint16_t web = free_loopback_port();
  ASSERT_EQ(post_json(core(), "/api/web-server/start", {{"port", web}})["status"], "success");
  // The LAN server must be serving pages before the checks below, or a failed connection would be
  // taken for a wrong status.
  ASSERT_TRUE(ServiceHarness::wait_until([&] { return http_get(web, "/").status == 200; }, std::chrono::seconds(10)));
  // These are routes the core port answers without a session; on the LAN port the same calls must
  // stop at 401.
  for (const char* target : {"/api/connect", "/api/modbus/disconnect", "/api/modbus/engine/start", "/api/test-connection",
                             "/api/discover-tags"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(http_post(web, target, "{}").status, 401);
  }
  EXPECT_EQ(http_get(web, "/api/web-server/status").status, 401);
  // The stop goes through the core port, because the LAN port would ask for a session.
  EXPECT_EQ(post_json(core(), "/api/web-server/stop", json::object())["status"], "success");
}

}  // namespace
}  // namespace ombrel::test
