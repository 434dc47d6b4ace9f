#include "projects/templates.h"

#include "projects/project_folders.h"
#include "records/record.h"
#include "util/text.h"

#include <fstream>
#include <sstream>

namespace ombrel::projects {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

void list_template_files(const fs::path& root, const fs::path& folder, json& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code e2;
    if (it->is_directory(e2)) {
      list_template_files(root, it->path(), out);
      continue;
    }
    if (it->path().extension().string() != ".sgx") continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) continue;
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string body = std::move(ss).str();
    if (!text::is_valid_utf8(body)) continue;
    auto doc = records::parse_value(body);
    if (!doc || !(doc->is_object() || doc->is_null())) continue;
    if (doc->is_null()) *doc = json::object();
    (*doc)["filename"] = lossy_text(it->path().filename());
    if (folder != root) {
      std::string category = lossy_text(folder.lexically_relative(root));
      for (auto& c : category)
        if (c == '\\') c = '/';
      (*doc)["folderCategory"] = category;
    }
    out.push_back(std::move(*doc));
  }
}

}  // namespace

fs::path templates_dir(const fs::path& resource_dir) {
  std::error_code ec;
  const fs::path first = resource_dir / "templates";
  const fs::path second = resource_dir / "_up_" / "resources" / "templates";
  if (!fs::exists(first, ec) && fs::exists(second, ec)) return second;
  return first;
}

json get_templates(const fs::path& resource_dir) {
  json out = json::array();
  const fs::path root = templates_dir(resource_dir);
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  list_template_files(root, root, out);
  return out;
}

}  // namespace ombrel::projects
