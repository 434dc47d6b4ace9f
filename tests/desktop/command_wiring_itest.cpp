// The capability commands reached through the desktop dispatcher with JSON
// arguments, as the pages call them: each reply comes from the real body on a
// temporary home, a real project database (with the vector extension) and
// real loopback sockets, and coroutine bodies run on a live runtime.
#include "database/init_db.h"
#include "database/sqlite.h"
#include "database/swappable_pool.h"
#include "desktop/command_test_layers.h"
#include "desktop/commands/desktop_bodies.h"
#include "desktop/commands/dispatcher.h"
#include "modbus/engine_state.h"
#include "support/ports.h"
#include "support/temp_home.h"
#include "tools/modbus_test_slave.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace ombrel::desktop::commands {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using nlohmann::json;

// Runs command bodies through a real Dispatcher from the test thread, while two threads on io_
// carry the coroutine bodies. The constructor opens a database in db_dir_, shares it and the
// Modbus states with the dispatcher, and starts the threads last, once what they work on exists.
// Commands go through call(), which turns an asynchronous reply into a return value; ok() and
// err() then demand success or failure. mutex_ guards what the callbacks write.
class Wiring : public ::testing::Test {
 protected:
  Wiring() {
    auto pool = database::init_db_blocking(db_dir_ / "scada.db");
    // A throw here comes before any thread starts. ~Wiring does not run for a constructor that
    // throws, so a thread started earlier would reach its destructor unjoined and end the process.
    if (!pool) throw std::runtime_error(pool.error());
    db_ = std::make_shared<database::SwappableDbPool>(std::move(*pool));
    // app_ keeps a plain pointer, so dialogs_ is declared before app_ and outlives it.
    app_.dialogs = &dialogs_;
    app_.version = "9.8.7";
    // The name arrives as a view, so the pair stores its own copy. The lock is needed because
    // bodies can run on the io_ threads while the test thread is busy elsewhere.
    app_.emit_event = [this](std::string_view name, const std::string& payload) {
      std::lock_guard g(mutex_);
      events_.emplace_back(name, payload);
    };
    DispatchEnv env{.app = &app_, .executor = io_.get_executor()};
    env.states.put(StateName::db_pool, db_);
    env.states.put(StateName::modbus_state, modbus_);
    env.states.put(StateName::native_engine_state, engine_);
    dispatcher_ = std::make_unique<Dispatcher>(all_bodies(), std::move(env));
    // work_ keeps run() from returning while the queue is empty, so both threads stay up between
    // commands.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Wiring() override {
    // Stopping and joining come first, so no body is running when the dispatcher and the database
    // go. The folder is removed last, after the fixture has let go of the pool.
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    dispatcher_.reset();
    db_.reset();
    fs::remove_all(db_dir_);
  }

  // Blocks until the reply channel delivers an outcome. Takes the dispatcher as a parameter so
  // that a test can drive one of its own on the same io_ threads.
  Outcome call(Dispatcher& d, const std::string& name, json args) {
    std::optional<Outcome> result;
    Invocation inv{.command = name, .payload = std::move(args), .window = "main"};
    inv.reply = ReplyChannel([&](Outcome o) {
      std::lock_guard g(mutex_);
      result = std::move(o);
      cv_.notify_all();
    });
    EXPECT_TRUE(d.invoke_handler(std::move(inv))) << name;
    // Locked after invoke_handler returns: a body that replies on the calling thread takes mutex_
    // inside that call, and holding it here already would deadlock.
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so a reply that arrived before the wait is not
    // missed. After 20 seconds without one the caller gets an error outcome instead of a hang.
    if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return result.has_value(); }))
      return std::unexpected("no reply from " + name);
    return std::move(*result);
  }
  Outcome call(const std::string& name, json args = json::object()) { return call(*dispatcher_, name, std::move(args)); }
  // Returns the parsed reply. A refused command is recorded as a test failure and yields JSON
  // null, so the test body goes on with a harmless value instead of an exception here.
  json ok(const std::string& name, json args = json::object()) {
    auto r = call(name, std::move(args));
    if (!r) {
      ADD_FAILURE() << name << ": " << r.error();
      return nullptr;
    }
    return json::parse(r->json);
  }
  // The reverse of ok(): an unexpected success is the failure, and the empty string it returns
  // also fails the callers' checks for a non-empty message.
  std::string err(const std::string& name, json args = json::object()) {
    auto r = call(name, std::move(args));
    if (r) {
      ADD_FAILURE() << name << " answered " << r->json;
      return "";
    }
    return r.error();
  }
  std::int64_t count(const std::string& sql) {
    auto guard = db_->read_blocking();
    auto v = guard->query_value(sql);
    // A failed query, a missing value or a non-integer all become -1, which cannot be mistaken for
    // an expected count of 0 or 1.
    return v && *v ? database::value_int64(**v).value_or(-1) : -1;
  }

  ombrel::test::TempHome home_;
  fs::path db_dir_ = ombrel::test::make_temp_dir("ombrel-wiring");
  std::shared_ptr<database::SwappableDbPool> db_;
  std::shared_ptr<modbus::ModbusState> modbus_ = std::make_shared<modbus::ModbusState>();
  std::shared_ptr<modbus::NativeEngineState> engine_ = std::make_shared<modbus::NativeEngineState>();
  ombrel::test::QueuedDialogs dialogs_;
  AppHandle app_;
  asio::io_context io_;
  // Built from io_, so it must stay declared after it.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
  std::unique_ptr<Dispatcher> dispatcher_;
  // Guards events_ and the result that call() waits for.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> events_;
};

TEST_F(Wiring, EveryTableCommandHasABody) {
  const CommandBodies bodies = all_bodies();
  // Looks each table entry up by name, so a command added to the table without a body fails here
  // with its name printed.
  for (const auto& c : command_table()) EXPECT_NE(bodies.find(c.name), nullptr) << c.name;
  // The one command this platform has nothing for answers so, not "not available yet".
  EXPECT_EQ(err("launch_remote_support"), "Remote support is not available on this platform");
}

TEST_F(Wiring, ProjectFoldersAndFilesThroughTheBridge) {
  json created = ok("create_project_folder", {{"projectName", "Plant"}});
  ASSERT_EQ(created["success"], true) << created.dump();
  const std::string path = created["path"];
  json list = ok("get_projects_list");
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["name"], "Plant");
  EXPECT_EQ(ok("write_project_file", {{"projectPath", path}, {"filename", "pages/p1.json"}, {"dataString", "{\"a\":1}"}}),
            true);
  EXPECT_EQ(ok("read_project_file", {{"projectPath", path}, {"filename", "pages/p1.json"}}), "{\"a\":1}");
  // A missing file is a successful reply of null, not an error; ok() would have recorded a failure
  // otherwise.
  EXPECT_EQ(ok("read_project_file", {{"projectPath", path}, {"filename", "pages/none.json"}}), nullptr);
  // Refusals reach the page: as the error of a failed call, or inside the
  // reply where the command answers a result object; nothing lands outside.
  const std::string refused =
      err("write_project_file", {{"projectPath", path}, {"filename", "../escape.txt"}, {"dataString", "x"}});
  EXPECT_FALSE(refused.empty());
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path() / "escape.txt"));
  // The file name is harmless here; the project path itself is what gets refused.
  EXPECT_FALSE(err("write_project_file", {{"projectPath", "/etc"}, {"filename", "x"}, {"dataString", "x"}}).empty());
  // Goes through ok() because this command reports the refusal inside a successful reply, with
  // success false and an error field.
  json bad = ok("create_project_folder", {{"projectName", "../Outside"}});
  EXPECT_EQ(bad["success"], false);
  EXPECT_TRUE(bad.contains("error"));
  // Still just Plant: the refused name added no project to the list.
  EXPECT_EQ(ok("get_projects_list").size(), 1u);
}

TEST_F(Wiring, ArchiveCommandsUseTheShellDialogs) {
  const std::string path = ok("create_project_folder", {{"projectName", "Plant"}})["path"];
  const fs::path zip = home_.home() / "plant.zip";
  // One answer is queued and the backup uses it up. The two dialogs further down find the queue
  // empty and so count as cancelled.
  dialogs_.answers = {{zip.string()}};
  json saved = ok("backup_project", {{"projectPath", path}, {"projectName", "Plant"}, {"includeDb", false}});
  EXPECT_EQ(saved["success"], true) << saved.dump();
  EXPECT_TRUE(fs::exists(zip));
  ASSERT_EQ(dialogs_.seen.size(), 1u);
  EXPECT_EQ(dialogs_.seen[0].kind, DialogRequest::Kind::save_file);
  // Built from the projectName argument: "Plant" gives "Plant_Backup.zip".
  EXPECT_EQ(dialogs_.seen[0].suggested_name, "Plant_Backup.zip");
  ASSERT_EQ(dialogs_.seen[0].filters.size(), 1u);
  EXPECT_EQ(dialogs_.seen[0].filters[0].extensions, std::vector<std::string>{"zip"});
  // A cancelled dialog gives the command's own cancelled reply.
  EXPECT_EQ(ok("import_project", {{"overwrite", false}}), (json{{"success", false}, {"canceled", true}}));
  EXPECT_EQ(dialogs_.seen.back().kind, DialogRequest::Kind::open_file);
  // This cancelled reply carries no success field, unlike that of import_project. The parentheses
  // keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(ok("save_project_as", {{"projContent", "{}"}}), (json{{"canceled", true}}));
}

TEST_F(Wiring, SettingsAlarmHistoryAndAuditOnTheProjectDatabase) {
  // A key that was not saved yet reads as the string "{}", not as null, so a page can parse it
  // either way.
  EXPECT_EQ(ok("get_user_settings", {{"key", "uiTheme"}}), "{}");
  EXPECT_EQ(ok("save_user_settings", {{"key", "uiTheme"}, {"value", "{\"dark\":true}"}}), nullptr);
  EXPECT_EQ(ok("get_user_settings", {{"key", "uiTheme"}}), "{\"dark\":true}");
  EXPECT_FALSE(err("save_user_settings", {{"key", "system_password"}, {"value", "x"}}).empty());
  // Matches key and value together, so a row already stored under that key with another value
  // would not disturb the check; what matters is that the refused value was not written.
  EXPECT_EQ(count("SELECT count(*) FROM configs WHERE key = 'system_password' AND value = 'x'"), 0);

  EXPECT_EQ(ok("insert_alarm_history_log",
               {{"tagId", "T1"}, {"message", "High"}, {"priority", "high"}, {"status", "Active"}}),
            nullptr);
  json rows = ok("get_alarm_history_logs", {{"limit", 10}, {"offset", 0}});
  ASSERT_EQ(rows.size(), 1u) << rows.dump();
  EXPECT_EQ(rows[0]["tag_id"], "T1");
  EXPECT_EQ(rows[0]["ack"], false);
  EXPECT_EQ(ok("ack_alarm", {{"id", rows[0]["id"]}}), nullptr);
  // Reads the row back through the command, so the acknowledgement is shown to be stored and not
  // just answered.
  EXPECT_EQ(ok("get_alarm_history_logs", {{"limit", 10}, {"offset", 0}})[0]["ack"], true);

  const json payload = {{"tag", "T1"}, {"action", "Write"}, {"value", "1"}, {"status", "OK"}, {"message", "done"}};
  json named = payload;
  // One entry names its user and the other leaves the field out; the counts below expect the
  // second under 'local'.
  named["user"] = "kim";
  EXPECT_EQ(ok("save_audit_log", {{"payload", named}}), nullptr);
  EXPECT_EQ(ok("save_audit_log", {{"payload", payload}}), nullptr);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE user_id = 'kim' AND target = 'T1'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE user_id = 'local' AND target = 'T1'"), 1);
}

TEST_F(Wiring, DocumentStoreWithTheVectorExtension) {
  // 768 numbers with a single 1 at index 3. Searching with the very same vector makes the distance
  // exactly 0, so the check needs no tolerance.
  std::vector<float> v(768, 0.0f);
  v[3] = 1.0f;
  json id = ok("ai_add_document", {{"title", "Pump"}, {"content", "c"}, {"source", "manual"}, {"embedding", v}});
  ASSERT_TRUE(id.is_number_integer()) << id.dump();
  json hits = ok("ai_search_documents", {{"embedding", v}, {"limit", 1}});
  ASSERT_EQ(hits.size(), 1u) << hits.dump();
  EXPECT_EQ(hits[0]["title"], "Pump");
  EXPECT_EQ(hits[0]["distance"], 0.0);
  // A one-element embedding is refused, and the count after it shows that no metadata row was left
  // behind by the failed insert.
  EXPECT_FALSE(err("ai_add_document", {{"title", "Bad"}, {"content", "c"}, {"source", "s"}, {"embedding", {1.0}}}).empty());
  EXPECT_EQ(count("SELECT count(*) FROM docs_metadata"), 1);
  EXPECT_EQ(ok("ai_delete_document", {{"id", id}}), nullptr);
  EXPECT_EQ(count("SELECT count(*) FROM docs_metadata"), 0);
}

TEST_F(Wiring, CoroutineBodiesOnLoopbackAndFiles) {
  // A listening loopback socket answers the probe; a port nobody serves does not.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zero-initialised, so sin_port stays 0 and bind lets the kernel pick a free port; getsockname
  // then reads the chosen one back for the probe.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // No accept call is needed: the kernel completes the handshake for a listening socket, which is
  // enough for the probe to connect.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  json open = ok("exhibit_tcp_probe", {{"host", "127.0.0.1"}, {"port", ntohs(addr.sin_port)}, {"timeoutMs", 2000}});
  EXPECT_EQ(open["ok"], true) << open.dump();
  ::close(listener);
  json closed = ok("exhibit_tcp_probe", {{"host", "127.0.0.1"}, {"port", ombrel::test::free_loopback_port()}});
  EXPECT_EQ(closed["ok"], false) << closed.dump();
  EXPECT_TRUE(closed["error"].is_string());

  // File bytes come back as the shell's binary reply, not JSON.
  const fs::path sheet = home_.home() / "io.xlsx";
  // The length 6 is given because the data holds a zero byte; without it the string would end
  // after four bytes.
  const std::string content("PK\x03\x04\x00\xff", 6);
  std::ofstream(sheet, std::ios::binary) << content;
  // Uses call() directly, since ok() would parse the JSON part of a reply whose content is in
  // bytes.
  auto read = call("ai_studio_read_file", {{"path", sheet.string()}});
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->bytes);
  EXPECT_EQ(std::string(read->bytes->begin(), read->bytes->end()), content);
  EXPECT_FALSE(err("ai_studio_read_file", {{"path", (home_.home() / "notes.txt").string()}}).empty());

  // The exhibit list and the Modbus screen's remembered state.
  EXPECT_EQ(ok("exhibit_load_config"), nullptr);
  EXPECT_FALSE(ok("exhibit_save_config", {{"json", "{\"devices\":[]}"}}).get<std::string>().empty());
  EXPECT_EQ(ok("exhibit_load_config"), "{\"devices\":[]}");
  EXPECT_EQ(ok("modbus_rtu_status"), (json{{"configs", json::array()}, {"connected", false}}));
  // The fixture registers the engine state but no running engine, so starting is refused with this
  // text.
  EXPECT_EQ(err("start_native_modbus"), "the Modbus engine is not available in this process");
  // The serial test opens a real line (one end of a socat pair) from its coroutine.
  ombrel::test::SocatPair line(db_dir_);
  json opened = ok("modbus_rtu_test_connection", {{"config", {{"type", "rtu"}, {"port", line.a()}}}});
  EXPECT_EQ(opened["success"], true) << opened.dump();
  // A port that cannot be opened is a successful call with success false. The Korean prefix says
  // that opening the port failed; the rest of the message is left unchecked.
  json missing = ok("modbus_rtu_test_connection", {{"config", {{"type", "rtu"}, {"port", "/dev/ombrel-none"}}}});
  EXPECT_EQ(missing["success"], false);
  EXPECT_TRUE(missing["message"].get<std::string>().starts_with("포트 열기 실패 (/dev/ombrel-none)")) << missing.dump();
  const json ips = ok("get_available_local_ips");
  EXPECT_TRUE(ips.is_array() && !ips.empty()) << ips.dump();
  EXPECT_EQ(ok("stop_native_modbus"), true);
  // engine_ is the same object the dispatcher holds, so the effect of the stop can be read here:
  // generation stands at 1 although no engine was running.
  EXPECT_EQ(engine_->generation->load(), 1u);
  json update = ok("check_for_update");
  EXPECT_EQ(update["hasUpdate"], false);
  // Comes from app_.version, set in the constructor. The failed check is told in the reply's error
  // field while the call itself succeeds.
  EXPECT_EQ(update["currentVersion"], "9.8.7");
  EXPECT_TRUE(update["error"].is_string());
}

TEST_F(Wiring, CoroutineTasksKeepTheirStateAndReportFailures) {
  CommandBodies bodies;
  // Waits, then reads the state the test has let go of meanwhile.
  bodies.on("exhibit_tcp_probe", [](const Call& c) -> asio::awaitable<std::expected<bool, std::string>> {
    // A reference, not a shared owner: it stays valid across the wait because the dispatcher keeps
    // the state alive.
    auto& state = c.state<modbus::ModbusState>(StateName::modbus_state);
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
    co_await t.async_wait(asio::use_awaitable);
    // Taken after the last co_await. A coroutine may resume on the other io_ thread, and a mutex
    // must be unlocked by the thread that locked it.
    std::lock_guard g(state.connected_mutex);
    co_return state.connected;
  });
  bodies.on("exhibit_wol", [](const Call&) -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    // Unreachable, but it makes the lambda a coroutine. Without it the throw would happen during
    // the call itself rather than when the awaitable runs.
    co_return;
  });
  auto held = std::make_shared<modbus::ModbusState>();
  held->connected = true;
  DispatchEnv env{.app = &app_, .executor = io_.get_executor()};
  env.states.put(StateName::modbus_state, held);
  // Drops the test's own reference, leaving the one in env, which moves into the dispatcher. The
  // body's read after its 50 ms wait depends on it.
  held.reset();
  Dispatcher d(std::move(bodies), std::move(env));
  auto r = call(d, "exhibit_tcp_probe", {{"host", "h"}, {"port", 1}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->json, "true");
  auto failed = call(d, "exhibit_wol", {{"mac", "00:11:22:33:44:55"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "command exhibit_wol failed: boom");
  // Without a runtime a coroutine body is refused, not run on the caller.
  CommandBodies again;
  again.on("exhibit_wol", [](const Call&) -> asio::awaitable<void> { co_return; });
  // No executor is set. The refusal still arrives through the reply channel, so call() receives it
  // like any other error.
  Dispatcher no_runtime(std::move(again), DispatchEnv{.app = &app_});
  EXPECT_EQ(call(no_runtime, "exhibit_wol", {{"mac", "x"}}).error(), "command exhibit_wol failed: no runtime to run it on");
}

}  // namespace
}  // namespace ombrel::desktop::commands
