/*
 * Checks, from literal input and without a socket, the steps that turn a stored configuration and
 * raw stream bytes into tag values. Settings text becomes a URL, an interval and a token; chunks
 * become data payloads; a payload becomes a map from key to number; and that map is matched
 * against rows of tag ids and addresses. The last test covers the type derived from the letters in
 * a key. The tests share no state, so a failure points at one step.
 */
#include "rest_stream/sse_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::rest_stream {
namespace {

using nlohmann::json;

// An interval of 500 is raised to 1000, while negative, fractional, non-numeric and overflowing
// ones fall back to 3000. A missing param gives /api/tags but an empty one gives the bare root.
// Members of the wrong type read as absent, and an array counts by its first element.
TEST(StreamSettings, MembersDefaultsAndIntervalRules) {
  struct Case {
    const char* text;
    std::string url;
    std::uint64_t interval;
    std::string token;
  };
  const std::vector<Case> cases = {
      {R"({"endpointUrl":"http://d//","param":"//s/e"})", "http://d/s/e", 3000, ""},
      {R"({"endpointUrl":"http://d"})", "http://d/api/tags", 3000, ""},
      {R"({"endpointUrl":"http://d","param":""})", "http://d/", 3000, ""},
      {R"({"endpointUrl":"http://d","interval":500})", "http://d/api/tags", 1000, ""},
      {R"({"endpointUrl":"http://d","interval":"2500"})", "http://d/api/tags", 2500, ""},
      {R"({"endpointUrl":"http://d","interval":"+4000"})", "http://d/api/tags", 4000, ""},
      {R"({"endpointUrl":"http://d","interval":"abc"})", "http://d/api/tags", 3000, ""},
      {R"({"endpointUrl":"http://d","interval":-5})", "http://d/api/tags", 3000, ""},
      {R"({"endpointUrl":"http://d","interval":2.5})", "http://d/api/tags", 3000, ""},
      {R"({"endpointUrl":"http://d","interval":"99999999999999999999999"})", "http://d/api/tags", 3000, ""},
      {R"({"endpointUrl":"http://d","token":"  Bearer x \n"})", "http://d/api/tags", 3000, "Bearer x"},
      {R"([{"endpointUrl":"http://a"},{"endpointUrl":"http://b"}])", "http://a/api/tags", 3000, ""},
      {R"({"endpointUrl":5,"param":7,"token":1})", "/api/tags", 3000, ""},
      {"not json", "/api/tags", 3000, ""},
      {"[]", "/api/tags", 3000, ""},
  };
  for (const auto& c : cases) {
    const auto s = parse_stream_settings(c.text);
    EXPECT_EQ(stream_url(s.endpoint_url, s.param), c.url) << c.text;
    EXPECT_EQ(s.interval_ms, c.interval) << c.text;
    EXPECT_EQ(s.token, c.token) << c.text;
  }
}

// Uses &= rather than &&, so chunks after a refused one are still fed. Payloads are copied because
// the callback gets only views.
std::vector<std::string> feed_all(SseLineBuffer& buf, const std::vector<std::string>& chunks, bool* ok = nullptr) {
  std::vector<std::string> out;
  bool all_ok = true;
  for (const auto& c : chunks) all_ok &= buf.feed(c, [&](std::string_view p) { out.emplace_back(p); });
  if (ok) *ok = all_ok;
  return out;
}

// A payload comes out at its own line feed, without waiting for the blank line that ends an event.
// A carriage return is stripped, and a data line holding only spaces yields nothing.
TEST(SseLineBuffer, DataLinesOnlyAcrossChunks) {
  SseLineBuffer buf(1024);
  auto out = feed_all(buf, {": comment\nevent: x\nid: 1\n\ndata:{\"a\":1}\r\ndata: {\"b\"", ":2}\n", "data:   \n",
                            "data: [1]"});
  EXPECT_EQ(out, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
  // Nine bytes: "data:", a space and "[1]", so the prefix counts as pending too.
  EXPECT_EQ(buf.pending(), 9u);  // the unfinished line waits for its line feed
  out = feed_all(buf, {"\n"});
  EXPECT_EQ(out, (std::vector<std::string>{"[1]"}));
}

TEST(SseLineBuffer, InvalidUtf8IsReplacedAndLongLineRefused) {
  SseLineBuffer buf(16);
  auto out = feed_all(buf, {"data: \"a\xff\"\n"});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "\"a\xEF\xBF\xBD\"");
  bool ok = true;
  // The first chunk is exactly 16 bytes, the limit; the second brings the unfinished line to 26.
  out = feed_all(buf, {"data: 0123456789", "0123456789"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(out.empty());
  // Complete lines in one big chunk are fine; only the pending rest counts.
  SseLineBuffer big(16);
  // 800 bytes against a limit of 16.
  std::string many;
  for (int i = 0; i < 100; ++i) many += "data: 1\n";
  out = feed_all(big, {many}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out.size(), 100u);
}

// In a list, a numeric address is skipped and unreadable text counts as 0; in a plain object such
// text is dropped. A tags member that is an empty list still keeps data from being read, and
// points is ignored once data is there.
TEST(ExtractValues, PayloadShapes) {
  struct Case {
    const char* payload;
    ValueMap expected;
  };
  const std::vector<Case> cases = {
      {R"([{"address":"40001","value":"12.5"},{"key":"k2","value":null},{"address":40001,"value":3}])",
       {{"40001", 12.5}, {"k2", 0}}},
      {R"([{"values":{"a":true,"b":"x","c":"1e2"}},{"key":"d"}])", {{"a", 1}, {"b", 0}, {"c", 100}}},
      {R"({"AI":{"AI_1":{"value":true},"AI_2":5},"temp":20})", {{"AI_1", 1}}},
      {R"({"tags":[],"data":[{"key":"x","value":1}]})", {}},
      {R"({"tags":{"p":"1.5","q":"no","r":false},"data":[{"key":"x","value":"2"}],"points":[{"key":"y","value":3}]})",
       {{"p", 1.5}, {"r", 0}, {"x", 2}}},
      {R"({"temp":"21.5","name":"pump","on":false,"nested":{"a":1}})", {{"temp", 21.5}, {"on", 0}}},
      {R"({"k":1,"k":2})", {{"k", 2}}},
      {"42", {}},
      {R"("text")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_values(json::parse(c.payload)), c.expected) << c.payload;
}

TEST(TagIndex, AddressFirstThenIdInTableOrder) {
  // Rows as the table holds them; X and Y are one id in two profiles.
  const TagIndex index({{"A", "a"},
                        {"B", std::nullopt},
                        {"C", "c"},
                        {"X", "x1"},
                        {"D", "a"},
                        {std::nullopt, "e"},
                        {"X", "x2"},
                        {"", ""}});
  struct Case {
    ValueMap event;
    std::vector<std::pair<std::string, double>> expected;  // id and value, in table order
  };
  const std::vector<Case> cases = {
      // Two rows share an address; a key that names nothing is left alone.
      {{{"a", 1}, {"zz", 9}}, {{"A", 1}, {"D", 1}}},
      // The address wins over the id; without its address in the event a row
      // falls back to its id; a NULL address goes by the id.
      {{{"A", 2}, {"a", 3}, {"C", 4}, {"B", 5}}, {{"A", 3}, {"B", 5}, {"C", 4}, {"D", 3}}},
      // One id in two profiles: both rows, each by its own address.
      {{{"x2", 6}, {"X", 7}}, {{"X", 7}, {"X", 6}}},
      // A row without an id matches nothing, even by its address.
      {{{"e", 8}}, {}},
      {{{"", 9}}, {{"", 9}}},
  };
  // One vector serves all cases, so match has to replace earlier results rather than append to
  // them.
  std::vector<TagIndex::Match> matches;
  for (const auto& c : cases) {
    index.match(c.event, matches);
    std::vector<std::pair<std::string, double>> got;
    for (const auto& m : matches) got.emplace_back(*index.row(m.row).id, m.value);
    EXPECT_EQ(got, c.expected) << json(c.event).dump();
  }
  // Rows that can't match, such as the one with a NULL id, are counted too.
  EXPECT_EQ(index.size(), 8u);
}

// AI is looked for before BO wherever each stands, so "BOAI" gives AI. Case matters, and AV is the
// fallback.
TEST(BootstrapType, FirstGroupInOrder) {
  EXPECT_EQ(bootstrap_type("Zone1_BO_3"), "BO");
  EXPECT_EQ(bootstrap_type("AIBO"), "AI");
  EXPECT_EQ(bootstrap_type("BOAI"), "AI");
  EXPECT_EQ(bootstrap_type("flow"), "AV");
  EXPECT_EQ(bootstrap_type("ai_1"), "AV");
}

}  // namespace
}  // namespace ombrel::rest_stream
