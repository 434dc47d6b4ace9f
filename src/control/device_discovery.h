#pragma once
// One-shot device probes for the tag editor: a Modbus TCP read framed by hand
// (its own connection, nothing shared with the poll engine), the list of
// points of a REST device, and a bare TCP connection test.
#include "control/rest_control.h"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::control {

// Members of a Modbus TCP probe request, defaults applied, wider values cut
// to the field ("port" 70000 -> 4464).
struct DiscoveryRequest {
  std::string ip = "127.0.0.1";
  std::uint16_t port = 502;
  std::uint8_t slave_id = 1;
  std::uint8_t fc = 3;
  std::uint16_t offset = 0;
  std::uint16_t length = 20;
  std::string comm_type = "tcp";
};
DiscoveryRequest read_discovery_request(const nlohmann::json& request);
// "port": a non-negative integer, or "+"? digits within 64 bits; else 502.
std::uint16_t port_member(const nlohmann::json& request);

// The point entries of a Modbus reply's PDU (function byte, byte count,
// data) for the request, or the error text of the failure reply.
std::expected<nlohmann::json, std::string> decode_discovery_pdu(const DiscoveryRequest& request,
                                                                std::string_view pdu);

// {"status":"success","success":true,"tags":[...]} or
// {"message","status":"error","success":false}. Only function codes 1 to 4
// are sent.
boost::asio::awaitable<nlohmann::json> discover_tags_native(nlohmann::json request);

// One of AI AO BI BO AD BD from a point name ("_AI_" inside or "AI_" first).
std::optional<std::string> infer_point_type(std::string_view name);
// The tag entries of a REST device's tag-list reply (its four shapes).
nlohmann::json restapi_tag_entries(const nlohmann::json& reply);

// Lists the points of the REST device of the stored settings (never a URL
// from the request): {"status":"success","tags":[...]} or {"message","status"}.
boost::asio::awaitable<nlohmann::json> discover_tags_restapi(RestApiSettings settings);

// Connects to ip:port within 5 s and closes at once; the route's reply.
boost::asio::awaitable<nlohmann::json> tcp_connection_test(std::string ip, std::uint16_t port);

}  // namespace ombrel::control
