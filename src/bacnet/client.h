#pragma once
// BACnet/IP client transactions: ReadProperty, ReadPropertyMultiple (and the
// point and Object_List reads built on it) and WriteProperty. Each call owns
// one UDP socket on a port the system chooses, sends one confirmed request
// and takes as its answer only a datagram from the target that echoes the
// request's invoke id and service; every call is counted in the BACnet
// communication statistics once its request has left. The reads can instead
// go through a RequestSocket that many requests share, each with an invoke
// id of its own.
#include "bacnet/codec.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::bacnet {

class RequestSocket;

// Where one request goes and how it is counted.
struct Connection {
  std::string address;  // host or host:port; ":47808" added when it has none
  std::string mac;      // DADR of a routed device
  std::optional<std::string> local_ip;
  std::uint16_t network = 0;
  std::optional<std::uint32_t> device;  // statistics device number
};

// Reply time limits, by service; a routed request waits longer.
struct Timeouts {
  std::chrono::milliseconds read_direct{1500}, read_routed{4000};
  std::chrono::milliseconds rpm_direct{4000}, rpm_routed{8000};
  std::chrono::milliseconds write{1500};
};
Timeouts& client_timeouts();

// User text of a socket or name-resolution error.
std::string bacnet_os_error_text(const boost::system::error_code& ec);

// An IPv4 UDP socket bound to "ip:port", or the error text.
std::expected<boost::asio::ip::udp::socket, std::string> create_udp_socket(const boost::asio::any_io_executor& ex,
                                                                         std::string_view address);

// The socket of one transaction: the local IP (blank, absent or "0.0.0.0"
// means any) with a port of the system's choice, else any interface. Never
// port 47808: transactions sharing a port would take each other's replies.
std::expected<boost::asio::ip::udp::socket, std::string> bind_bacnet_socket(const boost::asio::any_io_executor& ex,
                                                                          const std::optional<std::string>& local_ip);

// Host and port of "host:port" (the last ":" splits), resolved to IPv4.
boost::asio::awaitable<std::expected<boost::asio::ip::udp::endpoint, boost::system::error_code>> resolve_udp_endpoint(
    std::string address);

boost::asio::awaitable<std::expected<RawValue, std::string>> read_property_request(
    Connection conn, std::uint16_t type, std::uint32_t instance, std::uint8_t property,
    std::optional<std::uint32_t> array_index, std::shared_ptr<RequestSocket> via = nullptr);

boost::asio::awaitable<std::expected<ValueMap, std::string>> read_property_multiple(
    Connection conn, std::vector<ObjectRequest> objects, std::shared_ptr<RequestSocket> via = nullptr);

struct Point {
  std::string label;  // for log lines only
  std::uint16_t type = 0;
  std::uint32_t instance = 0;
};
// Present_Value (and Object_Name where asked) of the points: one
// ReadPropertyMultiple, then single reads, one after another, for what it
// did not return. Never fails; missing values are left out.
boost::asio::awaitable<ValueMap> read_device_points(Connection conn, std::vector<ObjectRequest> objects,
                                                   std::vector<Point> points,
                                                   std::shared_ptr<RequestSocket> via = nullptr);

// Elements of a device's Object_List at the given indices (the device
// instance is also the statistics device number).
boost::asio::awaitable<std::expected<std::vector<ObjectListElement>, std::string>> read_object_list_rpm(
    Connection conn, std::uint32_t device_instance, std::vector<std::uint32_t> indices);

// Folder of "control_debug.log", the trace of the latest write (default: the
// product logs folder).
void set_control_debug_folder(std::filesystem::path folder);
std::filesystem::path control_debug_file();

// Writes Present_Value at a priority (1-16, else 16).
boost::asio::awaitable<std::expected<void, std::string>> write_property_request(Connection conn, std::uint16_t type,
                                                                                std::uint32_t instance, double value,
                                                                                std::uint8_t priority);

// A bridge point's write, run as a task of its own: the device is the one of
// comm port "bacnet:{device_key}" in the BACnet/IP settings (`ip_config`,
// null when absent); a failure ends in a warning log record.
boost::asio::awaitable<void> bridge_write_property(std::string device_key, nlohmann::json ip_config,
                                                  std::string bridge_local_ip, std::uint16_t type,
                                                  std::uint32_t instance, double value, std::uint8_t priority);

}  // namespace ombrel::bacnet
