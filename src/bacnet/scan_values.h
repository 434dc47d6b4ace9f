#pragma once
// The values a device object scan reads out of a device's answers: the
// Object_List size and identifiers, object names in every character set.
// Pure functions over octets.
#include "bacnet/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::bacnet {

// Array size of an Object_List (Unsigned, application or context form).
std::optional<std::uint32_t> decode_unsigned_tag(ByteView raw);
// Every object identifier in a value, in order.
std::vector<ObjectId> parse_object_identifiers(ByteView raw);

// "AI", "AO", "AD", "BI", "BO", "BD", "MI", "MO", "MV" for the scanned types.
std::optional<std::string> object_type_label(std::uint16_t type);
// A usable Object_Name of the value map entry, else the fallback.
std::string decode_object_name(const ValueMap& values, const std::string& key, const std::string& fallback);

}  // namespace ombrel::bacnet
