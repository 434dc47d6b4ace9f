/*
 * Declares the reply as nested records: a status and a data object with one optional list per port
 * kind. Reading descends through the codecs of these types, and a failure at any depth refuses the
 * whole reply, with the path telling where it happened. Absent optional settings are written back
 * as null, not left out.
 */
#pragma once
// Serial and Modbus TCP port settings (configs values `rtuConfig` and
// `tcpConfig`) and the GET /api/configs reply that carries them to the native
// Modbus engine. Every setting is text, numbers included; the engine applies
// its own fallbacks for absent or unreadable settings.
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct RtuConfig {
  static constexpr std::string_view kName = "RtuConfig";
  // The one setting an entry must have. If the second entry lacks it, the read fails with the path
  // data.rtuConfig[1].
  std::string port;
  // Being text, "9600" is accepted while the bare number 9600 is refused; whether the text is a
  // usable number is not checked on reading.
  std::optional<std::string> baudRate;
  std::optional<std::string> dataBits;
  std::optional<std::string> stopBits;
  std::optional<std::string> parity;
  std::optional<std::string> timeout;
  std::optional<std::string> retryCount;
  std::optional<std::string> frameDelay;
  static constexpr auto describe() {
    using namespace field;
    using T = RtuConfig;
    return std::tuple{required("port", &T::port),         optional("baudRate", &T::baudRate),
                      optional("dataBits", &T::dataBits), optional("stopBits", &T::stopBits),
                      optional("parity", &T::parity),     optional("timeout", &T::timeout),
                      optional("retryCount", &T::retryCount), optional("frameDelay", &T::frameDelay)};
  }
};

struct TcpConfig {
  static constexpr std::string_view kName = "TcpConfig";
  std::optional<std::string> ip;
  std::optional<std::string> port;
  std::optional<std::string> slaveId;
  std::optional<std::string> interval;
  std::optional<std::string> timeout;
  std::optional<std::string> retryCount;
  std::optional<std::string> frameDelay;
  static constexpr auto describe() {
    using namespace field;
    using T = TcpConfig;
    // With every field optional, {} is a valid entry. The array form is stricter: it needs all
    // seven positions, with null for an absent one, because only defaulted fields may be left off
    // the end.
    return std::tuple{optional("ip", &T::ip),           optional("port", &T::port),
                      optional("slaveId", &T::slaveId), optional("interval", &T::interval),
                      optional("timeout", &T::timeout), optional("retryCount", &T::retryCount),
                      optional("frameDelay", &T::frameDelay)};
  }
};

struct ConfigData {
  static constexpr std::string_view kName = "ConfigData";
  // Absent and empty stay distinct: no value is written as null, an empty list as [].
  std::optional<std::vector<RtuConfig>> rtuConfig;
  std::optional<std::vector<TcpConfig>> tcpConfig;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("rtuConfig", &ConfigData::rtuConfig), optional("tcpConfig", &ConfigData::tcpConfig)};
  }
};

struct ConfigResponse {
  static constexpr std::string_view kName = "ConfigResponse";
  std::string status;
  ConfigData data;
  static constexpr auto describe() {
    using namespace field;
    // data must be present but may be {}, which leaves both lists without a value.
    return std::tuple{required("status", &ConfigResponse::status), required("data", &ConfigResponse::data)};
  }
};

}  // namespace ombrel::records
