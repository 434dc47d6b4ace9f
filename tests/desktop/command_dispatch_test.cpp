// The desktop command dispatcher driven with JSON, as the shell hands it the
// pages' calls: the table, argument reading and its texts, in-place and task
// settlement, and the bodies that belong to the desktop program.
#include "desktop/commands/desktop_bodies.h"
#include "desktop/commands/dispatcher.h"
#include "process/system_log.h"
#include "process/webview_heartbeats.h"

#include "desktop/command_test_layers.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace ombrel::desktop::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Windows kept in memory: what the window commands did, by label.
class MemoryWindows final : public WindowHost {
 public:
  // The live state of one window beside the spec it was built from. A new window starts visible
  // and on the taskbar, and scripts keeps what it was told to evaluate, in order.
  struct Win {
    WindowBuild spec;
    bool visible = true, maximized = false, minimized = false, fullscreen = false, taskbar = true, devtools = false;
    std::vector<std::string> scripts{};
  };
  // The transparent comparison lets find take a string_view without building a string first.
  std::map<std::string, Win, std::less<>> wins;
  // Guards wins, which is reached from the test's own thread and from tasks on other threads. It
  // is not recursive, so a method holding it must not call another one that locks.
  std::mutex m;

  // Takes no lock itself: callers hold m already. The pointer stays good until that window is
  // erased, so it should not be kept after the lock is released.
  Win* find(std::string_view l) {
    auto it = wins.find(l);
    return it == wins.end() ? nullptr : &it->second;
  }
  bool exists(std::string_view l) override { std::lock_guard g(m); return find(l); }
  std::vector<std::string> labels() override {
    std::lock_guard g(m);
    std::vector<std::string> out;
    for (auto& [l, w] : wins) out.push_back(l);
    return out;
  }
  // The label is the identity, so a second window with the same label is refused and the first
  // stays as it was. Of the live state, maximized is the one flag taken from the spec; the others
  // start at their defaults.
  std::expected<void, std::string> build(const WindowBuild& spec) override {
    std::lock_guard g(m);
    if (find(spec.label)) return std::unexpected("a window labelled " + spec.label + " already exists");
    wins[spec.label] = Win{.spec = spec, .maximized = spec.maximized};
    return {};
  }
  // Runs f on the window with m held and does nothing when the label is unknown. Since m is held,
  // f must not call back into this class, or it would deadlock.
  template <class F>
  void with(std::string_view l, F f) {
    std::lock_guard g(m);
    if (auto* w = find(l)) f(*w);
  }
  void show(std::string_view l) override { with(l, [](Win& w) { w.visible = true; }); }
  void hide(std::string_view l) override { with(l, [](Win& w) { w.visible = false; }); }
  void set_focus(std::string_view) override {}
  void minimize(std::string_view l) override { with(l, [](Win& w) { w.minimized = true; }); }
  void unminimize(std::string_view l) override { with(l, [](Win& w) { w.minimized = false; }); }
  void maximize(std::string_view l) override { with(l, [](Win& w) { w.maximized = true; }); }
  void unmaximize(std::string_view l) override { with(l, [](Win& w) { w.maximized = false; }); }
  void set_title(std::string_view l, const std::string& t) override { with(l, [&](Win& w) { w.spec.title = t; }); }
  void set_fullscreen(std::string_view l, bool on) override { with(l, [&](Win& w) { w.fullscreen = on; }); }
  void set_taskbar_presence(std::string_view l, bool on) override { with(l, [&](Win& w) { w.taskbar = on; }); }
  void destroy(std::string_view l) override { std::lock_guard g(m); wins.erase(std::string(l)); }
  void evaluate_script(std::string_view l, const std::string& s) override {
    with(l, [&](Win& w) { w.scripts.push_back(s); });
  }
  // Like with, but hands back what f returns. An empty optional means that there is no such
  // window, which keeps it apart from a window whose flag is false.
  template <class F>
  auto query(std::string_view l, F f) -> std::optional<decltype(f(std::declval<Win&>()))> {
    std::lock_guard g(m);
    if (auto* w = find(l)) return f(*w);
    return std::nullopt;
  }
  std::optional<bool> is_visible(std::string_view l) override { return query(l, [](Win& w) { return w.visible; }); }
  std::optional<bool> is_maximized(std::string_view l) override { return query(l, [](Win& w) { return w.maximized; }); }
  std::optional<bool> is_fullscreen(std::string_view l) override {
    return query(l, [](Win& w) { return w.fullscreen; });
  }
  // A fixed position, as is the size below. Both come back in ViewerAndPopoutWindows as the saved
  // bounds of the power viewer.
  std::optional<std::pair<int, int>> outer_position(std::string_view l) override {
    return query(l, [](Win&) { return std::pair{10, 20}; });
  }
  std::optional<std::pair<int, int>> inner_size(std::string_view l) override {
    return query(l, [](Win&) { return std::pair{800, 600}; });
  }
  std::optional<bool> devtools_open(std::string_view l) override { return query(l, [](Win& w) { return w.devtools; }); }
  void set_devtools(std::string_view l, bool open) override { with(l, [&](Win& w) { w.devtools = open; }); }
};

using ombrel::test::QueuedDialogs;

// What one call's reply channel received. The count is kept beside the outcome so that a call
// settled twice does not pass as settled once.
struct Settled {
  int count = 0;
  Outcome outcome;
};

// Builds a dispatcher with the real command bodies over in-memory windows and queued dialogs.
// Tests go through ok or err, which use call to send the command and wait for its reply, and then
// look at the members to see what the command changed.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    app_.windows = &windows_;
    app_.dialogs = &dialogs_;
    app_.version = "9.8.7";
    app_.open_externally = [this](const std::string& t) { opened_.push_back(t); };
    DispatchEnv env;
    env.app = &app_;
    // The same object is shared with the dispatcher, so a test can seed entries and read back what
    // a ping wrote.
    env.states.put(StateName::webview_heartbeats, heartbeats_);
    // The dispatcher keeps a plain pointer to app_, which is declared before dispatcher_ and is
    // therefore destroyed after it.
    dispatcher_ = std::make_unique<Dispatcher>(all_bodies(), std::move(env));
  }

  // Calls and waits for the settlement (tasks settle on the blocking pool).
  std::shared_ptr<Settled> call(const std::string& name, json args = json::object(),
                                std::optional<std::string> window = "main") {
    Invocation inv{.command = name, .payload = std::move(args), .window = std::move(window)};
    return call(std::move(inv));
  }
  // Puts its own reply channel into the invocation, replacing one the caller may have set, and
  // returns the record that the channel fills.
  std::shared_ptr<Settled> call(Invocation inv) {
    auto s = std::make_shared<Settled>();
    // The callback shares ownership of s, so the record stays alive for a reply that arrives after
    // the wait below has given up.
    inv.reply = ReplyChannel([this, s](Outcome o) {
      std::lock_guard g(mutex_);
      ++s->count;
      s->outcome = std::move(o);
      cv_.notify_all();
    });
    // mutex_ must not be held yet: an in-place command replies on this thread inside
    // invoke_handler, and the callback takes the same mutex.
    handled_ = dispatcher_->invoke_handler(std::move(inv));
    std::unique_lock lock(mutex_);
    // An unhandled command gets no reply, so the wait ends at once for it. After ten seconds the
    // record comes back with a count of 0, which ok and err report as a failure.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return s->count > 0 || !handled_; });
    return s;
  }
  // Returns the reply as raw JSON text, so a string result keeps its quotes: the version comes
  // back as "\"9.8.7\"". A rejected call is recorded as a test failure with its error text and
  // gives an empty string.
  std::string ok(const std::string& name, json args = json::object(), std::optional<std::string> window = "main") {
    auto s = call(name, std::move(args), std::move(window));
    EXPECT_EQ(s->count, 1) << name;
    if (!s->outcome) {
      ADD_FAILURE() << name << ": " << s->outcome.error();
      return "";
    }
    return s->outcome->json;
  }
  // The mirror of ok: a call that resolves is the failure here, and the error text is what comes
  // back.
  std::string err(const std::string& name, json args = json::object()) {
    auto s = call(name, std::move(args));
    EXPECT_EQ(s->count, 1) << name;
    if (s->outcome) {
      ADD_FAILURE() << name << " resolved with " << s->outcome->json;
      return "";
    }
    return s->outcome.error();
  }

  // Declared first, so it is set up before the other members and torn down after them.
  test::TempHome home_;
  MemoryWindows windows_;
  QueuedDialogs dialogs_;
  std::vector<std::string> opened_;
  std::shared_ptr<process::WebviewHeartbeats> heartbeats_ = std::make_shared<process::WebviewHeartbeats>();
  AppHandle app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  // What invoke_handler returned for the latest call made through the fixture.
  bool handled_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
};

TEST_F(Dispatch, EveryTableNameIsHandledAndOthersAreNotFound) {
  EXPECT_EQ(command_table().size(), 95u);
  std::set<std::string_view> names;
  for (const auto& c : command_table()) names.insert(c.name);
  // The set drops duplicates, so equal sizes mean that no name stands in the table twice.
  EXPECT_EQ(names.size(), 95u);
  // A name outside the table: not handled, nothing settled; case and
  // look-alikes do not match.
  for (std::string name : {"get_App_version", "get_app_version ", "get-app-version", "", "GET_APP_VERSION"}) {
    Invocation inv{.command = name};
    int settled = 0;
    inv.reply = ReplyChannel([&](Outcome) { ++settled; });
    EXPECT_FALSE(dispatcher_->invoke_handler(std::move(inv))) << name;
    EXPECT_EQ(settled, 0);
    EXPECT_EQ(command_not_found_text(name), "Command " + name + " not found");
  }
  // Every table name is handled and settles exactly once (commands that need
  // a device, a dialog or the process end are left out).
  const std::set<std::string_view> skip{"force_close_app", "app_close_confirmed", "install_update",
                                        "ensure_communication_server", "launch_remote_support"};
  for (const auto& c : command_table()) {
    if (skip.contains(c.name)) continue;
    // Sent with an empty object, so a command that requires arguments settles with a refusal. That
    // is enough here: the test asks for one settlement, not for success.
    auto s = call(std::string(c.name), json::object());
    EXPECT_TRUE(handled_) << c.name;
    EXPECT_EQ(s->count, 1) << c.name;
  }
}

TEST_F(Dispatch, ArgumentRefusalsCarryTheTexts) {
  struct Case {
    std::string command;
    json args;
    std::string text;
  };
  // The numbers lie just or well outside their types: 256 is one above the u8 limit of 255, 70000
  // exceeds the u16 limit of 65535, and 5000000000 exceeds the u32 limit of 4294967295. The key in
  // each text is the camelCase name the page sends, not the type's name.
  const std::vector<Case> cases = {
      {"read_project_file", {{"projectPath", "/p"}},
       "invalid args `filename` for command `read_project_file`: command read_project_file missing required key "
       "filename"},
      {"resolve_system_log", {{"index", -1}},
       "invalid args `index` for command `resolve_system_log`: invalid value: integer `-1`, expected u64"},
      {"resolve_system_log", {{"index", 1.5}},
       "invalid args `index` for command `resolve_system_log`: invalid type: floating point `1.5`, expected u64"},
      {"resolve_system_log", {{"index", "3"}},
       "invalid args `index` for command `resolve_system_log`: invalid type: string \"3\", expected u64"},
      {"resolve_system_log", {{"index", nullptr}},
       "invalid args `index` for command `resolve_system_log`: invalid type: null, expected u64"},
      {"window_ping", {{"memoryMb", 5000000000}},
       "invalid args `memoryMb` for command `window_ping`: invalid value: integer `5000000000`, expected u32"},
      {"save_to_downloads", {{"filename", "a.bin"}, {"bytes", {1, 256}}},
       "invalid args `bytes` for command `save_to_downloads`: invalid value: integer `256`, expected u8"},
      {"write_native_modbus", {{"port", "/dev/x"}, {"slaveId", 1}, {"fc", 3}, {"address", 70000}, {"value", 1}},
       "invalid args `address` for command `write_native_modbus`: invalid value: integer `70000`, expected u16"},
      {"set_lang", {{"lang", 1}}, "invalid args `lang` for command `set_lang`: invalid type: integer `1`, expected a string"},
      {"save_audit_log", {{"payload", {{"tag", "T"}}}},
       "invalid args `payload` for command `save_audit_log`: missing field `action`"},
      // A task command refuses from its task, the same way.
      {"open_popout_window", {{"pageId", "p1"}},
       "invalid args `projectPath` for command `open_popout_window`: command open_popout_window missing required key "
       "projectPath"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.text) << c.command << " " << c.args.dump();
  // open_popout_window was refused for its missing projectPath, so no window may have been built.
  EXPECT_TRUE(windows_.wins.empty()) << "a refused task ran its body";
  // The first failing argument ends the reading.
  EXPECT_EQ(err("log_system_message", {{"message", 1}}),
            "invalid args `level` for command `log_system_message`: command log_system_message missing required key "
            "level");
  // The call above had two faults, no level and a number for message, and reported level alone. No
  // log file exists, so the body did not run with part of its arguments either.
  EXPECT_FALSE(fs::exists(process::system_log_path()));
}

TEST_F(Dispatch, OptionalsUndeclaredKeysAndBytesPayloads) {
  // memoryMb left out or null: the ping runs without a memory value.
  heartbeats_->entries["main"].memory_mb = 77;
  EXPECT_EQ(ok("window_ping", {{"memoryMb", nullptr}}), "null");
  // The seeded 77 is gone: a ping without a value writes 0 rather than keeping the last figure.
  EXPECT_EQ(heartbeats_->entries["main"].memory_mb, 0u);
  // The entry is filed under the label of the calling window, here popout_x.
  EXPECT_EQ(ok("window_ping", {{"memoryMb", 512}}, "popout_x"), "null");
  EXPECT_EQ(heartbeats_->entries["popout_x"].memory_mb, 512u);
  EXPECT_EQ(ok("window_ping"), "null");
  // Undeclared keys are ignored; any arguments object will do.
  EXPECT_EQ(ok("get_app_version", {{"extra", {{"deep", {1, 2}}}}}), "\"9.8.7\"");
  EXPECT_EQ(ok("get_app_version", json::array()), "\"9.8.7\"");
  // A raw byte payload fails every payload argument, optional ones included.
  Invocation raw{.command = "window_ping", .payload = std::vector<std::uint8_t>{1, 2}, .window = "main"};
  auto s = call(std::move(raw));
  // Assert, not expect, because error() below may be called just when the outcome holds an error.
  ASSERT_FALSE(s->outcome);
  EXPECT_EQ(s->outcome.error(),
            "invalid args `memoryMb` for command `window_ping`: command window_ping expected a value for key memoryMb "
            "but the IPC call used a bytes payload");
  // get_app_version declares no arguments, so nothing is read from the payload and its kind does
  // not matter.
  Invocation raw2{.command = "get_app_version", .payload = std::vector<std::uint8_t>{}, .window = "main"};
  EXPECT_EQ(call(std::move(raw2))->outcome->json, "\"9.8.7\"");
  // A command that needs the calling window, called from a web view without one.
  auto no_window = call("window_maximize", json::object(), std::nullopt);
  ASSERT_FALSE(no_window->outcome);
  EXPECT_EQ(no_window->outcome.error(), "current webview is not attached to a window");
}

TEST_F(Dispatch, MissingSharedStateAndSettlingOnce) {
  // A fresh environment without any shared state, unlike the fixture's, so that viewer_ping finds
  // its state missing.
  DispatchEnv env;
  env.app = &app_;
  int spawned = 0;
  std::vector<std::function<void()>> jobs;
  // Stores each job instead of running it, which lets the test look at the moment between the
  // handling of a task and its settlement.
  env.spawn = [&](std::function<void()> j) {
    ++spawned;
    jobs.push_back(std::move(j));
  };
  CommandBodies bodies;
  // Counts body runs for both commands, so a body that ran in spite of a refusal would show.
  int runs = 0;
  bodies.on("open_alarm_window", [&](const Call&) { ++runs; });
  bodies.on("viewer_ping", [&](const Call&) { ++runs; });
  Dispatcher d(std::move(bodies), std::move(env));
  int settled = 0;
  Outcome last;
  // All channels made here add to the same settled and last, so the expected counts run on through
  // the test: 1 after the task, 2 after viewer_ping, 3 after get_projects_list, 4 after ch and 5
  // after the throwing body.
  auto channel = [&] {
    return ReplyChannel([&](Outcome o) {
      ++settled;
      last = std::move(o);
    });
  };
  // A task: handled at once, settled only when its task runs, and once.
  ASSERT_TRUE(d.invoke_handler({.command = "open_alarm_window", .reply = channel()}));
  EXPECT_EQ(settled, 0);
  // The job has to be in the list before jobs[0] is called.
  ASSERT_EQ(spawned, 1);
  jobs[0]();
  EXPECT_EQ(settled, 1);
  EXPECT_EQ(runs, 1);
  // State that was never created rejects before the body.
  ASSERT_TRUE(d.invoke_handler({.command = "viewer_ping", .reply = channel()}));
  EXPECT_EQ(settled, 2);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), "state `WebviewHeartbeats` is not registered for command `viewer_ping`");
  // Still 1, from the task above: the viewer_ping body was not entered.
  EXPECT_EQ(runs, 1);
  // A command without a body in this build says so.
  ASSERT_TRUE(d.invoke_handler({.command = "get_projects_list", .reply = channel()}));
  EXPECT_EQ(last.error(), "Command get_projects_list is not available yet in this build");
  // A channel settles once whatever its holders do.
  auto ch = channel();
  EXPECT_TRUE(ch.settle(Reply::null()));
  EXPECT_FALSE(ch.settle(std::unexpected(std::string("late"))));
  // The late settlement returned false and did not reach the callback either, or this would be 5.
  EXPECT_EQ(settled, 4);
  // A body that throws rejects the call instead of ending the process.
  CommandBodies throwing;
  throwing.on("get_local_ip", [](const Call&) -> std::string { throw std::runtime_error("boom"); });
  Dispatcher d2(std::move(throwing), DispatchEnv{.app = &app_});
  // The count is read straight after this line without a wait, so get_local_ip has to settle in
  // place.
  d2.invoke_handler({.command = "get_local_ip", .reply = channel()});
  EXPECT_EQ(settled, 5);
  EXPECT_EQ(last.error(), "command get_local_ip failed: boom");
}

TEST_F(Dispatch, SystemLogCommands) {
  // One entry more than the log keeps, so that the loss of the oldest shows below.
  for (int i = 0; i < 101; ++i)
    ok("log_system_message", {{"level", "warn"}, {"message", "Disk full " + std::to_string(i)}, {"stack", "s"},
                              {"component", "c"}});
  json logs = json::parse(ok("get_system_logs"));
  ASSERT_EQ(logs.size(), 100u);
  // Newest first: of the messages 0 to 100, index 0 holds number 100, index 99 holds number 1, and
  // number 0 has been dropped. The level is upper-cased and put in brackets before the message.
  EXPECT_EQ(logs[0]["error"], "[WARN] Disk full 100");
  EXPECT_EQ(logs[99]["error"], "[WARN] Disk full 1");
  EXPECT_EQ(logs[0]["componentStack"], "c");
  EXPECT_EQ(logs[0]["resolved"], false);
  // The index counts in the newest-first list that get_system_logs returns, so valid values here
  // run from 0 to 99.
  ok("resolve_system_log", {{"index", 3}});
  ok("resolve_system_log", {{"index", 100}});  // past the end: nothing changes
  logs = json::parse(ok("get_system_logs"));
  EXPECT_EQ(logs[3]["resolved"], true);
  EXPECT_EQ(logs[2]["resolved"], false);
  ok("clear_system_logs");
  EXPECT_EQ(ok("get_system_logs"), "[]");
  // Two writers at once (in-place calls from two threads) lose nothing.
  std::thread a([&] {
    for (int i = 0; i < 20; ++i)
      ok("log_system_message", {{"level", "a"}, {"message", "x"}, {"stack", ""}, {"component", ""}});
  });
  for (int i = 0; i < 20; ++i)
    ok("log_system_message", {{"level", "b"}, {"message", "y"}, {"stack", ""}, {"component", ""}});
  // Joined before counting, so that the entries of both writers are in.
  a.join();
  // 20 from each thread. The sum stays below the limit of 100, so a shortfall can't be put down to
  // old entries being dropped.
  EXPECT_EQ(json::parse(ok("get_system_logs")).size(), 40u);
}

TEST_F(Dispatch, ApplicationQueriesAndFiles) {
  EXPECT_EQ(json::parse(ok("get_app_data_path")), (home_.documents() / "Ombrel").string());
  json tele = json::parse(ok("get_system_telemetry"));
  EXPECT_TRUE(tele["cpu_usage"].is_number());
  EXPECT_GT(tele["memory_mb"].get<std::uint64_t>(), 0u);
  // Checked on the raw text because parsing would hide the order of the keys.
  EXPECT_TRUE(ok("get_system_telemetry").starts_with("{\"cpu_usage\":"));
  // The running program's own file is among those hashed.
  const json files = json::parse(ok("check_file_integrity"));
  // On Linux this link points to the running executable, so the test finds its own name without
  // having it written down.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  const auto own = std::find_if(files.begin(), files.end(), [&](const json& f) { return f.value("file", "") == self; });
  ASSERT_NE(own, files.end()) << files.dump();
  // A SHA-256 digest is 32 bytes, which makes 64 hex digits.
  EXPECT_EQ((*own)["sha256"].get<std::string>().size(), 64u);
  EXPECT_TRUE(json::parse(ok("get_local_ip")).is_string());
  ok("set_lang", {{"lang", "ko"}});
  std::ifstream lang(home_.home() / ".config" / "com.ombrel.desktop" / "lang.json");
  std::string lang_text((std::istreambuf_iterator<char>(lang)), {});
  // Compares the exact file text, so added spaces or a final newline would fail.
  EXPECT_EQ(lang_text, "{\"lang\":\"ko\"}");
  // Downloads: a plain name only, written inside the folder.
  fs::create_directories(home_.home() / "Downloads");
  const std::string path = json::parse(ok("save_to_downloads", {{"filename", "r.bin"}, {"bytes", {0, 255, 7}}}));
  EXPECT_EQ(path, (home_.home() / "Downloads" / "r.bin").string());
  // All three bytes arrive, the zero byte included, so the data is not treated as a C string.
  EXPECT_EQ(fs::file_size(path), 3u);
  // A parent step, a subfolder, the parent itself, an empty name and a Windows path. The last is
  // refused here too, where a backslash would be a legal character in a file name.
  for (std::string bad : {"../x", "a/b", "..", "", "c:\\x"}) {
    EXPECT_FALSE(err("save_to_downloads", {{"filename", bad}, {"bytes", json::array()}}).empty()) << bad;
  }
  // path names a file, not a folder. The command still resolves and carries the failure in its
  // reply, which is why ok is used and not err.
  EXPECT_EQ(ok("open_external_folder", {{"folderPath", path}}),
            "{\"success\":false,\"error\":\"Directory does not exist\"}");
  // Cleared so that the comparison below sees just the one folder opened next.
  opened_.clear();
  EXPECT_EQ(ok("open_external_folder", {{"folderPath", home_.home().string()}}), "{\"success\":true}");
  EXPECT_EQ(opened_, std::vector<std::string>{home_.home().string()});
  // Window preferences: default object, round trip, and user ids that
  // would leave the folder.
  EXPECT_EQ(ok("get_window_prefs"), "{\"palette\":true,\"sidebar\":true}");
  // The keys go in as b, a and come back as a, b, because the JSON library keeps object keys
  // sorted by default.
  EXPECT_EQ(ok("set_window_prefs", {{"userId", "kim"}, {"prefs", {{"b", 1}, {"a", 2}}}}), "true");
  EXPECT_EQ(ok("get_window_prefs", {{"userId", "kim"}}), "{\"a\":2,\"b\":1}");
  // A bad user id is answered with false when writing and with the default object when reading,
  // not with a rejection.
  EXPECT_EQ(ok("set_window_prefs", {{"userId", "../kim"}, {"prefs", 1}}), "false");
  EXPECT_EQ(ok("get_window_prefs", {{"userId", ".."}}), "{\"palette\":true,\"sidebar\":true}");
}

TEST_F(Dispatch, WindowCommands) {
  // Built directly on the host, without a command, so the windows start from the known defaults of
  // Win.
  windows_.build({.label = "main"});
  windows_.build({.label = "viewer"});
  // The command toggles: the first call maximizes the calling window, which is main by default in
  // ok, and the second restores it.
  ok("window_maximize");
  EXPECT_TRUE(windows_.wins["main"].maximized);
  ok("window_maximize");
  EXPECT_FALSE(windows_.wins["main"].maximized);
  // The mode is matched by exact case. "Monitoring" is not recognised and gets the title for edit
  // mode, while "monitoring" gets the one for monitoring mode.
  ok("update_window_mode", {{"mode", "Monitoring"}});
  EXPECT_EQ(windows_.wins["main"].spec.title, "Ombrel (편집모드)");
  ok("update_window_mode", {{"mode", "monitoring"}});
  EXPECT_EQ(windows_.wins["main"].spec.title, "Ombrel (감시모드)");
  ok("toggle_devtools");
  EXPECT_TRUE(windows_.wins["main"].devtools);
  ok("toggle_devtools");
  EXPECT_FALSE(windows_.wins["main"].devtools);
  // Closing the viewer brings main back on the taskbar.
  windows_.wins["main"].visible = false;
  windows_.wins["main"].taskbar = false;
  // close_window acts on the window that calls it, so the label is passed here.
  ok("close_window", json::object(), "viewer");
  // Hidden, not destroyed: had the entry been erased, the brackets would create a new one, which
  // starts out visible.
  EXPECT_FALSE(windows_.wins["viewer"].visible);
  EXPECT_TRUE(windows_.wins["main"].visible);
  EXPECT_TRUE(windows_.wins["main"].taskbar);
  // Main as the only visible window: shown minimised on the taskbar.
  ok("close_window");
  EXPECT_TRUE(windows_.wins["main"].visible);
  EXPECT_TRUE(windows_.wins["main"].minimized);
  // No power_viewer window exists in this test, and the answer is then false rather than an error.
  EXPECT_EQ(ok("toggle_power_viewer_fullscreen"), "false");
  // Restoring main hides the viewer at once and destroys it later.
  windows_.wins["viewer"].visible = true;
  ok("restore_main_window");
  EXPECT_FALSE(windows_.wins["viewer"].visible);
  // The window is destroyed at some later moment, so the test polls for up to 100 times 20 ms,
  // about two seconds, and stops as soon as it is gone.
  for (int i = 0; i < 100 && windows_.exists("viewer"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(windows_.exists("viewer"));
}

TEST_F(Dispatch, ViewerAndPopoutWindows) {
  windows_.build({.label = "main"});
  ok("open_popout_window", {{"pageId", "p7"}, {"projectPath", "C:\\Projects\\Plant A"}});
  // The same page again with another path. The URL checked next still holds the first path, so the
  // open window was kept and not rebuilt.
  ok("open_popout_window", {{"pageId", "p7"}, {"projectPath", "other"}});
  // The path is percent-encoded inside the query: the colon becomes %3A, each backslash %5C and
  // the space %20. The part after # is the route and comes last, since a query placed behind it
  // would belong to the fragment.
  EXPECT_EQ(windows_.wins["popout_p7"].spec.url,
            "index.html?popout=true&pageId=p7&projectPath=C%3A%5CProjects%5CPlant%20A#/monitor/graphic");
  EXPECT_EQ(windows_.wins["popout_p7"].spec.title, "Ombrel (팝아웃)");
  ok("open_alarm_window");
  // Set by hand, so that the second open has something to undo.
  windows_.wins["popout_alarm"].minimized = true;
  ok("open_alarm_window");
  EXPECT_FALSE(windows_.wins["popout_alarm"].minimized);
  EXPECT_EQ(windows_.wins["popout_alarm"].spec.url, "index.html?alarm=true");
  EXPECT_EQ(windows_.wins["popout_alarm"].spec.min_size, (std::pair{720, 480}));
  ok("launch_viewer_window", {{"projectJson", "{\"p\":1}"}});
  EXPECT_EQ(windows_.wins["viewer"].spec.url, "index.html?viewer=true#/monitor/graphic");
  // Opening the viewer hides main and takes it off the taskbar, which is the state that
  // close_window and restore_main_window reverse.
  EXPECT_FALSE(windows_.wins["main"].visible);
  EXPECT_FALSE(windows_.wins["main"].taskbar);
  // The project was passed as a string and is returned as a JSON string, hence the second layer of
  // escaping.
  EXPECT_EQ(ok("read_viewer_project"), "\"{\\\"p\\\":1}\"");
  // Launched again without a project: the open viewer is told to reload, and the project stored by
  // the first launch stays in place.
  ok("launch_viewer_window");
  EXPECT_EQ(windows_.wins["viewer"].scripts, std::vector<std::string>{"window.location.reload()"});
  EXPECT_EQ(ok("read_viewer_project"), "\"{\\\"p\\\":1}\"");
  ok("open_new_project_window", {{"projectJson", "{}"}});
  ok("open_security_window");
  ok("open_bems_window");
  ok("open_mech_monitoring_window");
  std::map<std::string, std::string> urls;
  // Labels of project windows have a part after "project_" that the test does not fix, so they are
  // gathered under the bare prefix.
  for (auto& [l, w] : windows_.wins) urls[l.starts_with("project_") ? "project_" : l] = w.spec.url;
  EXPECT_EQ(urls["project_"], "index.html?mode=edit#/edit/graphic");
  EXPECT_EQ(urls["security_dashboard"], "index.html?security=true");
  EXPECT_EQ(urls["popout_bems"], "index.html#/monitor/bems?popout=true");
  EXPECT_EQ(urls["mech_viewer"], "index.html?viewer=true&mode=mech#/monitor/graphic");
  // The power viewer reopens at its saved bounds.
  ok("open_power_monitoring_window");
  // With no bounds saved yet, the window opens maximized.
  EXPECT_TRUE(windows_.wins["power_viewer"].spec.maximized);
  windows_.wins["power_viewer"].maximized = false;
  // The callback in the spec saves the window's present bounds. It has to be called before
  // destroy, because afterwards the host answers every query for this label with an empty
  // optional.
  windows_.wins["power_viewer"].spec.on_bounds_event();
  windows_.destroy("power_viewer");
  ok("open_power_monitoring_window");
  EXPECT_FALSE(windows_.wins["power_viewer"].spec.maximized);
  // The bounds saved by the callback are the host's fixed 10, 20 and 800 by 600.
  EXPECT_EQ(windows_.wins["power_viewer"].spec.position, (std::pair{10, 20}));
  EXPECT_EQ(windows_.wins["power_viewer"].spec.inner_size, (std::pair{800, 600}));
  // The reply is the new state, so two calls in a row give true and then false.
  EXPECT_EQ(ok("toggle_power_viewer_fullscreen"), "true");
  EXPECT_EQ(ok("toggle_power_viewer_fullscreen"), "false");
  // rfind with a start of 0 can match just at the beginning, so this tests the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(err("launch_native_viewer", {{"pageId", "a"}, {"projectPath", "b"}}).rfind("Native viewer executable not found.", 0),
            0u);
}

TEST_F(Dispatch, FileDialogs) {
  const fs::path dir = home_.home();
  std::ofstream(dir / "a.txt") << "hello";
  // The bytes FF FE are not valid UTF-8, so this file can't be returned as text.
  std::ofstream(dir / "bad.bin") << std::string("\xff\xfe", 2);
  // One answer for each dialog, in order. An empty list stands for a cancelled dialog.
  dialogs_.answers = {{(dir / "a.txt").string()}, {}, {(dir / "bad.bin").string()}};
  EXPECT_EQ(ok("open_file", {{"options", {{"title", "T"}}}}),
            "{\"canceled\":false,\"filePath\":\"" + (dir / "a.txt").string() + "\",\"content\":\"hello\"}");
  EXPECT_EQ(dialogs_.seen.back().title, "T");
  EXPECT_EQ(ok("open_file", {{"options", json::object()}}), "{\"canceled\":true}");
  EXPECT_EQ(dialogs_.seen.back().title, "Open File");
  // Options that are not an object are accepted. The reply has the path but no content, because
  // the file is not text.
  EXPECT_EQ(ok("open_file", {{"options", 5}}), "{\"canceled\":false,\"filePath\":\"" + (dir / "bad.bin").string() + "\"}");
  dialogs_.answers = {{(dir / "a.txt").string(), (dir / "bad.bin").string()}};
  // Two files are chosen but one is listed: unlike open_file, this command leaves an unreadable
  // one out altogether.
  EXPECT_EQ(json::parse(ok("open_files_multiple", {{"options", nullptr}}))["files"].size(), 1u);
  // Folders: the choice, or null when cancelled; a null title is absent.
  dialogs_.answers = {{dir.string()}, {}};
  EXPECT_EQ(json::parse(ok("select_folder", {{"title", nullptr}, {"defaultPath", "/tmp"}})), dir.string());
  EXPECT_EQ(dialogs_.seen.back().title, "Select Folder");
  EXPECT_EQ(dialogs_.seen.back().start_folder, "/tmp");
  // Here a cancelled dialog gives a plain null, not the object with canceled that the file
  // commands return.
  EXPECT_EQ(ok("select_project_folder"), "null");
  // Save: filters and the extension rules.
  dialogs_.answers = {{(dir / "out").string()}};
  // The chosen name has no extension and takes the one from defaultPath with its case kept, so out
  // becomes out.XLSX. The Excel filter is found in spite of the capitals.
  EXPECT_EQ(json::parse(ok("save_binary_file", {{"options", {{"defaultPath", "report.XLSX"}}}, {"bytes", {1, 2}}}))["filePath"],
            (dir / "out.XLSX").string());
  ASSERT_EQ(dialogs_.seen.back().filters.size(), 1u);
  EXPECT_EQ(dialogs_.seen.back().filters[0].name, "Excel");
  EXPECT_EQ(fs::file_size(dir / "out.XLSX"), 2u);
  dialogs_.answers = {{(dir / "e").string()}};
  ok("save_binary_file", {{"options", {{"defaultPath", "a.csv"}, {"filters", json::array()}}}, {"bytes", {1}}});
  // An empty filters list given by the caller is respected, so none is derived from a.csv. The
  // extension is still added, and e becomes e.csv.
  EXPECT_TRUE(dialogs_.seen.back().filters.empty());
  EXPECT_TRUE(fs::exists(dir / "e.csv"));
  dialogs_.answers = {{(dir / "s.txt").string()}};
  json filters = json::array();
  // This filter has no name and is dropped whole. In the next one the name is present, and just
  // the number among its extensions is dropped.
  filters.push_back({{"extensions", {"x"}}});
  filters.push_back({{"name", "B"}, {"extensions", {"b", 3}}});
  json options = {{"content", "text"}, {"filters", filters}};
  ok("save_file", {{"options", options}});
  ASSERT_EQ(dialogs_.seen.back().filters.size(), 1u);
  EXPECT_EQ(dialogs_.seen.back().filters[0].extensions, std::vector<std::string>{"b"});
  std::ifstream saved(dir / "s.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(saved)), {}), "text");
  // The queued answer was used up by the save above, and the call reports a cancel rather than an
  // error.
  EXPECT_EQ(ok("save_file", {{"options", json::object()}}), "{\"canceled\":true}");
}

}  // namespace
}  // namespace ombrel::desktop::commands
