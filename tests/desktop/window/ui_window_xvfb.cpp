// The real web UI (the embedded dist_ui) in a desktop window under Xvfb,
// against a real ombrel-service with a temporary HOME: a fresh install gets
// from sign-in to its first page through the sign-in screen's own project
// commands; an operator signs in and sees values ingested after sign-in
// reach a page's value box and the tag list within 2 s; a pop-out the
// main window opens signs in by itself; and the exhibit view opens and
// closes an
// installation of fake devices on loopback (a scripted PJLink projector, a
// UDP receiver standing in for a lighting node, and one for a media PC's
// wake packets) in list order and in reverse.
#include "desktop/assets/asset_table.h"
#include "desktop/commands/desktop_bodies.h"
#include "desktop/commands/dispatcher.h"
#include "desktop/shell/gtk_shell.h"
#include "desktop/supervision.h"
#include "platform/process.h"

#include "exhibit/fake_projector.h"
#include "support/artefacts.h"
#include "support/http_client.h"
#include "support/service_harness.h"
#include "support/temp_home.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace ombrel::desktop::shell {
namespace {

namespace cmds = desktop::commands;
namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A loopback address of this run's own, so fixed device ports (Art-Net 6454,
// wake ports 9 and 7) do not meet another run's, and nothing is broadcast.
std::string own_loopback(int host) {
  const int pid = static_cast<int>(::getpid());
  return fmt::format("127.{}.{}.{}", 100 + pid % 100, 1 + (pid / 100) % 250, host);
}

sockaddr_in address_of(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// Keeps every datagram sent to one address and port, with its arrival time.
class UdpReceiver {
 public:
  struct Datagram {
    Clock::time_point at;
    std::vector<uint8_t> bytes;
  };
  UdpReceiver(const std::string& ip, uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const sockaddr_in a = address_of(ip, port);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    timeval tv{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (bound_) thread_ = std::thread([this] { loop(); });
  }
  ~UdpReceiver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  std::vector<Datagram> received() {
    std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  void loop() {
    std::vector<uint8_t> buf(2048);
    while (!stop_) {
      const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n < 0) continue;
      std::lock_guard lock(mutex_);
      got_.push_back({Clock::now(), {buf.begin(), buf.begin() + n}});
    }
  }
  int fd_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Datagram> got_;
  std::thread thread_;
};

// A listening TCP port: the media PC's answer to the probe.
class Listener {
 public:
  explicit Listener(const std::string& ip) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a = address_of(ip, 0);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// The user's answers to the file dialogs, given in advance: a test stands in
// for the person clicking in the dialog, the commands behind it stay real.
class ScriptedDialogs : public cmds::DialogLayer {
 public:
  std::vector<std::string> choose(const cmds::DialogRequest& request) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(request.title);
    if (answers_.empty()) return {};
    std::string a = answers_.front();
    answers_.erase(answers_.begin());
    return {a};
  }
  void answer(std::string path) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(path));
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> answers_, asked_;
};

struct World {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
  std::thread io_thread{[this] { io.run(); }};
  ~World() {
    work.reset();
    io.stop();
    io_thread.join();
  }
  test::TempHome home;
  test::ServiceHarness service;
  std::unique_ptr<GtkShell> shell;
  cmds::AppHandle app;
  std::unique_ptr<cmds::Dispatcher> dispatcher;
};
World* world = nullptr;

fs::path artefact_dir() { return ombrel::test::artefact_dir("desktop"); }

// Small page helpers every script starts with: a React-visible value change
// and a lookup by visible text.
constexpr const char* kPageHelpers = R"(
  const $ = (s) => document.querySelector(s);
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
  const setValue = (el, v) => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
  };
)";

class UiWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new World;
    world->service.start({"--child"});
    ASSERT_TRUE(world->service.wait_for_runtime_json(60s)) << world->service.stderr_text();
    // A project without a folder reads its pages from the server's default
    // project: one page with a value box bound to the tag the live test makes.
    const fs::path project = world->service.home() / "Documents" / "Ombrel" / "projects" / "default_project";
    fs::create_directories(project);
    const json pages = json::array({{{"id", "page_window"},
                                     {"name", "창 감시"},
                                     {"components",
                                      {{{"id", "win_box"}, {"type", "ValueBox"}, {"x", 200}, {"y", 200}, {"width", 220},
                                        {"height", 80}, {"tags", {{"val", "WIN_T1"}}}, {"style", {{"fontSize", 30}}}}}}}});
    std::ofstream(project / "pages.spg") << pages.dump();
    world->shell = GtkShell::create({.assets = &desktop::assets::embedded_ui_assets(),
                                     .backend_port = [] { return unsigned{world->service.core_port()}; }});
    ASSERT_TRUE(world->shell) << "no display: run under xvfb-run";
    world->app = {.windows = world->shell.get(), .dialogs = &world->shell->dialogs(), .version = OMBREL_VERSION};
    cmds::DispatchEnv env{.app = &world->app};
    // The exhibit bodies are coroutines, run on the runtime's I/O executor.
    env.executor = world->io.get_executor();
    world->dispatcher = std::make_unique<cmds::Dispatcher>(cmds::all_bodies(), std::move(env));
    world->shell->set_dispatcher(world->dispatcher.get());
    ASSERT_TRUE(world->shell->open_window({.label = "main", .url = "index.html", .title = "main"}));
  }
  static void TearDownTestSuite() {
    if (world && world->shell) world->shell->destroy("main");
    delete world;
    world = nullptr;
  }

  // Runs the main loop for about `d`, calling `watch` meanwhile.
  static void pump_for(std::chrono::milliseconds d, const std::function<void()>& watch = {}) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      if (watch) watch();
      g_usleep(2000);
    }
  }

  // Runs a script body in a window (the main one unless named); its value, or {"script_failed": text}.
  static json page(const std::string& body, std::string_view label = "main") {
    auto r = world->shell->evaluate_for_result(label, std::string(kPageHelpers) + body);
    if (!r) return json{{"script_failed", r.error()}};
    return r->empty() ? json() : json::parse(*r, nullptr, false);
  }

  // Evaluates `body` until it answers something true; the last answer.
  static json wait_page(const std::string& body, std::chrono::seconds limit = 20s,
                        const std::function<void()>& watch = {}, std::string_view label = "main") {
    const auto end = Clock::now() + limit;
    json last;
    for (;;) {
      last = page(body, label);
      const bool truthy = !last.is_null() && !(last.is_boolean() && !last.get<bool>()) &&
                          !(last.is_string() && last.get<std::string>().empty()) && !last.contains("script_failed");
      if (truthy || Clock::now() > end) return last;
      pump_for(100ms, watch);
    }
  }

  static void screenshot(const std::string& name) {
    const fs::path shot = artefact_dir() / name;
    const fs::path tool = fs::path(OMBREL_TEST_TOOLS_DIR) / "ombrel_x11_screenshot";
    platform::SpawnOptions opts;
    auto pid = platform::spawn_process(tool, {tool.string(), shot.string()}, opts);
    ASSERT_TRUE(pid) << pid.error();
    // The tool reads the display while the window keeps drawing.
    std::optional<int> code;
    while (!code) {
      pump_for(50ms);
      if (auto st = platform::try_wait_process(*pid)) code = st->code;
    }
    EXPECT_EQ(*code, 0);
    EXPECT_GT(fs::file_size(shot), 1000u);
  }

  // Signs in as the administrator, to monitoring (where the live feed runs),
  // once per run: a wrong password first, which the server refuses with the
  // sign-in message, then the right one.
  static void sign_in() {
    if (page("return !!$('[data-testid=footer]');") == json(true)) return;
    ASSERT_EQ(wait_page("return typeof window.__ombrelHost === 'object' && !!$('input[name=password]');"), json(true));
    // Earlier tests opened projects of their own: the server goes back to
    // its default project, whose page the live test watches.
    const fs::path folder = world->service.home() / "Documents" / "Ombrel" / "projects" / "default_project";
    auto back = test::http_post(world->service.core_port(), "/api/configure-project",
                                json{{"path", folder.string()}}.dump(), {{"content-type", "application/json"}});
    ASSERT_EQ(back.status, 200) << back.body;
    // The project a previous session of this desktop left in the list; it
    // names no folder, so the server keeps the project it has.
    if (page("return !!$('select[name=project] option[value=local_window]');") != json(true)) {
      page(R"(const list = JSON.parse(localStorage.getItem('scada_projects') || '[]');
              list.push({id: 'local_window', name: '창 시험', createdAt: Date.now()});
              localStorage.setItem('scada_projects', JSON.stringify(list));
              setTimeout(() => location.reload(), 0); return true;)");
      pump_for(500ms);
      ASSERT_EQ(wait_page("return typeof window.__ombrelHost === 'object' && !!$('input[name=password]');"), json(true));
    }
    ASSERT_EQ(wait_page("return !!$('select[name=project] option[value=local_window]');"), json(true));
    ASSERT_EQ(wait_page("return $('[data-testid=server-state]')?.textContent.includes('연결됨');"), json(true))
        << "the page never reached the server";
    const auto submit = [](const std::string& password) {
      return page(R"(
        setValue($('select[name=project]'), 'local_window');
        setValue($('input[name=userId]'), 'admin');
        setValue($('select[name=mode]'), 'monitoring');
        setValue($('input[name=password]'), )" + json(password).dump() + R"();
        await new Promise((r) => setTimeout(r, 50));
        $('button[type=submit]').click();
        return true;)");
    };
    submit("not-the-password");
    EXPECT_EQ(wait_page("return $('[data-testid=signin-error]')?.textContent;"),
              json("아이디 또는 비밀번호가 올바르지 않습니다."));
    submit("mirt");
    ASSERT_EQ(wait_page("return !!$('[data-testid=footer]');"), json(true))
        << page("return document.body.innerText;").dump();
  }
};

// Runs first, while HOME is as a new installation leaves it: no project
// folder, nothing in the window's storage.
TEST_F(UiWindow, AFreshInstallCreatesItsFirstProjectAtSignInAndReachesItsFirstPage) {
  ASSERT_EQ(wait_page("return typeof window.__ombrelHost === 'object' && !!$('input[name=password]');"), json(true));
  const fs::path projects = world->home.product() / "projects";
  EXPECT_EQ(wait_page("return $('[data-testid=server-state]')?.textContent === 'SCADA 서버 연결됨';"), json(true));
  EXPECT_EQ(page("return [...$('select[name=project]').options].map((o) => o.textContent);"), json({"-- 프로젝트 선택 --"}));
  screenshot("ui_window_fresh_signin.png");

  // The first project, made on the sign-in screen, is chosen at once.
  page("$('[data-command=project_new]').click(); return true;");
  ASSERT_EQ(wait_page("return !!$('input[name=projectName]');"), json(true));
  page(R"(setValue($('input[name=projectName]'), '첫 프로젝트'); return true;)");
  pump_for(100ms);
  page("byText('button', '생성').click(); return true;");
  ASSERT_EQ(wait_page("const s = $('select[name=project]'); return s.value !== '' && s.selectedOptions[0].textContent;"),
            json("첫 프로젝트"))
      << page("return document.body.innerText;").dump();
  EXPECT_TRUE(fs::is_directory(projects / "첫 프로젝트"));

  page(R"(setValue($('input[name=password]'), 'mirt'); $('button[type=submit]').click(); return true;)");
  ASSERT_EQ(wait_page("return $('[data-testid=page-list]')?.dataset.loaded === 'true' && "
                      "$('[data-testid=active-page]')?.textContent;"),
            json("새 화면"))
      << page("return document.body.innerText;").dump();
  EXPECT_NE(page("return location.hash;").get<std::string>().find("#/edit/graphic"), std::string::npos);
  screenshot("ui_window_first_page.png");

  // Back on the sign-in screen, a folder made meanwhile by hand appears when
  // the window comes to the front, and can be renamed and deleted there.
  page("byText('[role=menuitem]', '파일(F)').click(); return true;");
  pump_for(100ms);
  page("$('[data-command=file_logout]').click(); return true;");
  ASSERT_EQ(wait_page("return !!$('select[name=project]');"), json(true));
  fs::create_directories(projects / "손수 만든 폴더");
  page("window.dispatchEvent(new Event('focus')); return true;");
  ASSERT_EQ(wait_page("const o = [...$('select[name=project]').options].find((o) => o.textContent === '손수 만든 폴더'); "
                      "if (o) setValue($('select[name=project]'), o.value); return !!o;"),
            json(true));
  pump_for(100ms);
  page("$('[data-command=project_rename]').click(); return true;");
  ASSERT_EQ(wait_page("return $('input[name=projectName]')?.value;"), json("손수 만든 폴더"));
  page(R"(setValue($('input[name=projectName]'), '이름 바꾼 폴더'); return true;)");
  pump_for(100ms);
  page("byText('button', '확인').click(); return true;");
  EXPECT_EQ(wait_page("return $('select[name=project]').selectedOptions[0]?.textContent === '이름 바꾼 폴더';"), json(true))
      << page("return document.body.innerText;").dump();
  EXPECT_TRUE(fs::is_directory(projects / "이름 바꾼 폴더"));
  EXPECT_FALSE(fs::exists(projects / "손수 만든 폴더"));

  // The buttons stay disabled until the rename has finished, a moment after
  // the list shows the new name.
  ASSERT_EQ(wait_page("const b = $('[data-command=project_delete]'); if (b.disabled) return false; b.click(); return true;"),
            json(true));
  ASSERT_EQ(wait_page("return $('[role=dialog]')?.innerText.includes('\"이름 바꾼 폴더\"를 삭제하시겠습니까?');"), json(true))
      << page("return $('[role=dialog]')?.innerText;").dump();
  screenshot("ui_window_delete_confirm.png");
  page("[...$('[role=dialog]').querySelectorAll('button')].find((b) => b.textContent === '삭제').click(); return true;");
  EXPECT_EQ(wait_page("return ![...$('select[name=project]').options].some((o) => o.textContent === '이름 바꾼 폴더');"),
            json(true));
  EXPECT_FALSE(fs::exists(projects / "이름 바꾼 폴더"));
  EXPECT_TRUE(fs::is_directory(projects / "첫 프로젝트"));
}

// On the sign-in screen: a backup of an existing project imported over it
// after the confirmation, and a project folder outside the projects folder
// opened into the list.
TEST_F(UiWindow, TheSignInScreenImportsABackupOverItsProjectAndOpensAFolder) {
  ASSERT_EQ(wait_page("return !!$('select[name=project]');"), json(true)) << "not on the sign-in screen";
  ScriptedDialogs dialogs;
  cmds::DialogLayer* const real = world->app.dialogs;
  world->app.dialogs = &dialogs;
  struct Restore {
    cmds::DialogLayer* real;
    ~Restore() { world->app.dialogs = real; }
  } restore{real};
  const fs::path projects = world->home.product() / "projects";
  ASSERT_TRUE(fs::is_directory(projects / "첫 프로젝트"));
  std::ofstream(projects / "첫 프로젝트" / "pages.spg") << R"([{"id":"page_b","name":"백업된 화면","components":[]}])";

  const fs::path archive = world->home.home() / "first_backup.zip";
  dialogs.answer(archive.string());
  const json made = page("try { return await window.__ombrelHost.invoke('backup_project', {projectPath: " +
                         json((projects / "첫 프로젝트").string()).dump() +
                         ", projectName: '첫 프로젝트', includeDb: false}); } catch (e) { return {error: String(e)}; }");
  ASSERT_EQ(made.value("success", false), true) << made.dump();
  ASSERT_TRUE(fs::exists(archive));
  // The project changes after the backup; the import brings the backup's pages back.
  std::ofstream(projects / "첫 프로젝트" / "pages.spg") << "[]";

  dialogs.answer(archive.string());
  page("$('[data-command=project_import]').click(); return true;");
  ASSERT_EQ(wait_page("return $('[role=dialog]')?.innerText.includes("
                      "'동일한 이름의 프로젝트(\"첫 프로젝트\")가 이미 존재합니다. 덮어쓰시겠습니까?') && "
                      "$('[role=dialog]').innerText.includes('(기존 작화 파일 및 데이터베이스가 모두 대체됩니다.)');"),
            json(true))
      << page("return document.body.innerText;").dump();
  screenshot("ui_window_import_overwrite.png");
  page("[...$('[role=dialog]').querySelectorAll('button')].find((b) => b.textContent === '덮어쓰기').click(); return true;");
  EXPECT_EQ(wait_page("return [...document.querySelectorAll('.toast')].some((t) => "
                      "t.textContent.includes('프로젝트 \"첫 프로젝트\" 가져오기를 완료했습니다.'));"),
            json(true))
      << page("return document.body.innerText;").dump();
  EXPECT_EQ(wait_page("return $('select[name=project]').selectedOptions[0]?.textContent === '첫 프로젝트';"), json(true));
  std::ifstream restored(projects / "첫 프로젝트" / "pages.spg");
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(restored), {}).find("백업된 화면"), std::string::npos);

  const fs::path elsewhere = world->home.home() / "현장 B";
  fs::create_directories(elsewhere);
  dialogs.answer(elsewhere.string());
  page("$('[data-command=project_open_folder]').click(); return true;");
  EXPECT_EQ(wait_page("return $('select[name=project]').selectedOptions[0]?.textContent === '현장 B';"), json(true))
      << page("return [...$('select[name=project]').options].map((o) => o.textContent).join('|') + ' / ' + "
              "localStorage.getItem('scada_projects');")
             .dump()
      << json(dialogs.asked()).dump();
  EXPECT_EQ(dialogs.asked().size(), 3u);
}

// The text a value box of the shown page draws.
constexpr const char* kBoxText = R"(
  const K = window.Konva;
  const n = K?.stages.at(-1)?.findOne('#win_box');
  const box = n?.find('Shape').find((s) => s.name() === 'value-text')?.text() ?? '';
)";

TEST_F(UiWindow, SignsInAndShowsLiveValuesIngestedAfterSignIn) {
  sign_in();
  const uint16_t core = world->service.core_port();
  auto made = test::http_post(core, "/api/tags",
                              R"({"tags":[{"key":"WIN_T1","name":"창 온도","type":"AI","value":"1"}]})",
                              {{"content-type", "application/json"}});
  ASSERT_EQ(made.status, 200) << made.body;

  ASSERT_EQ(wait_page("return !!byText('[data-testid=page-list] button', '창 감시');"), json(true))
      << page("return document.body.innerText;").dump();
  page("byText('[data-testid=page-list] button', '창 감시').click(); return true;");
  ASSERT_EQ(wait_page(std::string(kBoxText) + "return box.includes('1');"), json(true))
      << page(std::string(kBoxText) + "return box;");

  EXPECT_EQ(page(R"(
    byText('[role=menuitem]', '설정 조회(S)').click();
    await new Promise((r) => setTimeout(r, 50));
    $('[data-command=tools_tag]').click();
    return true;)"),
            json(true));
  // The dialog's code loads on first use; its live view follows the server.
  ASSERT_EQ(wait_page("return !!$('[data-testid=tm-value-WIN_T1]');"), json(true))
      << page("return document.body.innerText;").dump();
  EXPECT_EQ(page("$('.tm-live input[type=checkbox]').click(); return $('.tm-live input').checked;"), json(true));
  // Feeds settle, then each value ingested on the server shows in the tag
  // list and in the value box behind it within 2 s.
  pump_for(1500ms);
  for (const std::string value : {"41.5", "42.5", "43.5"}) {
    const auto sent = Clock::now();
    auto r = test::http_post(core, "/api/rtu-ingest",
                             json{{"tags", {{{"key", "WIN_T1"}, {"type", "AI"}, {"value", value}}}}}.dump(),
                             {{"content-type", "application/json"}});
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string both = std::string(kBoxText) + "return $('[data-testid=tm-value-WIN_T1]')?.textContent === " +
                             json(value).dump() + " && box.includes(" + json(value).dump() + ");";
    EXPECT_EQ(wait_page(both, 5s), json(true))
        << page(std::string(kBoxText) + "return [$('[data-testid=tm-value-WIN_T1]')?.textContent, box];");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    EXPECT_LT(took, 2000ms) << value << " took " << took.count() << " ms";
  }
  screenshot("ui_window_live_value.png");
  page("$('[data-testid=tag-manage]').closest('[role=dialog]')?.querySelector('.dialog-close')?.click(); return true;");
  EXPECT_EQ(wait_page("return !$('[data-testid=tm-value-WIN_T1]');"), json(true)) << "the tag list stays open";
  EXPECT_EQ(page(std::string(kBoxText) + "return box;"), json("43.5"));
  screenshot("ui_window_live_value_box.png");
}

// A pop-out opened by the signed-in main window signs in by itself: the
// main window hands over a one-use token over the desktop events, and the
// pop-out holds a session of its own.
TEST_F(UiWindow, APopOutOpenedBySignedInMainWindowSignsInByItself) {
  sign_in();
  const std::string label = "popout_main";
  ASSERT_EQ(page("await window.ombrelOpenPopout('main', ''); return true;"), json(true))
      << page("return typeof window.ombrelOpenPopout;").dump();
  ASSERT_TRUE(test::ServiceHarness::wait_until(
      [&] {
        pump_for(50ms);
        return world->shell->exists(label);
      },
      10000ms));
  // A pop-out shows its view alone, without the footer.
  ASSERT_EQ(wait_page("return !!document.querySelector('.app.popout [data-testid=page-canvas]');", 20s, {}, label), json(true))
      << page("return document.body.innerText;", label).dump();
  const json tokens = json::array({page("return sessionStorage.getItem('scada_session_token');"),
                                   page("return sessionStorage.getItem('scada_session_token');", label)});
  EXPECT_TRUE(tokens[1].is_string() && tokens[1].get<std::string>().starts_with("om_")) << tokens.dump();
  EXPECT_NE(tokens[0], tokens[1]);
  world->shell->destroy(label);
}

// The security dashboard in the program's own window shows the program's
// processor and memory use and the SHA-256 of its own file, as the desktop
// commands compute them.
TEST_F(UiWindow, TheSecurityDashboardShowsTheProgramsOwnFigures) {
  sign_in();
  EXPECT_EQ(page(R"(
    byText('[role=menuitem]', '시스템(S)').click();
    await new Promise((r) => setTimeout(r, 50));
    $('[data-command=tools_security_dashboard]').click();
    return true;)"),
            json(true));
  const char* figure = "const t = $('[data-testid={}] strong')?.textContent ?? ''; return parseFloat(t) > 0 && t;";
  const json memory = wait_page(fmt::format(fmt::runtime(figure), "sec-memory"));
  const json cpu = wait_page(fmt::format(fmt::runtime(figure), "sec-cpu"));
  EXPECT_TRUE(memory.is_string() && memory.get<std::string>().ends_with(" MB")) << memory.dump();
  EXPECT_TRUE(cpu.is_string() && cpu.get<std::string>().ends_with("%")) << cpu.dump();
  EXPECT_EQ(page("return !!$('[data-testid=sec-unavailable]');"), json(false));

  const fs::path self = fs::read_symlink("/proc/self/exe");
  const auto want = desktop::file_fingerprint(self);
  ASSERT_TRUE(want);
  const json shown = wait_page("return $('[data-testid=security-dashboard] tr[data-file=" +
                                   json(self.filename().string()).dump() + "] td.mono')?.textContent;",
                               60s);
  EXPECT_EQ(shown, json(*want)) << page("return $('[data-testid=security-dashboard]')?.innerText;").dump();
  screenshot("ui_window_security_dashboard.png");
  page("$('[data-testid=security-dashboard]').closest('[role=dialog]')?.querySelector('.dialog-close')?.click(); "
       "return true;");
  EXPECT_EQ(wait_page("return !$('[data-testid=security-dashboard]');"), json(true));
}

// The times at which each fake device first heard its command of a run.
struct Heard {
  std::optional<Clock::time_point> projector, lights, wake;
};

TEST_F(UiWindow, ExhibitViewOpensInListOrderAndClosesInReverse) {
  sign_in();
  exhibit::test::FakeProjectorHost projectors;
  exhibit::test::ProjectorScript script;
  script.greeting = "PJLINK 1 498e4a67";
  script.password = "panel-pass";
  auto projector = projectors.start(script);
  UdpReceiver lights(own_loopback(1), 6454);
  UdpReceiver wake9(own_loopback(2), 9);
  UdpReceiver wake7(own_loopback(2), 7);
  ASSERT_TRUE(lights.bound() && wake9.bound() && wake7.bound()) << "cannot bind the device ports on " << own_loopback(1) << " and " << own_loopback(2)
      << " (ports 9 and 7 need the right to bind low ports)";
  Listener pc_answer(own_loopback(2));
  ASSERT_NE(pc_answer.port(), 0);

  // The installation, stored by the desktop's own command as the view would.
  const json doc = {
      {"version", 1},
      {"pollSec", 600},
      {"lampWarnHours", 0},
      {"devices",
       {{{"id", "proj0001"}, {"type", "projector"}, {"name", "홀 프로젝터"}, {"zone", "A"}, {"host", "127.0.0.1"},
         {"delaySec", "1"}, {"enabled", true}, {"port", std::to_string(projector->port)}, {"password", "panel-pass"}},
        {{"id", "lite0001"}, {"type", "artnet"}, {"name", "천장 조명"}, {"zone", "A"}, {"host", own_loopback(1)},
         {"delaySec", "1"}, {"enabled", true}, {"universe", "1"}, {"openScene", "1-3:255"}, {"closeScene", "1-3:0"}},
        {{"id", "mdpc0001"}, {"type", "pc"}, {"name", "영상 PC"}, {"zone", "A"}, {"host", own_loopback(2)},
         {"delaySec", "0"}, {"enabled", true}, {"mac", "AA:BB:CC:DD:EE:01"}, {"broadcast", own_loopback(2)},
         {"port", std::to_string(pc_answer.port())}}}}};
  const json saved = page("try { return {value: await window.__ombrelHost.invoke('exhibit_save_config', {json: " +
                          json(doc.dump()).dump() + "})}; } catch (e) { return {error: String(e)}; }");
  ASSERT_TRUE(saved.contains("value")) << saved.dump();

  page("location.hash = '#/monitor/exhibit'; return true;");
  ASSERT_EQ(wait_page("return $('[data-testid=exhibit-view]')?.dataset.loaded === 'true' && "
                      "document.querySelectorAll('[data-testid=exhibit-devices] tbody tr').length === 3;"),
            json(true))
      << page("return document.body.innerText;").dump();

  const auto statuses = [] {
    return page(R"(return Object.fromEntries([...document.querySelectorAll('[data-testid=exhibit-devices] tbody tr')]
      .map((tr) => [tr.dataset.deviceId, tr.querySelector('[data-testid=exhibit-status]').textContent]));)");
  };
  const auto projector_heard = [&](const std::string& line) {
    for (int i = 0; i < projector->connections(); ++i)
      if (projector->received_on(i).find(line) != std::string::npos) return true;
    return false;
  };
  const auto run = [&](const std::string& button, const std::string& done, const std::string& projector_line,
                       size_t lights_before) {
    Heard heard;
    const auto watch = [&] {
      if (!heard.projector && projector_heard(projector_line)) heard.projector = Clock::now();
      auto l = lights.received();
      if (!heard.lights && l.size() > lights_before) heard.lights = l[lights_before].at;
      auto w = wake9.received();
      if (!heard.wake && !w.empty()) heard.wake = w.front().at;
    };
    EXPECT_EQ(page("$('[data-testid=" + button + "]').click(); return true;"), json(true));
    EXPECT_EQ(wait_page("const b = $('[data-testid=exhibit-confirm]'); if (b) b.click(); return !!b;", 10s, watch),
              json(true));
    EXPECT_EQ(wait_page("return $('[data-testid=exhibit-message]')?.textContent === " + json(done).dump() + ";", 30s,
                        watch),
              json(true))
        << page("return $('[data-testid=exhibit-message]')?.textContent + ' / ' + "
                "$('[data-testid=exhibit-log]')?.innerText;");
    pump_for(300ms, watch);
    return heard;
  };

  // 개관: the list in order, one second apart.
  const Heard opened = run("exhibit-open", "개관 완료", "POWR 1\r", 0);
  ASSERT_TRUE(opened.projector && opened.lights && opened.wake);
  EXPECT_LT(*opened.projector, *opened.lights);
  EXPECT_LT(*opened.lights, *opened.wake);
  EXPECT_GE(*opened.wake - *opened.lights, 900ms);

  // The lighting node got ArtDmx packets of universe 1 with the open scene.
  const auto open_packets = lights.received();
  ASSERT_EQ(open_packets.size(), 3u);
  const std::vector<uint8_t> open_dmx = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14, 1, 0, 1, 0, 0, 4,
                                         255, 255, 255, 0};
  EXPECT_EQ(open_packets[0].bytes, open_dmx);
  // The media PC's wake packet: six 0xFF bytes and its address sixteen times, to port 9 then 7.
  ASSERT_TRUE(test::ServiceHarness::wait_until([&] { return !wake7.received().empty(); }, 2000ms));
  const auto wol = wake9.received().front().bytes;
  ASSERT_EQ(wol.size(), 102u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(wol[i], 0xFF);
  for (int r = 0; r < 16; ++r)
    EXPECT_EQ(std::vector<uint8_t>(wol.begin() + 6 + r * 6, wol.begin() + 12 + r * 6),
              (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01}));
  EXPECT_EQ(wake7.received().front().bytes, wol);

  // Each device's status, as its own answer gives it, shows beside it.
  const json shown = wait_page(R"(
    const s = Object.fromEntries([...document.querySelectorAll('[data-testid=exhibit-devices] tbody tr')]
      .map((tr) => [tr.dataset.deviceId, tr.querySelector('[data-testid=exhibit-status]').textContent]));
    return s.proj0001.startsWith('켜짐') && s.mdpc0001.startsWith('응답 ') ? s : false;)",
                               20s);
  ASSERT_TRUE(shown.is_object()) << statuses().dump();
  EXPECT_EQ(shown["proj0001"], "켜짐 · 램프 1,200시간Maker · Model 9 · Hall A");
  EXPECT_EQ(shown["lite0001"], "보내기 전용 (상태 없음)");
  screenshot("ui_window_exhibit_open.png");

  // 폐관: the reverse; the media PC is passed over, so the lights go first
  // without a pause and the projector one second later.
  const Heard closed = run("exhibit-close", "폐관 완료", "POWR 0\r", open_packets.size());
  ASSERT_TRUE(closed.projector && closed.lights);
  EXPECT_LT(*closed.lights, *closed.projector);
  EXPECT_GE(*closed.projector - *closed.lights, 900ms);
  const auto all_light_packets = lights.received();
  ASSERT_EQ(all_light_packets.size(), 6u);
  std::vector<uint8_t> close_dmx = open_dmx;
  for (size_t i = 18; i < 21; ++i) close_dmx[i] = 0;
  EXPECT_EQ(all_light_packets[3].bytes, close_dmx);
  EXPECT_EQ(wake9.received().size(), 1u) << "a close run must not wake the PC";
  const json log = page("return $('[data-testid=exhibit-log]')?.innerText;");
  EXPECT_NE(log.dump().find("원격 종료는 지원하지 않아 건너뜁니다."), std::string::npos) << log.dump();
  screenshot("ui_window_exhibit_closed.png");
}

}  // namespace
}  // namespace ombrel::desktop::shell
