// The converter's handling of one arbitrary input line: cleaning, telling
// registry from GeoIP lines, and the block record it appends.
//
// Checked for every line: cleaning removes exactly TAB, LF, CR, blank and
// double quote; the line's kind follows from "|" and the number of commas; a
// record is appended only for a block with start <= end and end not 0, in
// the exact record form, upper-cased, and reads back to the same block. For
// registry lines with a plain decimal count, and for every GeoIP line, the
// block itself is recomputed here. The line as read goes through the range
// CSV and IP2Location tests too: a row they take gives a well-formed record,
// and every other line comes out as convert_line made it. A set that keeps
// IPv6 blocks gives the same kind and IPv4 block, and at most one IPv6
// block, whose start is not above its end.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "input/converter.h"
#include "input/csv_fields.h"
#include "record_forms.h"

namespace quarnel::fuzz {
namespace {

bool removed_by_cleaning(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"';
}

char upper(char c) {
    static constexpr unsigned char kAccented[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                                     {0x87, 0x80}, {0x94, 0x99}, {0xA4, 0xA5}};
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    for (const auto& pair : kAccented)
        if (static_cast<unsigned char>(c) == pair[0]) return static_cast<char>(pair[1]);
    return c;
}

// Field n (from 1) of a delimited text; a missing field is empty.
std::string_view nth_field(std::string_view text, char delimiter, int n) {
    std::size_t begin = 0;
    for (int k = 1; k < n; ++k) {
        std::size_t at = text.find(delimiter, begin);
        if (at == std::string_view::npos) return {};
        begin = at + 1;
    }
    return text.substr(begin, text.find(delimiter, begin) - begin);
}

bool is_ipv4(std::string_view type) {
    if (type.size() != 4 || type[3] != '4') return false;
    for (int k = 0; k < 3; ++k)
        if (upper(type[static_cast<std::size_t>(k)]) != "IPV"[k]) return false;
    return true;
}

// A count of one to ten plain digits, as most registry files write it.
bool plain_count(std::string_view text, std::uint64_t& count) {
    if (text.empty() || text.size() > 10) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

struct Expected {
    bool known = false;  // the block could be recomputed
    bool record = false;
    bool invalid = false;
    std::uint32_t start = 0, end = 0;
    std::string label;
};

Expected expected_block(std::string_view line, LineVerdict::Kind kind) {
    Expected e;
    if (kind == LineVerdict::registry) {
        if (!is_ipv4(nth_field(line, '|', 3)) || nth_field(line, '|', 2) == "*") {
            e.known = true;
            return e;
        }
        std::uint64_t count = 0;
        if (!plain_count(nth_field(line, '|', 5), count)) return e;
        const std::uint64_t start = dotted_to_number(nth_field(line, '|', 4));
        e.known = true;
        if (count == 0 || start + count - 1 > 4294967295u) {
            e.invalid = true;
            return e;
        }
        e.start = static_cast<std::uint32_t>(start);
        e.end = static_cast<std::uint32_t>(start + count - 1);
        e.label = nth_field(line, '|', 2);
    } else if (kind == LineVerdict::geoip) {
        e.known = true;
        e.start = dotted_to_number(nth_field(line, ',', 1));
        e.end = dotted_to_number(nth_field(line, ',', 2));
        if (e.end < e.start) {
            e.invalid = true;
            return e;
        }
        e.label = nth_field(line, ',', 5);
    } else {
        e.known = true;
        return e;
    }
    e.record = e.end != 0;
    for (char& c : e.label) c = upper(c);
    return e;
}

bool ten_digits(std::string_view text) {
    if (text.size() != 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return text <= "4294967295";
}

// A record appended for a verdict is one well-formed block record line.
void check_record(const LineVerdict& verdict, std::string_view appended, const std::string& detail) {
    require(verdict.record == !appended.empty(), "record flag and appended text disagree", detail);
    require(!(verdict.invalid && verdict.record), "an invalid block gave a record", detail);
    if (!verdict.record) return;
    require(appended.size() >= 24 && appended.substr(appended.size() - 2) == "\r\n", "a record does not end in CR LF",
            detail);
    const std::string_view record = appended.substr(0, appended.size() - 2);
    require(
        record[10] == '|' && record[21] == '|' && ten_digits(record.substr(0, 10)) && ten_digits(record.substr(11, 10)),
        "the record is not ten digits, |, ten digits, |", detail);
    const std::string_view label = record.substr(22);
    for (char c : label)
        require(c != '|' && !removed_by_cleaning(c) && upper(c) == c, "the label holds a byte it cannot hold", detail);
    const BlockFields fields = read_block_record(record);
    require(fields.start <= fields.end && fields.end != 0, "a record with end below start or end 0", detail);
    require(form_block_record(fields.start, fields.end, fields.label) == record,
            "the record does not read back to itself", detail);
}

}  // namespace
}  // namespace quarnel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarnel;
    using namespace quarnel::fuzz;
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    std::string cleaned = "left over from an earlier line";
    clean_line(line, cleaned);
    std::string kept;
    for (char c : line)
        if (!removed_by_cleaning(c)) kept += c;
    require(cleaned == kept, "cleaning did not remove exactly TAB, LF, CR, blank and double quote",
            shown(line) + "\n  cleaned: " + shown(cleaned));

    // Records are appended: what the buffer held before stays.
    const std::string before = "0000000001|0000000002|XX\r\n";
    ConvertedBlocks out = blocks_from_records(before);
    const LineVerdict verdict = convert_line(cleaned, out);
    const std::string out_text = record_text(out);
    require(out_text.compare(0, before.size(), before) == 0, "convert_line changed what the buffer held");
    const std::string_view appended = std::string_view(out_text).substr(before.size());
    const std::string detail = "line: " + shown(cleaned) + "\n  appended: " + shown(appended);

    LineVerdict::Kind kind = LineVerdict::unknown;
    std::size_t commas = 0;
    for (char c : cleaned) commas += c == ',';
    if (cleaned.empty() || cleaned[0] == '#')
        kind = LineVerdict::skipped;
    else if (cleaned.find('|') != std::string::npos)
        kind = LineVerdict::registry;
    else if (commas >= 5)
        kind =
            nth_field(cleaned, ',', 1).find('/') == std::string_view::npos ? LineVerdict::geoip : LineVerdict::unknown;
    require(verdict.kind == kind, "the line's kind is wrong", detail);
    check_record(verdict, appended, detail);

    // The same line as read: a range CSV or IP2Location row, or else exactly
    // what convert_line made of it.
    CsvFields fields;
    ConvertedBlocks csv_out = blocks_from_records(before);
    const LineVerdict csv = convert_input_line(without_line_end(line), cleaned, fields, csv_out);
    const std::string csv_text = record_text(csv_out);
    const std::string_view csv_appended = std::string_view(csv_text).substr(before.size());
    const std::string csv_detail = "line: " + shown(line) + "\n  appended: " + shown(csv_appended);
    if (csv.kind == LineVerdict::range || csv.kind == LineVerdict::ip2location) {
        require(kind != LineVerdict::registry && kind != LineVerdict::skipped,
                "a registry or skipped line was taken as a CSV row", csv_detail);
        check_record(csv, csv_appended, csv_detail);
    } else {
        require(csv.kind == verdict.kind && csv.record == verdict.record && csv_appended == appended,
                "a line that is no CSV row was not converted as before", csv_detail);
    }

    // A set that keeps IPv6 blocks: the same kind and IPv4 block, and at
    // most one IPv6 block, never from a line that is invalid.
    for (const bool as_read : {false, true}) {
        ConvertedBlocks kept = blocks_from_records(before);
        kept.keep_ipv6(true);
        const LineVerdict kept_verdict =
            as_read ? convert_input_line(without_line_end(line), cleaned, fields, kept) : convert_line(cleaned, kept);
        const LineVerdict& dropped = as_read ? csv : verdict;
        const std::string_view dropped_text = as_read ? std::string_view(csv_text) : std::string_view(out_text);
        const std::string kept_detail = (as_read ? csv_detail : detail) + "\n  IPv6: " + shown(record6_text(kept));
        require(kept_verdict.kind == dropped.kind && kept_verdict.record == dropped.record &&
                    record_text(kept) == dropped_text,
                "keeping IPv6 blocks changed the kind or the IPv4 block", kept_detail);
        require(!dropped.invalid || kept_verdict.invalid, "a line invalid without IPv6 blocks is not with them",
                kept_detail);
        require(kept.size6() <= 1 && !(kept_verdict.invalid && kept.size6() > 0),
                "more than one IPv6 block, or one from an invalid line", kept_detail);
        for (const ConvertedBlock6& block : kept.blocks6())
            require(block.start <= block.end, "an IPv6 block whose end lies below its start", kept_detail);
    }

    const Expected e = expected_block(cleaned, kind);
    if (e.known) {
        require(verdict.record == e.record, e.record ? "a block was lost" : "a record that should not be", detail);
        require(verdict.invalid == e.invalid, "the invalid flag is wrong", detail);
        if (e.record)
            require(appended == form_block_record(e.start, e.end, e.label) + "\r\n", "the record is wrong",
                    detail + "\n  expected: " + shown(form_block_record(e.start, e.end, e.label)));
    }
    return 0;
}
