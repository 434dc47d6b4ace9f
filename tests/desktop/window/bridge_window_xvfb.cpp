// The page-to-desktop bridge in real windows (GTK + WebKitGTK under Xvfb):
// a page of the application calls desktop commands and shell operations, the
// permission set decides per window, a frame of another origin reaches
// nothing, windows open under their labels and addresses, and the GTK file
// chooser answers the dialog commands.
#include "desktop/assets/asset_table.h"
#include "desktop/commands/desktop_bodies.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/shell/gtk_shell.h"
#include "process/webview_heartbeats.h"

#include "support/temp_home.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>

namespace ombrel::desktop::shell {
namespace {

namespace cmds = desktop::commands;
namespace fs = std::filesystem;
using nlohmann::json;

// Sends calls from page script through the bridge to the dispatcher and the GTK shell, then
// compares what the page got with what the shell reports. One World serves the whole suite: the
// shell is made first because the app handle points into it, then the dispatcher is built and
// attached, and only then is the main window opened. Calls wait for the page's promise while the
// main loop runs, so a file chooser has to be given its answer by a timer set up before the call.
// Tests that open further windows destroy them at their end, since main and the shell are shared.
struct World {
  test::TempHome home;
  std::unique_ptr<GtkShell> shell;
  cmds::AppHandle app;
  std::unique_ptr<cmds::Dispatcher> dispatcher;
  std::shared_ptr<process::WebviewHeartbeats> heartbeats = std::make_shared<process::WebviewHeartbeats>();
};
// Filled by SetUpTestSuite. The dispatcher keeps a pointer to `app` inside it, so the object has
// to stay at one address while calls are made.
World* world = nullptr;

class BridgeWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new World;
    world->shell = GtkShell::create({.assets = &desktop::assets::embedded_ui_assets(), .backend_port = [] { return 1u; }});
    ASSERT_TRUE(world->shell) << "no display: run under xvfb-run";
    world->app = {.windows = world->shell.get(), .dialogs = &world->shell->dialogs(), .version = "9.9.9"};
    cmds::DispatchEnv env{.app = &world->app};
    // The dispatcher and the test share this one object, which lets a test read what window_ping
    // stored.
    env.states.put(cmds::StateName::webview_heartbeats, world->heartbeats);
    auto bodies = cmds::all_bodies();
    // A body with a byte reply, as a file-reading command gives.
    bodies.on("ai_studio_read_file", [](const cmds::Call&) { return cmds::Reply::raw({1, 2, 255}); });
    world->dispatcher = std::make_unique<cmds::Dispatcher>(std::move(bodies), std::move(env));
    // The shell gets a plain pointer while World keeps the ownership, so the dispatcher must
    // outlive every page call.
    world->shell->set_dispatcher(world->dispatcher.get());
    ASSERT_TRUE(world->shell->open_window({.label = "main", .url = "index.html", .title = "main"}));
    // Opening returns before the page has loaded, so the tests may call the bridge only after this
    // wait.
    wait_for_bridge("main");
  }

  // Runs the main loop until `done` or the time is up.
  static bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // turn of the loop.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // FALSE keeps the iteration from blocking when no event is pending; otherwise the deadline
      // might not be looked at in time. The 2 ms sleep below keeps the wait from using a full
      // processor.
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return true;
  }

  static void wait_for_bridge(const std::string& label) {
    ASSERT_TRUE(pump_until([&] {
      // A failed evaluation counts as "not yet" and is tried again. Results arrive as JSON text,
      // hence the quotation marks inside the expected string.
      auto r = world->shell->evaluate_for_result(label, "return typeof window.__ombrelHost;");
      return r && *r == "\"object\"";
    })) << "the bridge never appeared in " << label;
  }

  // Calls through the page's bridge; the settled value, or {"error": text}.
  static json page_call(const std::string& label, const std::string& cmd, const json& args = json::object()) {
    // Dumping the command and arguments as JSON makes them valid script literals with their quotes
    // escaped. An undefined result is turned into null because JSON would drop the key, and byte
    // replies become a plain array under "bytes".
    const std::string body = "try { const v = await window.__ombrelHost.invoke(" + json(cmd).dump() + ", " +
                             args.dump() +
                             "); return v instanceof Uint8Array ? {bytes: Array.from(v)} : {value: v === undefined ? "
                             "null : v}; } catch (e) { return {error: String(e && e.message !== undefined ? e.message "
                             ": e)}; }";
    auto r = world->shell->evaluate_for_result(label, body);
    // A script that could not run gets a key of its own, so it cannot be mistaken for a command's
    // error and its text shows in the failed comparison.
    if (!r) return json{{"script_failed", r.error()}};
    return json::parse(*r);
  }
};

TEST_F(BridgeWindow, CommandsRoundTripWithTheirTexts) {
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(page_call("main", "get_app_version"), (json{{"value", "9.9.9"}}));
  // Command names are matched with their case: one capital letter makes the name unknown.
  EXPECT_EQ(page_call("main", "get_App_version"), (json{{"error", "Command get_App_version not found"}}));
  // An index with a fraction is refused, not rounded, and the page sees the whole text of the
  // refusal.
  EXPECT_EQ(page_call("main", "resolve_system_log", {{"index", 1.5}}),
            (json{{"error",
                   "invalid args `index` for command `resolve_system_log`: invalid type: floating point `1.5`, "
                   "expected u64"}}));
  EXPECT_EQ(page_call("main", "get_window_prefs"), (json{{"value", {{"palette", true}, {"sidebar", true}}}}));
  EXPECT_EQ(page_call("main", "ai_studio_read_file", {{"path", "x"}}), (json{{"bytes", {1, 2, 255}}}));
  EXPECT_EQ(page_call("main", "window_ping", {{"memoryMb", 64}}), (json{{"value", nullptr}}));
  // The entries are read under the mutex that belongs to them. The page sent only memoryMb, so the
  // key "main" comes from the window that made the call.
  std::lock_guard lock(world->heartbeats->mutex);
  EXPECT_EQ(world->heartbeats->entries["main"].memory_mb, 64u);
}

TEST_F(BridgeWindow, ShellOperationsFollowThePermissionSet) {
  // The shell operation reports the build's version, while get_app_version above reports the
  // "9.9.9" given to the app handle.
  EXPECT_EQ(page_call("main", "plugin:app|version"), (json{{"value", OMBREL_VERSION}}));
  EXPECT_EQ(page_call("main", "plugin:window|set_title", {{"value", "Retitled"}}), (json{{"value", nullptr}}));
  EXPECT_EQ(world->shell->title_and_url("main")->first, "Retitled");
  // Main may set its title but not minimize, so a permission covers a single operation and not the
  // whole window group.
  EXPECT_EQ(page_call("main", "plugin:window|minimize"),
            (json{{"error", "Command plugin:window|minimize not allowed by ACL"}}));
  EXPECT_EQ(page_call("main", "plugin:process|exit"), (json{{"error", "Command plugin:process|exit not allowed by ACL"}}));
  // An event a page emits comes back to the pages as a DOM event.
  auto heard = world->shell->evaluate_for_result("main", R"(
    const got = new Promise((resolve) => window.addEventListener('bridge-test', (e) => resolve(e.detail), {once: true}));
    await window.__ombrelHost.emit('bridge-test', {n: 7});
    return await got;)");
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(json::parse(*heard), (json{{"n", 7}}));

  ASSERT_TRUE(world->shell->open_window({.label = "power_viewer", .url = "index.html", .title = "power"}));
  wait_for_bridge("power_viewer");
  EXPECT_EQ(page_call("power_viewer", "plugin:event|listen", {{"event", "tag-updates"}}),
            (json{{"error", "Command plugin:event|listen not allowed by ACL"}}));
  // The same operation succeeded from main above; only the calling window differs.
  EXPECT_EQ(page_call("power_viewer", "plugin:app|version"),
            (json{{"error", "Command plugin:app|version not allowed by ACL"}}));
  // Desktop commands are every window's.
  EXPECT_EQ(page_call("power_viewer", "get_app_version"), (json{{"value", "9.9.9"}}));
  // Removed so that the shared shell goes into the next test without this window.
  world->shell->destroy("power_viewer");
}

TEST_F(BridgeWindow, AFrameOfAnotherOriginReachesNothing) {
  // The frame tries the message handler directly, with and without a guessed
  // token, and reports what it got to its parent.
  const std::string frame_page = R"(<script>
    const out = {host: typeof window.__ombrelHost, origin: String(window.origin), results: []};
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ombrel;
    const tries = ['get_app_version', 'plugin:app|version'];
    (async () => {
      for (const cmd of tries) {
        if (!h) { out.results.push('no handler'); continue; }
        try { out.results.push({value: await h.postMessage(JSON.stringify({kind: 'invoke', token: 'x', cmd, args: {}}))}); }
        catch (e) { out.results.push({error: String(e && e.message !== undefined ? e.message : e)}); }
      }
      parent.postMessage(JSON.stringify(out), '*');
    })();
  </script>)";
  // A sandboxed inline frame without same-origin rights has an origin of its
  // own, unlike any page of the application.
  const std::string body = "const src = " + json(frame_page).dump() + R"(;
    return await new Promise((resolve) => {
      window.addEventListener('message', (m) => resolve(JSON.parse(m.data)), {once: true});
      const f = document.createElement('iframe');
      f.setAttribute('sandbox', 'allow-scripts');
      f.srcdoc = src;
      document.body.appendChild(f);
      setTimeout(() => resolve({timeout: true}), 10000);
    });)";
  // The parent listens before it adds the frame, so the report cannot be missed. After 10 s
  // without one it resolves with a timeout mark, and the test fails with a message instead of
  // hanging.
  auto r = world->shell->evaluate_for_result("main", body);
  ASSERT_TRUE(r) << r.error();
  const json got = json::parse(*r);
  ASSERT_FALSE(got.contains("timeout")) << *r;
  // The frame does not get the bridge object, which leaves it only the raw message handler to try.
  EXPECT_EQ(got["host"], "undefined");
  EXPECT_EQ(got["origin"], "null") << "the frame must have an origin of its own";
  // WebKit hands the frame the message handler; the host refuses it.
  EXPECT_EQ(got["results"], (json{{{"error", "Command get_app_version not allowed by ACL"}},
                                  {{"error", "Command plugin:app|version not allowed by ACL"}}}))
      << *r;
}

TEST_F(BridgeWindow, PopoutsAndViewersOpenUnderTheirLabelsAndAreReused) {
  // Counts how many windows carry a label, so a second window under the same label would show as
  // 2.
  const auto count = [](const std::string& label) {
    int n = 0;
    for (const auto& l : world->shell->labels()) n += l == label;
    return n;
  };
  EXPECT_EQ(page_call("main", "open_popout_window", {{"pageId", "p1"}, {"projectPath", "/plant a"}}),
            (json{{"value", nullptr}}));
  // The label is built from the page id alone, so this call meets the existing window. Its other
  // project path is not taken over: the address checked below still holds the first one.
  EXPECT_EQ(page_call("main", "open_popout_window", {{"pageId", "p1"}, {"projectPath", "/other"}}),
            (json{{"value", nullptr}}));
  EXPECT_EQ(count("popout_p1"), 1);
  ASSERT_TRUE(pump_until([] {
    auto t = world->shell->title_and_url("popout_p1");
    return t && t->second.find("index.html") != std::string::npos;
  }));
  // The path is percent-encoded as a query value: "/" becomes %2F and the blank becomes %20, so
  // "/plant a" reads %2Fplant%20a.
  EXPECT_EQ(world->shell->title_and_url("popout_p1")->second,
            "ombrel://localhost/index.html?popout=true&pageId=p1&projectPath=%2Fplant%20a#/monitor/graphic");
  EXPECT_EQ(world->shell->title_and_url("popout_p1")->first, "Ombrel (팝아웃)");

  EXPECT_EQ(page_call("main", "launch_viewer_window", {{"projectJson", "{\"v\":1}"}}), (json{{"value", nullptr}}));
  EXPECT_EQ(count("viewer"), 1);
  // Launching the viewer hides main, and the project text given here is what the viewer reads back
  // below.
  EXPECT_EQ(world->shell->is_visible("main"), false);
  wait_for_bridge("viewer");
  EXPECT_EQ(world->shell->title_and_url("viewer")->second,
            "ombrel://localhost/index.html?viewer=true#/monitor/graphic");
  EXPECT_EQ(page_call("viewer", "read_viewer_project"), (json{{"value", "{\"v\":1}"}}));
  // A launch from the viewer itself, without a project, succeeds and reuses the window that is
  // there.
  EXPECT_EQ(page_call("viewer", "launch_viewer_window"), (json{{"value", nullptr}}));
  EXPECT_EQ(count("viewer"), 1);
  EXPECT_EQ(page_call("main", "open_alarm_window"), (json{{"value", nullptr}}));
  EXPECT_EQ(page_call("main", "open_alarm_window"), (json{{"value", nullptr}}));
  EXPECT_EQ(count("popout_alarm"), 1);
  // The viewer's close brings main back.
  wait_for_bridge("viewer");
  // The call closes the very window it comes from, yet its reply must still reach the page.
  EXPECT_EQ(page_call("viewer", "close_window"), (json{{"value", nullptr}}));
  EXPECT_EQ(world->shell->is_visible("main"), true);
  EXPECT_EQ(world->shell->is_visible("viewer"), false);
  for (const std::string l : {"popout_p1", "popout_alarm", "viewer"}) world->shell->destroy(l);
}

// Answers the next GTK file chooser: a file name in a folder, or cancel. The
// chooser checks a save choice asynchronously, so the answer is repeated
// until the dialog is gone.
void answer_next_chooser(std::optional<std::pair<fs::path, std::string>> choice) {
  // Carries the state from one timer tick to the next. The callback owns it and deletes it on each
  // path that removes the timer.
  struct Job {
    std::optional<std::pair<fs::path, std::string>> choice;
    GtkWidget* chooser = nullptr;
    int ticks = 0;
  };
  // A plain C callback cannot capture anything, so the choice travels through the data pointer.
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        GList* tops = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* t = tops; t; t = t->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
            found = GTK_WIDGET(t->data);
        // Frees only the list; the windows in it belong to GTK.
        g_list_free(tops);
        if (!found) {
          // The same finding, no visible chooser, means "wait" before one was seen and "finished"
          // afterwards; `chooser` tells the two apart.
          if (!job->chooser) return G_SOURCE_CONTINUE;  // not shown yet
          delete job;                                   // answered and gone
          return G_SOURCE_REMOVE;
        }
        if (job->chooser && job->chooser != found) {  // ours is gone; this one is the next call's
          delete job;
          return G_SOURCE_REMOVE;
        }
        if (!job->chooser) {
          job->chooser = found;
          // The first tick only fills in folder and name. The response waits for the next tick,
          // which gives the chooser 100 ms to take them in.
          if (job->choice) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(found), job->choice->first.c_str());
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(found), job->choice->second.c_str());
          }
          return G_SOURCE_CONTINUE;
        }
        gtk_dialog_response(GTK_DIALOG(found), job->choice ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        return G_SOURCE_CONTINUE;
      },
      new Job{std::move(choice)});
}

TEST_F(BridgeWindow, FileDialogsAnsweredInTheChooser) {
  const fs::path dir = world->home.home();
  // Must come before page_call, which does not return until the dialog has been answered.
  answer_next_chooser(std::pair{dir, std::string("saved.txt")});
  const json saved = page_call("main", "save_file", {{"options", {{"title", "Save it"}, {"content", "abc"}}}});
  EXPECT_EQ(saved, (json{{"value", {{"canceled", false}, {"filePath", (dir / "saved.txt").string()}}}}));
  std::ifstream in(dir / "saved.txt");
  // Reads the file back, so the test does not rest on the reported path alone.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "abc");

  answer_next_chooser(std::nullopt);
  // A cancelled folder choice gives plain null, while a cancelled open_file below gives an object
  // with only the canceled mark.
  EXPECT_EQ(page_call("main", "select_folder", {{"title", nullptr}}), (json{{"value", nullptr}}));
  answer_next_chooser(std::nullopt);
  EXPECT_EQ(page_call("main", "open_file", {{"options", json::object()}}), (json{{"value", {{"canceled", true}}}}));
}

}  // namespace
}  // namespace ombrel::desktop::shell
