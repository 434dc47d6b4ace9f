#include "records/record.h"

namespace ombrel::records {

namespace detail {

RecordError to_error(ReadFailure&& f) {
  RecordError e;
  e.cls = f.cls;
  e.message = std::move(f.message);
  if (f.positioned) e.message += fmt::format(" at line {} column {}", f.line, f.column);
  // Segments were gathered innermost first; list positions join without a dot.
  for (auto it = f.path.rbegin(); it != f.path.rend(); ++it) {
    bool index = !it->empty() && (*it)[0] == '\x01';
    if (!e.path.empty() && !index) e.path.push_back('.');
    e.path.append(index ? it->substr(1) : *it);
  }
  return e;
}

}  // namespace detail

std::expected<nlohmann::json, RecordError> parse_value(std::string_view text) {
  return read_json<nlohmann::json>(text);
}

}  // namespace ombrel::records
