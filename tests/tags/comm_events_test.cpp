/*
 * Checks a bounded log of communication events and the rule that cleans their messages. Events
 * enter through push or record_control_result, take an id one above the last and a time from the
 * clock handed to the ring, and are read back newest first, as structs or as a JSON reply. The
 * tests lean on the ids having no gaps, which shows both what was dropped and that parallel
 * producers lost nothing.
 */
#include "tags/comm_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using ombrel::tags::CommEvent;
using ombrel::tags::CommEventRing;
using ombrel::tags::comm_events_reply;
using ombrel::tags::sanitize_event_message;

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(CommEvents, RingKeepsNewest400AndListsNewestFirst) {
  std::uint64_t now = 1000;
  // The clock reads now by reference, so changing now before a push sets that event's tsMs.
  CommEventRing ring([&] { return now; });
  EXPECT_EQ(comm_events_reply(ring).dump(), R"({"events":[],"status":"success"})");

  // One push more than the ring holds: id 1 drops out, leaving 401 (time 1000 + 401 = 1401) down
  // to 2.
  for (int i = 1; i <= 401; ++i) {
    now = 1000 + i;
    ring.push("disconnect", "COM3/" + std::to_string(i), "응답 없음", false);
  }
  const auto events = ring.newest_first();
  ASSERT_EQ(events.size(), 400u);
  EXPECT_EQ(events.front().id, 401u);
  EXPECT_EQ(events.front().tsMs, 1401u);
  EXPECT_EQ(events.front().target, "COM3/401");
  EXPECT_EQ(events.back().id, 2u);
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].id + 1, events[i - 1].id);

  const auto reply = comm_events_reply(ring);
  EXPECT_EQ(reply["status"], "success");
  EXPECT_EQ(reply["events"].size(), 400u);
  EXPECT_EQ(reply["events"][0]["id"], 401);
  EXPECT_EQ(reply["events"][399]["id"], 2);
}

TEST(CommEvents, MessageRule) {
  // The first line is cut out and trimmed; if it is then empty or holds a marker word in either
  // case, a generic text replaces it. Length is counted in characters, not bytes: 141 Hangul
  // syllables are 423 bytes and are cut to 140 plus an ellipsis.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"first line\nsecond line", "first line"},
      {"  padded \t", "padded"},
      {"\t연결됨\r\n", "연결됨"},
      {"", "통신 오류"},
      {"   ", "통신 오류"},
      {"\nsecond line only", "통신 오류"},
      {"Client error: refused", "통신 오류"},
      {"key missing from HashMap", "통신 오류"},
      {"BUCKET full", "통신 오류"},
      {"stack BackTrace follows", "통신 오류"},
      {"boost::asio::error::eof", "통신 오류"},
      {"Device rejected write", "Device rejected write"},
      {"ok\nclient on line two", "ok"},  // only the first line is judged
      {repeat("a", 140), repeat("a", 140)},
      {repeat("a", 141), repeat("a", 140) + "…"},
      {repeat("가", 140), repeat("가", 140)},  // 420 bytes, 140 characters
      {repeat("가", 141), repeat("가", 140) + "…"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_event_message(in), out) << in;
}

TEST(CommEvents, ControlResultPairAndJsonForm) {
  CommEventRing ring([] { return std::uint64_t{42}; });
  ring.push("connect", "COM3/1", "연결됨", true);
  // One call adds two events, the control and then its result. With the connect event that makes 1
  // + 3 * 2 = 7, so T1's pair has ids 2 and 3 and sits at indexes 5 and 4.
  ring.record_control_result("T1", 1.0, true, "ignored");
  ring.record_control_result("T2", 23.5, false, "Write request timed out (5s)\ndetail");
  ring.record_control_result("CLIENT_7", 1e21, true, "");

  const auto e = ring.newest_first();
  ASSERT_EQ(e.size(), 7u);
  // Oldest first for reading: indexes from the back.
  const CommEvent& control1 = e[5];
  const CommEvent& result1 = e[4];
  EXPECT_EQ(control1.id, 2u);
  EXPECT_EQ(control1.kind, "control");
  EXPECT_EQ(control1.message, "T1 = 1");
  EXPECT_FALSE(control1.ok.has_value());
  EXPECT_EQ(result1.id, 3u);
  EXPECT_EQ(result1.kind, "result");
  // A success gets a fixed text and drops the one passed in; a failure keeps the first line of its
  // own.
  EXPECT_EQ(result1.message, "성공");
  EXPECT_EQ(result1.ok, true);

  EXPECT_EQ(e[3].message, "T2 = 23.5");
  EXPECT_EQ(e[2].message, "Write request timed out (5s)");
  EXPECT_EQ(e[2].ok, false);

  EXPECT_EQ(e[1].message, "통신 오류");  // marker word in the tag id
  EXPECT_EQ(e[1].target, "CLIENT_7");
  EXPECT_EQ(e[0].message, "성공");

  EXPECT_EQ(ombrel::tags::comm_event_json(control1).dump(),
            R"({"id":2,"tsMs":42,"kind":"control","target":"T1","message":"T1 = 1","ok":null})");
  EXPECT_EQ(ombrel::tags::comm_event_json(e[6]).dump(),
            R"({"id":1,"tsMs":42,"kind":"connect","target":"COM3/1","message":"연결됨","ok":true})");
}

TEST(CommEvents, ConcurrentProducersGetDistinctOrderedIds) {
  CommEventRing ring;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&ring, t] {
      for (int i = 0; i < 250; ++i) ring.push("write_fail", "T" + std::to_string(t), "쓰기 실패", false);
    });
  }
  for (auto& th : threads) th.join();
  const auto events = ring.newest_first();
  ASSERT_EQ(events.size(), 400u);
  // 4 * 250 pushes end at id 1000, so ids 601 to 1000 remain; a number lost or given twice would
  // break the steps of one.
  EXPECT_EQ(events.front().id, 1000u);
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].id + 1, events[i - 1].id);
}
