/*
 * Drives the guardian's restart loop with a scripted child and an artificial clock, so minutes of
 * crashes and pauses pass without real waiting. Each start takes the next turn from the script,
 * the wait then moves the clock by that turn's runtime, and each pause is recorded while moving
 * the clock too. The tests compare the pauses, events and end reason with the script. A last group
 * checks the console text for a child's end.
 */
#include "process/guardian.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>

namespace ombrel::process {
namespace {

using namespace std::chrono_literals;

// One scripted turn of the child: it fails to start, its wait fails, or it
// runs for `runtime` and exits with `code`.
struct Turn {
  // Runtime and code matter only for a turn that exits; the two failing kinds leave them at their
  // defaults.
  enum { start_fails, wait_fails, exits } what;
  Clock::duration runtime{};
  int code = 0;
};
Turn exits_after(Clock::duration runtime, int code) { return {Turn::exits, runtime, code}; }
// The default of 2 s is well under the 60 s that would reset the failure count.
Turn crash(Clock::duration runtime = 2s) { return exits_after(runtime, 1); }

class ScriptedHost : public GuardianHost {
 public:
  explicit ScriptedHost(std::deque<Turn> turns) : turns_(std::move(turns)) {}

  Clock::time_point now() override { return now_; }
  // Pauses are cut to whole seconds when recorded, while the clock moves by the full duration.
  void sleep_for(Clock::duration d) override {
    sleeps.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
    now_ += d;
  }
  // Zero means a stop is never requested; otherwise the request shows as soon as that many starts
  // were tried.
  bool stop_requested() override { return stop_after_starts > 0 && starts >= stop_after_starts; }
  std::expected<void, std::string> start_child() override {
    // Counted before the outcome is known, so starts includes the failed ones.
    ++starts;
    // When the script runs out, the test is marked failed and a clean exit is supplied, so a loop
    // that restarts too often still ends.
    if (turns_.empty()) {
      ADD_FAILURE() << "guardian started more children than scripted";
      current_ = exits_after(0s, 0);
      return {};
    }
    current_ = turns_.front();
    turns_.pop_front();
    if (current_.what == Turn::start_fails) return std::unexpected("no such file");
    return {};
  }
  std::expected<platform::ExitStatus, std::string> wait_child() override {
    if (current_.what == Turn::wait_fails) return std::unexpected("interrupted");
    // The child's uptime exists only as this jump of the clock between start and exit.
    now_ += current_.runtime;
    return platform::ExitStatus{current_.code, std::nullopt};
  }
  void release_child() override { ++releases; }

  std::vector<std::chrono::seconds> sleeps;
  int starts = 0;
  int releases = 0;
  int stop_after_starts = 0;
  size_t remaining() const { return turns_.size(); }

 private:
  std::deque<Turn> turns_;
  Turn current_{};
  Clock::time_point now_{};
};

std::vector<std::chrono::seconds> secs(std::initializer_list<int> v) {
  std::vector<std::chrono::seconds> out;
  for (int s : v) out.emplace_back(s);
  return out;
}

TEST(GuardianRestartLoop, CleanExitEndsAtOnce) {
  ScriptedHost host({exits_after(90s, 0)});
  std::vector<Event> events;
  EXPECT_EQ(run_restart_loop(host, [&](const Event& e) { events.push_back(e); }), LoopEnd::clean_exit);
  EXPECT_EQ(host.starts, 1);
  EXPECT_TRUE(host.sleeps.empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::clean_exit);
  // 90 s is 1.5 minutes.
  EXPECT_DOUBLE_EQ(events[0].uptime_minutes, 1.5);
}

TEST(GuardianRestartLoop, FiveQuickCrashesBackOffThenGiveUp) {
  // The last crash has a negative code, to show it reaches the event unchanged.
  ScriptedHost host({crash(), crash(), crash(), crash(), exits_after(3s, -1073741819)});
  std::vector<Event> events;
  EXPECT_EQ(run_restart_loop(host, [&](const Event& e) { events.push_back(e); }), LoopEnd::gave_up);
  EXPECT_EQ(host.starts, 5);
  // The pause is 5 s times the failures so far, giving 5, 10, 15 and 20. The fifth failure ends
  // the loop, so no fifth pause follows.
  EXPECT_EQ(host.sleeps, secs({5, 10, 15, 20}));
  ASSERT_GE(events.size(), 2u);
  // The last crash is still reported as a crash; the event for giving up comes after it and
  // carries the same count.
  const Event& fifth = events[events.size() - 2];
  EXPECT_EQ(fifth.kind, EventKind::crash_detected);
  EXPECT_EQ(fifth.failures, 5u);
  EXPECT_EQ(fifth.exit_code, -1073741819);
  EXPECT_EQ(events.back().kind, EventKind::restart_loop_detected);
  EXPECT_EQ(events.back().failures, 5u);
}

TEST(GuardianRestartLoop, UptimeOverSixtyWholeSecondsResetsTheCount) {
  struct Case {
    const char* name;
    Clock::duration last_runtime;
    std::vector<std::chrono::seconds> sleeps;
  };
  // Three quick crashes pause 5, 10 and 15 s. A fourth run of 61 s starts the count again at 1, so
  // 5 s follows; 60.9 s is cut to 60, which is not over the limit, so the count is 4 and the pause
  // 20 s.
  const Case cases[] = {
      {"61 s resets", 61s, secs({5, 10, 15, 5})},
      {"60.9 s counts as 60", 60900ms, secs({5, 10, 15, 20})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHost host({crash(), crash(), crash(), crash(c.last_runtime), exits_after(1s, 0)});
    EXPECT_EQ(run_restart_loop(host), LoopEnd::clean_exit);
    EXPECT_EQ(host.sleeps, c.sleeps);
  }
}

TEST(GuardianRestartLoop, FailedStartsCountAndPauseTenSeconds) {
  ScriptedHost host({{Turn::start_fails}, {Turn::start_fails}, {Turn::start_fails},
                     {Turn::start_fails}, {Turn::start_fails}});
  std::vector<Event> events;
  EXPECT_EQ(run_restart_loop(host, [&](const Event& e) { events.push_back(e); }), LoopEnd::gave_up);
  // Failed starts pause a flat 10 s, even after the fifth, where a crash would end the loop
  // without pausing. No separate event for giving up follows.
  EXPECT_EQ(host.sleeps, secs({10, 10, 10, 10, 10}));
  ASSERT_EQ(events.size(), 5u);
  for (const auto& e : events) EXPECT_EQ(e.kind, EventKind::spawn_error);
}

TEST(GuardianRestartLoop, FailedStartsAndCrashesShareOneCount) {
  ScriptedHost host({{Turn::start_fails}, crash(), {Turn::start_fails}, crash(), crash()});
  EXPECT_EQ(run_restart_loop(host), LoopEnd::gave_up);
  // The count runs 1 to 5 over both kinds: failed start 10 s, second failure as a crash 2 x 5 = 10
  // s, failed start 10 s, fourth failure as a crash 4 x 5 = 20 s, then the fifth ends it.
  EXPECT_EQ(host.sleeps, secs({10, 10, 10, 20}));
}

TEST(GuardianRestartLoop, FailedWaitPausesWithoutCounting) {
  ScriptedHost host({{Turn::wait_fails}, crash(), exits_after(1s, 0)});
  std::vector<Event> events;
  EXPECT_EQ(run_restart_loop(host, [&](const Event& e) { events.push_back(e); }), LoopEnd::clean_exit);
  // The failed wait costs 10 s but no failure, so the crash after it is number 1 and pauses 5 s.
  EXPECT_EQ(host.sleeps, secs({10, 5}));
  // One release over three turns matches the single failed wait.
  EXPECT_EQ(host.releases, 1);
  EXPECT_EQ(events[0].kind, EventKind::wait_error);
  EXPECT_EQ(events[1].failures, 1u);
}

TEST(GuardianRestartLoop, StopRequestEndsWithoutRestart) {
  ScriptedHost host({crash(), crash()});
  // The request is up once the first child has started, so its crash leads to neither a pause nor
  // the second scripted turn.
  host.stop_after_starts = 1;
  EXPECT_EQ(run_restart_loop(host), LoopEnd::stop_requested);
  EXPECT_EQ(host.starts, 1);
  EXPECT_TRUE(host.sleeps.empty());
}

}  // namespace
}  // namespace ombrel::process

namespace ombrel::process {
namespace {

TEST(GuardianConsole, TellsHowTheChildEnded) {
  // Without a signal the plain code is shown; with one, the signal's name and number replace the
  // code, as with 139, which is 128 + 11.
  EXPECT_EQ(describe_child_end(3, std::nullopt), "exit code 3");
  EXPECT_EQ(describe_child_end(139, SIGSEGV), "signal SIGSEGV (11)");
  EXPECT_EQ(describe_child_end(137, SIGKILL), "signal SIGKILL (9)");
  // The 2/5 is this failure's number against the five at which the loop gives up.
  EXPECT_EQ(console_line({.kind = EventKind::crash_detected, .exit_code = 134, .signal = SIGABRT,
                          .uptime_minutes = 0.5, .failures = 2}),
            "the server ended with signal SIGABRT (6) after 0.5 min (failure 2/5)");
}

}  // namespace
}  // namespace ombrel::process
