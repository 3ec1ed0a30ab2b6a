#pragma once

// Registry statistics lines ("registry|cc|type|start|value|date|status"):
// the ipv4 records give blocks, and the ipv6 records IPv6 blocks to a set
// that keeps them.

#include <string>
#include <string_view>

#include "input/line_verdict.h"

namespace quarnel {

// Adds the block of a cleaned line that holds "|" to `out`. Every such line is a registry line; only ipv4 records of a
// country give a block, from the start address over the count of addresses, and, when `out` keeps IPv6 blocks, ipv6
// records of a country, the prefix of the length in the value field (0 to 128) at the start address. An ipv6 record
// whose block cannot be read is invalid only for such a set: another does not read it.
LineVerdict convert_registry_line(std::string_view cleaned, ConvertedBlocks& out);

// True for the name of a registry's statistics file, in any letter case:
// "delegated-REGISTRY-latest" or "delegated-REGISTRY-extended-latest", or
// either with a date of eight digits in place of "latest"; REGISTRY is
// afrinic, apnic, arin, iana, lacnic or ripencc. Such a file must look like
// one.
bool is_registry_file_name(std::string_view name);

// Fields 2 to 5 of a registry line, as far as the line has them (empty
// past its end).
struct RegistryFields {
    std::string_view code;
    std::string_view type;
    std::string_view start;
    std::string_view count;
};
RegistryFields registry_fields(std::string_view cleaned);
// The same as convert_registry_line() for the line's fields.
LineVerdict convert_registry_fields(const RegistryFields& fields, ConvertedBlocks& out);

}  // namespace quarnel
