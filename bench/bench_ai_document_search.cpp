// AI document search latency (k = 3) on a project database file holding
// 1,000, 10,000 and 50,000 documents with random 768-element vectors. The
// subject is the search body (k-nearest query joined with the document
// texts, rows turned into hits); the baseline is the bare k-nearest query on
// the vector table. They alternate query by query on the same vectors;
// reported as p50/p99 milliseconds and the ratio body/bare (min/median/max).
// Goal: the texts and hits add at most a quarter to the bare query (median).
//
//   bench_ai_document_search [sizes=1000,10000,50000] [queries=100]
#include "ai/document_store.h"
#include "database/init_db.h"

#include "bench_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ombrel::bench::ms;
using ombrel::bench::pct;

using namespace ombrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::vector<float> random_vector(std::mt19937& rng) {
  std::normal_distribution<float> d;
  std::vector<float> v(768);
  for (auto& x : v) x = d(rng);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OMBREL_LOG", "off", 0);
  std::vector<int> sizes{1000, 10000, 50000};
  if (argc > 1) {
    sizes.clear();
    std::stringstream in(argv[1]);
    for (std::string part; std::getline(in, part, ',');) sizes.push_back(std::atoi(part.c_str()));
  }
  const int queries = argc > 2 ? std::atoi(argv[2]) : 100;
  std::string tmpl = (fs::temp_directory_path() / "ombrel-bench-docs-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl;
  std::mt19937 rng(7);

  bench::Verdicts verdicts;
  for (int size : sizes) {
    const fs::path file = dir / fmt::format("docs{}.db", size);
    auto pool = database::init_db_blocking(file);
    if (!pool) {
      fmt::print(stderr, "{}\n", pool.error());
      return 1;
    }
    {
      auto c = pool->acquire();
      if (!c || !(*c)->exec("BEGIN")) return 1;
      for (int i = 0; i < size; ++i) {
        const auto blob = ai::embedding_blob(random_vector(rng));
        auto r = (*c)->execute("INSERT INTO docs_metadata (title, content, source) VALUES (?, ?, ?)",
                               fmt::format("doc {}", i), std::string(400, 'c'), "bench");
        if (r) r = (*c)->execute("INSERT INTO vec_docs (id, embedding) VALUES (?, ?)", (*c)->last_insert_rowid(), blob);
        if (!r) {
          fmt::print(stderr, "{}\n", r.error());
          return 1;
        }
      }
      if (!(*c)->exec("COMMIT")) return 1;
    }
    std::vector<double> body, bare, ratio;
    for (int q = 0; q < queries + 3; ++q) {
      const auto query = random_vector(rng);
      const auto t0 = Clock::now();
      auto hits = ai::search_documents(*pool, query, 3);
      const auto t1 = Clock::now();
      auto rows = pool->query_all("SELECT id, distance FROM vec_docs WHERE embedding MATCH ? AND k = ?",
                                  ai::embedding_blob(query), 3);
      const auto t2 = Clock::now();
      if (!hits || hits->size() != 3 || !rows || rows->size() != 3) {
        fmt::print(stderr, "search failed: {}\n", hits ? (rows ? "short answer" : rows.error()) : hits.error());
        return 1;
      }
      if (q < 3) continue;  // warm-up: first pages into the cache
      body.push_back(ms(t1 - t0));
      bare.push_back(ms(t2 - t1));
      ratio.push_back(ms(t1 - t0) / std::max(ms(t2 - t1), 1e-6));
    }
    fmt::print("documents={:>6} queries={}  search: p50 {:.2f} ms  p99 {:.2f} ms | bare knn: p50 {:.2f} ms  p99 {:.2f} ms"
               " | ratio min {:.2f} median {:.2f} max {:.2f}\n",
               size, queries, pct(body, 0.5), pct(body, 0.99), pct(bare, 0.5), pct(bare, 0.99), pct(ratio, 0),
               pct(ratio, 0.5), pct(ratio, 1));
    verdicts.check(fmt::format("document search ({} documents)", size), "bare k-nearest query", ratio,
                   ombrel::bench::at_most(1.25));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return verdicts.exit_code();
}
