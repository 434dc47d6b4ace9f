/*
 * Turns tag ids into meter keys, times into 15-minute windows, and stored window rows into JSON.
 * Windows are counted from the Unix epoch in UTC, and only their start texts are in local time.
 * The functions keep no state of their own; the warning limiter works on a state object the caller
 * holds and passes in each time.
 */
#include "energy/meter_windows.h"

#include "util/log.h"
#include "util/text.h"

#include <charconv>

#include <cmath>
#include <ctime>

namespace ombrel::energy {
namespace {

// Unlike std::all_of this refuses empty input, which is how pm__1 fails on its empty second part.
bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<double> column_double(const database::Row& row, std::size_t i) {
  if (i >= row.size()) return std::nullopt;
  return database::value_double(row[i]);
}

nlohmann::json finite_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

}  // namespace

// Splits the id on underscores after removing the suffix, keeping empty parts. With suffix _kwh,
// pm_a1_3_c2_kwh gives pm_a1_3_c2, while pm_a1_3_c_kwh fails because the c has no digits after it.
std::optional<std::string> meter_key_of(std::string_view tag_id, std::string_view suffix) {
  if (!tag_id.ends_with(suffix)) return std::nullopt;
  const std::string_view key = tag_id.substr(0, tag_id.size() - suffix.size());
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    auto at = key.find('_', from);
    parts.push_back(key.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
  if (parts[0] != "pm" || !all_of(parts[1], is_alnum) || !all_of(parts[2], is_digit)) return std::nullopt;
  if (parts.size() == 4 && !(parts[3].size() >= 2 && parts[3][0] == 'c' && all_of(parts[3].substr(1), is_digit)))
    return std::nullopt;
  return std::string(key);
}

std::optional<double> parse_decimal(std::string_view text) {
  text = util::text::trim_unicode(text);
  // std::from_chars takes a leading minus but no plus. It must also use up the whole text, so
  // 12.5kW is refused.
  if (text.starts_with('+')) text.remove_prefix(1);
  double v = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string local_time_text(std::uint64_t unix_ms) {
  const std::uint64_t secs = unix_ms / 1000;
  if (secs > static_cast<std::uint64_t>(INT64_MAX)) return {};
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[64];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return {};
  return buf;
}

std::string window_start_text(std::uint64_t window) {
  // Keeps the multiplication below from overflowing and naming a wrong date.
  if (window > UINT64_MAX / kWindowMs) return {};
  return local_time_text(window * kWindowMs);
}

// An amount of 6 over 600000 to 1200000 ms gives windows 0 and 1 a share of 3 and 300 seconds
// each.
std::vector<WindowShare> split_into_windows(std::uint64_t start_ms, std::uint64_t end_ms, double amount) {
  if (end_ms <= start_ms) return {{end_ms / kWindowMs, amount, 0.0}};
  std::vector<WindowShare> out;
  const double total = static_cast<double>(end_ms - start_ms);
  std::uint64_t cursor = start_ms;
  for (;;) {
    const std::uint64_t window = cursor / kWindowMs;
    const std::uint64_t window_end = (window + 1) * kWindowMs;
    const std::uint64_t piece_end = std::min(end_ms, window_end);
    const double piece = static_cast<double>(piece_end - cursor);
    out.push_back({window, piece * amount / total, piece / 1000.0});
    cursor = piece_end;
    // A span ending exactly on a boundary stops here, so the next window gets no zero-length
    // piece.
    if (window_end >= end_ms) break;
  }
  return out;
}

nlohmann::json window_row_json(const database::Row& row, std::size_t c) {
  nlohmann::json out = nlohmann::json::object();
  out["window_start"] = c < row.size() ? database::value_text(row[c]).value_or("") : "";
  out["kwh"] = finite_or_null(column_double(row, c + 1).value_or(0.0));
  const double kw_seconds = column_double(row, c + 2).value_or(0.0);
  const double covered = column_double(row, c + 4).value_or(0.0);
  // The average is over the covered time, not the full window: 900 kW-seconds in 450 covered
  // seconds is 2 kW.
  out["kw_avg"] = covered > 0 ? finite_or_null(kw_seconds / covered) : nlohmann::json(nullptr);
  auto kw_max = column_double(row, c + 3);
  out["kw_max"] = kw_max ? finite_or_null(*kw_max) : nlohmann::json(nullptr);
  out["covered_sec"] = finite_or_null(covered);
  std::int32_t flags = 0;
  if (c + 5 < row.size())
    if (auto v = database::value_int64(row[c + 5]); v && *v >= INT32_MIN && *v <= INT32_MAX)
      flags = static_cast<std::int32_t>(*v);
  out["flags"] = flags;
  return out;
}

void energy_log(EnergyWarnState& state, std::chrono::steady_clock::time_point now, std::string_view message,
                std::string_view error) {
  // A dropped warning leaves last untouched, so a steady stream of failures still logs once the
  // 300 seconds are over.
  if (state.last && now - *state.last < std::chrono::seconds(300)) return;
  state.last = now;
  util::log::warn("ombrel_lib::energy_usage", "[Energy] {}: {}", message, error);
}

}  // namespace ombrel::energy
