#pragma once
// The REST event-stream engine: while the communication type is "restapi" it
// holds the device's server-sent event stream open, writes every value of
// each event into the tags table and TagCache, and creates the tags from the
// first usable event when the project has none. It holds back while this node
// is the standby of a redundant pair, and follows a project switch.
#include "database/pool.h"
#include "rest_stream/sse_stream.h"
#include "tags/tag_cache.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::rest_stream {

struct EngineOptions {
  std::chrono::milliseconds start_delay{5000};
  std::chrono::milliseconds gate_pause{5000};
  std::chrono::milliseconds standby_pause{1000};
  // A stream that delivers no byte for this long counts as broken, so a
  // half-open connection cannot stall the engine for good.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(90)};
  // Longest line (one event) accepted before the stream is dropped.
  std::size_t max_event_bytes = 1 << 20;
};

// What a pass decided: connect with these settings, or wait and try again.
struct PassPlan {
  std::optional<StreamSettings> settings;
  std::chrono::milliseconds pause{0};
};

// The engine's state apart from its loop. Every call blocks on the database
// or the network: run it on the blocking pool.
class RestStreamEngine {
 public:
  RestStreamEngine(std::shared_ptr<tags::TagCache> cache, database::Pool pool, EngineOptions options = {});
  ~RestStreamEngine();

  // Redundancy gate, communication type and settings of one pass.
  PassPlan plan_pass();

  // Opens the stream and reads it until it ends, fails, goes silent or
  // `running` turns false; answers the pause before the next pass.
  std::chrono::milliseconds run_stream(const StreamSettings& settings, const std::atomic<bool>& running);

  // One data payload: bootstrap or update, written at once.
  void handle_event(std::string_view payload);

  // Each event is matched and reaches TagCache when taken; the database
  // writes of the events taken since the last commit go in one transaction
  // at commit_events, which commit_due calls once the oldest of them has
  // waited a tenth of a second. The connection they use is kept until
  // release_connection (the end of the stream), which commits what is left.
  void take_event(std::string_view payload);
  void commit_events();
  void commit_due();
  void release_connection();

  const std::filesystem::path& database_path() const { return path_; }

 private:
  void follow_project_switch();
  bool index_current();
  void bootstrap(const ValueMap& values);
  void update(const ValueMap& values);

  std::shared_ptr<tags::TagCache> cache_;
  std::optional<database::Pool> pool_;
  std::filesystem::path path_;
  EngineOptions options_;
  std::chrono::steady_clock::time_point last_switch_check_{};
  bool reopen_failed_ = false;

  // Ids and addresses of the tags, read again when this process changes tags
  // (tags::field_revision), after a project switch or a bootstrap, while the
  // table is empty, and now and then for edits made by other processes.
  std::optional<TagIndex> index_;
  std::uint64_t index_revision_ = 0;
  std::chrono::steady_clock::time_point index_read_at_{};
  std::vector<TagIndex::Match> matches_;

  // The values the events set since the last commit, last one per tag id,
  // and the connection they go through.
  struct PendingWrites;
  std::unique_ptr<PendingWrites> pending_;
};

// Task body: waits, opens the engine's own pool and runs passes until
// `running` is false.
boost::asio::awaitable<void> rest_stream_engine_main(std::shared_ptr<tags::TagCache> cache, EngineOptions options,
                                                     std::shared_ptr<std::atomic<bool>> running);

// Starts the engine task once (service mode).
void start_rest_stream_engine(boost::asio::any_io_executor executor, std::shared_ptr<tags::TagCache> cache);

}  // namespace ombrel::rest_stream
