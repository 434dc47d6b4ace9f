#pragma once
// The acting half of load control: reads the loads' tag values, lets the plan
// decide, writes shed and previous values through the control write (whose
// control-log row names load control and the shed or restore), keeps
// peak_load_state so sheds survive a restart. Also the housekeeping of each
// settings refresh.
#include "control/control_write.h"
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

// Whom the control log names for load control's writes, and its actions.
inline constexpr std::string_view kPeakAccount = "피크 관리";
inline constexpr std::string_view kShedAction = "피크 차단";
inline constexpr std::string_view kRestoreAction = "피크 복귀";

struct ControlEvent {
  std::string message;
  std::string kind;
};

struct LoadControlContext {
  std::shared_ptr<database::SwappableDbPool> db;
  std::shared_ptr<tags::TagCache> cache;
  control::ControlWriter write;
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
