/*
 * Collects the template documents below the templates folder into one JSON array, with a file that
 * fails a check dropped on its own and the rest kept.
 */
#include "projects/templates.h"

#include "platform/folder_walk.h"
#include "projects/project_folders.h"
#include "records/record.h"
#include "util/text.h"

#include <fstream>
#include <sstream>

namespace ombrel::projects {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

void add_template_file(const fs::path& root, const fs::directory_entry& file, const fs::path& folder, json& out) {
  // The comparison is case-sensitive, so "a.SGX" is passed over.
  if (file.path().extension().string() != ".sgx") return;
  std::ifstream in(file.path(), std::ios::binary);
  if (!in) return;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string body = std::move(ss).str();
  if (!util::text::is_valid_utf8(body)) return;
  auto doc = records::parse_value(body);
  if (!doc || !(doc->is_object() || doc->is_null())) return;
  // A null document becomes an empty object and is still listed. The name set next replaces any
  // "filename" stored in the document.
  if (doc->is_null()) *doc = json::object();
  (*doc)["filename"] = lossy_text(file.path().filename());
  if (folder != root) (*doc)["folderCategory"] = relative_folder_text(folder, root);
  out.push_back(std::move(*doc));
}

}  // namespace

fs::path templates_dir(const fs::path& resource_dir) { return bundled_resource_dir(resource_dir, "templates"); }

json get_templates(const fs::path& resource_dir) {
  json out = json::array();
  const fs::path root = templates_dir(resource_dir);
  std::error_code ec;
  // With the error_code overload a failed check does not throw; it counts as a missing folder and
  // gives an empty array.
  if (!fs::exists(root, ec)) return out;
  platform::for_each_file_below(root, [&](const fs::directory_entry& file, const fs::path& folder) {
    add_template_file(root, file, folder, out);
  });
  return out;
}

}  // namespace ombrel::projects
