// Supervision decisions with a scripted host: what the ensure procedure, the
// desktop guardian's preparation and the monitor do for each state of the
// server, and how long they wait (the host's clock, not the wall clock).
#include "desktop/desktop_guardian.h"
#include "desktop/supervision.h"
#include "platform/clock.h"
#include "process/system_log.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <deque>

namespace fs = std::filesystem;
namespace dk = ombrel::desktop;
using namespace std::chrono_literals;

namespace {

// Runs the supervision procedures against fakes that record what they are asked and start no
// process. A test scripts the answers, runs one procedure, then checks the recorded calls, the
// summed sleeps and the lines said. ScriptedHost serves the ensure, preparation and monitor
// procedures, while the compatibility rule gets its probes as plain functions and the guardian
// loop runs on CrashingChild with a fake clock. The quit flag lives outside the hosts and is
// shared by the tests, so a test that raises it lowers it again before its checks.
struct ScriptedHost : dk::SupervisorHost {
  uint16_t port = 5123;
  // The default is a server program that was found and not updated; `true` in the second place
  // means updated, and an empty optional means none was found.
  std::optional<dk::SyncResult> sync = dk::SyncResult{"/opt/ombrel/ombrel-service", false};
  std::deque<bool> compatible_answers;  // then `compatible_default`
  bool compatible_default = false;
  std::optional<dk::HealthProbe> health;
  std::deque<bool> lock_answers;  // then `lock_default`
  bool lock_default = false;
  bool contract = false;
  bool spawn_fails = false;
  // Whatever happened, in order.
  std::vector<std::string> calls;
  std::chrono::milliseconds slept{0};
  // At -1 the countdown in sleep_for never runs, so only the monitor tests, which set it, get a
  // stop request.
  int stop_after_sleeps = -1;  // for the monitor: sleeps before stop
  std::stop_source* stopper = nullptr;

  uint16_t backend_port() override { return port; }
  std::optional<dk::SyncResult> sync_service_binary(const std::vector<fs::path>&) override {
    calls.push_back("sync");
    return sync;
  }
  bool compatible(uint16_t) override {
    calls.push_back("compatible");
    if (compatible_answers.empty()) return compatible_default;
    bool b = compatible_answers.front();
    compatible_answers.pop_front();
    return b;
  }
  std::optional<dk::HealthProbe> probe_health(uint16_t) override {
    calls.push_back("health");
    return health;
  }
  // Reading the lock, the contract or the port leaves no entry in `calls`, so the exact call lists
  // in the tests hold only the other requests.
  bool service_lock_held() override {
    if (lock_answers.empty()) return lock_default;
    bool b = lock_answers.front();
    lock_answers.pop_front();
    return b;
  }
  bool runtime_contract_present() override { return contract; }
  void kill_pid_tree(uint32_t pid) override { calls.push_back("kill_tree " + std::to_string(pid)); }
  void stop_comm_server() override { calls.push_back("stop"); }
  void kill_port_owner(uint16_t) override { calls.push_back("kill_port"); }
  // The attempt is recorded before the failure is returned, so a failed spawn counts as a call
  // too.
  std::expected<uint32_t, std::string> spawn_server(const fs::path& p) override {
    calls.push_back("spawn " + p.string());
    if (spawn_fails) return std::unexpected("No such file or directory");
    return 4242u;
  }
  void sleep_for(std::chrono::milliseconds d) override {
    slept += d;
    // The stop is requested inside the last counted sleep, before it returns: with 4, the first
    // three sleeps pass normally and the fourth ends with the stop already requested.
    if (stop_after_sleeps > 0 && --stop_after_sleeps == 0 && stopper) stopper->request_stop();
  }
  std::vector<std::string> lines;
  void say(std::string_view line, bool) override { lines.emplace_back(line); }

  // Compares whole entries, so a spawn is counted only when the path is given with it; `said`
  // below accepts any part of a line.
  size_t count(std::string_view call) const { return std::count(calls.begin(), calls.end(), std::string(call)); }
  bool said(std::string_view part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
};

TEST(EnsureCommServer, CompatibleCurrentServerIsLeftAlone) {
  ScriptedHost h;
  h.compatible_default = true;
  dk::ensure_comm_server(h, {});
  // The exact list also proves that a compatible server is not asked for its health, stopped or
  // spawned again.
  EXPECT_EQ(h.calls, (std::vector<std::string>{"sync", "compatible"}));
  EXPECT_TRUE(h.said("[Core] Communication server OK on port 5123"));
}

TEST(EnsureCommServer, IncompatibleServerIsStoppedReplacedAndWaitedFor) {
  ScriptedHost h;
  // The pid in the health answer is the one expected in the "kill_tree 777" call.
  h.health = dk::HealthProbe{.version = "0.9.0", .pid = 777, .api_schema = 2};
  // The first false answers the check before the stop; the other three answers go to the polls
  // after the spawn.
  h.compatible_answers = {false, false, false, true};  // ready on the third poll
  dk::ensure_comm_server(h, {});
  const std::vector<std::string> expected{"sync",      "compatible", "health",     "kill_tree 777", "stop",
                                          "kill_port", "spawn /opt/ombrel/ombrel-service",
                                          "compatible", "compatible", "compatible"};
  EXPECT_EQ(h.calls, expected);
  // One pause of 1000 ms belongs to the replacement, then 500 ms pass before each of the three
  // polls, 2500 ms in all.
  EXPECT_EQ(h.slept, 1000ms + 3 * 500ms);
  EXPECT_TRUE(h.said("[Core] Incompatible server on port 5123 (404/405) — replacing..."));
  EXPECT_TRUE(h.said("[Core] Spawned /opt/ombrel/ombrel-service pid=4242"));
  EXPECT_TRUE(h.said("[Core] Communication server ready on port 5123"));
}

TEST(EnsureCommServer, UpdatedBinaryRestartsEvenACompatibleServer) {
  ScriptedHost h;
  h.sync = dk::SyncResult{"/opt/ombrel/ombrel-service", true};
  // Both answers are yes, so only the updated flag in `sync` can be the reason for the restart.
  h.compatible_answers = {true, true};
  dk::ensure_comm_server(h, {});
  EXPECT_TRUE(h.said("Service binary was updated — restarting Core on port 5123"));
  EXPECT_EQ(h.count("stop"), 1u);
  EXPECT_EQ(h.count("spawn /opt/ombrel/ombrel-service"), 1u);
}

TEST(EnsureCommServer, StartingServerIsWaitedForNotReplaced) {
  // The lock is held but no runtime contract exists yet: the server is still
  // opening its database. It becomes compatible on the fourth poll.
  ScriptedHost h;
  // A held lock together with a missing contract is what marks a starting server. The next test
  // sets both to true, and there the server is stopped.
  h.lock_default = true;
  h.contract = false;
  h.compatible_answers = {false, false, false, false, true};
  dk::ensure_comm_server(h, {});
  EXPECT_EQ(h.count("stop"), 0u);
  EXPECT_EQ(h.count("kill_port"), 0u);
  EXPECT_TRUE(h.said("OK on port"));
  // Four polls at 500 ms make 2000 ms; the 1000 ms pause of a replacement is absent because
  // nothing was stopped.
  EXPECT_EQ(h.slept, 4 * 500ms);
}

TEST(EnsureCommServer, UnstoppableServerBlocksADuplicate) {
  ScriptedHost h;
  h.contract = true;  // announced itself, yet answers wrongly
  // The scripted stop only records its call, so the lock still reads as held afterwards, as with a
  // server that survives it.
  h.lock_default = true;
  dk::ensure_comm_server(h, {});
  EXPECT_EQ(h.count("stop"), 1u);
  EXPECT_EQ(h.count("spawn /opt/ombrel/ombrel-service"), 0u);
  EXPECT_TRUE(h.said("could not be stopped (access denied or stuck) — not spawning a duplicate"));
}

TEST(EnsureCommServer, MissingExecutableAndFailedSpawn) {
  {
    ScriptedHost h;
    // With no program found the stop still runs, and a second search follows it before the
    // procedure gives up.
    h.sync.reset();
    dk::ensure_comm_server(h, {});
    EXPECT_EQ(h.count("sync"), 2u);  // searched again after the stop
    EXPECT_TRUE(h.said("[Core] ombrel-service.exe not found next to UI binary"));
  }
  {
    ScriptedHost h;
    h.spawn_fails = true;
    dk::ensure_comm_server(h, {});
    EXPECT_TRUE(h.said("[Core] Failed to spawn /opt/ombrel/ombrel-service: No such file or directory"));
    // It still waits the whole 15 s for a server to appear.
    EXPECT_EQ(h.count("compatible"), 31u);
    // The 31 checks are one before the stop and 30 polls; 30 times 500 ms gives the 15 s.
    EXPECT_TRUE(h.said("[Core] Warning: server did not become compatible within 15s"));
  }
}

TEST(EnsureCommServer, QuitInProgressChangesNothing) {
  ScriptedHost h;
  // Lowered again right after the call, before any check, because a raised flag would make the
  // later tests do nothing.
  dk::quit_in_progress() = true;
  dk::ensure_comm_server(h, {});
  dk::quit_in_progress() = false;
  EXPECT_TRUE(h.calls.empty());
  EXPECT_TRUE(h.said("[Core] Quit in progress — not starting communication server"));
}

TEST(DesktopGuardianPrepare, StopsOnlyWhenSomethingAnswersOrHoldsTheLock) {
  {
    ScriptedHost h;  // nothing answers, no lock, not updated: start directly
    dk::prepare_comm_server(h);
    EXPECT_EQ(h.count("stop"), 0u);
    EXPECT_EQ(h.count("spawn /opt/ombrel/ombrel-service"), 1u);
    EXPECT_TRUE(h.said("[Guardian] Spawned communication server /opt/ombrel/ombrel-service pid=4242"));
    // No sleep at all means the preparation returns without waiting for the server it spawned,
    // unlike the ensure procedure.
    EXPECT_EQ(h.slept, 0ms);
  }
  {
    ScriptedHost h;
    // An answer to the health probe is enough for a stop here, although the lock is free and the
    // version is an old one.
    h.health = dk::HealthProbe{.version = "0.9.0"};
    dk::prepare_comm_server(h);
    EXPECT_EQ(h.count("stop"), 1u);
    EXPECT_EQ(h.slept, 1000ms);
  }
  {
    ScriptedHost h;
    h.compatible_default = true;
    dk::prepare_comm_server(h);
    EXPECT_TRUE(h.said("[Guardian] Communication server OK on port 5123. Skipping spawn."));
    EXPECT_EQ(h.count("spawn /opt/ombrel/ombrel-service"), 0u);
  }
}

TEST(MonitorCommServer, TwoMissesInARowRunTheEnsureProcedure) {
  ScriptedHost h;
  std::stop_source stop;
  // Without the stopper no stop would be requested and the monitor would go on looping.
  h.stopper = &stop;
  h.compatible_default = true;  // the ensure run finds it fine again
  h.stop_after_sleeps = 4;      // 20 s, then three 8 s cycles
  std::vector<uint16_t> announced;
  dk::monitor_comm_server(h, [&](uint16_t p) { announced.push_back(p); }, stop.get_token());
  // The stop comes in the third 8 s sleep, so only the two cycles before it probe. The ensure run
  // adds no health call because its compatibility check says yes.
  EXPECT_EQ(h.count("health"), 2u);
  EXPECT_TRUE(h.said("[Core] API unreachable on port 5123 — restarting ombrel-service"));
  EXPECT_EQ(h.count("sync"), 1u);  // one ensure run, after the second miss
  // The port is announced a second time although it has not changed.
  EXPECT_EQ(announced, (std::vector<uint16_t>{5123, 5123}));
  EXPECT_EQ(h.slept, 20s + 3 * 8s);
}

TEST(MonitorCommServer, AnswersAndQuitForgetEarlierMisses) {
  ScriptedHost h;
  std::stop_source stop;
  h.stopper = &stop;
  h.stop_after_sleeps = 4;
  dk::quit_in_progress() = true;
  dk::monitor_comm_server(h, {}, stop.get_token());
  dk::quit_in_progress() = false;
  // `health` is empty, so a probe would have counted as a miss; with the flag raised the cycles
  // pass without probing.
  EXPECT_EQ(h.count("health"), 0u);
  EXPECT_EQ(h.count("sync"), 0u);
}

TEST(CompatibilityRule, VersionAndEventStreamDecide) {
  struct Case {
    std::optional<dk::HealthProbe> health;
    bool stream;
    bool compatible;
    int health_calls;
  };
  const std::string v = "1.2.339";
  // A matching version with api_schema 2 is settled by one health reading. Otherwise a missing
  // event stream means no at once, and a present one leads to a second reading whose version
  // decides: 1.2.339 with schema 1 passes, 1.2.338 with schema 2 does not.
  const Case cases[] = {
      {dk::HealthProbe{.version = v, .api_schema = 2}, true, true, 1},
      {dk::HealthProbe{.version = v, .api_schema = 1}, true, true, 2},
      {dk::HealthProbe{.version = v}, false, false, 1},
      {dk::HealthProbe{.version = "1.2.338", .api_schema = 2}, true, false, 2},
      {std::nullopt, true, false, 2},
      {std::nullopt, false, false, 1},
  };
  for (const auto& c : cases) {
    int health_calls = 0;
    dk::ServerProbes probes{.health =
                                [&](uint16_t) {
                                  ++health_calls;
                                  return c.health;
                                },
                            .event_stream = [&](uint16_t) { return c.stream; }};
    // The version is passed in, so the table does not depend on the version of the build; the port
    // is ignored by both probes.
    EXPECT_EQ(dk::comm_server_compatible(1, probes, v), c.compatible);
    EXPECT_EQ(health_calls, c.health_calls);
  }
}

TEST(DesktopGuardianEvents, MessagesOfTheRestartLoop) {
  namespace g = ombrel::process;
  struct Case {
    g::Event event;
    std::string type, message;
  };
  // Minutes are printed with one decimal, so 10.0 / 60, about 0.167, becomes 0.2. The crash limit
  // of 5 is not set in the events and comes from the describing code.
  const Case cases[] = {
      {{.kind = g::EventKind::crash_detected, .exit_code = -11, .uptime_minutes = 0.3, .failures = 3},
       "CRASH_DETECTED", "Application crashed! Exit code: -11. Uptime: 0.3min. Crash #3/5."},
      {{.kind = g::EventKind::auto_restart, .delay = 15s}, "AUTO_RESTART", "Restarting application in 15 seconds..."},
      {{.kind = g::EventKind::restart_loop_detected, .failures = 5},
       "RESTART_LOOP_DETECTED",
       "Too many consecutive crashes (5/5). Guardian giving up to prevent restart loop."},
      {{.kind = g::EventKind::clean_exit, .uptime_minutes = 10.0 / 60}, "CLEAN_EXIT",
       "Application exited normally (code 0). Uptime: 0.2min. Guardian shutting down."},
      {{.kind = g::EventKind::spawn_error, .error = "denied"}, "SPAWN_ERROR",
       "Failed to spawn child process: denied. Retrying in 10s."},
  };
  for (const auto& c : cases) {
    auto line = dk::describe_guardian_event(c.event);
    EXPECT_EQ(line.type, c.type);
    EXPECT_EQ(line.message, c.message);
  }
}

}  // namespace

namespace {

// A child that starts every time, runs for 3 s and ends with code 3. No stop is ever requested, so
// the loop ends only when the guardian gives up.
struct CrashingChild : ombrel::process::GuardianHost {
  ombrel::platform::FakeClock clock;
  std::vector<std::chrono::seconds> sleeps;
  fs::path pid_file;
  bool pid_file_seen = false;
  ombrel::process::Clock::time_point now() override {
    return ombrel::process::Clock::time_point(clock.steady_now().time_since_epoch());
  }
  // Moves the fake clock on by the time asked for, so the guardian sees its waits pass while the
  // test takes none.
  void sleep_for(ombrel::process::Clock::duration d) override {
    sleeps.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
    clock.advance(d);
  }
  bool stop_requested() override { return false; }
  std::expected<void, std::string> start_child() override {
    // Once seen, the file stays noted, because it is gone again by the time the test can look.
    pid_file_seen = pid_file_seen || fs::exists(pid_file);
    return {};
  }
  std::expected<ombrel::platform::ExitStatus, std::string> wait_child() override {
    clock.advance(3s);
    return ombrel::platform::ExitStatus{3, std::nullopt};
  }
  void release_child() override {}
};

TEST(DesktopGuardianLoop, RecordsEveryStepAndKeepsThePidFileWhileRunning) {
  ombrel::test::TempHome home;
  CrashingChild host;
  host.pid_file = home.product() / "logs" / ".guardian_pid";
  dk::run_guardian(host);
  EXPECT_TRUE(host.pid_file_seen);
  EXPECT_FALSE(fs::exists(host.pid_file));
  // Five crashes give four waits, each 5 s longer than the last; the fifth crash reaches the limit
  // and is not followed by a wait.
  EXPECT_EQ(host.sleeps, (std::vector<std::chrono::seconds>{5s, 10s, 15s, 20s}));
  const auto log = ombrel::process::read_entries();
  ASSERT_FALSE(log.empty());
  // Newest first: the give-up, then the fifth crash.
  EXPECT_NE(log[0]["error"].get<std::string>().find("RESTART_LOOP_DETECTED"), std::string::npos);
  EXPECT_NE(log[1]["error"].get<std::string>().find("Crash #5/5"), std::string::npos);
}

}  // namespace
