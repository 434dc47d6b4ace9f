#include "expr/modbus_expr.h"

#include "expr/expression.h"
#include "util/plain_number.h"
#include "util/log.h"
#include "util/text.h"

#include <memory>
#include <unordered_map>

namespace ombrel::expr {
namespace {

constexpr std::string_view kTarget = "ombrel_lib::native_modbus";

using Cache = std::unordered_map<std::string, std::shared_ptr<const expr::Expression>>;

// Read expressions run for every value of every poll cycle; compiling once
// per thread and text keeps that cheap without a lock.
Cache& thread_cache() {
  thread_local Cache cache;
  return cache;
}

// Compiled tree of the text, or the compile error (which is not cached, so a
// bad text is compiled and reported again on every call).
std::expected<std::shared_ptr<const expr::Expression>, std::string> cached_expression(
    std::string_view text) {
  Cache& cache = thread_cache();
  if (auto it = cache.find(std::string(text)); it != cache.end()) return it->second;
  auto compiled = expr::Expression::compile(text);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  if (cache.size() >= kExpressionCacheCapacity) cache.clear();
  auto tree = std::make_shared<const expr::Expression>(std::move(*compiled));
  cache.emplace(std::string(text), tree);
  return tree;
}

}  // namespace

std::size_t expression_cache_size() { return thread_cache().size(); }

std::string apply_expression(std::string value, const std::optional<std::string>& expression) {
  if (!expression || util::text::trim_unicode(*expression).empty()) return value;
  try {
    const double x = util::parse_decimal(value).value_or(0.0);
    expr::Context ctx;
    ctx.set("x", x);
    auto tree = cached_expression(*expression);
    auto result = tree ? (*tree)->evaluate(ctx)
                       : std::expected<expr::Value, std::string>(std::unexpected(tree.error()));
    if (!result) {
      util::log::warn(kTarget, "[Native Modbus] Expression evaluation error: {}", result.error());
      return value;
    }
    if (auto* f = std::get_if<double>(&*result)) return util::fixed_two_decimals(*f);
    if (auto* i = std::get_if<std::int64_t>(&*result)) return std::to_string(*i);
    return value;
  } catch (const std::exception& e) {
    // Only allocation can throw here; the value passes through unchanged.
    util::log::warn(kTarget, "[Native Modbus] Expression evaluation error: {}", e.what());
    return value;
  }
}

}  // namespace ombrel::expr
