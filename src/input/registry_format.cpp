#include "input/registry_format.h"

#include <cmath>
#include <cstdint>

#include "input/dotted_quad.h"
#include "input/fields.h"
#include "input/ipv6_address.h"
#include "input/number_reader.h"
#include "platform/byte_case.h"

namespace quarnel {
namespace {

// "ipv" in any letter case and then `version`.
bool is_ip_type(std::string_view type, char version) {
    return type.size() == 4 && to_lower_byte(type[0]) == 'i' && to_lower_byte(type[1]) == 'p' &&
           to_lower_byte(type[2]) == 'v' && type[3] == version;
}

// One to fifteen digits and nothing else: a whole number that a double
// holds exactly.
bool whole_number(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Takes `word` off the front of `text`, in any letter case.
bool take_word(std::string_view& text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (to_lower_byte(text[k]) != word[k]) return false;
    text.remove_prefix(word.size());
    return true;
}

// A prefix length: plain decimal digits of a value from 0 to 128.
bool read_prefix_length(std::string_view text, int& length) {
    if (text.empty()) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 128) return false;
    }
    length = value;
    return true;
}

// The block of an ipv6 record, whose value field is the prefix length of
// the block at the start address; nothing for a record of another type or
// a summary. Kept apart, so that the reading of ipv4 records stays as small
// as it was, and as fast.
[[gnu::noinline]] LineVerdict convert_ipv6_record(const RegistryFields& fields, ConvertedBlocks& out) {
    LineVerdict verdict;
    verdict.kind = LineVerdict::registry;
    if (!is_ip_type(fields.type, '6') || fields.code == "*") return verdict;
    Address6 start = 0, last = 0;
    int length = 0;
    if (!read_ipv6_address(fields.start, start) || !read_prefix_length(fields.count, length) ||
        !prefix_end(start, length, last)) {
        verdict.invalid = true;
        return verdict;
    }
    out.add6(start, last, fields.code);
    return verdict;
}

}  // namespace

bool is_registry_file_name(std::string_view name) {
    static constexpr std::string_view kRegistries[] = {"afrinic", "apnic", "arin", "iana", "lacnic", "ripencc"};
    if (!take_word(name, "delegated-")) return false;
    bool registry = false;
    for (std::string_view r : kRegistries) {
        std::string_view rest = name;
        if (!take_word(rest, r) || !take_word(rest, "-")) continue;
        name = rest;
        registry = true;
        break;
    }
    if (!registry) return false;
    if (take_word(name, "extended-") && name.empty()) return false;
    if (name.size() == 8 && whole_number(name)) return true;
    return take_word(name, "latest") && name.empty();
}

RegistryFields registry_fields(std::string_view line) {
    RegistryFields fields;
    FieldCursor cursor(line, '|');
    cursor.next();
    fields.code = cursor.next();
    fields.type = cursor.next();
    fields.start = cursor.next();
    fields.count = cursor.next();
    return fields;
}

LineVerdict convert_registry_line(std::string_view line, ConvertedBlocks& out) {
    return convert_registry_fields(registry_fields(line), out);
}

LineVerdict convert_registry_fields(const RegistryFields& fields, ConvertedBlocks& out) {
    LineVerdict verdict;
    verdict.kind = LineVerdict::registry;
    if (!is_ip_type(fields.type, '4')) {
        // Read only by a set that keeps IPv6 blocks.
        if (out.keeps_ipv6()) return convert_ipv6_record(fields, out);
        return verdict;
    }
    if (fields.code == "*") return verdict;
    const std::uint32_t start = dotted_to_number(fields.start);
    // start + count - 1 exactly: the count's whole part in integers, its
    // fraction (exact in a double) deciding the rounding, halves to even.
    // A count outside 0 to 2^33 (or NaN) cannot end inside the address space.
    std::int64_t last = -1;
    if (whole_number(fields.count)) {
        // Plain digits, the usual count: read as read_number reads them.
        std::int64_t count = 0;
        for (char c : fields.count) count = count * 10 + (c - '0');
        if (count <= 8589934592) last = static_cast<std::int64_t>(start) - 1 + count;
    } else {
        const double count = read_number(fields.count);
        if (count >= 0 && count <= 8589934592.0) {
            double whole = std::floor(count);
            double fraction = count - whole;
            last = static_cast<std::int64_t>(start) - 1 + static_cast<std::int64_t>(whole);
            if (fraction > 0.5 || (fraction == 0.5 && (last & 1) != 0)) ++last;
        }
    }
    if (last < static_cast<std::int64_t>(start) || last > 4294967295) {
        verdict.invalid = true;
        return verdict;
    }
    // A cleaned line holds no byte that a record cannot hold.
    if (last == 0) return verdict;
    out.add(start, static_cast<std::uint32_t>(last), fields.code);
    verdict.record = true;
    return verdict;
}

}  // namespace quarnel
