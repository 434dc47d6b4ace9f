#pragma once
// The AI document store: reference texts in the current project's database
// (`docs_metadata`) with their embedding vectors in the vector table
// `vec_docs`, searched by Euclidean distance. The store computes no
// embeddings; callers pass ready 768-element vectors.
#include "database/swappable_pool.h"
#include "records/command_results.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace ombrel::ai {

// The vector as the extension's compact form: 4 little-endian bytes a float.
std::vector<std::uint8_t> embedding_blob(std::span<const float> embedding);

// Blocking forms, on a pool the caller holds read access to. Adding and
// deleting run in one transaction, so a refused vector leaves no text row.
std::expected<std::int64_t, std::string> add_document(const database::Pool& pool, const std::string& title,
                                                      const std::string& content, const std::string& source,
                                                      std::span<const float> embedding);
std::expected<void, std::string> delete_document(const database::Pool& pool, std::int64_t id);
// The `limit` nearest documents, nearest first.
std::expected<std::vector<records::DocumentSearchHit>, std::string> search_documents(
    const database::Pool& pool, std::span<const float> embedding, std::int32_t limit);

// Command bodies: read access to the current project's pool is held until the
// work ends, so a project switch waits for them; the database work runs on
// the blocking pool.
boost::asio::awaitable<std::expected<std::int64_t, std::string>> ai_add_document(database::SwappableDbPool pool,
                                                                                std::string title,
                                                                                std::string content,
                                                                                std::string source,
                                                                                std::vector<float> embedding);
boost::asio::awaitable<std::expected<void, std::string>> ai_delete_document(database::SwappableDbPool pool,
                                                                           std::int64_t id);
boost::asio::awaitable<std::expected<std::vector<records::DocumentSearchHit>, std::string>> ai_search_documents(
    database::SwappableDbPool pool, std::vector<float> embedding, std::int32_t limit);

}  // namespace ombrel::ai
