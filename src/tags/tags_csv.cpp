/*
 * Turns the tag table into CSV text and keeps a copy of it on disk. trigger_tags_backup starts a
 * coroutine that waits, takes the current database pool and, on a blocking thread, builds the text
 * and swaps the file in through a temporary name. Writers share one process-wide mutex because
 * they share that temporary name. A failed read ends the run before the file is touched.
 */
#include "tags/tags_csv.h"

#include "database/swappable_pool.h"
#include "platform/folders.h"
#include "util/runtime.h"
#include "util/number_text.h"
#include "util/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <mutex>

namespace ombrel::tags {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kHeader =
    "\xEF\xBB\xBF"
    "태그ID(Key),태그이름(Name),태그종류(Type),통신포트(comm_port),하드웨어주소(Address),초기값(Value),"
    "최소스케일(Min),최대스케일(Max),가상소수점(Scale),설명(Comment)\n";

std::mutex g_write_mutex;

// The port named by an id of the form tag_comN_..., upper-cased.
std::string port_field(const std::optional<std::string>& comm_port, const std::string& id) {
  // A stored port wins unless it is missing or only whitespace. Otherwise the id supplies it:
  // tag_com3_40001 leaves com3_40001 after the prefix, the underscore is at index 4, and the
  // result is COM3.
  const bool blank = !comm_port || util::text::trim_unicode(*comm_port).empty();
  if (blank && id.starts_with("tag_")) {
    std::string_view rest = std::string_view(id).substr(4);
    if (rest.size() >= 4 && util::text::iequals_ascii(rest.substr(0, 3), "com")) {
      auto us = rest.find('_');
      if (us != std::string_view::npos) return util::text::to_upper_ascii(rest.substr(0, us));
    }
  }
  return comm_port.value_or("");
}

}  // namespace

std::string csv_quote(std::string_view in) {
  std::string text;
  // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =A1,B1
  // becomes '=A1,B1 and then "'=A1,B1".
  if (!in.empty() && (in[0] == '=' || in[0] == '+' || in[0] == '-' || in[0] == '@')) text = "'";
  text += in;
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<std::string> tags_csv_text(const database::Pool& pool) {
  auto rows = pool.query_all(
      "SELECT id, name, type, address, value, range_min, range_max, scale, description, comm_port FROM tags");
  if (!rows) return std::nullopt;
  std::string out(kHeader);
  for (const auto& r : *rows) {
    // The indexes follow the SELECT list, not the order of the CSV columns, so a change to the
    // query must be carried over here. NULL becomes an empty field, except for scale, which
    // becomes 1.
    auto t = [&](int i) { return database::value_text(r[i]).value_or(""); };
    std::string id = t(0);
    double scale = database::value_double(r[7]).value_or(1.0);
    out += csv_quote(id) + ',' + csv_quote(t(1)) + ',' + csv_quote(t(2)) + ',' +
           csv_quote(port_field(database::value_text(r[9]), id)) + ',' + csv_quote(t(3)) + ',' + csv_quote(t(4)) +
           ',' + csv_quote(t(5)) + ',' + csv_quote(t(6)) + ',' + util::number_text::plain_decimal(scale) + ',' +
           csv_quote(t(8)) + '\n';
  }
  return out;
}

bool write_tags_backup(const std::filesystem::path& file, const std::string& text) {
  std::lock_guard lock(g_write_mutex);
  std::error_code ec;
  // The error is not looked at here: without the folder the open below fails and returns false.
  std::filesystem::create_directories(file.parent_path(), ec);
  auto tmp = file;
  tmp += ".tmp";
  {
    // The inner scope closes the stream, so the temporary file is complete before it takes the old
    // one's place.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

std::optional<std::filesystem::path> tags_backup_path() {
  auto docs = platform::documents_dir();
  if (!docs) return std::nullopt;
  return *docs / "Ombrel" / "data" / "tags_backup.csv";
}

namespace {
asio::awaitable<void> backup_tags_csv(http::DbPoolHandle pool) {
  try {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
    co_await timer.async_wait(asio::use_awaitable);
    // guard stays in the coroutine frame until the blocking work has finished, which also keeps
    // the by-reference capture valid.
    auto guard = co_await database::get_pool(*pool);
    co_await util::rt::run_blocking([&] {
      // A failed read keeps the last good backup rather than replacing it
      // with an empty list.
      auto text = tags_csv_text(guard.pool());
      auto path = tags_backup_path();
      if (text && path) write_tags_backup(*path, *text);
    });
  } catch (...) {
    // Background copy: nothing to report to anyone.
  }
}
}  // namespace

void trigger_tags_backup(asio::any_io_executor executor, http::DbPoolHandle pool) {
  asio::co_spawn(executor, backup_tags_csv(std::move(pool)), asio::detached);
}

}  // namespace ombrel::tags
