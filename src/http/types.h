#pragma once
// Small shared vocabulary of the HTTP layer: which server answers a request
// and the shared handles that requests carry. Light on purpose: route modules
// include this, never Beast.
#include <cstdint>
#include <memory>

namespace ombrel {
namespace tags {
class TagCache;
}
namespace alarms {
class AlarmBroadcast;
}
namespace database {
class SwappableDbPool;
}
}  // namespace ombrel

namespace ombrel::http {

// Which server received the request. One byte; the values are fixed because
// handlers compare against them.
enum class ServerType : std::uint8_t { core = 0, web = 1, mobile = 2 };

using TagCacheHandle = std::shared_ptr<tags::TagCache>;
using AlarmBroadcastHandle = std::shared_ptr<alarms::AlarmBroadcast>;
using DbPoolHandle = std::shared_ptr<database::SwappableDbPool>;

// Default limit of a request body read by the framework (2 MiB).
inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;

}  // namespace ombrel::http
