/*
 * Builds the symbol list a page receives as JSON and stores new symbols in the user's graphics
 * folder. Listing first fills that folder with bundled files it lacks, then walks it and turns
 * each supported image into an entry: raster files become base64 data URIs, SVG files become
 * inline markup. SVG text passes through remove_text_spans and then sanitize_svg, a single forward
 * scan that copies what it keeps and skips the rest. Saving writes the text as given, so the
 * cleaning happens on each listing and the files on disk stay unchanged.
 */
#include "projects/svg_symbols.h"

#include "platform/folder_walk.h"
#include "platform/folders.h"
#include "process/app_identity.h"
#include "projects/project_folders.h"
#include "util/text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace ombrel::projects {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// None means the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

// Standard base64 with padding. Three bytes form a 24-bit number that is cut into four 6-bit
// indexes; the reserve rounds up, so 4 input bytes reserve 8 characters.
std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  // One or two bytes are left over. The single byte "M" (0x4D) gives v = 0x4D0000, indexes 19 and
  // 16, and so "TQ=="; with two bytes the third character carries data and one "=" remains.
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Expects one of the raster extensions add_symbol_file lets through, in lower case; "jpg" and
// "jpeg" both reach the last line.
std::string media_type(const std::string& ext) {
  if (ext == "png") return "image/png";
  if (ext == "webp") return "image/webp";
  return "image/jpeg";
}

// Appends one entry for a supported file and leaves `out` alone for other extensions. The category
// is the folder relative to `root`, and the id is the file name without its extension, so "a.svg"
// and "a.png" share the id "a".
void add_symbol_file(const fs::path& root, const fs::directory_entry& file, const fs::path& folder,
                     nlohmann::ordered_json& out) {
  std::string ext = file.path().extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  // An extension that is not valid UTF-8 becomes empty and is turned away by the next check.
  ext = util::text::is_valid_utf8(ext) ? util::text::to_lower_ascii(ext) : std::string();
  if (ext != "svg" && ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp") return;
  std::string category = relative_folder_text(folder, root);
  if (category.empty() || category == ".") category = "Uncategorized";
  nlohmann::ordered_json e;
  e["id"] = lossy_text(file.path().stem());
  e["filename"] = lossy_text(file.path().filename());
  e["type"] = ext == "svg" ? "svg" : "raster";
  e["category"] = category;
  // A file that cannot be read still gets its entry, with empty content or a data URI without
  // data. The same holds for an SVG that is not valid UTF-8, since invalid text would make the
  // JSON fail when it is serialised.
  auto bytes = read_bytes(file.path());
  if (ext == "svg") {
    std::string body = bytes && util::text::is_valid_utf8(*bytes) ? *bytes : std::string();
    e["content"] = sanitize_svg(remove_text_spans(std::move(body)));
  } else {
    e["src"] = "data:" + media_type(ext) + ";base64," + base64(bytes.value_or(""));
  }
  out.push_back(std::move(e));
}

// --- SVG cleaning -----------------------------------------------------------

std::string lower(std::string_view s) { return util::text::to_lower_ascii(s); }

// The local name of a tag or attribute name ("svg:script" -> "script").
std::string local_name(std::string_view name) {
  auto colon = name.rfind(':');
  return lower(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Expects the result of local_name: lower case and without a prefix, hence "foreignobject".
bool is_dropped_element(const std::string& local) {
  return local == "script" || local == "foreignobject" || local == "iframe" || local == "object" ||
         local == "embed" || local == "handler" || local == "listener" || local == "audio" || local == "video";
}

// A value that reaches outside the document or runs code.
bool unsafe_value(std::string_view value, bool is_reference) {
  // Whitespace and NULs are removed and letters lowered before matching, so "Java Script:" is
  // found as "javascript:".
  std::string v;
  for (char c : value)
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '\0') v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (v.find("javascript:") != std::string::npos || v.find("vbscript:") != std::string::npos) return true;
  // A reference may be empty, a fragment such as "#a", or one of these four embedded image types.
  // Anything else is refused, including a relative name such as "a.png".
  if (is_reference && !v.empty() && v[0] != '#' && !v.starts_with("data:image/png") &&
      !v.starts_with("data:image/jpeg") && !v.starts_with("data:image/gif") && !v.starts_with("data:image/webp"))
    return true;
  // url(...) anywhere (style, fill, filter...) must point inside the document.
  for (std::size_t p = v.find("url("); p != std::string::npos; p = v.find("url(", p + 4)) {
    // Skips an optional quote after the bracket: url(#g) and url('#g') pass, url(a.png) and an
    // unfinished "url(" do not.
    std::size_t q = p + 4;
    if (q < v.size() && (v[q] == '\'' || v[q] == '"')) ++q;
    if (q >= v.size() || v[q] != '#') return true;
  }
  return v.find("@import") != std::string::npos || v.find("expression(") != std::string::npos;
}

// The checks read name and value, while sanitize_svg writes raw, so the original quoting survives
// without escaping again.
struct Attr {
  std::string name;
  std::string raw;  // as written, with its value
  std::string value;
};

// Parses the attributes of a start tag body (after the name). Returns false
// on a malformed tag.
bool parse_attrs(std::string_view body, std::vector<Attr>& out) {
  std::size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    // A slash outside a value ends the parse with success; attributes after it are not collected.
    if (i >= body.size() || body[i] == '/') break;
    std::size_t start = i;
    while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i])) && body[i] != '=' && body[i] != '/')
      ++i;
    Attr a;
    a.name = std::string(body.substr(start, i - start));
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    if (i < body.size() && body[i] == '=') {
      ++i;
      while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
      if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
        char q = body[i];
        auto close = body.find(q, i + 1);
        // A quote that never closes makes the tag malformed, and sanitize_svg then drops the whole
        // element.
        if (close == std::string_view::npos) return false;
        a.value = std::string(body.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        std::size_t vs = i;
        while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) ++i;
        a.value = std::string(body.substr(vs, i - vs));
      }
    }
    a.raw = std::string(body.substr(start, i - start));
    // Reached when the text starts with "=", as in ="1"; it counts as malformed.
    if (a.name.empty()) return false;
    out.push_back(std::move(a));
  }
  return true;
}

// The end of a tag starting at `lt`, quotes respected; npos when unclosed.
std::size_t tag_end(std::string_view s, std::size_t lt) {
  // Holds the quote character that is open, or 0. In <a b=">"> the ">" at index 6 is inside
  // quotes, so the result is 8.
  char quote = 0;
  for (std::size_t i = lt + 1; i < s.size(); ++i) {
    if (quote) {
      if (s[i] == quote) quote = 0;
    } else if (s[i] == '"' || s[i] == '\'') {
      quote = s[i];
    } else if (s[i] == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Without a roaming data folder the result is a relative path, which depends on the working
// directory.
fs::path user_graphics_dir() {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return fs::path("graphics");
  return *roaming / std::string(process::kDesktopAppIdentifier) / "graphics";
}

// Erases from each "<text" through the next "</text>", whose length is the 7 added below. The
// match is plain, case-sensitive text, and a span without an end stops the work and leaves the
// rest as it is.
std::string remove_text_spans(std::string svg) {
  for (;;) {
    auto start = svg.find("<text");
    if (start == std::string::npos) return svg;
    auto end = svg.find("</text>", start);
    if (end == std::string::npos) return svg;
    svg.erase(start, end + 7 - start);
  }
}

std::string sanitize_svg(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  // Counts open elements of the name in dropped_name, so a nested one does not end the skipping
  // early: <object><object></object></object> runs 1, 2, 1, 0. Nothing is copied while it is above
  // zero; if the end tag never comes, the rest of the document is dropped.
  int dropped_depth = 0;  // inside an element that is taken out
  std::string dropped_name;
  while (i < s.size()) {
    auto lt = s.find('<', i);
    if (lt == std::string_view::npos) {
      if (!dropped_depth) out.append(s.substr(i));
      break;
    }
    if (!dropped_depth) out.append(s.substr(i, lt - i));
    // Comments and CDATA must be tested before the general "<!" case, which would end them at the
    // first ">" outside brackets.
    if (s.substr(lt).starts_with("<!--")) {
      auto e = s.find("-->", lt + 4);
      i = e == std::string_view::npos ? s.size() : e + 3;
      continue;
    }
    if (s.substr(lt).starts_with("<![CDATA[")) {
      auto e = s.find("]]>", lt);
      if (!dropped_depth) out.append(s.substr(lt, e == std::string_view::npos ? s.size() - lt : e + 3 - lt));
      i = e == std::string_view::npos ? s.size() : e + 3;
      continue;
    }
    if (lt + 1 < s.size() && (s[lt + 1] == '!' || s[lt + 1] == '?')) {
      // Declarations (a DOCTYPE may define entities) and processing
      // instructions other than the XML declaration are not kept.
      std::size_t depth = 0, e = lt + 2;
      // Brackets are counted so that a DOCTYPE's internal subset is skipped whole: in <!DOCTYPE
      // svg [<!ENTITY a "b">]> the first ">" is at depth 1 and only the last one ends the loop.
      for (; e < s.size(); ++e) {
        if (s[e] == '[') ++depth;
        else if (s[e] == ']' && depth) --depth;
        else if (s[e] == '>' && !depth) break;
      }
      // The space after "xml" keeps "<?xml-stylesheet" out.
      if (s.substr(lt).starts_with("<?xml ") && !dropped_depth) out.append(s.substr(lt, e + 1 - lt));
      i = e + 1;
      continue;
    }
    auto gt = tag_end(s, lt);
    if (gt == std::string_view::npos) break;  // an unclosed tag ends the document
    std::string_view tag = s.substr(lt + 1, gt - lt - 1);
    const bool closing = !tag.empty() && tag[0] == '/';
    const bool self_closing = !tag.empty() && tag.back() == '/';
    // The slash is taken off either end so that the name and attributes parse alike for each kind
    // of tag; the self-closing slash is written back at the end.
    std::string_view inner = closing ? tag.substr(1) : (self_closing ? tag.substr(0, tag.size() - 1) : tag);
    std::size_t name_end = 0;
    while (name_end < inner.size() && !std::isspace(static_cast<unsigned char>(inner[name_end]))) ++name_end;
    const std::string name(inner.substr(0, name_end));
    const std::string local = local_name(name);
    i = gt + 1;
    if (dropped_depth) {
      if (local == dropped_name) {
        if (closing) --dropped_depth;
        else if (!self_closing) ++dropped_depth;
      }
      continue;
    }
    if (closing) {
      out.append(s.substr(lt, gt + 1 - lt));
      continue;
    }
    std::vector<Attr> attrs;
    if (is_dropped_element(local) || !parse_attrs(inner.substr(name_end), attrs)) {
      // A self-closing element has no content to skip, so leaving out its tag is enough.
      if (!self_closing) {
        dropped_depth = 1;
        dropped_name = local;
      }
      continue;
    }
    if (local == "style") {
      // A style sheet is kept only when nothing in it reaches outside.
      auto close = s.find("</", i);
      // `i` already stands behind the start tag, so this looks ahead at the sheet's text up to the
      // next "</" without moving the scan. A sheet that passes is copied by the following rounds.
      std::string_view css = s.substr(i, close == std::string_view::npos ? s.size() - i : close - i);
      if (unsafe_value(css, false)) {
        if (!self_closing) {
          dropped_depth = 1;
          dropped_name = local;
        }
        continue;
      }
    }
    out += '<';
    out += name;
    for (const auto& a : attrs) {
      // Prefixes are ignored here too, so "xlink:href" is checked as a reference. A refused
      // attribute is left out while its element stays.
      const std::string an = local_name(a.name);
      if (an.starts_with("on")) continue;
      const bool reference = an == "href" || an == "src";
      if (unsafe_value(a.value, reference)) continue;
      out += ' ';
      out += a.raw;
    }
    out += self_closing ? "/>" : ">";
  }
  return out;
}

// Copies what the target lacks and never overwrites, so a file the user changed survives, while a
// deleted one returns on the next call. A file that fails to copy is passed over.
void copy_missing_files(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(source, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code e2;
    const fs::path dest = target / it->path().filename();
    if (!it->is_symlink(e2) && it->is_directory(e2)) {
      fs::create_directories(dest, e2);
      // Linked folders do not get here, so the recursion cannot loop through a link.
      copy_missing_files(it->path(), dest);
    } else if (!fs::exists(fs::symlink_status(dest, e2))) {
      fs::copy_file(it->path(), dest, e2);
    }
  }
}

// Seeds on each call, so newly bundled symbols appear without a separate install step. Without a
// bundled folder the list holds just what the user's folder has.
nlohmann::ordered_json get_svg_symbols(const fs::path& resource_dir) {
  const fs::path user = user_graphics_dir();
  std::error_code ec;
  fs::create_directories(user, ec);
  const fs::path seed = bundled_resource_dir(resource_dir, "graphics");
  if (fs::exists(seed, ec)) copy_missing_files(seed, user);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  platform::for_each_file_below(user, [&](const fs::directory_entry& file, const fs::path& folder) {
    add_symbol_file(user, file, folder, out);
  });
  return out;
}

// `filename` may name subfolders, which are created and later show up as the category. An existing
// file is replaced, and failures come back as JSON rather than as exceptions from the file stream.
json save_svg_symbol(std::string_view filename, std::string_view svg) {
  const fs::path user = user_graphics_dir();
  std::error_code ec;
  fs::create_directories(user, ec);
  std::error_code e2;
  const fs::path base = fs::weakly_canonical(user, e2);
  // confined_file_path expects a resolved base, hence weakly_canonical above; if resolving fails,
  // the plain path is used.
  auto file = confined_file_path(e2 ? user : base, filename);
  if (!file) return {{"success", false}, {"error", file.error()}};
  fs::create_directories(file->parent_path(), ec);
  std::ofstream out(*file, std::ios::binary | std::ios::trunc);
  if (!out) return {{"success", false}, {"error", std::strerror(errno)}};
  out.write(svg.data(), static_cast<std::streamsize>(svg.size()));
  // Closing flushes the buffer, so a write error that surfaces only then, such as a full disk, is
  // caught by the check below.
  out.close();
  if (!out) return {{"success", false}, {"error", "write failed"}};
  return {{"success", true}, {"filePath", lossy_text(*file)}};
}

}  // namespace ombrel::projects
