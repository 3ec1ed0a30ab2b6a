#include "input/geoip_legacy_format.h"

#include <cstdint>

#include "input/dotted_quad.h"
#include "input/fields.h"

namespace quarnel {

LineVerdict convert_geoip_line(std::string_view line, ConvertedBlocks& out) {
    LineVerdict verdict;
    FieldCursor fields(line, ',');
    std::string_view taken[5];
    for (std::string_view& field : taken) field = fields.next();
    if (!fields.more()) {
        // Fewer than five commas.
        verdict.kind = LineVerdict::unknown;
        return verdict;
    }
    if (taken[0].find('/') != std::string_view::npos) {
        // A network, not an address: a GeoLite2 row without its header.
        verdict.kind = LineVerdict::unknown;
        return verdict;
    }
    verdict.kind = LineVerdict::geoip;
    const std::uint32_t start = dotted_to_number(taken[0]);
    const std::uint32_t end = dotted_to_number(taken[1]);
    if (end < start) {
        verdict.invalid = true;
        return verdict;
    }
    // A cleaned line holds no byte that a record cannot hold.
    if (end == 0) return verdict;
    out.add(start, end, taken[4]);
    verdict.record = true;
    return verdict;
}

}  // namespace quarnel
