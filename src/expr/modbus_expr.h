#pragma once
// Read and write expressions of tags: formulas in the one variable x that turn
// a raw device value into the shown value and back. Used by the poll loops,
// the control-write routine and the alarm engine.
#include <cstddef>
#include <optional>
#include <string>

namespace ombrel::expr {

// Applies the expression to the value text. No or blank expression: the value
// unchanged. Otherwise x = the value parsed as a decimal float (0.0 when it
// does not parse); a float result is written with exactly two decimals
// ("10.00"), an integer result as an integer ("5"); a boolean result, or an
// expression that fails to compile or evaluate (logged once per call), gives
// the value unchanged. Never throws.
// The expression is optional as the tag records carry it ("readExpr").
std::string apply_expression(std::string value, const std::optional<std::string>& expression);

// Compiled expressions are cached per thread, keyed by the exact text; the
// cache is emptied as a whole when an insertion finds it holding this many.
inline constexpr std::size_t kExpressionCacheCapacity = 2048;
// Entries in the calling thread's cache (for tests and diagnostics).
std::size_t expression_cache_size();

}  // namespace ombrel::expr
