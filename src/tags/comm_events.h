#pragma once
// In-memory history of communication events (devices that stop or resume
// answering, failed writes, control commands and their outcome), newest 400
// kept. Producers run on any thread; one lock guards the ring.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::tags {

// Wall-clock Unix milliseconds; 0 before 1970.
using UnixMsClock = std::function<std::uint64_t()>;
std::uint64_t system_unix_ms();

namespace comm_kind {
inline constexpr std::string_view kConnect = "connect";
inline constexpr std::string_view kDisconnect = "disconnect";
inline constexpr std::string_view kWriteFail = "write_fail";
inline constexpr std::string_view kControl = "control";
inline constexpr std::string_view kResult = "result";
}  // namespace comm_kind

struct CommEvent {
  std::uint64_t id = 0;
  std::uint64_t tsMs = 0;
  std::string kind;
  std::string target;
  std::string message;
  std::optional<bool> ok;  // none for "control" (null in JSON)
};

// {"id","tsMs","kind","target","message","ok"} in that order.
nlohmann::ordered_json comm_event_json(const CommEvent& e);

// First line, trimmed; markers of internal error details ("hash", "bucket",
// "client", "backtrace", "asio", any ASCII case) or an empty line give
// "통신 오류"; longer than 140 characters is cut to 140 plus "…".
std::string sanitize_event_message(std::string_view message);

class CommEventRing {
 public:
  static constexpr std::size_t kCapacity = 400;

  explicit CommEventRing(UnixMsClock clock = system_unix_ms);

  void push(std::string_view kind, std::string_view target, std::string_view message,
            std::optional<bool> ok);
  // A "control" event (target, " = ", value) followed by its "result" event
  // ("성공" or the failure text).
  void record_control_result(std::string_view target, double value, bool success,
                             std::string_view failure_text);
  // Every event, newest first.
  std::vector<CommEvent> newest_first() const;

 private:
  UnixMsClock clock_;
  mutable std::mutex mutex_;
  std::deque<CommEvent> events_;
  std::uint64_t counter_ = 0;
};

// The process-wide ring, created on first use.
CommEventRing& comm_event_ring();

void push_comm_event(std::string_view kind, std::string_view target, std::string_view message,
                     std::optional<bool> ok);
void record_control_result(std::string_view target, double value, bool success,
                           std::string_view failure_text);

// Reply body of the events route: {"events": [newest first...], "status": "success"}.
nlohmann::ordered_json comm_events_reply(const CommEventRing& ring = comm_event_ring());

}  // namespace ombrel::tags
