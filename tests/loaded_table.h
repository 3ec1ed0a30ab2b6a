#pragma once

// A location table read back from its whole text at once, for the tests of
// quarnel-table and the fuzz targets.

#include <string_view>

#include "table_tool/table_reader.h"

namespace quarnel::table_tool {

// The table that `text` holds, read as one piece.
inline LoadedTable read_table(std::string_view text) {
    TableReader reader;
    reader.add(text);
    return reader.finish();
}

}  // namespace quarnel::table_tool
