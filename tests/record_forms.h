#pragma once

// Forms of addresses and block records that only the tests and the fuzz
// targets use, to build inputs and to read back what the code wrote.

#include <cstdint>
#include <string>
#include <string_view>

#include "input/block_record.h"
#include "input/converter.h"
#include "input/dotted_quad.h"
#include "input/number_reader.h"

namespace quarnel {

// The four bytes of the address in decimal, joined by ".".
inline std::string number_to_dotted(std::uint32_t address) {
    std::string result;
    append_dotted(result, address);
    return result;
}

// The block record of a block, as append_block_record writes it.
inline std::string form_block_record(std::uint32_t start, std::uint32_t end, std::string_view label) {
    std::string record;
    append_block_record(record, start, end, label);
    return record;
}

// Field n (from 1) of a delimited text: the text between the (n-1)-th and the
// n-th delimiter; a field that does not exist is empty.
inline std::string_view field(std::string_view text, char delimiter, int n) {
    std::size_t begin = 0;
    for (int k = 1; k < n; ++k) {
        std::size_t at = text.find(delimiter, begin);
        if (at == std::string_view::npos) return {};
        begin = at + 1;
    }
    std::size_t at = text.find(delimiter, begin);
    return text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin);
}

struct BlockFields {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string_view label;
};

// Reads a block record: fields 1 and 2 through the number reader into 32
// bits, field 3 as the label. An empty text reads 0, 0 and an empty label.
inline BlockFields read_block_record(std::string_view record) {
    BlockFields fields;
    fields.start = low_32_bits(read_number(field(record, '|', 1)));
    fields.end = low_32_bits(read_number(field(record, '|', 2)));
    fields.label = field(record, '|', 3);
    return fields;
}

// Removes every TAB, LF, CR, blank and double quote from a line.
inline void clean_line(std::string_view line, std::string& out) {
    std::string scratch;
    out = cleaned_view(line, scratch);
}

}  // namespace quarnel
