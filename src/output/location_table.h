#pragma once

// The final GEOLOC.DAT: an optional comment line "# " + the country code
// list, then one line per block "first|last|LABEL" in dotted quads, CR LF
// between lines and none after the last.

#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "table/block_table.h"

namespace quarnel {

// How the block lines are rendered on their way to the file: in pieces of
// `piece_blocks` blocks, a few pieces on the workers while the ones before
// them are written (one worker: one piece after the other on the caller's
// thread). The bytes written are the same whatever the layout.
struct TableWriting {
    Workers& workers;
    std::size_t piece_blocks = std::size_t{1} << 15;
};

// Writes the comment line (unless `no_comment_line`) and the block lines,
// one for each block in the table's order, joined by CR LF, a piece at a
// time, as the new GEOLOC.DAT; finishing it and putting it in place are the
// caller's.
Status write_location_table(Replacement& table_file, const BlockTable& table, std::string_view country_codes,
                            bool no_comment_line, const TableWriting& layout);

}  // namespace quarnel
