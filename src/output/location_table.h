#pragma once

// The final GEOLOC.DAT: an optional comment line "# " + the country code
// list, then one line per block "first|last|LABEL" in dotted quads, CR LF
// between lines and none after the last.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "table/block_table.h"

namespace quarnel {

// The block lines of the table, in its order, joined by CR LF.
std::string render_location_table(const BlockTable& table);

// Writes the comment line (unless `no_comment_line`) and the block lines as
// render_location_table() gives them, a piece at a time, as the new
// GEOLOC.DAT and finishes it; putting it in place is the caller's.
Status write_location_table(Replacement& table_file, const BlockTable& table, std::string_view country_codes,
                            bool no_comment_line);

}  // namespace quarnel
