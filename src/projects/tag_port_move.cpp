/*
 * Splits a port move into planning and execution, so the preview and the real run share one plan.
 * The request handler looks up the target channel, reads the tag rows and has build_move_plan
 * choose one kind of change for each row on the old port. Without the apply flag the plan only
 * goes back as JSON. With it, move_tag_ids runs the plan in a transaction, and the tag cache
 * follows once the commit has succeeded. The id map built from the plan drives the text rewriting,
 * the cache update and the reply, so these agree on the new ids.
 */
#include "projects/tag_port_move.h"

#include "database/pool.h"
#include "database/swappable_pool.h"
#include "util/log.h"
#include "records/http_bodies.h"
#include "records/http_reader.h"
#include "util/runtime.h"
#include "projects/project_files.h"
#include "tags/field_revision.h"
#include "tags/rtu_channels.h"
#include "tags/tag_ids.h"
#include "tags/tags_csv.h"
#include "tags/tag_cache.h"
#include "util/text.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace ombrel::projects {

namespace asio = boost::asio;
using http::Reply;
using http::Request;
using nlohmann::json;

namespace {

constexpr std::string_view kLogTarget = "ombrel_lib::server::tag_port_move";

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string trimmed(std::string_view s) { return std::string(util::text::trim_unicode(s)); }

// Trimmed text of a field. A missing key, a value that is not a string and a blank string all give
// nullopt, so find_target_channel can drop such an entry with one test.
std::optional<std::string> counting_text(const json& element, const char* key) {
  auto it = element.find(key);
  if (it == element.end() || !it->is_string()) return std::nullopt;
  std::string t = trimmed(it->get<std::string>());
  if (t.empty()) return std::nullopt;
  return t;
}

// Table names cannot be bound as ? parameters, so they go into the statement text within double
// quotes. Inner quotes are doubled: a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A text column that may mention tag ids, with the column that finds its row again for the update.
// The key has to identify a single row, since run_plan writes the rewritten text back by it.
struct TextRefColumn {
  const char* table;
  const char* key;
  const char* column;
};
constexpr TextRefColumn kTextRefColumns[] = {
    {"configs", "key", "value"},       {"schedules", "id", "data"},          {"tags", "rowid", "read_expr"},
    {"tags", "rowid", "write_expr"},   {"peak_load_state", "load_id", "tag_id"},
};

Reply error_reply(std::string message) { return Reply::json({{"status", "error"}, {"message", std::move(message)}}); }

json id_map_json(const TagIdMap& map) {
  json out = json::object();
  for (const auto& [from, to] : map) out[from] = to;
  return out;
}

// Runs the plan's statements inside the open transaction.
std::expected<MoveResult, std::string> run_plan(database::Connection& c, const PortMovePlan& plan,
                                                const RtuChannelTarget& target,
                                                const std::vector<std::string>& tables) {
  MoveResult result;
  const auto history = history_tables(tables);
  const auto has_table = [&](std::string_view name) {
    return std::find(tables.begin(), tables.end(), name) != tables.end();
  };
  // Drops the row count, so that the macro below deals with success or error text only.
  auto ok = [](const std::expected<int, std::string>& r) -> std::expected<void, std::string> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
// Leaves run_plan at the first failed statement with the database's text; the rollback is up to
// move_tag_ids.
#define OMBREL_TRY(expr)                                        \
  do {                                                          \
    if (auto _r = ok(expr); !_r) return std::unexpected(_r.error()); \
  } while (0)

  for (const auto& e : plan) {
    switch (e.kind) {
      case PortMoveKind::Skip:
        break;
      case PortMoveKind::Bind:
        // Only the port changes here. The id stays, so history and texts that mention the tag need
        // no update.
        OMBREL_TRY(c.execute("UPDATE tags SET comm_port = ? WHERE id = ? AND profile = ?", target.channel, e.id,
                             e.profile));
        ++result.bound;
        break;
      case PortMoveKind::Merge:
      case PortMoveKind::Rename: {
        const std::string& old_id = e.id;
        const std::string& new_id = e.payload;
        for (const auto& t : history) {
          const std::string q = quote_identifier(t);
          // Where the new id already has a row that a uniqueness rule protects, OR IGNORE leaves
          // the old row in place and the DELETE below removes it. The existing row of the new id
          // therefore wins, and a collision does not abort the move.
          OMBREL_TRY(c.execute("UPDATE OR IGNORE " + q + " SET tag_id = ? WHERE tag_id = ?", new_id, old_id));
          OMBREL_TRY(c.execute("DELETE FROM " + q + " WHERE tag_id = ?", old_id));
        }
        if (has_table("alarm_history"))
          OMBREL_TRY(c.execute("UPDATE alarm_history SET tag_id = ? WHERE tag_id = ?", new_id, old_id));
        if (has_table("tag_current")) {
          OMBREL_TRY(c.execute("UPDATE OR IGNORE tag_current SET tag_id = ? WHERE tag_id = ?", new_id, old_id));
          OMBREL_TRY(c.execute("DELETE FROM tag_current WHERE tag_id = ?", old_id));
        }
        // A rename keeps the tag row under its new id. A merge deletes it, because the tag named
        // by the payload already exists and has just taken over the history.
        if (e.kind == PortMoveKind::Rename) {
          OMBREL_TRY(c.execute("UPDATE tags SET id = ?, comm_port = ? WHERE id = ? AND profile = ?", new_id,
                               target.channel, old_id, e.profile));
          ++result.renamed;
        } else {
          OMBREL_TRY(c.execute("DELETE FROM tags WHERE id = ? AND profile = ?", old_id, e.profile));
          ++result.merged;
        }
        break;
      }
    }
  }

  const TagIdMap id_map = build_id_map(plan);
  // A plan of only Bind and Skip entries changes no id, so there is no text to rewrite.
  if (id_map.empty()) return result;
  for (const auto& col : kTextRefColumns) {
    if (!has_table(col.table)) continue;
    const std::string table = quote_identifier(col.table);
    // The cast lets text keys and integer rowids be handled alike. In LIKE the underscore stands
    // for any one character, so this filter is only a rough one; rewrite_tag_refs decides what
    // really matches.
    auto rows = c.query_all(fmt::format("SELECT CAST({0} AS TEXT), {1} FROM {2} WHERE {1} LIKE '%tag_%'", col.key,
                                        col.column, table));
    if (!rows) return std::unexpected(rows.error());
    for (const auto& row : *rows) {
      const std::string key = database::value_text(row[0]).value_or("");
      auto value = database::value_text(row[1]);
      if (!value) continue;
      auto [rewritten, count] = rewrite_tag_refs(*value, id_map);
      // Rows without a replaced token are not written at all.
      if (count == 0) continue;
      OMBREL_TRY(c.execute(fmt::format("UPDATE {} SET {} = ? WHERE CAST({} AS TEXT) = ?", table, col.column, col.key),
                           rewritten, key));
      // Counts replaced ids, not rows: one expression that mentions two moved tags adds 2.
      result.text_refs += count;
    }
  }
#undef OMBREL_TRY
  return result;
}

// Answers both the preview and the real move. The database work runs in one blocking call that
// returns a Planned value, and the replies are built from it after the coroutine resumes.
asio::awaitable<Reply> move_tag_port(Request& req) {
  auto body = records::read_json_body<records::MovePortRequest>(req.content_type(), req.body());
  if (!body) co_return Reply::rejection(body.error());
  const std::string from = trimmed(body->from);
  const std::string to = trimmed(body->to);
  const bool apply = body->apply;
  const bool rename_ids = body->renameIds;

  if (!is_valid_port_name(from) || !is_valid_port_name(to)) co_return error_reply("포트 이름이 올바르지 않습니다.");
  // A preview is answered on any server type; only applying is tied to the core one.
  if (apply && req.server_type() != http::ServerType::core)
    co_return error_reply("포트 연결 정리는 이 PC의 Ombrel 화면에서만 할 수 있습니다.");

  auto executor = co_await asio::this_coro::executor;
  const database::SwappableDbPool& db = *req.db_pool();
  tags::TagCache& cache = req.tag_cache();

  // What the blocking part hands back. The applied member has three states: empty for a preview or
  // an early error, an error text when the move failed, or the counts of a finished move.
  struct Planned {
    std::optional<RtuChannelTarget> target;
    std::string error;
    PortMovePlan plan;
    TagIdMap id_map;
    std::optional<std::expected<MoveResult, std::string>> applied;
  };
  // The lambda captures by reference; the locals it uses live in the coroutine frame, which stays
  // suspended until the call is done.
  Planned p = co_await util::rt::run_blocking([&]() -> Planned {
    // Read access from the first read until the cache follows the commit, so
    // a project switch waits for the move and a move never spans two
    // databases.
    auto guard = db.read_blocking();
    Planned out;
    const auto& pool = guard.pool();
    out.target = find_target_channel(tags::read_rtu_config(pool), to);
    if (!out.target) {
      out.error = fmt::format("통신 설정에서 {} 채널을 찾지 못했습니다. 통신 설정을 한 번 저장한 뒤 다시 해 주세요.", to);
      return out;
    }
    // The target is known by channel id and by port, so both are compared. If either equalled the
    // source, the same rows would count as tags to move and as tags already in place.
    if (same_port(from, out.target->channel) || same_port(from, out.target->port)) {
      out.error = "같은 포트로는 옮길 수 없습니다.";
      return out;
    }
    auto rows = read_port_move_rows(pool);
    if (!rows) {
      out.error = rows.error();
      return out;
    }
    out.plan = build_move_plan(*rows, from, *out.target, rename_ids);
    out.id_map = build_id_map(out.plan);
    if (!apply) return out;
    out.applied = move_tag_ids(pool, out.plan, *out.target);
    // Touched only after a commit, so a failed move leaves the cached values under their old ids.
    if (*out.applied) {
      cache.with_write([&](tags::TagCache::Map& map) {
        for (const auto& [old_id, new_id] : out.id_map) {
          auto it = map.find(old_id);
          if (it == map.end()) continue;
          // The value is copied first because erase invalidates the iterator.
          const double v = it->second;
          map.erase(it);
          // Does not overwrite: when a tag is merged into one that already has a cached value,
          // that value stays and the old tag's value is dropped.
          map.try_emplace(new_id, v);
        }
      });
    }
    return out;
  });
  // Has to come before the reply is built, since p.target may be empty when an error is set.
  if (!p.error.empty()) co_return error_reply(p.error);
  if (p.applied && !*p.applied)
    co_return error_reply("정리 중 오류가 나서 아무것도 바꾸지 않았습니다: " + p.applied->error());

  json reply = {{"status", "success"},
                {"applied", apply},
                {"from", from},
                {"to", {{"channel", p.target->channel}, {"port", p.target->port}}},
                {"plan", plan_to_json(p.plan)},
                {"map", id_map_json(p.id_map)}};
  if (!apply) co_return Reply::json(reply);

  // A preview has already returned above, so these steps follow only a committed move.
  tags::note_field_change();
  tags::trigger_tags_backup(executor, req.db_pool());

  const json result = (*p.applied)->to_json();
  util::log::info(kLogTarget, "[tag-port-move] {} -> {}({}) : {}", from, p.target->channel, p.target->port, result.dump());
  reply["result"] = result;
  co_return Reply::json(reply);
}

}  // namespace

json MoveResult::to_json() const {
  return {{"merged", merged}, {"renamed", renamed}, {"bound", bound}, {"textRefs", text_refs}};
}

// Accepts 1 to 32 bytes after trimming, made of ASCII letters, digits, '.' and '/'. "/dev/ttyS0"
// passes; "COM_3" does not, and new_tag_id relies on '_' being the separator between id parts.
bool is_valid_port_name(std::string_view name) {
  std::string_view t = util::text::trim_unicode(name);
  if (t.empty() || t.size() > 32) return false;
  for (char c : t)
    if (!(is_ascii_alnum(c) || c == '.' || c == '/')) return false;
  return true;
}

// Ignores surrounding white space and ASCII case, so " com3" equals "COM3".
bool same_port(std::string_view a, std::string_view b) {
  return util::text::iequals_ascii(util::text::trim_unicode(a), util::text::trim_unicode(b));
}

// The stored port wins over the one in the id. A blank stored port counts as none and falls back
// to the id.
std::optional<std::string> tag_port(const PortMoveRow& row) {
  if (row.comm_port) {
    std::string t = trimmed(*row.comm_port);
    if (!t.empty()) return t;
  }
  return tags::port_from_tag_id(row.id);
}

// Accepts an array of port entries or a single object. The first entry whose channel id or port
// equals the wanted name wins; entries lacking either text are passed over.
std::optional<RtuChannelTarget> find_target_channel(const std::optional<json>& rtu_config, std::string_view to) {
  if (!rtu_config) return std::nullopt;
  std::vector<const json*> ports;
  if (rtu_config->is_array()) {
    for (const auto& e : *rtu_config) ports.push_back(&e);
  } else if (rtu_config->is_object()) {
    ports.push_back(&*rtu_config);
  }
  for (const json* e : ports) {
    if (!e->is_object()) continue;
    auto port = counting_text(*e, "port");
    auto channel = counting_text(*e, "channelId");
    if (!port || !channel) continue;
    RtuChannelTarget target{util::text::to_upper_ascii(*channel), *port};
    if (same_port(target.channel, to) || same_port(target.port, to)) return target;
  }
  return std::nullopt;
}

// Two tags are duplicates when these three parts are equal. Type ignores ASCII case, while profile
// and address do not: "word" matches "WORD", but address "d100" differs from "D100".
std::tuple<std::string, std::string, std::string> merge_key(const PortMoveRow& row) {
  return {row.profile, util::text::to_upper_ascii(util::text::trim_unicode(row.type)), trimmed(row.address)};
}

// Splits the id at '_' and replaces the first part that equals the old port. With from "com3" and
// port "COM5", "tag_COM3_D100" gives the parts tag, COM3 and D100 and becomes "tag_COM5_D100".
// Without a matching part the result is nullopt.
std::optional<std::string> new_tag_id(std::string_view id, std::string_view from, std::string_view port) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (true) {
    size_t next = id.find('_', pos);
    if (next == std::string_view::npos) {
      parts.push_back(id.substr(pos));
      break;
    }
    parts.push_back(id.substr(pos, next - pos));
    pos = next + 1;
  }
  // Starts at 1, so the leading part is never taken for a port name.
  for (size_t i = 1; i < parts.size(); ++i) {
    if (!same_port(parts[i], from)) continue;
    std::string out;
    const std::string replacement = trimmed(port);
    for (size_t j = 0; j < parts.size(); ++j) {
      if (j > 0) out += '_';
      out += j == i ? std::string_view(replacement) : parts[j];
    }
    return out;
  }
  return std::nullopt;
}

// Works in two passes: the first records every id and which addresses the target channel already
// holds, the second classifies the rows on the old port. The lookups must be complete first,
// because a duplicate may come later in the row order.
PortMovePlan build_move_plan(const std::vector<PortMoveRow>& rows, std::string_view from,
                             const RtuChannelTarget& target, bool rename_ids) {
  std::set<std::pair<std::string, std::string>> existing;
  std::map<std::tuple<std::string, std::string, std::string>, std::string> occupied;
  for (const auto& row : rows) {
    existing.emplace(row.profile, row.id);
    auto port = tag_port(row);
    // Tags without an address are left out, or all blank ones of one type would look like
    // duplicates. If several target tags share a key, try_emplace keeps the first as the one to
    // merge into.
    if (port && (same_port(*port, target.channel) || same_port(*port, target.port)) &&
        !util::text::trim_unicode(row.address).empty())
      occupied.try_emplace(merge_key(row), row.id);
  }

  PortMovePlan plan;
  for (const auto& row : rows) {
    auto port = tag_port(row);
    if (!port || !same_port(*port, from)) continue;
    // Bind is the default, and remains when the row is neither merged, renamed nor skipped.
    PortMoveEntry entry{PortMoveKind::Bind, row.id, "", row.profile, row.name};
    std::optional<std::string> duplicate;
    if (!util::text::trim_unicode(row.address).empty()) {
      auto it = occupied.find(merge_key(row));
      if (it != occupied.end() && it->second != row.id) duplicate = it->second;
    }
    // Ids without this prefix are never changed, even for a duplicate; such a row is only bound to
    // the channel. The text rewriting likewise looks only at texts containing "tag_".
    const bool tag_prefixed = row.id.starts_with("tag_");
    if (duplicate && tag_prefixed) {
      entry.kind = PortMoveKind::Merge;
      entry.payload = *duplicate;
    } else if (auto renamed = rename_ids && tag_prefixed ? new_tag_id(row.id, from, target.port) : std::nullopt) {
      // The wanted id belongs to another tag of the profile that is not a duplicate, so the row
      // keeps both its id and its port.
      if (existing.contains({row.profile, *renamed})) {
        entry.kind = PortMoveKind::Skip;
        entry.payload = fmt::format("{} 가 이미 다른 종류·주소로 있어 옮기지 않았습니다", *renamed);
      } else {
        entry.kind = PortMoveKind::Rename;
        entry.payload = *renamed;
      }
    }
    plan.push_back(std::move(entry));
  }
  return plan;
}

// Bind and Skip must stay out: their ids do not change, and the payload of a Skip is a reason, not
// an id.
TagIdMap build_id_map(const PortMovePlan& plan) {
  TagIdMap map;
  for (const auto& e : plan)
    if (e.kind == PortMoveKind::Merge || e.kind == PortMoveKind::Rename) map.insert_or_assign(e.id, e.payload);
  return map;
}

json plan_to_json(const PortMovePlan& plan) {
  // All four lists exist from the start, so a reader of the reply finds an empty array rather than
  // a missing key.
  json out = {{"merge", json::array()}, {"rename", json::array()}, {"bind", json::array()}, {"skip", json::array()}};
  for (const auto& e : plan) {
    switch (e.kind) {
      case PortMoveKind::Merge:
        out["merge"].push_back({{"id", e.id}, {"into", e.payload}, {"name", e.name}, {"profile", e.profile}});
        break;
      case PortMoveKind::Rename:
        out["rename"].push_back({{"id", e.id}, {"newId", e.payload}, {"name", e.name}, {"profile", e.profile}});
        break;
      case PortMoveKind::Bind:
        out["bind"].push_back({{"id", e.id}, {"name", e.name}, {"profile", e.profile}});
        break;
      case PortMoveKind::Skip:
        out["skip"].push_back({{"id", e.id}, {"name", e.name}, {"reason", e.payload}});
        break;
    }
  }
  return out;
}

std::vector<std::string> history_tables(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  // Only the known shapes: these names end up in statement texts.
  for (const auto& n : names)
    if (is_history_table_name(n)) out.push_back(n);
  return out;
}

// Cuts the text into runs of ASCII letters, digits and '_' and looks up each run whole. With
// tag_COM3_D1 mapped to tag_COM5_D1, "tag_COM3_D1+tag_COM3_D10" becomes "tag_COM5_D1+tag_COM3_D10"
// with a count of 1. Other bytes, including those of multi-byte UTF-8 characters, are copied as
// they are. A replacement is not looked up again, so mappings do not chain.
std::pair<std::string, std::int64_t> rewrite_tag_refs(std::string_view text, const TagIdMap& id_map) {
  if (id_map.empty() || text.find("tag_") == std::string_view::npos) return {std::string(text), 0};
  std::string out;
  out.reserve(text.size());
  std::int64_t count = 0;
  size_t start = 0;
  auto flush = [&](size_t end) {
    // Two separators in a row enclose no token.
    if (end == start) return;
    std::string token(text.substr(start, end - start));
    auto it = id_map.find(token);
    if (it != id_map.end()) {
      out += it->second;
      ++count;
    } else {
      out += token;
    }
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_ascii_alnum(c) || c == '_') continue;
    flush(i);
    out += c;
    start = i + 1;
  }
  // The last token has no separator after it to trigger the flush.
  flush(text.size());
  return {std::move(out), count};
}

// The port is the one column without a default, so that tag_port can tell a missing value and fall
// back to the id.
std::expected<std::vector<PortMoveRow>, std::string> read_port_move_rows(const database::Pool& pool) {
  auto rows = pool.query_all(
      "SELECT id, COALESCE(profile, 'default'), COALESCE(name, ''), COALESCE(type, ''), COALESCE(address, ''), "
      "comm_port FROM tags");
  if (!rows) return std::unexpected(rows.error());
  std::vector<PortMoveRow> out;
  out.reserve(rows->size());
  for (const auto& r : *rows) {
    auto id = database::value_text(r[0]);
    if (!id) continue;  // a row without an id cannot be addressed by the move
    out.push_back({*id, database::value_text(r[1]).value_or("default"), database::value_text(r[2]).value_or(""),
                   database::value_text(r[3]).value_or(""), database::value_text(r[4]).value_or(""),
                   database::value_text(r[5])});
  }
  return out;
}

std::expected<MoveResult, std::string> move_tag_ids(const database::Pool& pool, const PortMovePlan& plan,
                                                    const RtuChannelTarget& target) {
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  database::Connection& c = conn->get();

  // Merged tags leave rows behind that other tables may still point at for a
  // moment inside the transaction; enforcement comes back before the
  // connection goes back to the pool.
  (void)c.exec("PRAGMA foreign_keys = OFF");
  struct RestoreForeignKeys {
    database::PooledConnection& conn;
    ~RestoreForeignKeys() {
      if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
      if (!conn->exec("PRAGMA foreign_keys = ON")) conn.discard();
    }
  } restore{*conn};

  std::vector<std::string> tables;
  if (auto rows = c.query_all("SELECT name FROM sqlite_master WHERE type='table'")) {
    for (const auto& r : *rows)
      if (auto n = database::value_text(r[0])) tables.push_back(*n);
  }

  // IMMEDIATE takes the write lock at once, so a busy database fails here and not halfway through
  // the plan.
  if (auto r = c.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
  auto result = run_plan(c, plan, target, tables);
  if (!result) {
    (void)c.exec("ROLLBACK");
    return std::unexpected(result.error());
  }
  // A failed COMMIT can leave the transaction open, hence the explicit rollback.
  if (auto r = c.exec("COMMIT"); !r) {
    (void)c.exec("ROLLBACK");
    return std::unexpected(r.error());
  }
  return result;
}

void register_tag_port_move_routes(http::Router& router) {
  router.route("POST", "/api/tags/move-port", move_tag_port);
}

}  // namespace ombrel::projects
