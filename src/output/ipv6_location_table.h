#pragma once

// GEOLOC6.DAT, the IPv6 table in the form of GEOLOC.DAT: an optional comment
// line "# " + the country codes, then one line per block "first|last|LABEL"
// in canonical IPv6 text, CR LF between lines and none after the last.

#include "platform/platform.h"
#include "table/ipv6_table.h"

namespace quarnel {

// Writes the comment line (unless `no_comment_line`) and the block lines, in
// the table's order, each label shown up to a "|" it may hold, in large
// pieces, as the new GEOLOC6.DAT; finishing it and putting it in place are
// the caller's.
Status write_ipv6_location_table(Replacement& file, const Ipv6Table& table, bool no_comment_line);

}  // namespace quarnel
