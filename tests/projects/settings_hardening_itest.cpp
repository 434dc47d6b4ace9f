// Settings against the running server: port settings are stored the way the
// Modbus engine reads them or refused with the field's name, the LAN never
// sees a credential of the stored settings, and the port table, the tag
// listing and the raw Modbus write follow their rules to the letter.
#include "support/service_suite.h"

#include <sqlite3.h>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

class Settings : public ServiceSuite {
 protected:
  static json save(const std::string& body) { return body_of(http_post(core(), "/api/configs", body)); }
  static json stored(const std::string& key) { return body_of(http_get(core(), "/api/configs"))["data"][key]; }
};

TEST_F(Settings, PortSettingsAreStoredAsTheEngineReadsThemOrRefusedByName) {
  EXPECT_EQ(save(R"({"tcpConfig":[{"ip":"10.0.0.5","port":502,"timeout":1500,"retryCount":3,"frameDelay":""}]})"),
            (json{{"status", "success"}}));
  EXPECT_EQ(stored("tcpConfig")[0],
            (json{{"ip", "10.0.0.5"}, {"port", "502"}, {"timeout", "1500"}, {"retryCount", "3"}, {"frameDelay", ""}}));

  struct Case {
    const char* body;
    const char* message;
  };
  for (auto c : {Case{R"({"tcpConfig":[{"ip":"a"},{"ip":"b","timeout":"fast"}]})",
                      R"(tcpConfig[1].timeout cannot be read: "fast")"},
                 Case{R"({"tcpConfig":[{"ip":"a","retryCount":-1}]})", R"(tcpConfig[0].retryCount cannot be read: "-1")"},
                 Case{R"({"tcpConfig":[{"ip":"a","timeout":1.5}]})", R"(tcpConfig[0].timeout cannot be read: "1.5")"},
                 Case{R"({"tcpConfig":{"ip":"a","timeout":true}})", "tcpConfig.timeout must be a number or a text"},
                 Case{R"({"rtuConfig":[{"port":"COM3","parity":"mark"}]})", R"(rtuConfig[0].parity cannot be read: "mark")"},
                 Case{R"({"rtuConfig":[{"port":"COM3","dataBits":9}]})", R"(rtuConfig[0].dataBits cannot be read: "9")"},
                 // Readable, but no port, unit or time the engine could use.
                 Case{R"({"tcpConfig":[{"ip":"a","port":70000}]})", R"(tcpConfig[0].port must be 1 to 65535: "70000")"},
                 Case{R"({"tcpConfig":[{"ip":"a","port":"0"}]})", R"(tcpConfig[0].port must be 1 to 65535: "0")"},
                 Case{R"({"tcpConfig":[{"ip":"a","slaveId":300}]})", R"(tcpConfig[0].slaveId must be 0 to 255: "300")"},
                 Case{R"({"tcpConfig":[{"ip":"a","timeout":1e30}]})",
                      R"(tcpConfig[0].timeout must be 1 to 600000: "1000000000000000000000000000000")"},
                 Case{R"({"tcpConfig":[{"ip":"a","interval":"99999999999"}]})",
                      R"(tcpConfig[0].interval must be 0 to 3600000: "99999999999")"},
                 Case{R"({"rtuConfig":[{"port":"COM3","baudRate":0}]})", R"(rtuConfig[0].baudRate must be 1 to 4000000: "0")"},
                 Case{R"({"rtuConfig":[{"port":"COM3","slaveId":300}]})", R"(rtuConfig[0].slaveId must be 1 to 247: "300")"},
                 Case{R"({"rtuConfig":[{"port":"COM3","retryCount":1000}]})",
                      R"(rtuConfig[0].retryCount must be 0 to 100: "1000")"},
                 Case{R"({"rtuConfig":[{"port":"COM3","frameDelay":"+60001"}]})",
                      R"(rtuConfig[0].frameDelay must be 0 to 60000: "+60001")"}}) {
    EXPECT_EQ(save(c.body), (json{{"status", "error"}, {"message", c.message}})) << c.body;
  }
  // Nothing of a refused save was stored.
  EXPECT_EQ(stored("tcpConfig")[0]["timeout"], "1500");
  EXPECT_EQ(stored("tcpConfig")[0]["port"], "502");
  EXPECT_TRUE(stored("rtuConfig").is_null());
  // The ends of each range are settings like any other.
  EXPECT_EQ(save(R"({"tcpConfig":[{"ip":"b","port":65535,"slaveId":0,"timeout":1,"interval":3600000}],
                     "rtuConfig":[{"port":"COM3","slaveId":247,"baudRate":"4000000","retryCount":0,"frameDelay":60000}]})"),
            (json{{"status", "success"}}));
}

TEST_F(Settings, TheLanSeesNoCredentialOfTheStoredSettings) {
  ASSERT_EQ(save(R"({
    "restapiConfig": [{"endpointUrl": "http://user:pw-in-url@dev.example/api", "token": "tok-1",
                       "headers": {"Authorization": "Bearer hdr-1", "X-Api-Key": "hdr-2", "Accept": "json"},
                       "extraHeaders": [{"name": "Authorization", "value": "hdr-3"}, {"name": "Accept", "value": "json"}],
                       "lines": ["Authorization: Basic hdr-4", "Accept: json"],
                       "note": "Bearer hdr-5"}],
    "s7Config": {"auth": "hdr-6", "ip": "10.0.0.9"}})")["status"],
            "success");
  // Names and places of credentials beyond the plain words: each value
  // must stay on this PC.
  struct Secret {
    json value;
    const char* marker;
  };
  const Secret more[] = {
      {{{"passphrase", "sec-01"}}, "sec-01"},
      {{{"accessKey", "sec-02"}}, "sec-02"},
      {{{"authKey", "sec-03"}}, "sec-03"},
      {{{"db_pwd", "sec-04"}}, "sec-04"},
      {{{"pin", "sec-05"}}, "sec-05"},
      {{{"headers", {{"Ocp-Apim-Subscription-Key", "sec-06"}}}}, "sec-06"},
      {{{"headers", {{"X-Functions-Key", "sec-07"}}}}, "sec-07"},
      {{{"endpointUrl", "https://fn.example/api/read?code=sec-08&site=a1"}}, "sec-08"},
      {{{"endpointUrl", "https://dev.example/v1?a=1&access_token=sec-09"}}, "sec-09"},
      {{{"url", "https://store.example/c?sv=2021&sig=sec-10"}}, "sec-10"},
      {{{"customHeaders", json::array({{{"headerName", "X-Tenant-Auth"}, {"headerValue", "sec-11"}}})}}, "sec-11"},
      {{{"headers", {{"X-Custom", "sec-12"}}}}, "sec-12"},
      {{{"extraHeaders", json::array({{{"name", "X-Custom"}, {"value", "sec-13"}}})}}, "sec-13"},
      {{{"headerLines", json::array({"X-Custom: sec-14", "Accept: json"})}}, "sec-14"},
  };
  json lonworks = json::array();
  for (const auto& s : more) lonworks.push_back(s.value);
  ASSERT_EQ(save(json{{"lonworksConfig", lonworks}}.dump())["status"], "success");
  start_mobile_server();
  const std::string token = body_of(http_get(core(), "/api/mobile-server/token"))["token"];
  auto lan = http_get(mobile(), "/api/configs", {{"Authorization", "Bearer " + token}});
  ASSERT_EQ(lan.status, 200);
  for (const char* secret : {"pw-in-url", "tok-1", "hdr-1", "hdr-2", "hdr-3", "hdr-4", "hdr-5", "hdr-6"})
    EXPECT_EQ(lan.body.find(secret), std::string::npos) << secret << " in " << lan.body;
  for (const auto& s : more) EXPECT_EQ(lan.body.find(s.marker), std::string::npos) << s.value << " in " << lan.body;
  auto data = body_of(lan)["data"];
  EXPECT_EQ(data["restapiConfig"][0]["endpointUrl"], "http://user@dev.example/api");
  EXPECT_EQ(data["restapiConfig"][0]["headers"], (json{{"Accept", "json"}}));
  EXPECT_EQ(data["restapiConfig"][0]["extraHeaders"],
            (json::array({{{"name", "Authorization"}}, {{"name", "Accept"}, {"value", "json"}}})));
  EXPECT_EQ(data["restapiConfig"][0]["lines"], json::array({"Accept: json"}));
  EXPECT_EQ(data["s7Config"], (json{{"ip", "10.0.0.9"}}));
  // What carries no credential still reaches the LAN: the rest of a URL, a
  // header's name.
  EXPECT_EQ(data["lonworksConfig"][7]["endpointUrl"], "https://fn.example/api/read?site=a1");
  EXPECT_EQ(data["lonworksConfig"][8]["endpointUrl"], "https://dev.example/v1?a=1");
  EXPECT_EQ(data["lonworksConfig"][10]["customHeaders"], json::array({{{"headerName", "X-Tenant-Auth"}}}));
  EXPECT_EQ(data["lonworksConfig"][13]["headerLines"], json::array({"Accept: json"}));
  // The PC's own screens see everything.
  EXPECT_NE(http_get(core(), "/api/configs").body.find("hdr-3"), std::string::npos);
}

// The settings dialog shows that an endpoint has a token, never the token;
// saving what it shows keeps each token with its own endpoint, wherever the
// endpoint moved in the list and whatever scheme was chosen, and never hands
// a stored token to another address.
TEST_F(Settings, RestTokensAreNeverReturnedAndStayWithTheirEndpoint) {
  auto stored_tokens = [] {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(service().default_db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT value FROM configs WHERE key = 'restapiConfig'", -1, &st, nullptr);
      if (st && sqlite3_step(st) == SQLITE_ROW)
        for (const auto& e : json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))))
          out.push_back(e.value("token", std::string("<none>")));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  };
  ASSERT_EQ(save(R"({"restapiConfig":[{"endpointUrl":"http://a","token":"Bearer tok-a"},
                                      {"endpointUrl":"http://b","token":"tok-b"},
                                      {"endpointUrl":"http://c","token":"Bearer "}]})")["status"],
            "success");
  const auto body = http_get(core(), "/api/configs").body;
  for (const char* secret : {"tok-a", "tok-b"}) EXPECT_EQ(body.find(secret), std::string::npos) << body;
  json shown = stored("restapiConfig");
  EXPECT_EQ(shown, json::parse(R"([{"endpointUrl":"http://a","token":"Bearer ","tokenSet":true,"tokenId":0},
                                   {"endpointUrl":"http://b","token":"","tokenSet":true,"tokenId":1},
                                   {"endpointUrl":"http://c","token":"Bearer ","tokenSet":false}])"));

  // Saved back reordered, b with another scheme, c with a new token.
  json back = json::array({shown[1], shown[0], shown[2]});
  back[0]["token"] = "Basic ";
  back[2]["token"] = "Bearer tok-c";
  ASSERT_EQ(save(json{{"restapiConfig", back}}.dump())["status"], "success");
  EXPECT_EQ(stored_tokens(), (std::vector<std::string>{"Basic tok-b", "Bearer tok-a", "Bearer tok-c"}));

  // An endpoint whose address changed takes no stored token; one whose
  // token is replaced takes the new one.
  shown = stored("restapiConfig");
  shown[0]["endpointUrl"] = "http://elsewhere";
  shown[1]["token"] = "Bearer tok-a2";
  ASSERT_EQ(save(json{{"restapiConfig", shown}}.dump())["status"], "success");
  EXPECT_EQ(stored_tokens(), (std::vector<std::string>{"Basic ", "Bearer tok-a2", "Bearer tok-c"}));
}

TEST_F(Settings, ANullPortLabelNamesTheDefaultTargetAndTypeNamesUseUnicodeCase) {
  ASSERT_EQ(save(R"({"commType":"tcp","ui_commType":"tcp","tcpConfig":[
      {"ip":"10.2.2.1","port":"502","slaveId":"21","port_label":"L1"},
      {"ip":"10.2.2.7","port":"507","slaveId":"27","port_label":null,"commPort":"PLC-A"}]})")["status"],
            "success");
  ASSERT_EQ(body_of(http_post(core(), "/api/tags", R"([
      {"id":"P_A","type":"AI","address":"40001","comm_port":"PLC-A"},
      {"id":"P_D","type":"AI","address":"40002","comm_port":"default"},
      {"id":"U1","type":"é","value":1}])"))["status"],
            "success");
  auto blocks = body_of(http_get(core(), "/api/rtu-blocks"));
  std::map<std::string, std::string> port_of;
  for (const auto& block : blocks.value("blocks", json::array()))
    for (const auto& [offset, mappings] : block["mapping"].items())
      for (const auto& m : mappings) port_of[m["key"]] = block["port"].get<std::string>() + "/" + block["slaveId"].dump();
  // "PLC-A" is no key of the table: the tag goes to the default target, the
  // first entry; "default" is the entry whose label is null.
  EXPECT_EQ(port_of["P_A"], "10.2.2.1:502/21") << blocks;
  EXPECT_EQ(port_of["P_D"], "10.2.2.7:507/27") << blocks;

  auto listing = body_of(http_get(core(), "/api/tags?all=true"));
  EXPECT_TRUE(listing.contains("É")) << listing;
  EXPECT_FALSE(listing.contains("é"));
  auto by_type = body_of(http_get(core(), "/api/tags/by-type/%C3%A9?all=true"));
  EXPECT_NE(by_type.dump().find("U1"), std::string::npos) << by_type;

  EXPECT_EQ(body_of(http_post(core(), "/api/modbus/write", R"({"port":"127.0.0.1:1","fc":16,"address":0,"value":1})"))
                ["message"],
            "Unsupported write FC");
}

}  // namespace
}  // namespace ombrel::test
