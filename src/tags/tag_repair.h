#pragma once
// Start-up repair of tag rows stored by earlier releases, and the first fill
// of the live-value cache from the stored values. Runs once per process in the
// background; reports only by console lines.
#include "database/pool.h"
#include "tags/tag_cache.h"

#include <optional>
#include <string_view>

namespace ombrel::tags {

void migrate_tag_data(TagCache& cache, const database::Pool& pool);

// The whole text as a decimal floating-point number (optional sign, digits
// with optional fraction and exponent, or inf/infinity/nan in any case).
std::optional<double> parse_decimal_f64(std::string_view s);

}  // namespace ombrel::tags
