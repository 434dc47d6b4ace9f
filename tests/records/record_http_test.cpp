// Request bodies and query strings as the HTTP server reads them.
#include <gtest/gtest.h>

#include "records/energy_settings.h"
#include "records/http_bodies.h"
#include "records/http_queries.h"
#include "records/http_reader.h"
#include "records/redundancy.h"

namespace rec = ombrel::records;

namespace {
constexpr std::string_view kJson = "application/json";

// Reads a body as T and returns the refusal's status and message. An accepted body gives status 0
// and empty text, so both outcomes fit one comparison.
template <class T>
std::pair<unsigned, std::string> reject(std::optional<std::string_view> ct, std::string_view body) {
  auto r = rec::read_json_body<T>(ct, body);
  if (r) return {0, ""};
  return {r.error().status, r.error().message};
}

// Returns the refusal text, or an empty string when the query is accepted. Every instantiation has
// the same signature, which lets the table below hold them as function pointers.
template <class T>
std::string query_error(std::string_view q) {
  auto r = rec::read_query<T>(q);
  return r ? std::string() : r.error().message;
}
}  // namespace

TEST(RecordHttpBody, RejectionStatusAndText) {
  using P = std::pair<unsigned, std::string>;
  // The content type is checked before the body: an empty body would otherwise give the 400 seen
  // further down.
  EXPECT_EQ(reject<rec::ProjectPathPayload>(std::nullopt, ""),
            P(415, "Expected request with `Content-Type: application/json`"));
  EXPECT_EQ(reject<rec::ProjectPathPayload>("text/plain", "{}").first, 415u);
  // Letter case and parameters such as charset are ignored, and a subtype ending in +json counts
  // as JSON.
  EXPECT_EQ(reject<rec::ProjectPathPayload>("Application/JSON; charset=utf-8", "{}").first, 0u);
  EXPECT_EQ(reject<rec::ProjectPathPayload>("application/ld+json", "{}").first, 0u);
  EXPECT_EQ(reject<rec::ProjectPathPayload>(kJson, ""),
            P(400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"));
  // One byte over the limit is enough. Blanks alone would be a 400 if they reached the parser, so
  // the 413 shows that the size is checked first.
  EXPECT_EQ(reject<rec::ProjectPathPayload>(kJson, std::string(rec::kMaxJsonBodyBytes + 1, ' ')),
            P(413, "Failed to buffer the request body: length limit exceeded"));
  EXPECT_EQ(reject<rec::ProjectPathPayload>(kJson, "{} x").first, 400u);
  // Text that is not valid JSON gives 400, while valid JSON that does not fit the type gives 422
  // with the field's path in front. The column is that of the last digit: 70000 fills columns 26
  // to 30.
  EXPECT_EQ(reject<rec::MqttPublishPayload>(kJson, R"({"broker_url":"b","port":70000})"),
            P(422, "Failed to deserialize the JSON body into the target type: port: invalid value: integer `70000`, "
                   "expected u16 at line 1 column 30"));
  EXPECT_EQ(reject<rec::RedundancyConfig>(kJson, "{}"),
            P(422, "Failed to deserialize the JSON body into the target type: missing field `enabled` at line 1 column 2"));
  // username is another name for userId, so sending both is a duplicate, reported under the main
  // name.
  EXPECT_EQ(reject<rec::ChangePasswordPayload>(kJson, R"({"userId":"a","username":"b"})"),
            P(422, "Failed to deserialize the JSON body into the target type: duplicate field `userId` at line 1 column 24"));
  EXPECT_EQ(reject<rec::UserPayload>(kJson, R"(["a",null])"),
            P(422, "Failed to deserialize the JSON body into the target type: invalid length 2, expected struct "
                   "UserPayload with 3 elements at line 1 column 10"));
  EXPECT_EQ(reject<rec::ControlPayload>(kJson, R"({"type":"g","id":"t","value":"1"})").first, 422u);
  EXPECT_EQ(reject<rec::TagWritePayload>(kJson, R"({"tag_name":"a","tagName":"b","value":1})").first, 422u);
  EXPECT_EQ(reject<rec::MeterMetaPayload>(kJson, R"({"meters":[{"meterKey":"pm_COM3_5","zone":7}]})").second,
            "Failed to deserialize the JSON body into the target type: meters[0].zone: invalid type: integer `7`, "
            "expected a string at line 1 column 43");
  // The outcome depends on whether the key is known. The value of the unknown key x is skipped
  // bracket by bracket until the nesting limit makes it a syntax error. The value of path fails on
  // its type at the first bracket, before depth matters.
  EXPECT_EQ(reject<rec::ProjectPathPayload>(kJson, R"({"x":)" + std::string(200, '[')).first, 400u);
  EXPECT_EQ(reject<rec::ProjectPathPayload>(kJson, R"({"path":)" + std::string(200, '[')).first, 422u);
}

TEST(RecordHttpBody, DefaultsAndAlternatives) {
  // An empty object is a valid login body; the missing fields arrive as empty strings, so callers
  // have to check for those themselves.
  auto login = rec::read_json_body<rec::LoginPayload>(kJson, "{}");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->userId, "");
  EXPECT_EQ(login->password, "");
  auto login2 = rec::read_json_body<rec::LoginPayload>(kJson, R"({"username":"admin","password":"p"})");
  EXPECT_EQ(login2->userId, "admin");
  auto change = rec::read_json_body<rec::ChangePasswordPayload>(kJson, R"({"username":"u"})");
  EXPECT_EQ(change->userId, "u");
  EXPECT_EQ(change->newPassword, "");
  // The JSON key "type" fills the member tag_group, and the integer 1 is read as a double.
  auto ctl = rec::read_json_body<rec::ControlPayload>(kJson, R"({"type":"GENERIC","id":"T1","value":1})");
  ASSERT_TRUE(ctl);
  EXPECT_EQ(ctl->tag_group, "GENERIC");
  EXPECT_EQ(ctl->value, 1.0);
  auto move = rec::read_json_body<rec::MovePortRequest>(kJson, R"({"from":"COM1","to":"COM2"})");
  // Both flags are off unless the request sets them.
  EXPECT_FALSE(move->apply);
  EXPECT_FALSE(move->renameIds);
  auto sched = rec::read_json_body<rec::ScheduleSavePayload>(kJson, R"({"id":"T1"})");
  EXPECT_FALSE(sched->data);
  EXPECT_FALSE(sched->enabled);
  auto user = rec::read_json_body<rec::UserPayload>(kJson, R"({"userId":"u","permissions":{"b":1,"a":"x"}})");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->user_id, "u");
  // Permissions may be any JSON; the text written from them has its keys in byte order, whatever
  // order was sent.
  EXPECT_EQ(rec::dump_value(*user->permissions), R"({"a":"x","b":1})");
  auto user_null = rec::read_json_body<rec::UserPayload>(kJson, R"({"permissions":null})");
  // For this optional field an explicit null reads as no value, unlike the body field further
  // down, where null is kept as a JSON value.
  EXPECT_FALSE(user_null->permissions);
  // The array form fills the members by position, with null holding the place of an omitted
  // optional.
  auto pub = rec::read_json_body<rec::MqttPublishPayload>(kJson, R"(["mqtts://h:1/x",8883,null,null,"t",{"v":1}])");
  ASSERT_TRUE(pub) << pub.error().message;
  // The mqtts scheme in the URL does not turn TLS on while the body is read; use_tls is filled
  // only from its own field.
  EXPECT_FALSE(pub->use_tls);
  EXPECT_EQ(pub->payload["v"], 1);
  // The payload has no default, so leaving it out refuses the whole body.
  EXPECT_FALSE(rec::read_json_body<rec::MqttPublishPayload>(kJson, R"({"broker_url":"b","port":1,"topic":"t"})"));
  auto edge = rec::read_json_body<rec::EdgeForwardPayload>(kJson, R"({"url":"u","body":null})");
  ASSERT_TRUE(edge);
  EXPECT_TRUE(edge->body.is_null());
  EXPECT_FALSE(edge->authorization);

  // The result has two layers: the outer one says whether the request was acceptable, the inner
  // one whether there was a body. No content type with no body is accepted and leaves the inner
  // one empty.
  auto none = rec::read_optional_json_body<rec::WebServerStartPayload>(std::nullopt, "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Once a content type is given it must be JSON, even when the body is empty.
  EXPECT_EQ(rec::read_optional_json_body<rec::WebServerStartPayload>("text/plain", "").error().status, 415u);
  auto some = rec::read_optional_json_body<rec::WebServerStartPayload>(kJson, R"({"port":8080})");
  ASSERT_TRUE(some && *some);
  EXPECT_EQ((*some)->port, 8080);

  rec::RtuIngestBody ingest;
  // An empty list is still written, so the receiver always finds the tags key.
  EXPECT_EQ(rec::write_json(ingest), R"({"tags":[]})");
  ingest.tags.push_back({"T1", "RTU", "12.5"});
  EXPECT_EQ(rec::write_json(ingest), R"({"tags":[{"key":"T1","type":"RTU","value":"12.5"}]})");
}

TEST(RecordHttpQuery, ReadingAndRefusals) {
  // In a query "+" stands for a blank, so limit=+5 is refused as " 5", while %2B5 decodes to "+5"
  // and is accepted. The range cases lie one step outside 64 bits: 18446744073709551616 is 2^64,
  // and -9223372036854775809 is one below the smallest signed value. Unknown keys and empty pairs
  // are ignored, but a repeated known key is refused even when both values agree.
  const std::pair<std::string (*)(std::string_view), std::pair<const char*, const char*>> cases[] = {
      {&query_error<rec::TagHistoryQuery>, {"", "Failed to deserialize query string: missing field `tag_ids`"}},
      {&query_error<rec::TagHistoryQuery>, {"tag_ids=", ""}},
      {&query_error<rec::TagHistoryQuery>, {"tag_ids=a&limit=abc", "Failed to deserialize query string: limit: invalid digit found in string"}},
      {&query_error<rec::TagHistoryQuery>, {"tag_ids=a&limit=-1", "Failed to deserialize query string: limit: invalid digit found in string"}},
      {&query_error<rec::TagHistoryQuery>, {"tag_ids=a&limit=", "Failed to deserialize query string: limit: cannot parse integer from empty string"}},
      {&query_error<rec::TagHistoryQuery>, {"tag_ids=a&limit=18446744073709551616", "Failed to deserialize query string: limit: number too large to fit in target type"}},
      {&query_error<rec::TagHistoryQuery>, {"tag_ids=a&limit=%2B5&token=x&&", ""}},
      {&query_error<rec::TagHistoryQuery>, {"tag_ids=a&limit=+5", "Failed to deserialize query string: limit: invalid digit found in string"}},
      {&query_error<rec::PeakEventsQuery>, {"limit=-1", ""}},
      {&query_error<rec::PeakEventsQuery>, {"limit=-9223372036854775809", "Failed to deserialize query string: limit: number too small to fit in target type"}},
      {&query_error<rec::TagListQuery>, {"all=1", "Failed to deserialize query string: all: provided string was not `true` or `false`"}},
      {&query_error<rec::TagListQuery>, {"all=TRUE", "Failed to deserialize query string: all: provided string was not `true` or `false`"}},
      {&query_error<rec::TagListQuery>, {"profile=a&profile=a", "Failed to deserialize query string: duplicate field `profile`"}},
      {&query_error<rec::TagListQuery>, {"all=true&access_token=x", ""}},
  };
  for (const auto& [read, c] : cases) EXPECT_EQ(read(c.first), c.second) << c.first;

  auto h = rec::read_query<rec::TagHistoryQuery>("tag_ids=A1%2C+B2%2C%2C&start=2024-01-02T03:04:05Z&limit=%2B5");
  ASSERT_TRUE(h);
  // The decoded text is "A1, B2,,"; split_tag_ids trims each part and drops the empty ones.
  EXPECT_EQ(rec::split_tag_ids(h->tag_ids), (std::vector<std::string>{"A1", "B2"}));
  // The T becomes a blank and the Z is dropped, giving the same layout as the times stored in the
  // history tables.
  EXPECT_EQ(rec::history_time_text(*h->start), "2024-01-02 03:04:05");
  EXPECT_EQ(h->limit, 5u);
  EXPECT_FALSE(h->end);
  auto del = rec::read_query<rec::TagHistoryDeleteQuery>("tag_ids");
  ASSERT_TRUE(del);
  // A key without "=" is present with an empty value, whereas an empty query leaves tag_ids unset,
  // so the two cases can be told apart.
  EXPECT_EQ(del->tag_ids, "");
  EXPECT_FALSE(rec::read_query<rec::TagHistoryDeleteQuery>("")->tag_ids);
  auto m = rec::read_query<rec::EnergyUsageQuery>("meter=pm_%EA%B0%80%ff");
  // Percent escapes are decoded to bytes and then read as UTF-8. The first three bytes form one
  // Korean letter; the lone ff is not valid UTF-8 and becomes the replacement character U+FFFD
  // instead of refusing the query.
  EXPECT_EQ(m->meter, "pm_가\xEF\xBF\xBD");
}
