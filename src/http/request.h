#pragma once
// The request as handlers see it: method, path, path parameters, raw query,
// headers, body, the peer address and the request extensions. The views point
// into the connection's buffers and live as long as the handler call.
#include "http/types.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::http {

// Header lookup behind the request; the server supplies one over its parser,
// tests can use FieldList.
class HeaderSource {
 public:
  virtual ~HeaderSource() = default;
  // First value of the header (name compared without letter case).
  virtual std::optional<std::string_view> find(std::string_view name) const = 0;
};

// A plain list of header fields.
class FieldList final : public HeaderSource {
 public:
  FieldList() = default;
  FieldList(std::initializer_list<std::pair<std::string, std::string>> fields) : fields_(fields) {}
  void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
  std::optional<std::string_view> find(std::string_view name) const override;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Thrown by an extension accessor when the serving stack did not add it; the
// router answers 500 (cannot happen on the three servers, which add all).
struct MissingExtension : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the layers attach to a request before the handler runs.
struct Extensions {
  std::optional<ServerType> server_type;
  TagCacheHandle tag_cache;
  AlarmBroadcastHandle alarm_broadcast;
  // The account a LAN server's authentication layer let the request in for
  // ("" on the core server, whose callers sit at the PC).
  std::string account;
};

class Request {
 public:
  // target is the request-target as received ("/api/x?y=1").
  Request(std::string_view method, std::string_view target, const HeaderSource& headers,
          std::string_view body, std::string remote_address = {});

  std::string_view method() const { return method_; }
  std::string_view target() const { return target_; }
  std::string_view path() const { return path_; }
  // Raw query string without "?" (still percent-encoded); empty when none.
  std::string_view query() const { return query_; }
  std::string_view body() const { return body_; }
  std::string_view remote_address() const { return remote_address_; }

  std::optional<std::string_view> header(std::string_view name) const { return headers_->find(name); }
  // The "Content-Type" header if present (what the record body reader takes).
  std::optional<std::string_view> content_type() const { return header("content-type"); }
  bool is_websocket_upgrade() const;

  // A {name} segment of the matched route, percent-decoded.
  std::optional<std::string_view> path_param(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& path_params() const { return params_; }

  // Extension accessors: throw MissingExtension when absent.
  ServerType server_type() const;
  tags::TagCache& tag_cache() const;
  const TagCacheHandle& tag_cache_handle() const;
  alarms::AlarmBroadcast& alarm_broadcast() const;
  const AlarmBroadcastHandle& alarm_broadcast_handle() const;
  // Router state: the swappable project database pool.
  const DbPoolHandle& db_pool() const;

  Extensions& extensions() { return ext_; }
  const Extensions& extensions() const { return ext_; }

  // Set by the router.
  void set_path_params(std::vector<std::pair<std::string, std::string>> params) { params_ = std::move(params); }
  void set_db_pool(DbPoolHandle pool) { db_pool_ = std::move(pool); }

 private:
  std::string_view method_;
  std::string_view target_;
  std::string_view path_;
  std::string_view query_;
  const HeaderSource* headers_;
  std::string_view body_;
  std::string remote_address_;
  std::vector<std::pair<std::string, std::string>> params_;
  Extensions ext_;
  DbPoolHandle db_pool_;
};

}  // namespace ombrel::http
