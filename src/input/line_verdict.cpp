#include "input/line_verdict.h"

namespace quarnel {

void add_block_record(LineVerdict& verdict, ConvertedBlocks& out, std::uint32_t start, std::uint32_t end,
                      std::string_view label) {
    if (end == 0) return;
    std::string kept;
    if (label.find_first_of("\t\n\r \"") != std::string_view::npos) {
        for (char c : label)
            if (!(c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"')) kept += c;
        label = kept;
    }
    out.add(start, end, label);
    verdict.record = true;
}

}  // namespace quarnel
