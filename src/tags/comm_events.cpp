/*
 * Records communication events in a bounded in-memory ring and renders them as JSON. A message is
 * cut down to one short line before the ring's lock is taken; numbering, eviction and time stamp
 * then happen together under that lock, so ids and deque order agree. Readers get a copy, newest
 * first, and build their JSON without holding the lock. The free functions without a ring
 * parameter work on one process-wide ring.
 */
#include "tags/comm_events.h"

#include "util/plain_number.h"
#include "util/text.h"

#include <array>
#include <chrono>
#include <limits>

namespace ombrel::tags {
namespace {

constexpr std::string_view kGenericError = "통신 오류";
constexpr std::size_t kMaxMessageChars = 140;

// Lower-cased words that betray a library's internals rather than a cause an
// operator can act on.
constexpr std::array<std::string_view, 5> kMarkers = {"hash", "bucket", "client", "backtrace",
                                                      "asio"};

// Continuation bytes have the bit form 10xxxxxx. In "…" (E2 80 A6) the first byte leads and the
// other two are continuations, so it counts as one character.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::uint64_t system_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast alone would turn into
  // a huge time.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

nlohmann::ordered_json comm_event_json(const CommEvent& e) {
  nlohmann::ordered_json j;
  j["id"] = e.id;
  j["tsMs"] = e.tsMs;
  j["kind"] = e.kind;
  j["target"] = e.target;
  j["message"] = e.message;
  // A missing result is written as an explicit null, so the key is present in every event.
  j["ok"] = e.ok ? nlohmann::ordered_json(*e.ok) : nlohmann::ordered_json(nullptr);
  return j;
}

std::string sanitize_event_message(std::string_view message) {
  const std::string_view line = util::text::trim_unicode(message.substr(0, message.find('\n')));
  const std::string lower = util::text::to_lower_ascii(line);
  // Markers match anywhere in the line, even inside a longer word: "Rehashing failed" becomes the
  // generic text. Later lines are already cut off and play no part.
  for (auto marker : kMarkers)
    if (lower.find(marker) != std::string::npos) return std::string(kGenericError);
  if (line.empty()) return std::string(kGenericError);
  // Count characters (code points), not bytes: cut before the 141st lead byte.
  std::size_t chars = 0;
  // A line of 140 three-byte Hangul syllables (420 bytes) passes whole; with a 141st the cut falls
  // at byte 420, on a character boundary.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (is_utf8_continuation(line[i])) continue;
    if (++chars > kMaxMessageChars) return std::string(line.substr(0, i)) + "…";
  }
  return std::string(line);
}

CommEventRing::CommEventRing(UnixMsClock clock) : clock_(std::move(clock)) {
  // Calling an empty std::function would throw, so an empty clock is replaced by the system one.
  if (!clock_) clock_ = system_unix_ms;
}

void CommEventRing::push(std::string_view kind, std::string_view target, std::string_view message,
                         std::optional<bool> ok) {
  CommEvent e;
  e.kind = kind;
  e.target = target;
  e.message = sanitize_event_message(message);
  e.ok = ok;
  std::lock_guard lock(mutex_);
  // At its maximum the counter stays put instead of wrapping to 0, so ids never decrease.
  if (counter_ < std::numeric_limits<std::uint64_t>::max()) ++counter_;
  e.id = counter_;
  // Evicting before appending keeps the size within kCapacity: with 400 events stored, the oldest
  // leaves first.
  if (events_.size() >= kCapacity) events_.pop_front();
  // Read under the lock so that times never decrease along the ids.
  e.tsMs = clock_();
  events_.push_back(std::move(e));
}

void CommEventRing::record_control_result(std::string_view target, double value, bool success,
                                          std::string_view failure_text) {
  // The two pushes lock separately, so an event from another thread may land between a control
  // event and its result.
  push(comm_kind::kControl, target, std::string(target) + " = " + util::plain_decimal(value),
       std::nullopt);
  // The failure text is sanitised like any other message, so an empty one is stored as the generic
  // error.
  push(comm_kind::kResult, target, success ? std::string_view("성공") : failure_text, success);
}

std::vector<CommEvent> CommEventRing::newest_first() const {
  std::lock_guard lock(mutex_);
  return {events_.rbegin(), events_.rend()};
}

CommEventRing& comm_event_ring() {
  // The language guarantees that a local static is initialised once, even when several threads
  // make the first call together.
  static CommEventRing ring;
  return ring;
}

void push_comm_event(std::string_view kind, std::string_view target, std::string_view message,
                     std::optional<bool> ok) {
  comm_event_ring().push(kind, target, message, ok);
}

void record_control_result(std::string_view target, double value, bool success,
                           std::string_view failure_text) {
  comm_event_ring().record_control_result(target, value, success, failure_text);
}

nlohmann::ordered_json comm_events_reply(const CommEventRing& ring) {
  auto events = nlohmann::ordered_json::array();
  for (const auto& e : ring.newest_first()) events.push_back(comm_event_json(e));
  nlohmann::ordered_json reply;
  reply["events"] = std::move(events);
  reply["status"] = "success";
  return reply;
}

}  // namespace ombrel::tags
