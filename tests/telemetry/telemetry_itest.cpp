// Telemetry out of the plant through the core server: MQTT publishes to a
// real mosquitto broker (plain, TLS with a test CA, and with a password
// file), read back with mosquitto_sub; edge forwards to a local HTTPS
// endpoint whose certificate comes from the same test CA, trusted through
// the CA-file setting.
#include "util/log.h"
#include "platform/process.h"
#include "support/test_pki.h"
#include "support/mqtt_broker.h"
#include "support/https_relay.h"
#include "support/lan_stack.h"
#include "support/http_client.h"
#include "support/service_harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace ombrel::test {
namespace {

using json = nlohmann::json;
using Ms = std::chrono::milliseconds;
namespace fs = std::filesystem;

bool wait_until(const std::function<bool()>& done, Ms timeout) { return ServiceHarness::wait_until(done, timeout); }

// Connections the broker accepted from the telemetry client.
std::vector<std::string> telemetry_connections(const MqttTestBroker& broker) {
  // Picks out the broker's log lines by client id prefix, so the subscribers, whose ids begin with
  // "sub-", are not counted. The log covers the whole suite, so callers compare with an earlier
  // count.
  std::vector<std::string> out;
  std::istringstream in(broker.log());
  for (std::string line; std::getline(in, line);)
    if (line.find("New client connected") != std::string::npos &&
        line.find(" as ombrel-telemetry-edge-") != std::string::npos)
      out.push_back(line);
  return out;
}

// mosquitto_sub for one message, started and subscribed before the publish.
class Subscriber {
 public:
  // Starts the process and returns once the broker has logged its subscription, or after 5 seconds
  // without it. A message published earlier would be missed, since a broker does not keep ordinary
  // messages for later subscribers.
  Subscriber(const MqttTestBroker& broker, const fs::path& dir, uint16_t port, const std::string& topic,
             std::vector<std::string> extra = {})
      : id_("sub-" + std::to_string(++count_)), out_(dir / (id_ + ".out")) {
    // -C 1 ends the process after one message and -W 10 after ten seconds, so messages() cannot
    // wait forever when nothing arrives.
    std::vector<std::string> argv{"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic,
                                  "-i",            id_,  "-C",        "1",  "-W", "10"};
    // Appended last so that a repeated option overrides the one above, as "-C 2" does in the reuse
    // test.
    argv.insert(argv.end(), extra.begin(), extra.end());
    platform::SpawnOptions opts;
    opts.stdout_file = out_;
    opts.stderr_file = out_.string() + ".err";
    auto pid = platform::spawn_process("/usr/bin/mosquitto_sub", argv, opts);
    if (!pid) throw std::runtime_error(pid.error());
    pid_ = *pid;
    // Its own output is buffered until it ends; the broker's log is not.
    subscribed_ = wait_until(
        [&] { return broker.log().find("Received SUBSCRIBE from " + id_) != std::string::npos; },
        Ms(5000));
  }
  // Covers a test that leaves before calling messages(): a process still running is stopped and
  // then waited for, so it does not stay behind as a zombie.
  ~Subscriber() {
    if (pid_ && !platform::try_wait_process(pid_)) {
      platform::send_signal(pid_, SIGTERM);
      (void)platform::wait_process(pid_);
    }
  }
  // The constructor does not throw when the subscription times out, so a test has to check this
  // before it publishes.
  bool subscribed() const { return subscribed_; }
  // The message lines received (debug lines left out), once the subscriber ended.
  std::vector<std::string> messages() {
    (void)platform::wait_process(pid_);
    // The process has been reaped and its number may be given to another one, so the destructor
    // must not signal it. Zero tells it there is nothing left to stop.
    pid_ = 0;
    std::vector<std::string> out;
    std::istringstream in(read_text_file(out_));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  // Shared by all subscribers to give each its own client id: a broker drops an existing client
  // when another connects under the same id.
  static inline int count_ = 0;
  std::string id_;
  fs::path out_;
  pid_t pid_ = 0;
  bool subscribed_ = false;
};

// Broker, HTTPS endpoint and server stack are started once and shared by the tests of this suite.
// Broker log and recorded requests therefore grow from test to test, and checks use the last entry
// or a count taken beforehand.
class Telemetry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order matters: the directory holds the certificates, and broker and endpoint both need
    // the certificates to start.
    dir_ = new fs::path(make_temp_dir("ombrel-telemetry"));
    pki_ = new TestPki(*dir_);
    broker_ = new MqttTestBroker(*dir_, {pki_, std::pair<std::string, std::string>{"meter", "secret-pw"}});
    endpoint_ = new HttpsRelay(*pki_);
    stack_ = new LanStack();
    ::setenv("OMBREL_MQTT_CA_FILE", pki_->ca().c_str(), 1);
    ::setenv("OMBREL_EDGE_CA_FILE", pki_->ca().c_str(), 1);
    ::setenv("OMBREL_EDGE_RELAY_BASE_URL", relay_base().c_str(), 1);
  }
  static void TearDownTestSuite() {
    // The environment belongs to the whole process, so the settings are taken back before other
    // suites run.
    for (auto name : {"OMBREL_MQTT_CA_FILE", "OMBREL_EDGE_CA_FILE", "OMBREL_EDGE_RELAY_BASE_URL"}) ::unsetenv(name);
    // Reverse order of creation, so nothing is destroyed while a later object may still use it.
    delete stack_;
    delete endpoint_;
    delete broker_;
    delete pki_;
    std::error_code ec;
    // With an error code a failed removal is ignored instead of throwing out of the teardown.
    fs::remove_all(*dir_, ec);
    delete dir_;
  }

  // Ends with a slash because tests append the last path part directly. The port is known only
  // once the endpoint runs.
  static std::string relay_base() { return fmt::format("https://127.0.0.1:{}/edge/", endpoint_->port()); }

  static HttpResponse publish(const json& body) {
    return http_post(stack_->core(), "/api/mobile-server/telemetry/publish-mqtt", body.dump());
  }
  static HttpResponse forward(const json& body) { return http_post(stack_->core(), "/api/edge/forward", body.dump()); }

  static inline fs::path* dir_ = nullptr;
  static inline TestPki* pki_ = nullptr;
  static inline MqttTestBroker* broker_ = nullptr;
  static inline HttpsRelay* endpoint_ = nullptr;
  static inline LanStack* stack_ = nullptr;
};

TEST_F(Telemetry, PublishReachesTheBrokerOverPlainTlsAndWithCredentials) {
  // The keys are deliberately out of order and one value is not ASCII, to fix the exact text sent:
  // nlohmann::json sorts object keys, so "a" comes before "b" in the message.
  const json payload = {{"b", 1}, {"a", {1, 2}}, {"name", "펌프"}};
  const std::string ca = pki_->ca().string();
  struct Case {
    const char* name;
    json body;
    uint16_t port;
    std::vector<std::string> sub_args;
  };
  // The port comes from the body field, not from the URL: ports 1 and 9 in the URLs would lead
  // nowhere. sub_args is what the subscriber itself needs to join the same listener.
  const std::vector<Case> cases = {
      {"plain, port in the url ignored", {{"broker_url", "tcp://127.0.0.1:1/x"}}, broker_->plain, {}},
      {"tls from the scheme, path dropped", {{"broker_url", " mqtts://127.0.0.1:9/some/path "}}, broker_->tls,
       {"--cafile", ca}},
      {"tls forced without scheme", {{"broker_url", "127.0.0.1"}, {"use_tls", true}}, broker_->tls, {"--cafile", ca}},
      {"credentials", {{"broker_url", "mqtt://127.0.0.1"}, {"username", "meter"}, {"password", "secret-pw"}},
       broker_->auth, {"-u", "meter", "-P", "secret-pw"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A topic of its own for each case, so a message from one case cannot satisfy the next.
    std::string topic = fmt::format("ombrel/site/{}", ++n);
    Subscriber sub(*broker_, *dir_, c.port, topic, c.sub_args);
    ASSERT_TRUE(sub.subscribed());
    json body = c.body;
    body["port"] = c.port;
    body["topic"] = topic;
    body["payload"] = payload;
    auto r = publish(body);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(r.body, nullptr, false), (json{{"success", true}}));
    // messages() blocks until the subscriber ends, so no extra wait is needed for delivery.
    EXPECT_EQ(sub.messages(), std::vector<std::string>{R"({"a":[1,2],"b":1,"name":"펌프"})"});
  }
}

TEST_F(Telemetry, OneConnectionPerSettingsWithItsOwnClientId) {
  // Earlier tests have already left connections in the log, so just the growth from here on
  // counts.
  auto before = telemetry_connections(*broker_).size();
  json body = {{"broker_url", "127.0.0.1"}, {"port", broker_->plain}, {"username", "u"}, {"password", "p1"},
               {"topic", "ombrel/reuse"}, {"payload", 1}};
  {
    Subscriber sub(*broker_, *dir_, broker_->plain, "ombrel/reuse", {"-C", "2"});
    ASSERT_TRUE(sub.subscribed());
    EXPECT_EQ(publish(body).status, 200);
    body["payload"] = 2;
    EXPECT_EQ(publish(body).status, 200);
    EXPECT_EQ(sub.messages(), (std::vector<std::string>{"1", "2"}));
  }
  auto lines = telemetry_connections(*broker_);
  // One new line for two publishes means the second reused the connection. No wait is needed: both
  // messages have arrived, so the connection has been logged.
  ASSERT_EQ(lines.size(), before + 1);
  // Clean session and a 5 s keep-alive.
  EXPECT_NE(lines.back().find("c1, k5"), std::string::npos) << lines.back();

  body["password"] = "p2";  // only the password changes: a new connection
  EXPECT_EQ(publish(body).status, 200);
  // A publish may be answered before its connection is made, and here no subscriber shows the
  // arrival, so the log has to be polled.
  ASSERT_TRUE(wait_until([&] { return telemetry_connections(*broker_).size() == before + 2; }, Ms(5000)));
  lines = telemetry_connections(*broker_);
  // Takes the word after " as " up to the next space, which is the client id in the broker's log
  // line.
  auto id_of = [](const std::string& line) {
    auto from = line.find(" as ") + 4;
    return line.substr(from, line.find(' ', from) - from);
  };
  // Both connections may be open together, and with equal ids the broker would close the first
  // when the second arrives.
  EXPECT_NE(id_of(lines[lines.size() - 1]), id_of(lines[lines.size() - 2]));
}

// A publish is answered before the outcome of its connection is known, so a failure shows up on a
// later publish. That one reports it and clears it, and the next begins again with the same
// settings.
TEST_F(Telemetry, AnEndedConnectionIsReportedOnceThenMadeAgain) {
  struct Case {
    const char* name;
    json body;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"nothing listening", {{"broker_url", "127.0.0.1"}, {"port", free_loopback_port()}}, "refused"},
      {"plain to the TLS listener", {{"broker_url", "mqtts://127.0.0.1"}, {"port", broker_->tls}, {"use_tls", false}},
       ""},
      {"TLS to the plain listener", {{"broker_url", "127.0.0.1"}, {"port", broker_->plain}, {"use_tls", true}}, ""},
      // An empty user name sends no credentials at all, so the broker refuses.
      {"no credentials", {{"broker_url", "127.0.0.1"}, {"port", broker_->auth}, {"username", ""},
                          {"password", "secret-pw"}}, "not authorised"},
      {"wrong password", {{"broker_url", "127.0.0.1"}, {"port", broker_->auth}, {"username", "meter"},
                          {"password", "wrong"}}, "not authorised"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body = c.body;
    body["topic"] = "ombrel/lost";
    body["payload"] = json{{"v", 1}};
    // Connection problems never reach the publish that made the connection.
    auto first = publish(body);
    EXPECT_EQ(first.status, 200) << first.body;
    HttpResponse failed;
    // How soon the connection ends varies, so publishing is repeated until a reply differs from
    // 200, for at most 15 seconds. The last reply is kept for the checks below.
    ASSERT_TRUE(wait_until([&] {
      failed = publish(body);
      return failed.status != 200;
    }, Ms(15000)));
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(failed.body.starts_with("MQTT Publish failed: MQTT connection ended: ")) << failed.body;
    EXPECT_NE(failed.body.find(c.error_part), std::string::npos) << failed.body;
    // The error text goes back to the caller, so it must not contain the password that was sent.
    EXPECT_EQ(failed.body.find("secret-pw"), std::string::npos);
    // The next publish starts a fresh connection.
    auto again = publish(body);
    // The settings are still wrong, so a 200 here shows that the old error is not reported twice.
    EXPECT_EQ(again.status, 200) << again.body;
  }
}

TEST_F(Telemetry, PublishRefusals) {
  // The wildcards # and + are valid in subscriptions but not in the topic of a publish. The
  // request is refused on the first call, before any question of connecting.
  json body = {{"broker_url", "127.0.0.1"}, {"port", broker_->plain}, {"topic", "ombrel/#"}, {"payload", 1}};
  auto r = publish(body);
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.starts_with("MQTT Publish failed: Invalid topic")) << r.body;
  body["topic"] = "ombrel/+/x";
  EXPECT_EQ(publish(body).status, 500);
  body["topic"] = "ombrel/big";
  // 11000 characters are over the size accepted for one message, so the publish fails although
  // topic and broker are fine.
  body["payload"] = std::string(11000, 'x');
  EXPECT_EQ(publish(body).status, 500);
  // Framework rejections: missing member, wrong type, no JSON content type.
  EXPECT_EQ(publish({{"broker_url", "x"}, {"port", 1883}, {"payload", 1}}).status, 422);
  // 70000 does not fit a 16-bit port, whose largest value is 65535, so the body is rejected while
  // it is being read.
  EXPECT_EQ(publish({{"broker_url", "x"}, {"port", 70000}, {"topic", "t"}, {"payload", 1}}).status, 422);
  // The empty object also lacks required members, yet the answer is 415 and not 422: the content
  // type is checked before the body.
  EXPECT_EQ(http_post(stack_->core(), "/api/mobile-server/telemetry/publish-mqtt", "{}", {{"Content-Type", "text/plain"}})
                .status,
            415);
}

// Collects log lines while it is in scope, so a test can check what was logged and what was kept
// out.
struct LogCapture {
  std::mutex m;
  std::vector<std::string> lines;
  // Declared after the mutex and the lines because members are initialised in order, and the
  // callback may run as soon as it is registered.
  int id = util::log::add_capture([this](util::log::Level, std::string_view target, std::string_view msg) {
    std::lock_guard g(m);
    lines.push_back(fmt::format("{} {}", target, msg));
  });
  // Unregisters before the members are destroyed, so no late log call can reach a dead mutex or
  // vector.
  ~LogCapture() { util::log::remove_capture(id); }
  std::string all() {
    // The server may log from its own threads while the test reads, so the lines are copied under
    // the lock.
    std::lock_guard g(m);
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }
};

TEST_F(Telemetry, EdgeForwardPostsTheBodyWithTheRelayKey) {
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> header;
  };
  // The first three keys, absent, empty and one fixed text, send no Authorization header. A key
  // that already starts with "Bearer " goes out unchanged, and any other gets the prefix, so "k2"
  // becomes "Bearer k2".
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},         {"기본값_연동용_키", std::nullopt},
      {"Bearer k1", "Bearer k1"},   {"k2", "Bearer k2"},
  };
  endpoint_->answer(201, "created");
  for (const auto& c : cases) {
    json body = {{"url", relay_base() + "telemetry"}, {"body", {{"z", 1}, {"a", "b"}}}};
    // The member is left out altogether for the first case, which is different from sending an
    // empty string.
    if (c.key) body["authorization"] = *c.key;
    auto r = forward(body);
    EXPECT_EQ(json::parse(r.body, nullptr, false), (json{{"ok", true}, {"status", 201}})) << r.body;
    auto seen = endpoint_->seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().target, "/edge/telemetry");
    EXPECT_EQ(seen.back().authorization, c.header) << c.key.value_or("(absent)");
    EXPECT_EQ(seen.back().content_type, "application/json");
    // Just the inner "body" is passed on, written compactly with sorted keys; url and
    // authorization stay out of it.
    EXPECT_EQ(seen.back().body, R"({"a":"b","z":1})");
  }
}

TEST_F(Telemetry, EdgeForwardPassesTheUpstreamStatusAndLogsNoKey) {
  LogCapture logs;
  endpoint_->answer(404, "not here");
  // The path differs from the configured /edge/ base but is on the same host and port, and
  // /api/edge/ is accepted there too. The query string must reach the endpoint unchanged.
  auto url = fmt::format("https://127.0.0.1:{}/api/edge/alarms?site=7", endpoint_->port());
  // The spaces around the URL are trimmed before it is checked and used.
  auto r = forward({{"url", "  " + url + " "}, {"body", json::array()}, {"authorization", "relay-key-123"}});
  // An error status from upstream is not turned into a transport failure: it comes back as the
  // status, with ok false.
  EXPECT_EQ(json::parse(r.body, nullptr, false), (json{{"ok", false}, {"status", 404}})) << r.body;
  ASSERT_FALSE(endpoint_->seen().empty());
  EXPECT_EQ(endpoint_->seen().back().target, "/api/edge/alarms?site=7");
  auto text = logs.all();
  EXPECT_NE(text.find("ombrel_lib::server [Edge Forward] https://127.0.0.1:"), std::string::npos) << text;
  EXPECT_NE(text.find("-> HTTP 404 not here"), std::string::npos) << text;
  EXPECT_EQ(text.find("relay-key-123"), std::string::npos);
  EXPECT_EQ(text.find("site=7"), std::string::npos);  // queries may carry keys too

  // A huge upstream reply is read only up to the limit; the status still counts.
  endpoint_->answer(500, std::string(4 * 1024 * 1024, 'e'));
  r = forward({{"url", relay_base() + "heartbeat"}, {"body", 1}});
  EXPECT_EQ(json::parse(r.body, nullptr, false), (json{{"ok", false}, {"status", 500}})) << r.body;
}

TEST_F(Telemetry, EdgeForwardGoesNowhereButTheRelay) {
  // Taken beforehand because the endpoint remembers requests from earlier tests. It must not grow,
  // since a 400 alone would not prove that nothing was sent.
  auto before = endpoint_->seen().size();
  const std::string port = std::to_string(endpoint_->port());
  // Each URL breaks the rule in its own way: another host name for the same machine, plain http, a
  // path outside the relay, no URL at all, and user information before the host.
  for (const std::string& url : std::vector<std::string>{"https://localhost:" + port + "/edge/alarms", "http://127.0.0.1:" + port + "/edge/alarms",
                                "https://127.0.0.1:" + port + "/other", std::string("plain words /edge/alarms"),
                                "https://x@127.0.0.1:" + port + "/edge/alarms"}) {
    auto r = forward({{"url", url}, {"body", 1}});
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_EQ(r.body, "허용되지 않은 Edge URL");
  }
  EXPECT_EQ(endpoint_->seen().size(), before);
  // The URL is allowed here, but the body member is missing, so the request fails on its shape
  // with 422 instead of 400.
  EXPECT_EQ(forward({{"url", relay_base()}}).status, 422);
}

TEST_F(Telemetry, EdgeTransportFailuresAre502) {
  LogCapture logs;
  // The relay's certificate is not trusted without the CA setting.
  ::unsetenv("OMBREL_EDGE_CA_FILE");
  // The setting is removed for this one call and put back before the checks, so a failed check
  // cannot leave it unset for later tests. That the call notices the change shows the server reads
  // the variable while it runs.
  auto r = forward({{"url", relay_base() + "telemetry"}, {"body", 1}, {"authorization", "k-secret"}});
  ::setenv("OMBREL_EDGE_CA_FILE", pki_->ca().c_str(), 1);
  // 502 means that no answer came from upstream, unlike a 404 or 500 from the relay, which is
  // passed on as a status.
  EXPECT_EQ(r.status, 502);
  EXPECT_TRUE(r.body.starts_with("중앙 서버 전송 실패: ")) << r.body;

  // Nothing listening at the relay's address.
  auto closed = fmt::format("https://127.0.0.1:{}/edge/", free_loopback_port());
  ::setenv("OMBREL_EDGE_RELAY_BASE_URL", closed.c_str(), 1);
  // The base URL was changed to the closed port as well; otherwise the address would be refused
  // with 400 before any connection was tried.
  r = forward({{"url", closed + "alarms"}, {"body", 1}});
  ::setenv("OMBREL_EDGE_RELAY_BASE_URL", relay_base().c_str(), 1);
  EXPECT_EQ(r.status, 502);
  EXPECT_TRUE(r.body.starts_with("중앙 서버 전송 실패: ")) << r.body;
  auto text = logs.all();
  EXPECT_NE(text.find("[Edge Forward] https://127.0.0.1:"), std::string::npos) << text;
  EXPECT_NE(text.find(" failed: "), std::string::npos) << text;
  // The failed forward carried this key, so the failure message in the log must not repeat it.
  EXPECT_EQ(text.find("k-secret"), std::string::npos);
}

}  // namespace
}  // namespace ombrel::test
