#pragma once

// Forms of addresses and block records that only the tests and the fuzz
// targets use, to build inputs and to read back what the code wrote.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "input/block_record.h"
#include "input/converted_blocks.h"
#include "input/converter.h"
#include "input/dotted_quad.h"
#include "input/number_reader.h"

namespace quarnel {

// A number stored in a 32-bit field: rounded to the nearest integer (halves
// to even), keeping its low 32 bits. Values that are not finite give 0.
inline std::uint32_t low_32_bits(double value) {
    if (!std::isfinite(value)) return 0;
    double rounded = std::nearbyint(value);
    double low = std::fmod(rounded, 4294967296.0);
    if (low < 0) low += 4294967296.0;
    return static_cast<std::uint32_t>(low);
}

// Appends the address as exactly ten decimal digits with leading zeros, as
// a block record starts.
inline void append_ten_digits(std::string& out, std::uint32_t address) {
    std::string record;
    append_block_record(record, address, 0, "");
    out.append(record, 0, 10);
}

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

// The blocks as block records, each followed by CR LF.
inline std::string record_text(const ConvertedBlocks& blocks) {
    std::string text;
    for (const ConvertedBlock& block : blocks.blocks()) {
        append_block_record(text, block.start, block.end, blocks.labels().name(block.label));
        text += "\r\n";
    }
    return text;
}

// The IPv6 blocks as "first|last|label" in canonical address text, each
// followed by CR LF.
inline std::string record6_text(const ConvertedBlocks& blocks) {
    std::string text;
    for (const ConvertedBlock6& block : blocks.blocks6()) {
        append_ipv6_address(text, block.start);
        text += '|';
        append_ipv6_address(text, block.end);
        text += '|';
        text += blocks.labels().name(block.label);
        text += "\r\n";
    }
    return text;
}

// The blocks of block records "start|end|label", each in ten digits and
// followed by CR LF (the last one may lack it); the label is the rest of
// the record.
inline ConvertedBlocks blocks_from_records(std::string_view text) {
    ConvertedBlocks blocks;
    while (!text.empty()) {
        std::size_t end = text.find("\r\n");
        std::string_view record = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        blocks.add(low_32_bits(read_number(record.substr(0, 10))), low_32_bits(read_number(record.substr(11, 10))),
                   record.substr(std::min<std::size_t>(22, record.size())));
    }
    return blocks;
}

// Removes every TAB, LF, CR, blank and double quote from a line.
inline void clean_line(std::string_view line, std::string& out) {
    std::string scratch;
    out = cleaned_view(line, scratch);
}

}  // namespace quarnel
