// File and folder dialogs: the user's choice in the dialog is the only path
// these commands read or write.
#include "desktop/commands/desktop_bodies.h"

#include "platform/atomic_file.h"
#include "records/command_results.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace ombrel::desktop::commands {
namespace {

using Kind = DialogRequest::Kind;

// Options come from the page as free-form JSON, so a non-object, a missing key and a value of
// another type all give none. Callers then apply their default: a title of 5 shows as "Open File"
// in the open dialog.
std::optional<std::string> text_member(const json& options, const char* key) {
  if (!options.is_object()) return std::nullopt;
  auto it = options.find(key);
  if (it == options.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Skips malformed entries instead of failing the whole dialog. From
// [{"name":"CSV","extensions":["csv",3]},"x"] it makes one filter, CSV with the single extension
// csv: the 3 is dropped inside the entry and "x" is dropped whole.
std::vector<FileFilter> filters_of(const json& list) {
  std::vector<FileFilter> out;
  for (const auto& f : list) {
    if (!f.is_object()) continue;
    auto name = f.find("name");
    auto exts = f.find("extensions");
    // Both members must exist with the right type before they are read below. An empty extensions
    // array still passes and gives a filter without extensions.
    if (name == f.end() || !name->is_string() || exts == f.end() || !exts->is_array()) continue;
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& e : *exts)
      if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Reads a whole file and returns it only if it is valid UTF-8. An unreadable file and a badly
// encoded one both give none; an empty file is valid and gives an empty string.
std::optional<std::string> utf8_file(const std::string& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) return std::nullopt;
  // Checked here: a JSON string would carry invalid bytes until it is written.
  const auto* s = reinterpret_cast<const unsigned char*>(bytes->data());
  std::size_t i = 0, n = bytes->size();
  while (i < n) {
    unsigned char c = s[i];
    // The leading bits of the first byte give the sequence length: 0xC3 >> 5 is 0x6, so 2 bytes;
    // 0xE2 >> 4 is 0xE, so 3. A stray continuation byte such as 0x80 matches no pattern and gets
    // 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The second test stops a sequence cut off by the end of the file, before the loop below reads
    // past the buffer.
    if (len == 0 || i + len > n) return std::nullopt;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
      // 0x20AC, the euro sign.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Well-formed bits are not enough. C0 80 decodes to 0 in two bytes, which is overlong; ED A0
    // 80 decodes to 0xD800, a surrogate; and nothing above 0x10FFFF is a code point.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return std::nullopt;
    i += len;
  }
  return std::move(*bytes);
}

// Returns the last extension without its dot: "plan.tar.gz" gives "gz", and "plan" gives an empty
// string.
std::string extension_of(const std::string& path) {
  const fs::path p(path);
  std::string ext = p.extension().string();
  // The empty case must be split off, since substr(1) on an empty string throws.
  return ext.empty() ? ext : ext.substr(1);
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 0x7F become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

ordered_json canceled() { return ordered_json{{"canceled", true}}; }
ordered_json chosen(const std::string& path) { return ordered_json{{"canceled", false}, {"filePath", path}}; }

// An empty list from the dialog means that the user chose nothing. Callers must test the result
// before using the path.
std::optional<std::string> pick_one(const Call& c, DialogRequest req) {
  auto paths = c.app().dialogs->choose(req);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

// The outcome of the write is discarded, so a reply built afterwards says which path was chosen,
// not that the content reached the disk.
void write_best_effort(const std::string& path, std::string_view content) {
  (void)platform::write_file_atomically(path, content, 0644);
}

}  // namespace

void add_dialog_bodies(CommandBodies& b) {
  b.on("open_file", [](const Call& c) {
    const json& options = c.json("options");
    auto path = pick_one(c, {.kind = Kind::open_file, .title = text_member(options, "title").value_or("Open File")});
    if (!path) return canceled();
    ordered_json r = chosen(*path);
    // The content key is left out when the file cannot be read as UTF-8. The page still gets
    // canceled false and the path, so it must test for the key.
    if (auto content = utf8_file(*path)) r["content"] = *content;
    return r;
  });
  b.on("open_files_multiple", [](const Call& c) {
    auto paths = c.app().dialogs->choose({.kind = Kind::open_files, .title = "Open Files"});
    if (paths.empty()) return canceled();
    ordered_json files = ordered_json::array();
    for (const auto& p : paths) {
      // Files that are not readable UTF-8 are skipped, so the list may be shorter than the
      // selection, or even empty while canceled is false.
      if (auto content = utf8_file(p)) files.push_back(ordered_json{{"filePath", p}, {"content", *content}});
    }
    return ordered_json{{"canceled", false}, {"files", std::move(files)}};
  });
  b.on("select_folder", [](const Call& c) {
    // Answers with the bare path or none, unlike the file commands, which wrap their answer in an
    // object with a canceled member.
    return pick_one(c, {.kind = Kind::select_folder,
                        .title = c.opt_text("title").value_or("Select Folder"),
                        .start_folder = c.opt_text("defaultPath")});
  });
  b.on("select_project_folder", [](const Call& c) {
    return pick_one(c, {.kind = Kind::select_folder, .title = "Select Project Folder"});
  });
  b.on("save_file", [](const Call& c) {
    const json& options = c.json("options");
    DialogRequest req{.kind = Kind::save_file,
                      .title = text_member(options, "title").value_or("Save File"),
                      .suggested_name = text_member(options, "defaultPath").value_or("")};
    // The contains test must come before operator[], which on a const JSON object requires the key
    // to exist.
    if (options.is_object() && options.contains("filters") && options["filters"].is_array())
      req.filters = filters_of(options["filters"]);
    auto path = pick_one(c, req);
    if (!path) return canceled();
    // Without a text content member an empty file is written.
    write_best_effort(*path, text_member(options, "content").value_or(""));
    return chosen(*path);
  });
  b.on("save_binary_file", [](const Call& c) {
    const json& options = c.json("options");
    const std::string default_path = text_member(options, "defaultPath").value_or("");
    const std::string default_ext = extension_of(default_path);
    DialogRequest req{.kind = Kind::save_file,
                      .title = text_member(options, "title").value_or("Save File"),
                      .suggested_name = default_path};
    // Collects the extensions on offer in filter order; the first one completes a name typed
    // without an extension.
    std::vector<std::string> known;
    if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
      req.filters = filters_of(options["filters"]);
      for (const auto& f : req.filters) known.insert(known.end(), f.extensions.begin(), f.extensions.end());
    } else if (!default_ext.empty()) {
      const std::string l = lower(default_ext);
      // The label ignores case while the filter keeps the spelling given: "Report.XLSX" yields the
      // label Excel with the extension XLSX.
      req.filters.push_back({l == "xls" || l == "xlsx" ? "Excel" : l == "csv" ? "CSV" : default_ext, {default_ext}});
      known.push_back(default_ext);
    }
    auto path = pick_one(c, req);
    if (!path) return canceled();
    // With known holding xlsx and csv, "report" becomes "report.xlsx", while "report.txt" is left
    // alone. The second branch serves filters that listed no extension at all.
    if (extension_of(*path).empty()) {
      if (!known.empty()) *path += "." + known.front();
      else if (!default_ext.empty()) *path += "." + default_ext;
    }
    const auto& bytes = c.bytes("bytes");
    write_best_effort(*path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Returns the path after completion, so the page learns the name actually used for the write.
    return chosen(*path);
  });
}

}  // namespace ombrel::desktop::commands
