// The LAN web server of the running program as a browser meets it: replies
// carry a content policy the UI's pages work under and that keeps other sites
// from framing them or sniffing types, and only Host names of this machine
// are served, so a DNS-rebound name reaches nothing even with the LAN
// compatibility switch on.
#include "support/ports.h"
#include "support/service_suite.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace ombrel::test {
namespace {

using Ms = std::chrono::milliseconds;
using nlohmann::json;

// Directive name → its sources, from a policy text.
std::map<std::string, std::set<std::string>> policy_directives(const std::string& policy) {
  std::map<std::string, std::set<std::string>> out;
  std::stringstream directives(policy);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::stringstream words(directive);
    std::string name, source;
    if (!(words >> name)) continue;
    auto& sources = out[name];
    while (words >> source) sources.insert(source);
  }
  return out;
}

// The policy of the UI's own page (its meta element).
std::string ui_page_policy() {
  std::ifstream in(std::filesystem::path(OMBREL_TEST_DATA_DIR) / ".." / ".." / "ui" / "index.html");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string page = ss.str();
  const std::string marker = "http-equiv=\"Content-Security-Policy\" content=\"";
  auto at = page.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return page.substr(at, page.find('"', at) - at);
}

std::string machine_host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

class LanWebServer : public ServiceSuite {
 protected:
  static void SetUpTestSuite() {
    service_ = std::make_unique<ServiceHarness>();
    // The switch that turns the LAN token check off, on from the start.
    std::ofstream(service_->data_dir() / "lan_auth_compat.txt") << "true";
    service_->start({"--child"});
    started_ = service_->wait_for_runtime_json(std::chrono::seconds(30)).has_value();
    if (!started_) return;
    web_port = free_loopback_port();
    ASSERT_EQ(http_post(core(), "/api/web-server/start", json{{"port", web_port}}.dump()).status, 200);
    ASSERT_TRUE(
        ServiceHarness::wait_until([] { return http_get(web_port, "/api/health").status == 200; }, Ms(10000)));
  }
  static Headers host(const std::string& name) { return {{"Host", name + ":" + std::to_string(web_port)}}; }
  static inline uint16_t web_port = 0;
};

TEST_F(LanWebServer, RepliesCarryAPolicyThatAllowsTheUiAndForbidsFramingAndSniffing) {
  for (const char* path : {"/", "/index.html", "/api/health"}) {
    auto r = http_get(web_port, path);
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff") << path;
    EXPECT_EQ(r.header("x-frame-options"), "SAMEORIGIN") << path;
    const auto served = policy_directives(r.header("content-security-policy"));
    ASSERT_TRUE(served.contains("frame-ancestors")) << path << ": " << r.header("content-security-policy");
    EXPECT_EQ(served.at("frame-ancestors"), std::set<std::string>{"'self'"});
    // The page reaches its server's WebSocket streams by the address it was loaded from.
    ASSERT_TRUE(served.contains("connect-src"));
    EXPECT_TRUE(served.at("connect-src").contains("ws://127.0.0.1:" + std::to_string(web_port)))
        << r.header("content-security-policy");

    // Everything the page's own policy allows stays allowed: module
    // scripts, blob: workers, data: and blob: images.
    const auto page = policy_directives(ui_page_policy());
    ASSERT_TRUE(page.contains("worker-src"));
    for (const auto& [name, sources] : page) {
      ASSERT_TRUE(served.contains(name)) << name;
      for (const auto& source : sources) EXPECT_TRUE(served.at(name).contains(source)) << name << " " << source;
    }
  }
}

TEST_F(LanWebServer, OnlyThisMachinesHostNamesAreServed) {
  // A page of a rebound name: its Host and Origin agree, so only the Host
  // tells it from the server's own pages. No account is made.
  for (std::string foreign : {"evil.example", "[::1].evil.example", "127.0.0.1.evil.example", "localhost.evil"}) {
    Headers h = host(foreign);
    h.emplace_back("Origin", "http://" + foreign + ":" + std::to_string(web_port));
    auto r = http_post(web_port, "/api/users",
                       R"({"user_id":"intruder","password":"intruder-pass-1","permissions":{"admin":true}})", h);
    EXPECT_EQ(r.status, 403) << foreign << ": " << r.body;
    EXPECT_EQ(http_get(web_port, "/", host(foreign)).status, 403) << foreign;
  }
  EXPECT_EQ(http_get(core(), "/api/users").body.find("intruder"), std::string::npos);

  // The machine's own names and addresses, with and without the port.
  for (const std::string& own : {std::string("127.0.0.1"), std::string("localhost"), machine_host_name()}) {
    EXPECT_EQ(http_get(web_port, "/api/health", host(own)).status, 200) << own;
    EXPECT_EQ(http_get(web_port, "/api/health", {{"Host", own}}).status, 200) << own;
  }
}

}  // namespace
}  // namespace ombrel::test
