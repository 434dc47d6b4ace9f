/*
 * Breaks a comma-separated id list into trimmed pieces and rewrites a time bound with a blank in
 * place of "T".
 */
#include "records/http_queries.h"

#include "util/text.h"

namespace ombrel::records {

std::vector<std::string> split_tag_ids(std::string_view tag_ids) {
  std::vector<std::string> ids;
  std::size_t pos = 0;
  // The bound includes size() because a trailing comma leaves pos there: "a," gives a last, empty
  // piece, which is dropped.
  while (pos <= tag_ids.size()) {
    std::size_t comma = tag_ids.find(',', pos);
    std::string_view piece =
        util::text::trim_unicode(tag_ids.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (!piece.empty()) ids.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return ids;
}

std::string history_time_text(std::string_view t) {
  std::string out;
  for (char c : t) {
    if (c == 'Z') continue;
    out.push_back(c == 'T' ? ' ' : c);
  }
  return out;
}

}  // namespace ombrel::records
