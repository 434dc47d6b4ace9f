/*
 * Recurses into each folder it meets and hands the other entries to the callback.
 */
#include "platform/folder_walk.h"

namespace ombrel::platform {
namespace fs = std::filesystem;

void for_each_file_below(const fs::path& folder,
                         const std::function<void(const fs::directory_entry&, const fs::path&)>& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    // Kept apart from the loop's `ec`: an entry whose type cannot be read is visited as a
    // non-folder and the walk goes on.
    std::error_code e2;
    if (it->is_directory(e2)) {
      for_each_file_below(it->path(), visit);
      continue;
    }
    visit(*it, folder);
  }
}

}  // namespace ombrel::platform
