#pragma once
// The symbol library of the page editor: a per-user folder of SVG and raster
// images, seeded from the symbols among the application's resources. SVG
// text is cleaned before a page gets it: pages place it into their own
// document, so scripts, event attributes, embedded foreign content and
// references to outside resources are taken out. Blocking.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrel::projects {

// "graphics" in the per-user application data folder of the desktop program.
std::filesystem::path user_graphics_dir();

// The SVG text without text spans ("<text" up to the next "</text>").
std::string remove_text_spans(std::string svg);
// The SVG text without script, foreignObject and other embedding elements,
// event attributes, javascript: values and references that leave the
// document (href, src and url(...) other than "#..." and data:image).
std::string sanitize_svg(std::string_view svg);

// Copies every file of the source tree that the target lacks.
void copy_missing_files(const std::filesystem::path& source, const std::filesystem::path& target);

// [{"id","filename","type","category","content"|"src"}...], seeded first.
nlohmann::ordered_json get_svg_symbols(const std::filesystem::path& resource_dir);
// {"success": true, "filePath"} or {"success": false, "error"}; "filename"
// is a path below the user symbols folder.
nlohmann::json save_svg_symbol(std::string_view filename, std::string_view svg);

}  // namespace ombrel::projects
