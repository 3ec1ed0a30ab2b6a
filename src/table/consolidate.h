#pragma once

// The consolidation steps that run on the block table after it is loaded:
// gap filling, overlap and duplicate removal, and the merge of neighbouring
// blocks of one country, which also collects the country code list.

#include <cstdint>
#include <string>
#include <vector>

#include "console/trace.h"
#include "table/block_table.h"

namespace quarnel {

// Makes the table end with the broadcast block 255.255.255.255, orders it,
// and adds a block labelled "00" for every stretch between two neighbouring
// blocks that do not touch (judged against the directly preceding block
// only). The table stays in order. Returns the number of gap blocks added.
// The work is shared out on the workers.
std::int64_t fill_address_gaps(BlockTable& table, TraceSink& trace, Workers& workers);

// Makes the blocks disjoint in one forward pass over the ordered table: an
// exact duplicate of the last kept block or a block enclosed in it goes, a
// block reaching past it is clipped to start after it. Traces each change.
// Returns the number of blocks that went. Untraced, the work is shared out
// on the workers.
std::int64_t remove_overlaps(BlockTable& table, TraceSink& trace, Workers& workers);

// The distinct labels of the table that are no reserved labels.
class CountryCodeList {
public:
    // Adds a label unless it is reserved or already in the list.
    void collect(std::string_view label);
    // The codes in ascending byte order joined by ",".
    std::string finished() const;
    // How many codes the finished list holds: its comma-separated items.
    std::int64_t count() const;

private:
    std::vector<std::string> codes_;
};

// True for the labels that never enter the country code list: PRIVATE,
// LOCAL, BROADCAST, TEST, LOOPBACK, 00 and RESERVED.
bool is_reserved_label(std::string_view label);

// The rule by which two neighbouring blocks of the ordered table are joined:
// `block` joins `below`, the block before it, when both show the same label
// (`below_label`, `label`) and it starts right after `below` ends. Then
// `below` takes it in: it reaches to its end under its label, and holds input
// addresses when either part does. Returns whether the blocks were joined.
// Any block type with start, end, label and added will do.
template <typename BlockType, typename Label>
bool join_same_country(BlockType& below, const Label& below_label, const BlockType& block, const Label& label) {
    if (!(below_label == label) || std::int64_t{below.end} + 1 != block.start) return false;
    below.end = block.end;
    below.label = label;
    below.added = below.added && block.added;
    return true;
}

// Joins each run of neighbouring blocks of one label that follow each other
// without a gap into one block (join_same_country), and collects every block's label into
// `countries`. The table stays in order, stretches of it joined on the
// workers. Returns the number of joins.
std::int64_t merge_same_country(BlockTable& table, TraceSink& trace, CountryCodeList& countries, Workers& workers);

}  // namespace quarnel
