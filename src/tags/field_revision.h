#pragma once
// A count of the changes in this process to what the field engines poll:
// tags created, edited, moved or deleted, port settings saved, a project
// opened. An engine holding its own copy of the read blocks compares the
// count each turn instead of reading the tags table again; changes made to
// the database file by another process are not counted, so such an engine
// still rereads now and then.
#include <atomic>
#include <cstdint>

namespace ombrel::tags {

namespace detail {
inline std::atomic<std::uint64_t>& field_revision_cell() {
  static std::atomic<std::uint64_t> cell{0};
  return cell;
}
}  // namespace detail

inline std::uint64_t field_revision() { return detail::field_revision_cell().load(std::memory_order_acquire); }
inline void note_field_change() { detail::field_revision_cell().fetch_add(1, std::memory_order_acq_rel); }

}  // namespace ombrel::tags
