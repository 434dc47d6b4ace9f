// The tray's full quit: the order of its steps, the dialogs when the server
// will not stop, and the guard against a second quit running at once.
#include "desktop/full_quit.h"
#include "desktop/supervision.h"

#include <gtest/gtest.h>

namespace dk = ombrel::desktop;

namespace {

struct DialogShell : dk::DesktopShell {
  bool accept = false;
  std::vector<std::string> shown;
  std::function<void()> during_dialog;
  void restore_main_window() override {}
  void eval_in_all_windows(const std::string&) override {}
  EvalResult eval_in_window(std::string_view, const std::string&) override { return EvalResult::sent; }
  void emit_event(std::string_view, const std::string&) override {}
  bool ask_warning(const std::string& title, const std::string&, const std::string&, const std::string&) override {
    shown.push_back(title);
    if (during_dialog) during_dialog();
    return accept;
  }
  void show_error(const std::string& title, const std::string&) override { shown.push_back(title); }
  [[noreturn]] void restart_application() override { std::abort(); }
};

struct Steps {
  bool quit_ok = false, elevated_ok = false;
  std::vector<std::string> done;
  dk::FullQuitSteps make() {
    return {.quit_server = [this] { done.push_back("quit"); return quit_ok; },
            .elevated_kill = [this] { done.push_back("elevated"); return elevated_ok; },
            .end_other_desktops = [this] { done.push_back("end_others"); },
            .exit_process = [this] { done.push_back("exit"); }};
  }
};

TEST(FullQuit, GracefulStopEndsEverythingWithoutDialogs) {
  DialogShell shell;
  Steps s{.quit_ok = true};
  dk::full_quit(shell, s.make());
  EXPECT_EQ(s.done, (std::vector<std::string>{"quit", "end_others", "exit"}));
  EXPECT_TRUE(shell.shown.empty());
  dk::quit_in_progress() = false;  // the real exit never returns
}

TEST(FullQuit, RefusedElevationKeepsTheDesktopAndAllowsAnotherTry) {
  DialogShell shell;
  Steps s;
  // A second quit asked while the first waits in its dialog returns at once.
  Steps second;
  shell.during_dialog = [&] { dk::full_quit(shell, second.make()); };
  dk::full_quit(shell, s.make());
  EXPECT_TRUE(second.done.empty());
  EXPECT_EQ(s.done, (std::vector<std::string>{"quit"}));
  EXPECT_EQ(shell.shown, (std::vector<std::string>{"Ombrel 완전 종료", "Ombrel 완전 종료 실패"}));
  EXPECT_FALSE(dk::quit_in_progress().load());

  shell.during_dialog = nullptr;
  shell.accept = true;
  Steps again{.elevated_ok = true};
  dk::full_quit(shell, again.make());
  EXPECT_EQ(again.done, (std::vector<std::string>{"quit", "elevated", "end_others", "exit"}));
  dk::quit_in_progress() = false;
}

}  // namespace
