/*
 * Cleans labels and adds blocks: a label is copied to scratch only when a byte has to go, and the
 * verdict is marked only after the add.
 */
#include "input/line_verdict.h"

#include <algorithm>

namespace quarnel {

std::string_view cleaned_label(std::string_view label, std::string& scratch) {
    auto removed = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"'; };
    if (std::none_of(label.begin(), label.end(), removed)) return label;
    scratch.clear();
    for (char c : label)
        if (!removed(c)) scratch += c;
    return scratch;
}

void add_block_record(LineVerdict& verdict, ConvertedBlocks& out, std::uint32_t start, std::uint32_t end,
                      std::string_view label) {
    if (end == 0) return;
    // The cleaned label may view this string, so it must outlive the add.
    std::string scratch;
    out.add(start, end, cleaned_label(label, scratch));
    verdict.record = true;
}

}  // namespace quarnel
