#include "input/registry_format.h"

#include <cmath>
#include <cstdint>

#include "input/dotted_quad.h"
#include "input/fields.h"
#include "input/number_reader.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

bool is_ipv4(std::string_view type) {
    return type.size() == 4 && to_lower_byte(type[0]) == 'i' && to_lower_byte(type[1]) == 'p' &&
           to_lower_byte(type[2]) == 'v' && type[3] == '4';
}

}  // namespace

LineVerdict convert_registry_line(std::string_view line, ConvertedBlocks& out) {
    LineVerdict verdict;
    verdict.kind = LineVerdict::registry;
    // Only as many fields as the line needs are taken: most lines that are
    // not ipv4 records are settled by field 3.
    FieldCursor fields(line, '|');
    fields.next();
    const std::string_view code = fields.next();
    if (!is_ipv4(fields.next())) return verdict;
    if (code == "*") return verdict;
    const std::uint32_t start = dotted_to_number(fields.next());
    // start + count - 1 exactly: the count's whole part in integers, its
    // fraction (exact in a double) deciding the rounding, halves to even.
    // A count outside 0 to 2^33 (or NaN) cannot end inside the address space.
    double count = read_number(fields.next());
    std::int64_t last = -1;
    if (count >= 0 && count <= 8589934592.0) {
        double whole = std::floor(count);
        double fraction = count - whole;
        last = static_cast<std::int64_t>(start) - 1 + static_cast<std::int64_t>(whole);
        if (fraction > 0.5 || (fraction == 0.5 && (last & 1) != 0)) ++last;
    }
    if (last < static_cast<std::int64_t>(start) || last > 4294967295) {
        verdict.invalid = true;
        return verdict;
    }
    // A cleaned line holds no byte that a record cannot hold.
    if (last == 0) return verdict;
    out.add(start, static_cast<std::uint32_t>(last), code);
    verdict.record = true;
    return verdict;
}

}  // namespace quarnel
