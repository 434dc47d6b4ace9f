// What a projector sends on a PJLink connection: the greeting and the reply
// lines to the status commands, cut at carriage returns as the session
// reads them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exhibit/pjlink_replies.h"

using namespace ombrel::exhibit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> commands{"POWR ?", "ERST ?", "LAMP ?", "NAME ?", "INF1 ?", "INF2 ?"};
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  while (!stream.empty()) {
    const auto cr = stream.find('\r');
    const std::size_t n = cr == std::string_view::npos ? stream.size() : cr + 1;
    lines.push_back(pjlink_clean_line(stream.substr(0, n)));
    stream.remove_prefix(n);
  }
  if (lines.empty() || !read_pjlink_greeting(lines[0])) return 0;
  std::vector<std::string> payloads;
  for (std::size_t i = 0; i < commands.size() && i + 1 < lines.size(); ++i) {
    auto payload = pjlink_reply_payload(lines[i + 1], commands[i]);
    if (!payload) return 0;
    (void)pjlink_error_text(*payload);
    payloads.push_back(std::move(*payload));
  }
  if (payloads.size() == commands.size()) (void)ombrel::records::write_json(read_projector_status(payloads));
  return 0;
}
