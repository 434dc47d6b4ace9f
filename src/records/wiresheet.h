#pragma once
// Wiresheet logic file "wiresheet.sws": a JSON object of sheet id to WireData
// (a repeated sheet id keeps its later sheet).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct LogicNode {
  static constexpr std::string_view kName = "LogicNode";
  std::string id;
  std::string type;
  std::optional<std::string> label;
  // Settings and constant input values by name: any JSON object, kept whole.
  nlohmann::json config = nlohmann::json::object();
  static constexpr auto describe() {
    using namespace field;
    using T = LogicNode;
    return std::tuple{required("id", &T::id), required("type", &T::type), optional("label", &T::label),
                      defaulted<JsonObjectCodec>("config", &T::config)};
  }
  // `disabled` set to the JSON literal true.
  bool disabled() const {
    auto it = config.find("disabled");
    return it != config.end() && it->is_boolean() && it->get<bool>();
  }
};

struct LogicConnection {
  static constexpr std::string_view kName = "LogicConnection";
  std::string id;
  std::string fromNode;
  std::string fromPin;
  std::string toNode;
  std::string toPin;
  static constexpr auto describe() {
    using namespace field;
    using T = LogicConnection;
    return std::tuple{required("id", &T::id), required("fromNode", &T::fromNode), required("fromPin", &T::fromPin),
                      required("toNode", &T::toNode), required("toPin", &T::toPin)};
  }
};

struct WireData {
  static constexpr std::string_view kName = "WireData";
  std::vector<LogicNode> nodes;
  std::vector<LogicConnection> connections;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("nodes", &WireData::nodes), defaulted("connections", &WireData::connections)};
  }
};

using WiresheetFile = std::map<std::string, WireData>;

}  // namespace ombrel::records
