/*
 * Reads serial line settings from loosely typed JSON, replacing what it cannot read with defaults.
 * Each field is first converted by a tolerant reader and then narrowed to the values a line
 * supports, so building a line never reports an error.
 */
#include "modbus/serial_params.h"

#include "util/text.h"

#include <charconv>

namespace ombrel::modbus {

std::uint64_t lenient_uint(const nlohmann::json& params, std::string_view key, unsigned bits,
                           std::uint64_t fallback) {
  if (!params.is_object()) return fallback;
  auto it = params.find(key);
  if (it == params.end()) return fallback;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case. For 8 bits the mask is
  // 255.
  const std::uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() & mask;
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    return v < 0 ? fallback : static_cast<std::uint64_t>(v) & mask;
  }
  if (!it->is_string()) return fallback;
  std::string_view text = it->get_ref<const std::string&>();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return fallback;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Texts are refused where numbers are cut: with 8 bits the number 257 gives 1, but the text
  // "257" gives the fallback.
  if (ec != std::errc() || p != text.data() + text.size() || v > mask) return fallback;
  return v;
}

std::string text_param(const nlohmann::json& params, std::string_view key, std::string_view fallback) {
  if (params.is_object())
    if (auto it = params.find(key); it != params.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

SerialTarget serial_line_params(const nlohmann::json& params, std::uint64_t timeout_ms) {
  SerialTarget line;
  line.device = text_param(params, "port", "COM1");
  line.baud_rate = static_cast<std::uint32_t>(lenient_uint(params, "baudRate", 32, 9600));
  const auto data_bits = lenient_uint(params, "dataBits", 8, 8);
  // Every value outside 5..7 becomes 8, including 0 and 9. The 8-bit cut comes first, so the
  // number 263 reads as 7.
  line.data_bits = data_bits >= 5 && data_bits <= 7 ? static_cast<int>(data_bits) : 8;
  line.stop_bits = lenient_uint(params, "stopBits", 8, 1) == 2 ? 2 : 1;
  const std::string parity = util::text::to_lower_ascii(text_param(params, "parity", "none"));
  line.parity = parity == "odd" ? Parity::odd : parity == "even" ? Parity::even : Parity::none;
  line.timeout_ms = timeout_ms;
  return line;
}

}  // namespace ombrel::modbus
