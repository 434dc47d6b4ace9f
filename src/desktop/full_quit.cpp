/*
 * Runs the complete shutdown as a sequence of replaceable steps. The server must be stopped before
 * any desktop process ends, since a failure there has to leave the UI up to report it. A shared
 * flag keeps a second request from running alongside the first.
 */
#include "desktop/full_quit.h"

#include "desktop/server_processes.h"
#include "desktop/supervision.h"
#include "util/log.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace ombrel::desktop {

FullQuitSteps system_full_quit_steps() {
  return {
      .quit_server = [] { return quit_comm_server(); },
      .elevated_kill = [] { return elevated_kill_comm_server(); },
      .end_other_desktops =
          [] {
            const uint32_t self = static_cast<uint32_t>(::getpid());
            for (const auto& p : list_processes()) {
              // This process is spared because it still has to finish the sequence. SIGKILL cannot
              // be caught, so a guardian gets no chance to start the UI again.
              if (p.pid != self && is_ours(p, kDesktopProgramName)) ::kill(static_cast<pid_t>(p.pid), SIGKILL);
            }
          },
      .exit_process =
          [] {
            // _Exit runs no destructors or exit handlers, so the log has to be flushed before it.
            util::log::flush();
            std::_Exit(0);
          },
  };
}

void full_quit(DesktopShell& shell, const FullQuitSteps& steps) {
  bool expected = false;
  // Only the caller that turns the flag from false to true goes on.
  if (!quit_in_progress().compare_exchange_strong(expected, true)) return;
  bool stopped = steps.quit_server();
  if (!stopped) {
    // Linux has no elevation prompt of its own: pkexec asks for the password.
    const bool accepted = shell.ask_warning("Ombrel 완전 종료",
                                            "통신 서버(ombrel-service.exe)를 종료하지 못했습니다.\n"
                                            "관리자 권한으로 실행 중일 수 있습니다.\n"
                                            "\n"
                                            "관리자 권한으로 다시 종료할까요? (Windows 확인 창이 뜹니다)",
                                            "관리자 권한으로 종료", "취소");
    // The elevated attempt runs only after the user agrees; a refusal counts as not stopped.
    stopped = accepted && steps.elevated_kill();
  }
  if (!stopped) {
    shell.show_error("Ombrel 완전 종료 실패",
                     "통신 서버가 아직 실행 중입니다. Modbus 등 통신과 데이터 수집이 계속됩니다.\n"
                     "화면은 닫지 않습니다.\n"
                     "\n"
                     "작업 관리자에서 ombrel-service.exe를 종료하거나 PC를 다시 시작하세요.");
    // Cleared so that the user can try again. On success it stays set, as the process ends.
    quit_in_progress().store(false);
    return;
  }
  steps.end_other_desktops();
  steps.exit_process();
}

}  // namespace ombrel::desktop
