// The AI document store on a real project database file with the vector
// extension loaded: ids, one transaction per add and delete, dimension
// refusals, nearest-first search.
#include "ai/document_store.h"
#include "database/init_db.h"
#include "exhibit/run_coro.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace ombrel;
using ombrel::test::run_coro;
namespace fs = std::filesystem;

// Each test opens its own database file in a fresh directory, so ids and row counts start from
// nothing. The pool is optional because it can only be filled once opening has succeeded in SetUp.
struct DocumentStoreTest : ::testing::Test {
  fs::path dir = test::make_temp_dir("ombrel-docs");
  std::optional<database::SwappableDbPool> pool;
  void SetUp() override {
    auto p = database::init_db_blocking(dir / "scada.db");
    ASSERT_TRUE(p) << p.error();
    pool.emplace(std::move(*p));
  }
  ~DocumentStoreTest() override {
    // The pool goes first: the database has to be closed before its directory is deleted.
    pool.reset();
    fs::remove_all(dir);
  }
  // A failed query gives -1, which no real count can be, so it cannot pass for an empty table.
  std::int64_t count(const char* table) {
    auto guard = pool->read_blocking();
    auto v = guard->query_value(std::string("SELECT COUNT(*) FROM ") + table);
    return v && *v ? database::value_int64(**v).value_or(-1) : -1;
  }
  std::expected<std::int64_t, std::string> add(const std::string& title, std::vector<float> e) {
    return run_coro(ai::ai_add_document(*pool, title, "content of " + title, "manual", std::move(e)));
  }
};

// One non-zero component keeps distances easy to work out: from basis(1) to basis(0) it is sqrt(1
// + 1), to basis(0, 3) it is sqrt(9 + 1).
std::vector<float> basis(std::size_t i, float scale = 1.0f) {
  std::vector<float> v(768, 0.0f);
  v[i] = scale;
  return v;
}

TEST_F(DocumentStoreTest, AddSearchDeleteWithIdsNeverReused) {
  auto empty = run_coro(ai::ai_search_documents(*pool, basis(0), 3));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  auto a = add("pump manual", basis(0));
  auto b = add("chiller notes", basis(1));
  auto c = add("ahu guide", basis(0, 3.0f));
  ASSERT_TRUE(a && b && c) << (a ? b ? c.error() : b.error() : a.error());
  EXPECT_LT(*a, *b);
  EXPECT_LT(*b, *c);

  // An identical vector is at distance 0, ahead of everything else.
  auto hits = run_coro(ai::ai_search_documents(*pool, basis(1), 10));
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ((*hits)[0].id, *b);
  EXPECT_EQ((*hits)[0].distance, 0.0);
  EXPECT_EQ((*hits)[0].title, "chiller notes");
  EXPECT_EQ((*hits)[0].content, "content of chiller notes");
  EXPECT_EQ((*hits)[0].source, "manual");
  EXPECT_EQ((*hits)[0].created_at.size(), 19u);
  EXPECT_NEAR((*hits)[1].distance, std::sqrt(2.0), 1e-6);
  EXPECT_NEAR((*hits)[2].distance, std::sqrt(10.0), 1e-5);
  // The query lies 0.1 from c and 1.9 from a on the same axis, so a limit of one has to return c.
  auto top = run_coro(ai::ai_search_documents(*pool, basis(0, 2.9f), 1));
  ASSERT_TRUE(top && top->size() == 1);
  EXPECT_EQ((*top)[0].id, *c);

  // Deleting removes both rows in one go; a missing id is no error.
  ASSERT_TRUE(run_coro(ai::ai_delete_document(*pool, *c)));
  ASSERT_TRUE(run_coro(ai::ai_delete_document(*pool, 999999)));
  EXPECT_EQ(count("docs_metadata"), 2);
  EXPECT_EQ(count("vec_docs"), 2);
  auto d = add("again", std::vector<float>(768, 1));
  ASSERT_TRUE(d);
  // c had the highest id and is gone; numbering from the highest remaining id would hand its
  // number out again.
  EXPECT_GT(*d, *c);
  auto ones = run_coro(ai::ai_search_documents(*pool, std::vector<float>(768, 1.0f), 1));
  ASSERT_TRUE(ones && ones->size() == 1);
  EXPECT_EQ((*ones)[0].id, *d);
  EXPECT_EQ((*ones)[0].distance, 0.0);
}

TEST_F(DocumentStoreTest, WrongDimensionIsRefusedAndLeavesNoTextRow) {
  ASSERT_TRUE(add("kept", basis(0)));
  // Lengths one below and one above 768, and an empty vector. Both tables must stay at the one
  // kept row, since a document is a text row and a vector row together.
  for (std::size_t n : {767u, 769u, 0u}) {
    auto r = add("refused", std::vector<float>(n, 0.5f));
    ASSERT_FALSE(r) << n;
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(count("docs_metadata"), 1) << n;
    EXPECT_EQ(count("vec_docs"), 1) << n;
  }
  auto bad_query = run_coro(ai::ai_search_documents(*pool, std::vector<float>(5, 1.0f), 3));
  EXPECT_FALSE(bad_query);
  auto bad_k = run_coro(ai::ai_search_documents(*pool, basis(0), -1));
  EXPECT_FALSE(bad_k);
}

TEST_F(DocumentStoreTest, NullColumnsReadAsEmptyTexts) {
  auto id = add("x", basis(5));
  ASSERT_TRUE(id);
  {
    // The block ends the guard's life before the search asks the pool for a connection.
    auto guard = pool->read_blocking();
    ASSERT_TRUE(guard->execute("UPDATE docs_metadata SET title = NULL, source = NULL WHERE id = ?", *id));
  }
  auto hits = run_coro(ai::ai_search_documents(*pool, basis(5), 3));
  ASSERT_TRUE(hits && hits->size() == 1);
  EXPECT_EQ((*hits)[0].title, "");
  EXPECT_EQ((*hits)[0].source, "");
  // fmt turns the doubled brace into a single one, so with id 1 the text starts {"id":1,"title":""
  // and shows NULL written as an empty string, not as null.
  EXPECT_TRUE(records::write_json((*hits)[0]).starts_with(fmt::format(R"({{"id":{},"title":"","content":)", *id)));
}

TEST(DocumentBlob, LittleEndianFloats) {
  const float v[] = {1.0f, -2.5f};
  // 1.0f is 0x3F800000 and -2.5f is 0xC0200000; the lowest byte comes first.
  EXPECT_EQ(ai::embedding_blob(v), (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0}));
}

}  // namespace
