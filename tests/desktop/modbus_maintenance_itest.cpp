// The Modbus maintenance commands against real parts: the core API's routes
// served in this process over loopback HTTP, a Modbus TCP slave, serial lines
// made of socat pseudo-terminal pairs with an RTU slave on the far end, and
// the native engine of this process polling the line a discovery borrows.
#include "modbus/engine_commands.h"
#include "desktop/commands/maintenance_commands.h"
#include "modbus/modbus_session.h"
#include "desktop/commands/serial_discovery.h"
#include "alarms/alarm_broadcast.h"
#include "app/api_server.h"
#include "database/init_db.h"
#include "database/swappable_pool.h"
#include "http/router.h"
#include "http/server.h"
#include "records/record.h"
#include "tags/tag_ingest.h"
#include "support/ports.h"
#include "support/temp_home.h"
#include "tools/modbus_test_slave.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ombrel::modbus {
namespace {

namespace asio = boost::asio;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test::ModbusTestSlave;
using test::SlaveMode;
using test::SocatPair;

// An io_context served by a few threads, as the desktop program's runtime.
class Runtime {
 public:
  // The threads start in the body, after every member is initialised, so work_ already holds io_
  // open; without that guard run() would find nothing queued and return at once.
  Runtime() {
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() {
    // An engine told to stop ends at its next check, after the blocking call
    // it may be in; let it get there, so no engine work outlives the test
    // and prints while the process exits.
    work_.reset();
    // With the guard gone, io_ stops by itself as soon as its last pending work ends. The two
    // seconds bound that wait, so a coroutine that never finishes cannot hang the test program.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!io_.stopped() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Ends run() on all threads if the deadline passed first. The joins must follow, because
    // destroying a std::thread that is still joinable terminates the process.
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  asio::any_io_executor executor() { return io_.get_executor(); }
  template <class T>
  T run(asio::awaitable<T> task) {
    // Blocks the calling test thread until the coroutine ends on one of the pool's threads. An
    // exception thrown in the coroutine is rethrown here by get(), so it fails the test that
    // asked.
    return asio::co_spawn(io_, std::move(task), asio::use_future).get();
  }

 private:
  asio::io_context io_;
  // Declared after io_, whose executor it takes, and before threads_, so it exists by the time the
  // first thread calls run().
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::vector<std::thread> threads_;
};

// An engine switch of its own, with no live values and no local API.
modbus::ModbusAppHandle engine_of(asio::any_io_executor executor) {
  // Each call makes a fresh NativeEngineState, so its generation starts at 0 and tests do not see
  // each other's starts and stops.
  return modbus::ModbusAppHandle{std::move(executor), nullptr, std::make_shared<modbus::NativeEngineState>(), {}};
}

// The result record as the page receives it.
json page(const records::ModbusCommandResult& r) { return json::parse(records::write_json(r)); }

// The core API's router over a project database in a temporary home, on a
// free loopback port of this process.
class CoreApi {
 public:
  // Setup failures are thrown, since gtest's ASSERT macros need a function that returns void and
  // cannot be used in a constructor. The executor belongs to the caller's Runtime, which must be
  // declared before this object so that it outlives the server.
  explicit CoreApi(asio::any_io_executor executor) {
    auto pool = database::init_db_blocking(home_.home() / "maintenance.db");
    if (!pool) throw std::runtime_error(pool.error());
    db_ = std::make_shared<database::SwappableDbPool>(std::move(*pool));
    server_ = std::make_unique<http::HttpServer>(
        executor, app::build_core_router(cache_, db_, std::make_shared<alarms::AlarmBroadcast>()));
    // Port 0 lets the system pick a free port; port() gives the number that was picked.
    auto bound = server_->bind("127.0.0.1", 0);
    if (!bound) throw std::runtime_error(bound.error());
    server_->start();
  }
  ~CoreApi() { server_->stop(); }
  std::uint16_t port() const { return server_->port(); }
  const tags::TagCacheHandle& cache() const { return cache_; }
  const std::shared_ptr<database::SwappableDbPool>& db() const { return db_; }
  // Runs one statement with either two or four bound texts. An empty c selects the two-value form
  // and d is then ignored, so a four-value statement needs a non-empty third value. The configs
  // insert below binds two values, the tags insert four.
  void exec(const std::string& sql, const std::string& a, const std::string& b, const std::string& c = {},
            const std::string& d = {}) {
    auto r = c.empty() ? db_->read_blocking().pool().execute(sql, a, b)
                       : db_->read_blocking().pool().execute(sql, a, b, c, d);
    if (!r) throw std::runtime_error(r.error());
  }

 private:
  // Members are destroyed in reverse order: the server goes first, then the pool and the cache,
  // and the temporary home with the database file last. Moving home_ down would remove the
  // directory while the pool is still in use.
  test::TempHome home_;
  tags::TagCacheHandle cache_ = std::make_shared<tags::TagCache>();
  std::shared_ptr<database::SwappableDbPool> db_;
  std::unique_ptr<http::HttpServer> server_;
};

// Polls done() about every 20 ms until it holds or the limit has passed. The condition is tested
// before the clock, so it runs at least once even with a limit of zero, and a result that arrives
// during the last sleep still counts.
template <class F>
bool wait_until(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// ------------------------------------------------------------ forwarding

TEST(ModbusMaintenance, ForwardsToTheCoreRoutesAndRemembersTheConnection) {
  Runtime rt;
  CoreApi api(rt.executor());
  ModbusTestSlave slave;
  const std::uint16_t slave_port = slave.start_tcp("127.0.0.1");
  modbus::ModbusState state;

  // An array of configurations is remembered as it was given, while the single object further down
  // comes back wrapped in an array of one.
  const json configs = json::array({{{"type", "modbus"}, {"port", "COM3"}}, {{"type", "tcp"}, {"ip", "10.0.0.5"}}});
  EXPECT_EQ(page(rt.run(desktop::commands::modbus_rtu_connect(state, configs, api.port()))),
            json::parse(R"({"success":true,"message":"Connected","data":null,"results":null})"));
  EXPECT_EQ(desktop::commands::modbus_rtu_status(state), (json{{"connected", true}, {"configs", configs}}));
  const json single = {{"type", "modbus"}, {"port", "COM4"}};
  rt.run(desktop::commands::modbus_rtu_connect(state, single, api.port()));
  EXPECT_EQ(desktop::commands::modbus_rtu_status(state)["configs"], json::array({single}));

  // No "type": the server tests the TCP device.
  auto tested = page(rt.run(desktop::commands::modbus_rtu_test_connection({{"ip", "127.0.0.1"}, {"port", slave_port}}, api.port())));
  EXPECT_EQ(tested["success"], true) << tested;
  EXPECT_EQ(tested["message"], fmt::format("Modbus TCP 연결 성공 (127.0.0.1:{})", slave_port));

  // A write names its TCP device as one "host:port" text in "port", unlike the read below, which
  // gives "ip" and "port" apart. Function code 6 writes a single register.
  const json write = {{"port", fmt::format("127.0.0.1:{}", slave_port)}, {"slaveId", 1}, {"fc", 6}, {"address", 4},
                      {"value", 1234}};
  EXPECT_EQ(page(rt.run(desktop::commands::modbus_rtu_write(write, api.port()))),
            json::parse(R"({"success":true,"message":"Modbus write successful","data":null,"results":null})"));
  // Asks the slave itself, so the check does not rest on the success message alone: the value went
  // through the command, the HTTP route and the Modbus connection.
  EXPECT_EQ(slave.get_register(4), 1234);
  auto read = page(rt.run(desktop::commands::modbus_rtu_read({{"ip", "127.0.0.1"}, {"port", slave_port}, {"fc", 3}, {"length", 1}},
                                          api.port())));
  EXPECT_EQ(read["success"], true) << read;

  // A forced poll puts the server's whole reply under "results" and leaves the outer "message"
  // null, although the reply has a message of its own.
  EXPECT_EQ(page(rt.run(desktop::commands::force_tags_update(api.port()))),
            json::parse(R"({"success":true,"message":null,"data":null,
                            "results":{"message":"Poll forced","status":"success","success":true}})"));

  // The server's TCP discovery fills "data" from the reply's "tags".
  slave.set_registers(10, {65535, 7});
  auto discovered = rt.run(desktop::commands::modbus_rtu_discover_tags(
      {{"ip", "127.0.0.1"}, {"port", slave_port}, {"fc", 3}, {"offset", 10}, {"length", 2}},
      engine_of(rt.executor()), api.port()));
  // "address" counts from 0 within the block, while the name carries offset plus index: the second
  // register is address 1 and Point_11. Registers are read as signed 16-bit numbers, so 65535
  // becomes 65535 - 65536 = -1.
  EXPECT_EQ(page(discovered)["data"], json::parse(R"([{"address":0,"name":"Point_10","status":"OK","value":-1},
                                                     {"address":1,"name":"Point_11","status":"OK","value":7}])"));

  EXPECT_EQ(page(rt.run(desktop::commands::modbus_rtu_disconnect(state, api.port()))),
            json::parse(R"({"success":true,"message":"Disconnected","data":null,"results":null})"));
  // Disconnecting clears the remembered configurations together with the connected flag.
  EXPECT_EQ(desktop::commands::modbus_rtu_status(state), json::parse(R"({"connected":false,"configs":[]})"));
}

TEST(ModbusMaintenance, ServerDownFailsForwardsButNotDisconnectOrForcedPoll) {
  Runtime rt;
  // A loopback port on which this test starts no listener, so the forwarded requests find no
  // server.
  const std::uint16_t nobody = test::free_loopback_port();
  modbus::ModbusState state;
  // The state is filled in directly, since no server is there to accept a connect. No lock is
  // taken because no command is running yet.
  state.connected = true;
  state.configs = {json{{"port", "COM3"}}};

  auto connect = rt.run(desktop::commands::modbus_rtu_connect(state, json{{"port", "COM9"}}, nobody));
  EXPECT_FALSE(connect.success);
  ASSERT_TRUE(connect.message);
  // The error text must name the address that was tried. Only that part is compared, so the rest
  // of the wording is free to change.
  EXPECT_NE(connect.message->find(fmt::format("127.0.0.1:{}", nobody)), std::string::npos) << *connect.message;
  // A failed connect leaves the remembered connection as it was.
  EXPECT_EQ(desktop::commands::modbus_rtu_status(state), json::parse(R"({"connected":true,"configs":[{"port":"COM3"}]})"));

  // The unary plus turns each captureless lambda into a plain function pointer. Without it the
  // three lambdas would have three different types and could not share one list.
  for (auto* forwarded : {+[](std::uint16_t p) { return desktop::commands::modbus_rtu_read(json::object(), p); },
                          +[](std::uint16_t p) { return desktop::commands::modbus_rtu_write(json::object(), p); },
                          +[](std::uint16_t p) { return desktop::commands::modbus_rtu_test_connection(json::object(), p); }}) {
    auto r = rt.run(forwarded(nobody));
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message && !r.message->empty());
  }
  // A forced poll still reports success when nobody answers; the null "results" is what sets this
  // case apart from a poll the server accepted.
  EXPECT_EQ(page(rt.run(desktop::commands::force_tags_update(nobody))),
            json::parse(R"({"success":true,"message":null,"data":null,"results":null})"));
  // Disconnect succeeds and clears the state even though its request reached no server, unlike
  // connect, which changes the state only on success.
  EXPECT_EQ(page(rt.run(desktop::commands::modbus_rtu_disconnect(state, nobody)))["message"], "Disconnected");
  EXPECT_EQ(desktop::commands::modbus_rtu_status(state), json::parse(R"({"connected":false,"configs":[]})"));
}

// Replies of every shape the forwarding commands meet, from a server that
// answers what the case says.
TEST(ModbusMaintenance, ReadsRepliesOfAnyStatusAndShape) {
  struct Canned {
    unsigned status = 200;
    std::string body;
  };
  // Shared by the route handlers and the loop below. The loop changes it only between requests,
  // since run() waits for each command to end, so it needs no lock.
  auto canned = std::make_shared<Canned>();
  auto router = std::make_shared<http::Router>();
  for (const char* path : {"/api/modbus/connect", "/api/modbus/read", "/api/modbus/write", "/api/modbus/force-poll",
                           "/api/modbus/test-connection", "/api/modbus/discover-tags"})
    router->route("POST", path, [canned](http::Request&) -> asio::awaitable<http::Reply> {
      // The reply is built when the request arrives, so one set of routes serves every case with
      // the status and body set just before.
      co_return http::Reply::text(canned->status, canned->body);
    });
  Runtime rt;
  http::HttpServer server(rt.executor(), router);
  const std::uint16_t port = server.bind("127.0.0.1", 0).value();
  server.start();

  modbus::ModbusState state;
  const modbus::ModbusAppHandle app = engine_of(rt.executor());
  using Command = asio::awaitable<records::ModbusCommandResult> (*)(modbus::ModbusState&, const modbus::ModbusAppHandle&,
                                                                    std::uint16_t);
  // The wrappers give every command the same signature, so that one table can hold them all; each
  // ignores the arguments it has no use for.
  const Command connect = +[](modbus::ModbusState& s, const modbus::ModbusAppHandle&, std::uint16_t p) {
    return desktop::commands::modbus_rtu_connect(s, json{{"port", "COM5"}}, p);
  };
  const Command read = +[](modbus::ModbusState&, const modbus::ModbusAppHandle&, std::uint16_t p) {
    return desktop::commands::modbus_rtu_read(json::object(), p);
  };
  const Command write = +[](modbus::ModbusState&, const modbus::ModbusAppHandle&, std::uint16_t p) {
    return desktop::commands::modbus_rtu_write(json::object(), p);
  };
  const Command force = +[](modbus::ModbusState&, const modbus::ModbusAppHandle&, std::uint16_t p) { return desktop::commands::force_tags_update(p); };
  // The type "tcp" sends the test to the server. With "rtu" the command would open a serial line
  // in this process and never see the canned reply.
  const Command test = +[](modbus::ModbusState&, const modbus::ModbusAppHandle&, std::uint16_t p) {
    return desktop::commands::modbus_rtu_test_connection(json{{"type", "tcp"}}, p);
  };
  // "commType" plays the same part for discovery: "tcp" is forwarded, while "rtu" reads the line
  // from this process.
  const Command discover = +[](modbus::ModbusState&, const modbus::ModbusAppHandle& a, std::uint16_t p) {
    return desktop::commands::modbus_rtu_discover_tags(json{{"commType", "tcp"}}, a, p);
  };
  // One canned reply and what the command must make of it. connected_after is true only where a
  // connect was answered with a boolean true; the other commands leave the flag as it was.
  struct Case {
    const char* what;
    Command command;
    unsigned status;
    std::string body;
    std::string expected;
    bool connected_after;
  };
  // The body decides and the HTTP status does not: a 500 with "success":true is a success. For
  // most commands a "success" that is missing or not a boolean counts as false, so the text "true"
  // fails. The forced poll is the reverse: only a boolean false refuses it, and 0, a missing field
  // or a body that is not JSON all give true. A message that is not a text becomes null.
  const Case cases[] = {
      {"connect, error status with a JSON body", connect, 500, R"({"success":true,"message":"m","results":[1]})",
       R"({"success":true,"message":"m","data":null,"results":[1]})", true},
      {"connect, success not a boolean", connect, 200, R"({"success":"true","message":"m"})",
       R"({"success":false,"message":"m","data":null,"results":null})", false},
      {"read, not JSON", read, 200, "oops", R"({"success":false,"message":"Invalid response","data":null,"results":null})",
       false},
      {"read, data passed on", read, 200, R"({"success":true,"data":[1,2],"other":3})",
       R"({"success":true,"message":null,"data":[1,2],"results":null})", false},
      {"write, message not a text", write, 200, R"({"success":true,"message":5})",
       R"({"success":true,"message":null,"data":null,"results":null})", false},
      {"write, reply no object", write, 200, "[true]",
       R"({"success":false,"message":null,"data":null,"results":null})", false},
      {"test connection passes success and message", test, 404, R"({"success":false,"message":"no"})",
       R"({"success":false,"message":"no","data":null,"results":null})", false},
      {"discover, tags become data", discover, 200, R"({"success":true,"message":"ok","tags":[{"a":1}]})",
       R"({"success":true,"message":"ok","data":[{"a":1}],"results":null})", false},
      {"forced poll refused", force, 200, R"({"success":false})",
       R"({"success":false,"message":null,"data":null,"results":{"success":false}})", false},
      {"forced poll without success", force, 200, R"({"message":"x"})",
       R"({"success":true,"message":null,"data":null,"results":{"message":"x"}})", false},
      {"forced poll, success not a boolean", force, 200, R"({"success":0})",
       R"({"success":true,"message":null,"data":null,"results":{"success":0}})", false},
      {"forced poll, not JSON", force, 200, "<html>",
       R"({"success":true,"message":null,"data":null,"results":null})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    canned->status = c.status;
    canned->body = c.body;
    {
      // The lock is held only for the reset and released before the command starts, so a command
      // that takes the same mutex is not blocked.
      std::lock_guard lock(state.connected_mutex);
      // The first case leaves the flag true; without this reset the next one, a failed connect,
      // would seem to have connected.
      state.connected = false;
    }
    // The expected text is read into a record and written again, so both sides have the same key
    // order and spacing and can be compared as plain strings.
    EXPECT_EQ(records::write_json(rt.run(c.command(state, app, port))),
              records::write_json(records::read_json<records::ModbusCommandResult>(c.expected).value()));
    EXPECT_EQ(desktop::commands::modbus_rtu_status(state)["connected"], c.connected_after);
  }
  server.stop();
}

TEST(ModbusEngineCommands, SwitchThisProcessesEngineAndWriteThroughTheSharedRoutine) {
  Runtime rt;
  const modbus::ModbusAppHandle app = engine_of(rt.executor());
  const auto& engine = *app.engine;
  // Output is captured before the first start, because the generation number and the repeated stop
  // are checked in the printed lines as well.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(modbus::start_native_modbus(app));
  EXPECT_TRUE(modbus::start_native_modbus(app));  // already running: nothing new
  EXPECT_EQ(engine.generation->load(), 1u);
  EXPECT_TRUE(engine.running->load());
  EXPECT_TRUE(modbus::stop_native_modbus(*app.engine));
  EXPECT_TRUE(modbus::stop_native_modbus(*app.engine));  // stopped already: still counts
  const std::string out = testing::internal::GetCapturedStdout();
  // The first start made it 1 and the second changed nothing. Each stop adds one, even when the
  // engine has already stopped, which gives 3.
  EXPECT_EQ(engine.generation->load(), 3u);
  EXPECT_FALSE(engine.running->load());
  EXPECT_NE(out.find("Starting Native Modbus TCP Engine... (gen 1)"), std::string::npos) << out;
  EXPECT_EQ(out.find("(gen 2)"), std::string::npos) << out;
  // The inner search finds the first stop line and the outer one starts a character after it, so
  // this passes only if the line was printed twice.
  EXPECT_NE(out.find("Native Engine stopped.\n", out.find("Native Engine stopped.\n") + 1), std::string::npos) << out;

  ModbusTestSlave slave;
  const std::string device = fmt::format("127.0.0.1:{}", slave.start_tcp("127.0.0.1"));
  // The arguments after the device are unit 1, function code 6, address 8 and value 12. Function
  // code 16 is refused below with an error text.
  EXPECT_EQ(rt.run(modbus::write_native_modbus(device, 1, 6, 8, 12)), modbus::WriteOutcome(true));
  EXPECT_EQ(slave.get_register(8), 12);
  EXPECT_EQ(rt.run(modbus::write_native_modbus(device, 1, 16, 8, 1)), modbus::WriteOutcome(std::unexpected("Unsupported write FC")));
}

// ------------------------------------------------------------ serial lines

TEST(ModbusMaintenanceSerial, ConnectionTestOpensTheLineUnlessItIsMissingOrHeld) {
  auto dir = test::make_temp_dir("ombrel-maint");
  SocatPair pair(dir);
  Runtime rt;
  // The API port is given as 1, where this test runs no server, so a success can only come from
  // opening the line in this process.
  auto test = [&](json config) { return page(rt.run(desktop::commands::modbus_rtu_test_connection(std::move(config), 1))); };

  // The baud rate may come as text and the parity in capitals, and a data bits value of 9 does not
  // make the test fail.
  EXPECT_EQ(test({{"type", "rtu"}, {"port", pair.a()}, {"baudRate", "19200"}, {"parity", "EVEN"}, {"dataBits", 9}}),
            (json{{"success", true}, {"message", pair.a() + " 포트 열기 성공 (연결 테스트 정상)"}, {"data", nullptr},
                  {"results", nullptr}}));
  // Without a "port" the command falls back to COM1, which does not exist here, so the system's
  // own error text follows the name.
  EXPECT_EQ(test({{"type", "rtu"}})["message"], "포트 열기 실패 (COM1): No such file or directory");

  // A line another session holds (a poll loop, here or in the other
  // program) is not opened a second time.
  modbus::ModbusSession holder;
  // The holder must really have the line, or the busy check that follows would prove nothing;
  // hence ASSERT rather than EXPECT.
  ASSERT_TRUE(modbus::open_session(holder, modbus::SerialTarget{pair.a()}, 0, 1));
  EXPECT_EQ(test({{"type", "rtu"}, {"port", pair.a()}})["message"],
            fmt::format("포트 열기 실패 ({}): Device or resource busy", pair.a()));
  // Closing the session frees the line, and the same test that has just failed as busy then
  // succeeds.
  modbus::close_session(holder);
  EXPECT_EQ(test({{"type", "rtu"}, {"port", pair.a()}})["success"], true);
  std::filesystem::remove_all(dir);
}

TEST(ModbusMaintenanceSerial, DiscoveryReadsOneBlockIntoCandidateTags) {
  auto dir = test::make_temp_dir("ombrel-maint");
  SocatPair pair(dir);
  ModbusTestSlave slave;
  slave.set_registers(100, {65535, 7});
  slave.set_coil(0, true);
  slave.set_coil(2, true);
  // The slave answers as unit 17 on the far end of the pair, so the cases take that unit from the
  // base parameters.
  slave.start_rtu(pair.b(), 9600, 17);
  Runtime rt;
  // An engine that is not running stays so: no pause, no start.
  const modbus::ModbusAppHandle app = engine_of(rt.executor());

  struct Case {
    json params;
    std::string expected;  // the page's result
  };
  const json base = {{"commType", "rtu"}, {"port", pair.a()}, {"slaveId", 17}};
  // Returns a copy of the base with the given keys added or replaced. The first case uses this to
  // turn the number 17 into the text "17", which must work the same.
  auto with = [&](json extra) {
    json p = base;
    p.update(extra);
    return p;
  };
  // Numbers are accepted as text, and "+1" reads as 1. With no "offset" the block starts at 0, so
  // the coils set at 0 and 2 give 1, 0, 1. Function code 5 is a write and is refused, and 126
  // registers is one more than Modbus allows in a single read.
  const Case cases[] = {
      {with({{"fc", 3}, {"offset", 100}, {"length", 2}, {"slaveId", "17"}}),
       R"({"success":true,"message":null,"data":[{"address":0,"name":"Point_100","status":"OK","value":-1},
          {"address":1,"name":"Point_101","status":"OK","value":7}],"results":null})"},
      {with({{"fc", "+1"}, {"length", 3}}),
       R"({"success":true,"message":null,"data":[{"address":0,"name":"Point_0","status":"OK","value":1},
          {"address":1,"name":"Point_1","status":"OK","value":0},{"address":2,"name":"Point_2","status":"OK","value":1}],
          "results":null})"},
      {with({{"fc", 4}, {"offset", 101}, {"length", 1}}),
       R"({"success":true,"message":null,"data":[{"address":0,"name":"Point_101","status":"OK","value":7}],
          "results":null})"},
      {with({{"fc", 5}}), R"({"success":false,"message":"Modbus 읽기 실패: 지원하지 않는 FC: 5","data":null,"results":null})"},
      {with({{"fc", 3}, {"length", 126}}),
       R"({"success":false,"message":"Modbus 읽기 실패: Too many data","data":null,"results":null})"},
      // "300" is no 8-bit number: unit 1 is asked and nobody answers.
      {with({{"slaveId", "300"}}),
       R"j({"success":false,"message":"Modbus 읽기 실패: Timeout (3s)","data":null,"results":null})j"},
  };
  testing::internal::CaptureStdout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto r = rt.run(desktop::commands::modbus_rtu_discover_tags(c.params, app));
    EXPECT_EQ(page(r), json::parse(c.expected));
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Neither the pause nor the restart line may appear, and the untouched generation of 0 below
  // shows that the engine was never started.
  EXPECT_EQ(out.find("[Modbus RTU]"), std::string::npos) << out;
  EXPECT_FALSE(app.engine->running->load());
  EXPECT_EQ(app.engine->generation->load(), 0u);

  // The same slave is started again in a mode that answers with a Modbus exception, so the error
  // comes from the device and not from a timeout. The base names no function code, offset or
  // length, so the defaults are used.
  slave.start_rtu(pair.b(), 9600, 17, false, SlaveMode::exception);
  EXPECT_EQ(rt.run(desktop::commands::modbus_rtu_discover_tags(base, app)).message, "Modbus 읽기 실패: Illegal data address");
  std::filesystem::remove_all(dir);
}

// The engine of this process polls the line by the project's read blocks;
// a discovery on the same line pauses it, claims the line once the engine's
// loop has let go, and starts the engine again, which polls on.
TEST(ModbusMaintenanceSerial, DiscoveryPausesThePollingEngineAndStartsItAgain) {
  Runtime rt;
  CoreApi api(rt.executor());
  auto dir = test::make_temp_dir("ombrel-maint");
  SocatPair pair(dir);
  ModbusTestSlave slave;
  // 0xFFFD is 65533, which as a signed 16-bit value is 65533 - 65536 = -3, the first value the tag
  // must show.
  slave.set_registers(0, {0xFFFD, 42});
  slave.start_rtu(pair.b(), 115200, 1);
  // Must be stored before the engine starts, since its line settings and the tag it polls come
  // from this database. The numbers are stored as texts here.
  api.exec("INSERT OR REPLACE INTO configs(key, value) VALUES (?, ?)", "rtuConfig",
           json::array({{{"port", pair.a()}, {"baudRate", "115200"}, {"timeout", "300"}, {"retryCount", "1"},
                         {"frameDelay", "5"}}})
               .dump());
  // Address 40001 is the first holding register in Modbus notation, register 0 of the slave, so
  // the tag and the discovery read the same value.
  api.exec("INSERT INTO tags(id, name, type, address, data_type, comm_port) VALUES (?, ?, 'AI', ?, 'Int16', ?)", "TR",
           "line", "40001", pair.a());

  // This handle shares the cache and the database with the API object, so values the engine polls
  // can be read through api.cache().
  const modbus::ModbusAppHandle app{rt.executor(), api.cache(), std::make_shared<modbus::NativeEngineState>(), api.db(),
                                    tags::make_ingest_function(api.db(), api.cache())};
  ASSERT_TRUE(modbus::start_native_modbus(app));
  auto polled = [&](double v) { return wait_until([&] { return api.cache()->get("TR") == v; }, 20s); };
  // Waits for a value that can only have come over the line. By then the engine is really polling,
  // and the discovery below has something to pause.
  ASSERT_TRUE(polled(-3));
  const auto generation = app.engine->generation->load();

  testing::internal::CaptureStdout();
  auto r = rt.run(desktop::commands::modbus_rtu_discover_tags(
      {{"commType", "rtu"}, {"port", pair.a()}, {"baudRate", 115200}, {"fc", 3}, {"length", 2}}, app));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(page(r), json::parse(R"({"success":true,"message":null,"data":[
      {"address":0,"name":"Point_0","status":"OK","value":-3},{"address":1,"name":"Point_1","status":"OK","value":42}],
      "results":null})"));
  const auto paused = out.find("[Modbus RTU] Pausing polling engine for tag discovery on " + pair.a() + "\n");
  const auto restarted = out.find("[Modbus RTU] Restarted polling engine after discovery\n");
  EXPECT_NE(paused, std::string::npos) << out;
  EXPECT_NE(restarted, std::string::npos) << out;
  EXPECT_LT(paused, restarted);
  // Pause and restart together add one. A stop_native_modbus followed by a start would add two, so
  // the pause does not count as a generation of its own.
  EXPECT_EQ(app.engine->generation->load(), generation + 1);
  EXPECT_TRUE(app.engine->running->load());

  // The cache may still hold -3 from before the discovery, so a new value is needed to prove that
  // the restarted engine reads the line.
  slave.set_register(0, 5);
  EXPECT_TRUE(polled(5));
  modbus::stop_native_modbus(*app.engine);
  std::filesystem::remove_all(dir);
}

// A discovery that cannot claim its line (missing, or held by a poll loop of
// the other program) still gives the engine back, as a new generation.
TEST(ModbusMaintenanceSerial, FailedDiscoveryStillStartsTheEngineAgain) {
  Runtime rt;
  auto dir = test::make_temp_dir("ombrel-maint");
  SocatPair pair(dir);
  // A session of this process plays the other program's poll loop. It stays open through both
  // cases and keeps pair.a() busy.
  modbus::ModbusSession other_program;
  ASSERT_TRUE(modbus::open_session(other_program, modbus::SerialTarget{pair.a()}, 0, 1));
  // No project: the engine has nothing to poll.
  const modbus::ModbusAppHandle app{rt.executor(), std::make_shared<tags::TagCache>(),
                                    std::make_shared<modbus::NativeEngineState>(), {}, {}};

  struct Case {
    std::string port;
    std::string error;
  };
  const std::string missing = (dir / "no-such-tty").string();
  // Both failures give the same message and differ only in the system's error text at its end.
  const Case cases[] = {{missing, "No such file or directory"}, {pair.a(), "Device or resource busy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    ASSERT_TRUE(modbus::start_native_modbus(app));
    // Read anew in each round because the stop at the end adds one too: the first round goes 1, 2,
    // 3 through start, discovery and stop, and the second starts at 4.
    const auto generation = app.engine->generation->load();
    testing::internal::CaptureStdout();
    const auto began = std::chrono::steady_clock::now();
    auto r = rt.run(desktop::commands::modbus_rtu_discover_tags({{"commType", "rtu"}, {"port", c.port}}, app));
    const auto took = std::chrono::steady_clock::now() - began;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(page(r), (json{{"success", false},
                             {"message", fmt::format("포트 열기 실패 ({}). 엔진 포트 잠금 대기 초과: {}", c.port, c.error)},
                             {"data", nullptr},
                             {"results", nullptr}}));
    // At least 1500 + 10 x 300 = 4500 ms must pass, so the command keeps waiting for the line
    // instead of giving up at the first refusal. This holds for the missing line as well as for
    // the busy one.
    EXPECT_GE(took, 1500ms + 10 * 300ms);
    EXPECT_NE(out.find("[Modbus RTU] Restarted polling engine after discovery failure\n"), std::string::npos) << out;
    EXPECT_EQ(app.engine->generation->load(), generation + 1);
    EXPECT_TRUE(app.engine->running->load());
    // Without this stop the next round's start would find the engine running and do nothing.
    modbus::stop_native_modbus(*app.engine);
  }
  modbus::close_session(other_program);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ombrel::modbus
