#pragma once
// The acting half of load control: reads the loads' tag values, lets the plan
// decide, writes shed and previous values through the control write, keeps
// peak_load_state so sheds survive a restart, and audits every shed and
// restore. Also the housekeeping of each settings refresh.
#include "database/swappable_pool.h"
#include "peak/load_plan.h"
#include "tags/tag_cache.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::peak {

struct WriteOutcome {
  enum Kind { Done, NoReply, Failed } kind = Failed;
  std::string message;
};

// One control write of a load tag.
using LoadWriter = std::function<boost::asio::awaitable<WriteOutcome>(const std::string& tag_id, double value)>;

// Posts to /api/control of the core server at backend_port(), at most 10 s.
LoadWriter control_route_writer();

struct ControlEvent {
  std::string message;
  std::string kind;
};

struct LoadControlContext {
  std::shared_ptr<database::SwappableDbPool> db;
  std::shared_ptr<tags::TagCache> cache;
  LoadWriter write;
};

boost::asio::awaitable<std::vector<ControlEvent>> run_load_control(const std::optional<ControlFigures>& figures,
                                                                   LoadController& controller,
                                                                   const LoadControlContext& ctx,
                                                                   const std::vector<LoadConfig>& loads,
                                                                   std::uint64_t now, double limit_kw,
                                                                   bool control_enabled, bool use_sliding);

// Blocking housekeeping of a settings refresh.
// Takes over the stored sheds (or sets aside those older than 15 minutes);
// an error leaves `restored` false so the next refresh tries again.
std::expected<std::vector<ControlEvent>, std::string> restore_load_state(LoadController& c, const database::Pool& pool,
                                                                        std::uint64_t now);
void reload_load_tags(LoadController& c, const std::vector<LoadConfig>& loads, const database::Pool& pool);

}  // namespace ombrel::peak
