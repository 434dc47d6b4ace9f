/*
 * Describes the query parameters of the routes as records, and declares two helpers that refine
 * their text values. Nearly all parameters are optional and stay unset when omitted, so a route
 * can choose its own fallback; tag_ids of the history query is the one that must be given. The
 * records keep ids and times as raw text: split_tag_ids turns the id list into separate ids, and
 * history_time_text reshapes a bound.
 */
#pragma once
// Query records of the read and delete routes; read with read_query<T>().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record.h"

namespace ombrel::records {

struct TagHistoryQuery {
  static constexpr std::string_view kName = "TagHistoryQuery";
  // One text for several ids, such as "a, b,,c", from which split_tag_ids makes a, b and c. It may
  // be present and still yield no ids, as "," does.
  std::string tag_ids;
  std::optional<std::string> start;
  std::optional<std::string> end;
  // Unsigned, unlike the limit of PeakEventsQuery, so a negative number does not fit.
  std::optional<std::uint64_t> limit;
  static constexpr auto describe() {
    using namespace field;
    using T = TagHistoryQuery;
    return std::tuple{required("tag_ids", &T::tag_ids), optional("start", &T::start), optional("end", &T::end),
                      optional("limit", &T::limit)};
  }
};

struct TagHistoryDeleteQuery {
  static constexpr std::string_view kName = "TagHistoryDeleteQuery";
  // Optional here though required for reading, so a delete without it still reads as a valid
  // query. The route has to decide what unset means, and should keep it apart from a list that
  // splits into nothing.
  std::optional<std::string> tag_ids;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("tag_ids", &TagHistoryDeleteQuery::tag_ids)};
  }
};

struct TagListQuery {
  static constexpr std::string_view kName = "TagListQuery";
  // Unset differs from false, so test for a value before reading it.
  std::optional<bool> all;
  std::optional<std::string> profile;
  std::optional<std::string> id;
  static constexpr auto describe() {
    using namespace field;
    using T = TagListQuery;
    return std::tuple{optional("all", &T::all), optional("profile", &T::profile), optional("id", &T::id)};
  }
};

struct ProfileQuery {
  static constexpr std::string_view kName = "ProfileQuery";
  std::optional<std::string> profile;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("profile", &ProfileQuery::profile)};
  }
};

struct ProjectFileQuery {
  static constexpr std::string_view kName = "ProjectFileQuery";
  std::optional<std::string> name;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("name", &ProjectFileQuery::name)};
  }
};

struct PeakEventsQuery {
  static constexpr std::string_view kName = "PeakEventsQuery";
  // Signed, so a negative limit can get through the record and is for the route to handle.
  std::optional<std::int64_t> limit;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("limit", &PeakEventsQuery::limit)};
  }
};

// Either bound may be missing, which leaves that side open for the route to fill. The record does
// not check that from comes before to.
struct PeakBlocksQuery {
  static constexpr std::string_view kName = "PeakBlocksQuery";
  std::optional<std::string> from;
  std::optional<std::string> to;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("from", &PeakBlocksQuery::from), optional("to", &PeakBlocksQuery::to)};
  }
};

struct EnergyUsageQuery {
  static constexpr std::string_view kName = "EnergyUsageQuery";
  // Independent of the two bounds: a query may name a meter without a period, or a period without
  // a meter.
  std::optional<std::string> meter;
  std::optional<std::string> from;
  std::optional<std::string> to;
  static constexpr auto describe() {
    using namespace field;
    using T = EnergyUsageQuery;
    return std::tuple{optional("meter", &T::meter), optional("from", &T::from), optional("to", &T::to)};
  }
};

struct EnergyReportQuery {
  static constexpr std::string_view kName = "EnergyReportQuery";
  // Plain text whose format is not checked on reading.
  std::optional<std::string> month;
  static constexpr auto describe() {
    using namespace field;
    return std::tuple{optional("month", &EnergyReportQuery::month)};
  }
};

// Tag ids of a `tag_ids` value: split at ",", blanks trimmed, empties dropped.
std::vector<std::string> split_tag_ids(std::string_view tag_ids);

// A time bound of the history query: every "Z" removed, every "T" a blank.
std::string history_time_text(std::string_view t);

}  // namespace ombrel::records
