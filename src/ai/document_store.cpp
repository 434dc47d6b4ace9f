/*
 * Stores each text and its vector as two rows sharing one id, and finds texts by joining the two
 * tables on that id. Both writers go through in_transaction, so the two rows change together or
 * not at all. The coroutines take the pool guard first, hand the blocking function to a worker
 * thread, and keep the guard until its result is back.
 */
#include "ai/document_store.h"

#include "util/runtime.h"

#include <bit>
#include <cstring>

namespace ombrel::ai {
namespace {

// Runs f inside a transaction on one connection; rolled back on any failure.
template <class F>
auto in_transaction(const database::Pool& pool, F&& f) -> decltype(f(std::declval<database::Connection&>())) {
  // A transaction belongs to the connection that began it, so f gets this same connection and must
  // run its statements there.
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  if (auto b = (*conn)->exec("BEGIN"); !b) return std::unexpected(b.error());
  auto result = f(conn->get());
  // The ROLLBACK result is dropped so that the caller sees the error f met first.
  if (!result) {
    (void)(*conn)->exec("ROLLBACK");
    return result;
  }
  // SQLite can leave the transaction open when COMMIT fails, for instance on a busy database. The
  // ROLLBACK ends it before the connection is given up.
  if (auto c = (*conn)->exec("COMMIT"); !c) {
    (void)(*conn)->exec("ROLLBACK");
    return std::unexpected(c.error());
  }
  return result;
}

// NULL columns become empty text, so a hit needs no separate mark for a missing title or source.
std::string text_or_empty(const database::Value& v) { return database::value_text(v).value_or(std::string()); }

}  // namespace

std::vector<std::uint8_t> embedding_blob(std::span<const float> embedding) {
  std::vector<std::uint8_t> out(embedding.size() * 4);
  for (std::size_t i = 0; i < embedding.size(); ++i) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(embedding[i]);
    // Shifting fixes the byte order whatever the machine's own: 1.0f has the bits 0x3F800000 and
    // is stored as 00 00 80 3F.
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return out;
}

std::expected<std::int64_t, std::string> add_document(const database::Pool& pool, const std::string& title,
                                                      const std::string& content, const std::string& source,
                                                      std::span<const float> embedding) {
  const auto blob = embedding_blob(embedding);
  return in_transaction(pool, [&](database::Connection& c) -> std::expected<std::int64_t, std::string> {
    if (auto r = c.execute("INSERT INTO docs_metadata (title, content, source) VALUES (?, ?, ?)", title, content,
                           source);
        !r)
      return std::unexpected(r.error());
    // Read before the next INSERT, which can change the connection's last rowid. This id is what
    // ties the vector to its text.
    const std::int64_t id = c.last_insert_rowid();
    if (auto r = c.execute("INSERT INTO vec_docs (id, embedding) VALUES (?, ?)", id, blob); !r)
      return std::unexpected(r.error());
    return id;
  });
}

std::expected<void, std::string> delete_document(const database::Pool& pool, std::int64_t id) {
  // The number of deleted rows is not looked at, so an id that matches nothing is not reported as
  // an error here.
  return in_transaction(pool, [&](database::Connection& c) -> std::expected<void, std::string> {
    if (auto r = c.execute("DELETE FROM docs_metadata WHERE id = ?", id); !r) return std::unexpected(r.error());
    if (auto r = c.execute("DELETE FROM vec_docs WHERE id = ?", id); !r) return std::unexpected(r.error());
    return {};
  });
}

std::expected<std::vector<records::DocumentSearchHit>, std::string> search_documents(
    const database::Pool& pool, std::span<const float> embedding, std::int32_t limit) {
  // Encoded the same way as the stored vectors, so that MATCH compares like with like.
  const auto blob = embedding_blob(embedding);
  // SQLite 3.40 lacks the LIMIT form of the k-nearest query: k is a
  // constraint of the vector table.
  auto rows = pool.query_all(
      "SELECT d.id, d.title, d.content, d.source, d.created_at, v.distance "
      "FROM vec_docs v "
      "JOIN docs_metadata d ON v.id = d.id "
      "WHERE v.embedding MATCH ? AND k = ? "
      "ORDER BY v.distance ASC",
      blob, limit);
  if (!rows) return std::unexpected(rows.error());
  std::vector<records::DocumentSearchHit> hits;
  hits.reserve(rows->size());
  for (const auto& r : *rows) {
    records::DocumentSearchHit h;
    // Columns are read by their position in the SELECT above, from r[0] for the id to r[5] for the
    // distance; change both together.
    h.id = database::value_int64(r[0]).value_or(0);
    h.title = text_or_empty(r[1]);
    h.content = text_or_empty(r[2]);
    h.source = text_or_empty(r[3]);
    h.created_at = text_or_empty(r[4]);
    h.distance = database::value_double(r[5]).value_or(0.0);
    hits.push_back(std::move(h));
  }
  return hits;
}

boost::asio::awaitable<std::expected<std::int64_t, std::string>> ai_add_document(database::SwappableDbPool pool,
                                                                                std::string title,
                                                                                std::string content,
                                                                                std::string source,
                                                                                std::vector<float> embedding) {
  auto guard = co_await database::get_pool(pool);
  // The lambda refers to the coroutine's own parameters and guard. They were taken by value and
  // live in its frame, which stays suspended until the blocking work has ended.
  co_return co_await util::rt::run_blocking([&] { return add_document(*guard, title, content, source, embedding); });
}

boost::asio::awaitable<std::expected<void, std::string>> ai_delete_document(database::SwappableDbPool pool,
                                                                           std::int64_t id) {
  auto guard = co_await database::get_pool(pool);
  co_return co_await util::rt::run_blocking([&] { return delete_document(*guard, id); });
}

boost::asio::awaitable<std::expected<std::vector<records::DocumentSearchHit>, std::string>> ai_search_documents(
    database::SwappableDbPool pool, std::vector<float> embedding, std::int32_t limit) {
  auto guard = co_await database::get_pool(pool);
  co_return co_await util::rt::run_blocking([&] { return search_documents(*guard, embedding, limit); });
}

}  // namespace ombrel::ai
