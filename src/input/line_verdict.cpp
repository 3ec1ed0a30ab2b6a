#include "input/line_verdict.h"

#include <algorithm>

namespace quarnel {

void add_block_record(LineVerdict& verdict, ConvertedBlocks& out, std::uint32_t start, std::uint32_t end,
                      std::string_view label) {
    if (end == 0) return;
    auto removed = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"'; };
    std::string kept;
    if (std::any_of(label.begin(), label.end(), removed)) {
        for (char c : label)
            if (!removed(c)) kept += c;
        label = kept;
    }
    out.add(start, end, label);
    verdict.record = true;
}

}  // namespace quarnel
