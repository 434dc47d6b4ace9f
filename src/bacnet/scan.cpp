/*
 * Scans one BACnet device for its I/O points and answers with a JSON record for each. The request
 * is turned into a connection and a pace (batch size and concurrency), then the device's object
 * list is read, reduced to the object types that have a label, and read for present values and
 * names. When that path yields no points, a fixed grid of common objects is probed instead.
 * Batches go through run_ordered, whose result callbacks write into locals of the awaiting
 * coroutine. Progress is reported along the way, in percent bands that follow the stages.
 */
#include "bacnet/scan.h"

#include "bacnet/addressing.h"
#include "bacnet/ordered_run.h"
#include "bacnet/scan_progress.h"
#include "util/log.h"
#include "util/text.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>

namespace ombrel::bacnet {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "[BACnet Scan]";
constexpr std::uint16_t kDeviceType = 8;
// Upper bound on a believable list length; a larger declared count is handled like zero, so a
// garbled answer cannot start thousands of reads.
constexpr std::uint32_t kMaxListSize = 8000;
// Atomic because the setter and a scan may run on different threads.
std::atomic<std::int64_t> g_start_delay_ms{200};

// Accepts both of the JSON library's integer forms, since a non-negative value may be stored as
// signed. Negative numbers, floats such as 5.0 and strings give nothing.
std::optional<std::uint64_t> whole_number(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> usable_local_ip(const json& v) {
  if (!v.is_string()) return std::nullopt;
  auto s = v.get<std::string>();
  if (s.empty() || s == "0.0.0.0") return std::nullopt;
  return s;
}

std::string hex_spaced(ByteView raw, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < raw.size() && i < max; ++i) out += fmt::format("{}{:02X}", i ? " " : "", raw[i]);
  return out;
}

// The position in the table is the BACnet object type number, 0 for AI up to 5 for BV, so the
// order must not change.
const char* probe_label(std::uint16_t type) {
  static const char* labels[] = {"AI", "AO", "AV", "BI", "BO", "BV"};
  return type < 6 ? labels[type] : "";
}

// Device 1001, label AI, instance 3 gives "1001_AI_3"; with device 0, meaning unknown, the key is
// just "AI_3".
std::string point_key(std::uint32_t device, const std::string& label, std::uint32_t instance) {
  return device ? fmt::format("{}_{}_{}", device, label, instance) : fmt::format("{}_{}", label, instance);
}

// A value that is missing or cannot be decoded is recorded as 0, so the point still appears. NaN
// and infinity become null, because JSON has no number for them. Only the address and device of
// the request are used.
json point_record(const ScanRequest& req, const ValueMap& values, const Point& p) {
  const std::string key = point_key(req.device, p.label, p.instance);
  const std::string okey = object_key(p.type, p.instance);
  double value = 0;
  if (auto it = values.find(okey); it != values.end()) {
    if (auto pv = it->second.find(kPropPresentValue); pv != it->second.end())
      value = decode_present_value(pv->second).value_or(0);
  }
  return {{"address", fmt::format("{}:{}", p.label, p.instance)},
          {"comm_port", req.ip},
          {"key", key},
          {"name", decode_object_name(values, okey, key)},
          {"type", p.label},
          {"value", std::isfinite(value) ? json(value) : json(nullptr)}};
}

// An object can be in the map with a name alone, so finding the object is not enough to call it
// readable.
bool has_present_value(const ValueMap& values, const std::string& okey) {
  auto it = values.find(okey);
  return it != values.end() && !it->second.empty() && it->second.contains(kPropPresentValue);
}

}  // namespace

// Takes effect with the next scan that reaches its pause, as the delay is loaded there.
void set_scan_start_delay(std::chrono::milliseconds delay) { g_start_delay_ms = delay.count(); }

// Reads the top-level fields first and then the nested "config", which overrides them where it
// holds a usable value. Fields of the wrong JSON type are passed over, and a body that is not an
// object gives the defaults.
ScanRequest read_scan_request(const json& body) {
  ScanRequest r;
  if (!body.is_object()) return r;
  if (auto it = body.find("ip"); it != body.end() && it->is_string()) r.ip = it->get<std::string>();
  if (auto it = body.find("networkNumber"); it != body.end()) {
    if (auto n = whole_number(*it)) r.network = static_cast<std::uint16_t>(*n);
    else if (it->is_string())
      if (auto t = util::text::parse_unsigned<std::uint16_t>(it->get<std::string>())) r.network = *t;
  }
  if (auto it = body.find("macAddress"); it != body.end() && it->is_string()) r.mac = it->get<std::string>();
  if (auto it = body.find("localIp"); it != body.end())
    if (auto ip = usable_local_ip(*it)) r.local_ip = ip;
  if (auto it = body.find("deviceId"); it != body.end())
    if (auto n = whole_number(*it)) r.device = static_cast<std::uint32_t>(*n);
  // The flag is only ever switched on: a false here or in "config" does not undo a true found
  // elsewhere.
  if (auto it = body.find("sharedBus"); it != body.end() && read_loose_flag(*it)) r.shared_bus = true;

  auto cit = body.find("config");
  if (cit == body.end()) return r;
  const json& c = *cit;
  // An array form contributes the shared bus flag alone, and one entry with it set is enough.
  if (c.is_array()) {
    // The contains test has to come first: indexing a const JSON object by a missing key is
    // undefined behaviour.
    for (const auto& e : c)
      if (e.is_object() && e.contains("sharedBus") && read_loose_flag(e["sharedBus"])) r.shared_bus = true;
    return r;
  }
  if (!c.is_object()) return r;
  // Unlike the other config fields, the address only fills a gap and does not replace a top-level
  // one.
  if (auto it = c.find("ip"); it != c.end() && it->is_string() && r.ip.empty()) r.ip = it->get<std::string>();
  if (auto it = c.find("networkNumber"); it != c.end()) {
    // Text that is not a number resets the network to 0 here, whereas at the top level it leaves
    // the value as it was.
    if (auto n = whole_number(*it)) r.network = static_cast<std::uint16_t>(*n);
    else if (it->is_string()) r.network = util::text::parse_unsigned<std::uint16_t>(it->get<std::string>()).value_or(0);
  }
  if (auto it = c.find("macAddress"); it != c.end() && it->is_string()) r.mac = it->get<std::string>();
  if (auto it = c.find("deviceId"); it != c.end()) {
    if (auto n = whole_number(*it)) r.device = static_cast<std::uint32_t>(*n);
    else if (it->is_string()) r.device = util::text::parse_unsigned<std::uint32_t>(it->get<std::string>()).value_or(0);
  }
  if (auto it = c.find("localIp"); it != c.end())
    if (auto ip = usable_local_ip(*it)) r.local_ip = ip;
  if (auto it = c.find("sharedBus"); it != c.end() && read_loose_flag(*it)) r.shared_bus = true;
  return r;
}

// Shared bus wins over routing. A network number or a non-blank MAC, either one alone, already
// means routed. The two slow modes send 4 objects per request, one request at a time; direct sends
// 20 with 3 in flight.
ScanMode choose_scan_mode(const ScanRequest& r) {
  if (r.shared_bus) return {"shared", 4, 1};
  if (r.network != 0 || !util::text::trim_unicode(r.mac).empty()) return {"routed", 4, 1};
  return {"direct", 20, 3};
}

// Tries three ways in turn: the whole array in one read, then batches of indices, then single
// reads for what is still absent. An error is returned only when the length cannot be read; later
// failures end up as gaps in the list.
asio::awaitable<std::expected<ObjectList, std::string>> read_device_object_list(Connection conn, std::uint32_t device,
                                                                                bool shared_bus,
                                                                                std::size_t concurrency) {
  conn.device = device;
  report_scan_progress("object_list", "Object_List 개수 요청 중 (응답 대기)", 12, 0, 0, 0);
  // Index 0 of a BACnet array holds its length; the elements start at 1.
  auto size = co_await read_property_request(conn, kDeviceType, device, kPropObjectList, 0u);
  if (!size) co_return std::unexpected(size.error());
  const std::uint32_t count = decode_unsigned_tag(*size).value_or(0);
  ObjectList list;
  list.declared = count;
  // Still a successful result, with no objects but the declared count kept. An undecodable length
  // arrives here as 0.
  if (count == 0 || count > kMaxListSize) {
    report_scan_progress("object_list", fmt::format("Object_List 개수 이상({}), 건너뜀", count), 18, 0, count, 0);
    co_return list;
  }
  report_scan_progress("object_list", fmt::format("Object_List {}개 한꺼번에 요청", count), 18, 0, count, 0);
  // No index asks for the whole array. A long list may not fit in one answer, so failure here is
  // expected and leads to the batches.
  auto whole = co_await read_property_request(conn, kDeviceType, device, kPropObjectList, std::nullopt);
  if (whole) {
    auto ids = parse_object_identifiers(*whole);
    // A shorter list is discarded whole: its identifiers carry no index, so there is no telling
    // which elements are absent.
    if (!ids.empty() && ids.size() >= count) {
      util::log::println(fmt::format("{} object-list bulk ok device={} declared={} got={}", kPrefix, device, count,
                               ids.size()));
      report_scan_progress("object_list", fmt::format("Object_List {}개 한꺼번에 수신", count), 50, count, count, 0);
      list.objects = std::move(ids);
      co_return list;
    }
    if (!ids.empty())
      util::log::println(fmt::format("{} object-list bulk partial device={} declared={} got={} — 나머진 배치 읽기", kPrefix,
                               device, count, ids.size()));
  } else {
    util::log::println(fmt::format("{} object-list bulk fail device={} — 배치 읽기로 전환", kPrefix, device));
  }

  // Chosen separately from the scan mode's batch size, of which only the concurrency is passed in.
  // With 16 per batch, 35 elements become 16, 16 and 3.
  const std::size_t batch = (shared_bus || conn.network != 0) ? 4 : 16;
  std::vector<std::vector<std::uint32_t>> batches;
  for (std::uint32_t i = 1; i <= count; ++i) {
    if (batches.empty() || batches.back().size() == batch) batches.emplace_back();
    batches.back().push_back(i);
  }
  // Keyed by array index, so batch results and later retries fall into the device's own order and
  // a repeated index is overwritten, not added twice.
  std::map<std::uint32_t, ObjectId> elements;
  std::vector<ObjectListGap> gaps;
  std::uint32_t done = 0;
  using Elements = std::expected<std::vector<ObjectListElement>, std::string>;
  std::function<asio::awaitable<Elements>(std::size_t)> job = [conn, device, batches](std::size_t i) {
    return read_object_list_rpm(conn, device, batches[i]);
  };
  // There are two levels of failure: the outer error means the job itself broke off, the inner one
  // that the device read failed. An inner failure marks each index of the batch as a gap; an
  // answer that omits some indices marks just those.
  std::function<void(std::size_t, std::expected<Elements, std::string>&)> on_result =
      [&](std::size_t i, std::expected<Elements, std::string>& r) {
        if (!r) {
          gaps.push_back({0, r.error()});
          return;
        }
        if (*r) {
          std::map<std::uint32_t, bool> seen;
          for (const auto& e : **r) {
            // Element 0 would be the array length, not an object.
            if (e.index == 0) continue;
            elements[e.index] = ObjectId{e.type, e.instance};
            seen[e.index] = true;
          }
          for (auto idx : batches[i])
            if (!seen.contains(idx)) gaps.push_back({idx, "배치 응답에 없음"});
        } else {
          for (auto idx : batches[i]) gaps.push_back({idx, r->error()});
        }
        done += static_cast<std::uint32_t>(batches[i].size());
        // Thins out the reports: with batches of 4, every second batch lands on a multiple of 8.
        // The last batch always reports.
        if (done == 1 || done % 8 == 0 || done >= count) {
          // Maps the batches onto 18 to 50 percent: 16 of 64 elements gives 18 + 8 = 26.
          const unsigned pct = std::min(18u + static_cast<unsigned>(32ull * done / count), 50u);
          report_scan_progress("object_list", fmt::format("Object_List {}/{}", done, count), pct, done, count, 0);
        }
      };
  co_await run_ordered<Elements>(batches.size(), concurrency, job, on_result);

  if (!gaps.empty()) {
    report_scan_progress("object_list", fmt::format("Object_List 실패 {}칸 단건 재시도", gaps.size()), 48,
                         static_cast<std::uint32_t>(elements.size()), count, 0);
    std::vector<ObjectListGap> remaining;
    for (const auto& gap : gaps) {
      // Index 0 marks a job that broke off, not an element, and reading it would return the
      // length. The entry is kept for the caller's log and message.
      if (gap.index == 0) {
        remaining.push_back(gap);
        continue;
      }
      // Spaces the single reads out, so a device that has just failed to answer is not hit by a
      // burst.
      co_await pause_for(std::chrono::milliseconds(80));
      auto one = co_await read_property_request(conn, kDeviceType, device, kPropObjectList, gap.index);
      std::string error;
      if (one) {
        auto ids = parse_object_identifiers(*one);
        if (!ids.empty()) {
          util::log::println(fmt::format("{} object-list index {} retry ok -> {}:{}", kPrefix, gap.index, ids[0].type,
                                   ids[0].instance));
          elements[gap.index] = ids[0];
          continue;
        }
        error = fmt::format("식별자 형식 아님 [{}]", hex_spaced(*one, 8));
      } else {
        error = one.error();
      }
      util::log::println(fmt::format("{} object-list index {} fail: {} / retry {}", kPrefix, gap.index, gap.error, error));
      // Keeps the retry's error; the first one survives only in the log line.
      remaining.push_back({gap.index, error});
    }
    gaps = std::move(remaining);
  }
  for (const auto& [index, id] : elements) list.objects.push_back(id);
  list.gaps = std::move(gaps);
  co_return list;
}

namespace {

// Result of one batch. The points travel with the values so that the callback can build records
// without looking up labels again; objects without a label are in neither.
struct Chunk {
  ValueMap values;
  std::vector<Point> points;
};

// Fills in just what point_record reads; the remaining fields keep their defaults.
ScanRequest request_of(const Connection& conn, std::uint32_t device) {
  ScanRequest r;
  r.ip = conn.address;
  r.device = device;
  return r;
}

}  // namespace

// Returns a record for each labelled object of each batch that completed, even if the answer held
// no value for it. A batch whose job fails adds no points but still counts as progress.
asio::awaitable<json> read_scan_points(Connection conn, std::uint32_t device, std::vector<ObjectId> objects,
                                       std::size_t batch, std::size_t concurrency) {
  conn.device = device ? std::optional<std::uint32_t>(device) : std::nullopt;
  std::vector<std::vector<ObjectId>> batches;
  for (const auto& o : objects) {
    // The lower bound of 1 matters: a batch size of 0 would never match a filled batch, and all
    // objects would land in one request.
    if (batches.empty() || batches.back().size() == std::max<std::size_t>(batch, 1)) batches.emplace_back();
    batches.back().push_back(o);
  }
  const auto total = static_cast<std::uint32_t>(batches.size());
  report_scan_progress("reading", fmt::format("현재값 읽는 중 0/{}", total), 52, 0, total, 0);
  // This lambda is a coroutine that reads its captures from the lambda object, so that object has
  // to outlive every coroutine started from it.
  std::function<asio::awaitable<Chunk>(std::size_t)> job = [conn, batches](std::size_t i) -> asio::awaitable<Chunk> {
    Chunk chunk;
    std::vector<ObjectRequest> requests;
    for (const auto& o : batches[i]) {
      auto label = object_type_label(o.type);
      if (!label) continue;
      requests.push_back(ObjectRequest{o.type, o.instance, {kPropPresentValue, kPropObjectName}});
      chunk.points.push_back(Point{*label, o.type, o.instance});
    }
    if (requests.empty()) co_return chunk;
    // Copied because the callee takes its own list by move while the chunk still needs its points
    // for the callback.
    auto points = chunk.points;
    chunk.values = co_await read_device_points(conn, std::move(requests), std::move(points));
    co_return chunk;
  };
  const ScanRequest req = request_of(conn, device);
  json out = json::array();
  std::uint32_t done = 0;
  std::function<void(std::size_t, std::expected<Chunk, std::string>&)> on_result =
      [&](std::size_t, std::expected<Chunk, std::string>& r) {
        if (r)
          for (const auto& p : r->points) out.push_back(point_record(req, r->values, p));
        ++done;
        // With 4 batches the first gives 52 + 9 = 61 percent and the last 90. The total cannot be
        // 0 here, as a result implies a batch.
        const unsigned pct = std::min(52u + static_cast<unsigned>(38ull * done / total), 90u);
        report_scan_progress("reading", fmt::format("현재값 읽는 중 {}/{} · 포인트 {}", done, total, out.size()), pct,
                             done, total, static_cast<std::uint32_t>(out.size()));
      };
  co_await run_ordered<Chunk>(batches.size(), concurrency, job, on_result);
  co_return out;
}

// Tries instances 0 to 32 of six types, 198 objects in all: 50 requests at 4 per batch, 10 at 20.
// These objects are guesses, so unlike read_scan_points it records only those whose present value
// came back.
asio::awaitable<json> probe_scan_points(Connection conn, std::uint32_t device, std::size_t batch,
                                        std::size_t concurrency) {
  conn.device = device ? std::optional<std::uint32_t>(device) : std::nullopt;
  std::vector<std::vector<Point>> batches;
  for (std::uint16_t type = 0; type < 6; ++type)
    for (std::uint32_t instance = 0; instance <= 32; ++instance) {
      if (batches.empty() || batches.back().size() == std::max<std::size_t>(batch, 1)) batches.emplace_back();
      batches.back().push_back(Point{probe_label(type), type, instance});
    }
  const auto total = static_cast<std::uint32_t>(batches.size());
  report_scan_progress("brute", fmt::format("직접 읽기 0/{} (AI/AO/AV/BI/BO/BV 0~32)", total), 45, 0, total, 0);
  using Outcome = std::expected<ValueMap, std::string>;
  std::function<asio::awaitable<Outcome>(std::size_t)> job = [conn, batches](std::size_t i) -> asio::awaitable<Outcome> {
    std::vector<ObjectRequest> requests;
    for (const auto& p : batches[i])
      requests.push_back(ObjectRequest{p.type, p.instance, {kPropPresentValue, kPropObjectName}});
    co_return co_await read_property_multiple(conn, std::move(requests));
  };
  const ScanRequest req = request_of(conn, device);
  json out = json::array();
  std::uint32_t done = 0;
  std::function<void(std::size_t, std::expected<Outcome, std::string>&)> on_result =
      [&](std::size_t i, std::expected<Outcome, std::string>& r) {
        if (r && *r)
          for (const auto& p : batches[i])
            if (has_present_value(**r, object_key(p.type, p.instance)))
              out.push_back(point_record(req, **r, p));
        ++done;
        const unsigned pct = std::min(45u + static_cast<unsigned>(45ull * done / total), 90u);
        report_scan_progress("brute", fmt::format("직접 읽기 {}/{} · 포인트 {}", done, total, out.size()), pct, done,
                             total, static_cast<std::uint32_t>(out.size()));
      };
  co_await run_ordered<Outcome>(batches.size(), concurrency, job, on_result);
  co_return out;
}

// An unreadable object list does not end the scan; it leaves the I/O count at 0 and so leads to
// probing. The one error answer is for a missing address. A scan that finds nothing still reports
// success, with a message giving a likely cause.
asio::awaitable<json> scan_device_objects(json body) {
  const ScanRequest req = read_scan_request(body);
  const ScanMode mode = choose_scan_mode(req);
  const std::string local_text = req.local_ip ? fmt::format("Some(\"{}\")", *req.local_ip) : "None";
  util::log::println(fmt::format("{} mode={} chunk={} concurrency={} device={} ip={} net={} mac={} local={}", kPrefix,
                           mode.name, mode.batch, mode.concurrency, req.device, req.ip, req.network, req.mac,
                           local_text));
  if (req.ip.empty()) co_return json{{"message", "IP address missing"}, {"status", "error"}};

  // Taken after the address check, so a rejected request never marks a scan as active. It covers
  // the start delay and all the reads.
  ScanActiveToken active;
  report_scan_progress("connect",
                       fmt::format("장치 연결 중 Device {} @ {} net={} mac={} local={}", req.device, req.ip,
                                   req.network, req.mac, req.local_ip.value_or("-")),
                       8, 0, 0, 0);
  co_await pause_for(std::chrono::milliseconds(g_start_delay_ms.load()));

  // The device stays unset here: each reading function takes the connection by value and sets the
  // device in its own copy.
  Connection conn{req.ip, req.mac, req.local_ip, req.network, std::nullopt};
  std::uint32_t declared = 0, parsed = 0, io = 0;
  std::vector<ObjectListGap> gaps;
  std::vector<ObjectId> kept;
  if (req.device != 0) {
    auto list = co_await read_device_object_list(conn, req.device, req.shared_bus, mode.concurrency);
    if (list) {
      // Drops types without a label, such as the device object itself; parsed counts the list
      // before this filter and io after it.
      for (const auto& o : list->objects)
        if (object_type_label(o.type)) kept.push_back(o);
      declared = list->declared;
      parsed = static_cast<std::uint32_t>(list->objects.size());
      io = static_cast<std::uint32_t>(kept.size());
      gaps = list->gaps;
      std::string failed = "[";
      for (std::size_t i = 0; i < gaps.size(); ++i)
        failed += fmt::format("{}\"{}:{}\"", i ? ", " : "", gaps[i].index, gaps[i].error);
      failed += "]";
      util::log::println(fmt::format("{} object-list device={} net={} mac={} declared={} parsed={} io={} failed={}", kPrefix,
                               req.device, req.network, req.mac, declared, parsed, io, failed));
      report_scan_progress("object_list", fmt::format("Object_List {}개 중 I/O {}개", declared, io), 50, io,
                           std::max(declared, io), 0);
    } else {
      util::log::println(fmt::format("{} object-list failed device={} net={} mac={}: {}", kPrefix, req.device, req.network,
                               req.mac, list.error()));
      report_scan_progress("object_list", fmt::format("Object_List 실패: {}", list.error()), 40, 0, 0, 0);
    }
  }
  json points = json::array();
  if (io != 0) points = co_await read_scan_points(conn, req.device, kept, mode.batch, mode.concurrency);
  // Reached with no device number, no list, no I/O objects in it, or when none of the batches
  // completed.
  if (points.empty()) points = co_await probe_scan_points(conn, req.device, mode.batch, mode.concurrency);
  active.release();
  finish_scan_progress(fmt::format("스캔 완료 · 포인트 {}", points.size()), static_cast<std::uint32_t>(points.size()));

  // Stays null when probing found points and no list length was declared.
  json message = nullptr;
  if (points.empty()) {
    message = (req.network != 0 && !util::text::trim_unicode(req.mac).empty())
                  ? "요청은 보냈지만 장치가 응답하지 않았습니다. 이 PC Local IP가 47808로 응답을 받는지 확인하세요."
                  : "라우터(IP)만 읽고 VLC까지 안 갔습니다. Device Network/MAC이 비어 있습니다.";
  } else if (declared != 0) {
    // The excluded number comes from the identifiers actually parsed, not from the declared
    // length: 120 declared, 118 parsed and 90 I/O reports 28 excluded.
    std::string m = fmt::format("장치 목록 {}개 중 I/O {}개를 등록했습니다. Device·스케줄 등 비I/O {}개는 제외됩니다.",
                                declared, io, parsed > io ? parsed - io : 0);
    if (!gaps.empty()) {
      std::string indices;
      for (std::size_t i = 0; i < gaps.size(); ++i) indices += fmt::format("{}{}", i ? ", " : "", gaps[i].index);
      m += fmt::format(" 목록 칸 {}개는 재시도 후에도 식별 못 함(index {}).", gaps.size(), indices);
    }
    message = m;
  }
  co_return json{{"ioCount", io},           {"macAddress", req.mac},     {"message", message},
                 {"networkNumber", req.network}, {"objectListTotal", declared}, {"points", points},
                 {"scanMode", mode.name},   {"status", "success"}};
}

}  // namespace ombrel::bacnet
