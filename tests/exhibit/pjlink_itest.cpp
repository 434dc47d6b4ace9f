// The PJLink client against scripted projectors on loopback: the exchange on
// the wire, authentication, the status record, error replies, and projectors
// that are slow, silent, hang up or are not PJLink at all.
#include "exhibit/fake_projector.h"
#include "exhibit/pjlink.h"
#include "exhibit/run_coro.h"
#include "exhibit/silent_port.h"
#include "records/record.h"
#include "support/ports.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace ombrel;
using namespace ombrel::exhibit;
using exhibit::test::FakeProjectorHost;
using exhibit::test::ProjectorScript;
using ombrel::test::run_all;
using ombrel::test::run_coro;
using Clock = std::chrono::steady_clock;

constexpr const char* kLocal = "127.0.0.1";
constexpr const char* kMissingPassword =
    "이 프로젝터는 PJLink 비밀번호가 설정되어 있습니다. 장비 설정에 비밀번호를 넣어 주세요.";

// Blocks until the call has finished. The client runs on the calling thread and the projector on
// the host's, so neither holds up the other.
std::expected<ProjectorStatus, std::string> status(std::uint16_t port, std::optional<std::string> password = {}) {
  return run_coro(exhibit_pjlink_status(kLocal, port, std::move(password)));
}

TEST(PjlinkClient, StatusRecordFromOneConnectionWithoutAuthentication) {
  FakeProjectorHost host;
  ProjectorScript sc;
  // The blanks around "1" and "Hall A" must be trimmed. The error digits stand for fan, lamp,
  // temperature, cover, filter and other, so 000210 means cover 2 and filter 1. Lamps come as
  // pairs of hours and an on flag, of which only the hours 1500 and 300 are kept. ERR1 for a name
  // field becomes null without a warning.
  sc.replies = {{"POWR", " 1 "},   {"ERST", "000210"}, {"LAMP", "1500 1 300 0"},
                {"NAME", " Hall A "}, {"INF1", "ERR1"},   {"INF2", "X9"}};
  // The line feed arrives in front of the next reply, so the client has to skip it there.
  sc.line_feed_after_reply = true;
  auto p = host.start(sc);
  // The password is not used when the projector asks for none.
  auto s = status(p->port, "secret");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(p->connections(), 1);
  EXPECT_EQ(p->received_on(0), "%1POWR ?\r%1ERST ?\r%1LAMP ?\r%1NAME ?\r%1INF1 ?\r%1INF2 ?\r");
  // The measured time differs from run to run and is zeroed so that the whole record can be
  // compared as text.
  s->elapsed_ms = 0;
  EXPECT_EQ(records::write_json(*s),
            R"({"power":"on","errors":{"fan":0,"lamp":0,"temperature":0,"cover":2,"filter":1,"other":0},)"
            R"("lamp_hours":[1500,300],"name":"Hall A","manufacturer":null,"model":"X9","warnings":[],"elapsed_ms":0})");
}

TEST(PjlinkClient, AuthenticationDigestOnlyInFrontOfTheFirstCommand) {
  FakeProjectorHost host;
  ProjectorScript sc;
  sc.greeting = "PJLINK 1 498e4a67";
  sc.password = "JBMIAProjectorLink";
  auto p = host.start(sc);
  auto s = status(p->port, "JBMIAProjectorLink");
  ASSERT_TRUE(s) << s.error();
  // The digest covers the random text followed by the password, and the five later commands go out
  // bare.
  EXPECT_EQ(p->received_on(0),
            "5d8409bc1c3fa39749434aa3a5c38682%1POWR ?\r%1ERST ?\r%1LAMP ?\r%1NAME ?\r%1INF1 ?\r%1INF2 ?\r");

  // A wrong password is answered by the projector's own error line.
  auto wrong = status(p->port, "guess");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "PJLink 비밀번호가 맞지 않습니다(ERRA).");

  // No password, or an empty one: nothing is written at all.
  for (std::optional<std::string> none : {std::optional<std::string>{}, std::optional<std::string>("")}) {
    // The count before the call is the index of the next connection. The client must read the
    // greeting to learn that a password is needed, so that connection does exist and its empty
    // text shows that nothing was sent.
    const int before = p->connections();
    auto missing = status(p->port, none);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), kMissingPassword);
    EXPECT_EQ(p->received_on(before), "");
  }
}

TEST(PjlinkClient, OnlyTheExactAuthenticationErrorLineMeansWrongPassword) {
  FakeProjectorHost host;
  ProjectorScript sc;
  // ERRA as a word or a part of a payload is ordinary text; a search for those letters would fail
  // the whole call here.
  sc.replies["NAME"] = "TERRA ERRA HALL";
  sc.raw_replies["INF2"] = "%1INF2=ERRATA";
  // Bytes that are not UTF-8 arrive as replacement characters.
  sc.raw_replies["INF1"] = "%1INF1=A\xff\xe2\x82" "B\xe0\x80";
  auto p = host.start(sc);
  auto s = status(p->port);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->name, "TERRA ERRA HALL");
  EXPECT_EQ(s->model, "ERRATA");
  // The lone 0xFF and the cut-off sequence E2 82 give one replacement character each. E0 cannot be
  // followed by 80, so those two bytes give one each.
  EXPECT_EQ(s->manufacturer, "A\uFFFD\uFFFDB\uFFFD\uFFFD");
}

TEST(PjlinkClient, ErrorRepliesBecomeWarningsEmptyListsAndNulls) {
  FakeProjectorHost host;
  ProjectorScript sc;
  // Only power and error status turn ERR3 into a warning. A lamp reply of ERR1 gives an empty
  // list, and errors or empty texts in the name fields give null, all without a warning.
  sc.replies = {{"POWR", "ERR3"}, {"ERST", "ERR3"}, {"LAMP", "ERR1"},
                {"NAME", ""},     {"INF1", "ERR4"}, {"INF2", "ERR2"}};
  auto p = host.start(sc);
  auto s = status(p->port);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->power, "unknown");
  EXPECT_FALSE(s->errors);
  EXPECT_TRUE(s->lamp_hours.empty());
  EXPECT_FALSE(s->name);
  EXPECT_FALSE(s->manufacturer);
  EXPECT_FALSE(s->model);
  EXPECT_EQ(s->warnings, (std::vector<std::string>{"전원 상태: 지금은 실행할 수 없음(ERR3, 예열·냉각 중일 수 있음)",
                                                   "오류 상태: 지금은 실행할 수 없음(ERR3, 예열·냉각 중일 수 있음)"}));

  // Power: the error reply fails the call; the same reply to the free
  // command is its answer.
  auto on = run_coro(exhibit_pjlink_power(kLocal, p->port, std::nullopt, true));
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(), "지금은 실행할 수 없음(ERR3, 예열·냉각 중일 수 있음)");
  const int before = p->connections();
  // The free command is trimmed, upper-cased and given its "%1" prefix, so this arrives as "%1POWR
  // 1".
  auto free = run_coro(exhibit_pjlink_command(kLocal, p->port, std::nullopt, "  powr 1 "));
  ASSERT_TRUE(free) << free.error();
  EXPECT_EQ(*free, "ERR3");
  EXPECT_EQ(p->received_on(before), "%1POWR 1\r");
}

TEST(PjlinkClient, PowerAndStatusPayloadVariants) {
  // Odd payloads degrade field by field. Power must match exactly, so "01" is unknown. Five error
  // characters give no error record, while twelve with letters among them still do. A lamp whose
  // hours cannot be read is dropped and the next pair is kept: "x 1 200 0" gives 200, and
  // 4294967296, one above the 32-bit maximum, is dropped in the same way. A plus sign is accepted.
  struct Case {
    std::string powr, erst, lamp;
    std::string power;
    bool errors;
    std::vector<std::uint32_t> lamps;
  } cases[] = {
      {"0", "00000", "1500", "off", false, {1500}},
      {"2", "0a0b0c0d0e0f", "x 1 200 0", "cooling", true, {200}},
      {"3", "000000", "4294967296 1 7 0", "warming", true, {7}},
      {"01", "000000", "+12 1", "unknown", true, {12}},
      {"", "000000", "", "unknown", true, {}},
  };
  FakeProjectorHost host;
  for (const auto& c : cases) {
    ProjectorScript sc;
    sc.replies["POWR"] = c.powr;
    sc.replies["ERST"] = c.erst;
    sc.replies["LAMP"] = c.lamp;
    // Each case gets a projector and port of its own on the shared host.
    auto p = host.start(sc);
    auto s = status(p->port);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->power, c.power) << c.powr;
    EXPECT_EQ(s->errors.has_value(), c.errors) << c.erst;
    EXPECT_EQ(s->lamp_hours, c.lamps) << c.lamp;
    // Unlike an ERR3 reply, a malformed payload adds no warning.
    EXPECT_TRUE(s->warnings.empty());
  }
}

TEST(PjlinkClient, RepliesAndGreetingsThatAreNotWhatWasAsked) {
  FakeProjectorHost host;
  struct Case {
    ProjectorScript script;
    std::string error;
  };
  std::vector<Case> cases;
  {
    ProjectorScript sc;
    sc.raw_replies["POWR"] = "x%1POWR=1";  // a stray byte in front is fine
    // The power reply passes despite its stray byte, so the failure comes from this line, which
    // has no "=" and payload.
    sc.raw_replies["ERST"] = "%1ERST";
    cases.push_back({sc, "예상하지 못한 응답: %1ERST"});
  }
  {
    ProjectorScript sc;
    // Authentication without a random text is no valid greeting, since there is nothing to build
    // the digest from.
    sc.greeting = "PJLINK 1";
    cases.push_back({sc, "PJLink 장비가 아닙니다 (첫 응답: PJLINK 1)"});
  }
  {
    ProjectorScript sc;
    // ERRA counts in a greeting only behind "PJLINK "; the SSH banner below contains the same
    // letters and is reported as a foreign device.
    sc.greeting = "PJLINK ERRA";
    cases.push_back({sc, "PJLink 인증 오류(ERRA)"});
  }
  {
    ProjectorScript sc;
    sc.greeting = "SSH-2.0-TERRA";
    cases.push_back({sc, "PJLink 장비가 아닙니다 (첫 응답: SSH-2.0-TERRA)"});
  }
  {
    ProjectorScript sc;
    sc.close_instead_of_reply = true;
    cases.push_back({sc, "프로젝터가 연결을 끊었습니다."});
  }
  for (auto& c : cases) {
    auto p = host.start(c.script);
    // The password plays no part in these cases, as no greeting here offers a random text.
    auto s = status(p->port, "pw");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), c.error);
  }
}

TEST(PjlinkClient, CommandFormatIsCheckedBeforeConnecting) {
  FakeProjectorHost host;
  auto p = host.start({});
  // The longest accepted command has 140 characters, here 5 + 135; one more is refused.
  const std::string ok140 = "ABCD " + std::string(135, 'x');
  const std::string bad141 = ok140 + "x";
  // pjlink_session takes commands as they are, with no trimming or upper-casing, and adds the
  // prefix itself. The embedded carriage return must be refused because it would end the command
  // early and send the rest as a second one.
  for (const std::string& bad : {std::string("%1POWR ?"), std::string("POWR"), bad141, std::string("POWR\t?"),
                                 std::string("POWR ?\r1"), std::string("pOWR ?")}) {
    auto r = run_coro(pjlink_session(kLocal, p->port, std::nullopt, {bad}, kPjlinkTimeLimit));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "PJLink 명령 형식이 아닙니다: " + bad);
  }
  EXPECT_EQ(p->connections(), 0);
  auto r = run_coro(exhibit_pjlink_command(kLocal, p->port, std::nullopt, ok140));
  ASSERT_TRUE(r) << r.error();
  // The script does not know ABCD, so ERR1 comes back, as the answer and not as a failure.
  EXPECT_EQ(*r, "ERR1");
  // A free command is trimmed and upper-cased before the check.
  auto lower = run_coro(exhibit_pjlink_command(kLocal, p->port, std::nullopt, "%1powr ?"));
  // The text is upper-cased first, as the message shows, but a prefix typed by the caller is
  // refused.
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error(), "PJLink 명령 형식이 아닙니다: %1POWR ?");
}

TEST(PjlinkClient, EveryWaitHasItsOwnThreeSecondLimit) {
  FakeProjectorHost host;
  ProjectorScript slow;
  slow.reply_delay = std::chrono::milliseconds(700);  // six replies: 4.2 s in all, each under the limit
  ProjectorScript silent;
  silent.greeting.reset();
  ProjectorScript mute;
  mute.silent_after_greeting = true;
  auto ps = host.start(slow), pq = host.start(silent), pm = host.start(mute);
  exhibit::test::SilentPort unreachable;
  // Nothing listens here, so this connect fails at once instead of running into the limit.
  const std::uint16_t refused = ombrel::test::closed_loopback_port();

  std::vector<boost::asio::awaitable<std::expected<ProjectorStatus, std::string>>> calls;
  // The order matters: the results are checked by index below as slow, silent, mute, unreachable
  // and refused.
  for (std::uint16_t port : {ps->port, pq->port, pm->port, unreachable.port(), refused})
    calls.push_back(exhibit_pjlink_status(kLocal, port, std::nullopt));
  const auto t0 = Clock::now();
  auto results = run_all(std::move(calls));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();

  ASSERT_TRUE(results[0]) << results[0].error();
  // Six delays of 700 ms make 4200 ms. Passing 4000 shows that the three seconds apply to each
  // wait and not to the whole call.
  EXPECT_GE(results[0]->elapsed_ms, 4000u);
  // A missing greeting and a missing reply are reported alike.
  for (int i : {1, 2}) {
    ASSERT_FALSE(results[i]);
    EXPECT_TRUE(results[i].error().starts_with("응답 없음: ")) << results[i].error();
  }
  ASSERT_FALSE(results[3]);
  EXPECT_EQ(results[3].error(), fmt::format("127.0.0.1:{} 연결 실패: connection timed out", unreachable.port()));
  ASSERT_FALSE(results[4]);
  // 111 is the Linux number for a refused connection.
  EXPECT_EQ(results[4].error(), fmt::format("127.0.0.1:{} 연결 실패: Connection refused (os error 111)", refused));
  // All five ran side by side: one after another they would take over 13 s
  // (4.2 s of slow replies and three 3 s limits). The margin is for a loaded
  // machine, where a parallel test run once took 9.3 s.
  EXPECT_GE(wall, 2.9);
  EXPECT_LT(wall, 12.0);
}

TEST(PjlinkClient, HostTextsAreResolvedAndQuotedAsGiven) {
  FakeProjectorHost host;
  auto p = host.start({});
  auto spaced = status(p->port, std::nullopt);
  ASSERT_TRUE(spaced);
  // Blanks around the host are removed before it is resolved.
  auto trimmed = run_coro(exhibit_pjlink_status("  127.0.0.1 ", p->port, std::nullopt));
  EXPECT_TRUE(trimmed) << trimmed.error();
  auto blank = run_coro(exhibit_pjlink_status("   ", p->port, std::nullopt));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "주소가 비어 있습니다.");
  const std::uint16_t refused = ombrel::test::closed_loopback_port();
  auto quoted = run_coro(exhibit_pjlink_power(" localhost ", refused, std::nullopt, false));
  ASSERT_FALSE(quoted);
  // The message repeats the host with its blanks, although the trimmed text was used to connect.
  // Only the start is compared, leaving the system's reason open.
  EXPECT_TRUE(quoted.error().starts_with(fmt::format(" localhost :{} 연결 실패: ", refused))) << quoted.error();
}

}  // namespace
