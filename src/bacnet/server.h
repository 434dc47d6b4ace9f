#pragma once
// Ombrel as a BACnet/IP device: answers Who-Is with an I-Am for its own
// device instance and ReadProperty of Present_Value for the tags it exposes
// as Analog Value objects. The answering is pure (datagram in, reply frame
// out) so every malformed or hostile request can be table-tested; the socket
// loop around it only receives, asks and sends.
#include "bacnet/server_answer.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {
namespace tags {
class TagCache;
}
namespace platform {
class Clock;
}
namespace database {
class SwappableDbPool;
}
}  // namespace ombrel

namespace ombrel::bacnet {

struct ServerConfig {
  bool enabled = false;
  std::uint16_t port = kDefaultPort;
  std::uint32_t device_id = 12345;
};
// The server settings text: anything unreadable or a value of the wrong kind
// gives the default.
ServerConfig read_server_config(std::string_view text);

struct TagExposure {
  std::string id;
  std::optional<std::int64_t> object_id;  // negative counts as absent
  bool expose = true;
};
// Tags with a fixed instance keep it; exposed tags without one get the lowest
// free instances from 1 on, never one another tag (exposed or not) holds.
BacnetObjectMap build_object_map(const std::vector<TagExposure>& rows);

// How often a Who-Is is answered: a requester gets its I-Am at most once per
// interval, and the broadcast I-Am, which every listener hears alike, goes
// out at most once per interval whoever asks. A discovery waits seconds for
// answers, so a repeated Who-Is within the interval learns nothing new; a
// flood of them must not turn into a flood of broadcasts.
inline constexpr std::chrono::seconds kIAmInterval{1};

class IAmPacer {
 public:
  explicit IAmPacer(std::shared_ptr<platform::Clock> clock);
  ~IAmPacer();
  struct Sends {
    bool to_requester = false;
    bool broadcast = false;
  };
  // What to send for a Who-Is from `requester` (its IP address) now.
  Sends on_who_is(const std::string& requester);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads the server settings and the exposed tags from the project database;
// when the server is enabled binds its UDP port and spawns the serving loop.
// Failures are logged, never returned. Calls after the first do nothing, so
// one process serves one BACnet device.
boost::asio::awaitable<void> start_bacnet_server(std::shared_ptr<tags::TagCache> cache,
                                                 std::shared_ptr<database::SwappableDbPool> db);

// The serving socket, lent to those who send requests whose answers must
// come back to the port the server listens on: a device sends its
// change-of-value notifications to the address the subscription came from.
class ServerSocket {
 public:
  virtual ~ServerSocket() = default;
  virtual std::uint16_t port() const = 0;
  // Sends one datagram from the server's port; false when it did not leave.
  virtual boost::asio::awaitable<bool> send_to(Bytes frame, boost::asio::ip::udp::endpoint to) = 0;
};

// The socket of the server this process runs (started by
// start_bacnet_server), none while none runs.
std::shared_ptr<ServerSocket> running_server_socket();

// The same with the settings and object map given (tests, benchmark);
// returns the serving socket, or none when the bind failed.
std::shared_ptr<ServerSocket> serve_bacnet(const boost::asio::any_io_executor& ex, ServerConfig config,
                                           BacnetObjectMap objects, std::shared_ptr<tags::TagCache> cache);
// The bound port of serve_bacnet, or 0 when the bind failed.
std::uint16_t start_bacnet_server_with(const boost::asio::any_io_executor& ex, ServerConfig config,
                                       BacnetObjectMap objects, std::shared_ptr<tags::TagCache> cache);

}  // namespace ombrel::bacnet
