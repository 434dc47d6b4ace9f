/*
 * Gives the request bodies of the API a typed form, one struct for each shape of body. The kind
 * chosen in describe() decides what a handler has to check: a required key is there once the
 * record has been read, a defaulted one falls back to the member's initial value, and an optional
 * one stays unset. Some keys accept a second spelling through alt(), which fills the same member.
 * RtuIngestBody differs in being both a body and an event payload, built from TagValueUpdate
 * entries.
 */
#pragma once
// JSON request bodies of the local HTTP API that have no other home, and the
// body the system posts to its own /api/rtu-ingest.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/command_results.h"
#include "records/record.h"

namespace ombrel::records {

// POST /api/login. The account name is sent as "userId" by the pages and as
// "username" by older clients.
struct LoginPayload {
  static constexpr std::string_view kName = "LoginPayload";
  std::string userId;
  std::string password;
  // What the access log keeps of the signing-in window.
  std::optional<std::string> mode;
  std::optional<std::string> clientId;
  std::optional<bool> isElectron;
  static constexpr auto describe() {
    using namespace field;
    // Both spellings land in userId, so later code need not know which one the client sent. Name
    // and password are defaulted, so a body without them still reads and yields empty texts.
    return std::tuple{defaulted("userId", &LoginPayload::userId).alt("username"),
                      defaulted("password", &LoginPayload::password), optional("mode", &LoginPayload::mode),
                      optional("clientId", &LoginPayload::clientId), optional("isElectron", &LoginPayload::isElectron)};
  }
};

// An absent key reads as an empty text, which cannot be told from one sent empty. A handler has to
// test for emptiness itself, above all for newPassword.
struct ChangePasswordPayload {
  static constexpr std::string_view kName = "ChangePasswordPayload";
  std::string userId;
  std::string currentPassword;
  std::string newPassword;
  static constexpr auto describe() {
    using namespace field;
    using T = ChangePasswordPayload;
    return std::tuple{defaulted("userId", &T::userId).alt("username"),
                      defaulted("currentPassword", &T::currentPassword), defaulted("newPassword", &T::newPassword)};
  }
};

// Here the snake_case key is the main one and userId the alternative, the reverse of a login,
// where userId is the main key. The optionals let a handler tell a password that was left out from
// an empty one.
struct UserPayload {
  static constexpr std::string_view kName = "UserPayload";
  std::optional<std::string> user_id;
  std::optional<std::string> password;
  std::optional<nlohmann::json> permissions;  // null counts as absent
  static constexpr auto describe() {
    using namespace field;
    using T = UserPayload;
    return std::tuple{optional("user_id", &T::user_id).alt("userId"), optional("password", &T::password),
                      optional("permissions", &T::permissions)};
  }
};

struct ScheduleSavePayload {
  static constexpr std::string_view kName = "ScheduleSavePayload";
  std::optional<std::string> id;
  std::optional<nlohmann::json> data;  // stored unchecked; null counts as absent
  // Three states: unset, true and false. Collapsing it to a plain bool would turn an omitted key
  // into false.
  std::optional<bool> enabled;
  static constexpr auto describe() {
    using namespace field;
    using T = ScheduleSavePayload;
    return std::tuple{optional("id", &T::id), optional("data", &T::data), optional("enabled", &T::enabled)};
  }
};

struct TagWritePayload {
  static constexpr std::string_view kName = "TagWritePayload";
  std::string tag_name;
  // A number is expected here, while TagValueUpdate carries its value as text.
  double value = 0;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("tag_name", &TagWritePayload::tag_name).alt("tagName"),
                      required("value", &TagWritePayload::value)};
  }
};

// A request with from and to alone reads as apply false and renameIds false, so both have to be
// asked for explicitly.
struct MovePortRequest {
  static constexpr std::string_view kName = "MovePortRequest";
  std::string from;
  std::string to;
  bool apply = false;
  bool renameIds = false;
  static constexpr auto describe() {
    using namespace field;
    using T = MovePortRequest;
    return std::tuple{required("from", &T::from), required("to", &T::to), defaulted("apply", &T::apply),
                      defaulted("renameIds", &T::renameIds)};
  }
};

// POST /api/control and /api/control-feedback.
struct ControlPayload {
  static constexpr std::string_view kName = "ControlPayload";
  std::string tag_group;
  std::string id;
  double value = 0;
  // The desktop program's page names its signed-in user (its process keeps
  // no session); only the core server's callers are taken at their word.
  std::optional<std::string> user;
  static constexpr auto describe() {
    using namespace field;
    using T = ControlPayload;
    // The tag group may also arrive under the key "type"; both fill tag_group.
    return std::tuple{required("tag_group", &T::tag_group).alt("type"), required("id", &T::id),
                      required("value", &T::value), optional("user", &T::user)};
  }
};

// Carries the wanted state and not a flip, so sending the same body twice asks for the same
// result.
struct PluginTogglePayload {
  static constexpr std::string_view kName = "PluginTogglePayload";
  std::string id;
  bool installed = false;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("id", &PluginTogglePayload::id), required("installed", &PluginTogglePayload::installed)};
  }
};

// POST /api/configure-project and /api/clean-history.
struct ProjectPathPayload {
  static constexpr std::string_view kName = "ProjectPathPayload";
  // Unset when the body has no path, which differs from an empty path.
  std::optional<std::string> path;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("path", &ProjectPathPayload::path)};
  }
};

struct WebServerStartPayload {
  static constexpr std::string_view kName = "WebServerStartPayload";
  // Left unset by the record when absent; the fallback is applied by the code that reads it. The
  // type ends at 65535.
  std::optional<std::uint16_t> port;  // absent: 80
  std::optional<bool> allowControl;   // absent: false
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("port", &WebServerStartPayload::port),
                      optional("allowControl", &WebServerStartPayload::allowControl)};
  }
};

struct MqttPublishPayload {
  static constexpr std::string_view kName = "MqttPublishPayload";
  std::string broker_url;
  // The 0 is just the initial value: the key is required, so there is no fallback port as there is
  // for the web server.
  std::uint16_t port = 0;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::string topic;
  // Kept as parsed JSON, so a number, a text or an object all fit without a fixed shape.
  nlohmann::json payload;
  std::optional<bool> use_tls;
  static constexpr auto describe() {
    using namespace field;
    using T = MqttPublishPayload;
    return std::tuple{required("broker_url", &T::broker_url), required("port", &T::port),
                      optional("username", &T::username),     optional("password", &T::password),
                      required("topic", &T::topic),           required("payload", &T::payload),
                      defaulted("use_tls", &T::use_tls)};  // may be left off the end of the array form
  }
};

struct EdgeForwardPayload {
  static constexpr std::string_view kName = "EdgeForwardPayload";
  std::string url;
  // Any JSON shape fits, since the record does not look inside it.
  nlohmann::json body;
  std::optional<std::string> authorization;
  static constexpr auto describe() {
    using namespace field;
    using T = EdgeForwardPayload;
    return std::tuple{required("url", &T::url), required("body", &T::body),
                      optional("authorization", &T::authorization)};
  }
};

// Body of POST /api/rtu-ingest and payload of the "tag-updates" event.
struct RtuIngestBody {
  static constexpr std::string_view kName = "RtuIngestBody";
  // The key is required, but an empty list is a valid value. The alias below is this same type, so
  // a change here alters the request body and the event payload together.
  std::vector<TagValueUpdate> tags;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{required("tags", &RtuIngestBody::tags)};
  }
};
using TagUpdatesPayload = RtuIngestBody;

}  // namespace ombrel::records
