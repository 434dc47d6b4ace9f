// The register words a Modbus RTU or TCP device replies with, turned into
// tag values by every data type and byte order. The number and the text
// halves of the decoding must agree with the one-step decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "modbus/modbus_decode.h"

using namespace ombrel::modbus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* types[] = {"Int16", "UInt16", "Int32", "UInt32", "Float32", "float32", ""};
  static const char* orders[] = {"ABCD", "CDAB", "BADC", "DCBA", "xyz"};
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i + 1 < size; i += 2) words.push_back(static_cast<std::uint16_t>((data[i] << 8) | data[i + 1]));
  const std::span<const std::uint16_t> all(words);
  for (const char* type_text : types) {
    for (const char* order_text : orders) {
      const auto type = register_type_of(type_text);
      const auto order = byte_order_of(order_text);
      const std::size_t need = register_words_needed(type);
      if (need != register_words_needed(type_text)) std::abort();
      // Each mapping reads from its own offset; a short reply leaves it fewer words.
      for (std::size_t offset = 0; offset <= words.size() && offset < 4; ++offset) {
        const auto view = all.subspan(offset);
        const std::string text = decode_register_value(view, type_text, order_text);
        if (text != decode_register_value(view, type, order)) std::abort();
        if (text != register_value_text(type, register_value_number(view, type, order))) std::abort();
      }
    }
  }
  return 0;
}
