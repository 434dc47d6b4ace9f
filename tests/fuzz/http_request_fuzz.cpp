// What an HTTP client sends to a route: a Content-Type, a query string and a
// body. The body and query readers must turn any of them into a record or a
// rejection with a client error status.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "records/http_bodies.h"
#include "records/http_queries.h"
#include "records/http_reader.h"

using namespace ombrel::records;

namespace {

// Anything outside 400 to 499 ends the process, which the fuzzer reports as a crash: 399 and 500
// abort, 400 and 499 pass.
void check(const HttpRejection& r) {
  if (r.status < 400 || r.status > 499) std::abort();
}

template <class T>
void body(std::optional<std::string_view> content_type, std::string_view text) {
  // Both readers get the same input, and a successful read is accepted whatever the record holds;
  // only the error side is checked.
  if (auto r = read_json_body<T>(content_type, text); !r) check(r.error());
  if (auto r = read_optional_json_body<T>(content_type, text); !r) check(r.error());
}

template <class T>
void query(std::string_view raw) {
  if (auto r = read_query<T>(raw); !r) check(r.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::optional<std::string> content_type;
  // Case 2 leaves the optional empty, so a missing header is tried as well as an empty one, which
  // case 1 can produce.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: content_type = "application/json"; break;
    case 1: content_type = in.ConsumeRandomLengthString(64); break;
    case 2: break;
    default: content_type = "application/vnd.x+json; charset=utf-8";
  }
  const std::string raw_query = in.ConsumeRandomLengthString(512);
  // The body is taken last so that it can use what is left, though a backslash sequence in the
  // input may end it sooner.
  const std::string text = in.ConsumeRandomLengthString(in.remaining_bytes());
  (void)is_json_content_type(content_type.value_or(""));

  query<TagHistoryQuery>(raw_query);
  query<TagListQuery>(raw_query);
  query<PeakEventsQuery>(raw_query);
  query<EnergyUsageQuery>(raw_query);
  query<EnergyReportQuery>(raw_query);
  (void)parse_query_pairs(raw_query);

  // The view points into content_type, which must stay alive and unchanged until the last body
  // call.
  const std::optional<std::string_view> ct =
      content_type ? std::optional<std::string_view>(*content_type) : std::nullopt;
  body<LoginPayload>(ct, text);
  body<UserPayload>(ct, text);
  body<ScheduleSavePayload>(ct, text);
  body<TagWritePayload>(ct, text);
  body<MovePortRequest>(ct, text);
  body<ControlPayload>(ct, text);
  body<MqttPublishPayload>(ct, text);
  body<EdgeForwardPayload>(ct, text);
  body<RtuIngestBody>(ct, text);
  return 0;
}
