#pragma once

// Reading the tables an export takes, on all the workers: each file is read
// whole in parts at once, cut at line ends into pieces that TableReaders
// read at once, and the pieces joined. Only a sound table is read so; for
// any other the reading gives nothing, and the caller reads the table the
// usual way, which tells what is wrong with it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "table_tool/table_reader.h"

namespace quarnel::table_tool {

// A table read whole, as the pieces that readers read at once: the blocks
// of each piece follow those of the piece before it, and each piece numbers
// its own labels. And when its file was last written.
struct ReadTable {
    std::vector<LoadedTable> pieces;
    std::int64_t written = -1;  // nanoseconds from 1970-01-01 UTC; below 0 where not known
};

// The tables in the files `paths`, each as one TableReader would read the
// whole file (the same blocks, one family), or nothing for a table that
// cannot be read or has any problem, a comment line other than the one
// quarnel writes among them.
std::vector<std::optional<ReadTable>> read_sound_tables(Platform& platform, Workers& workers,
                                                        const std::vector<std::string>& paths);

// The same for a table's text in memory, cut into up to `pieces` pieces.
std::optional<std::vector<LoadedTable>> read_sound_table_text(std::string_view text, Workers& workers,
                                                              std::size_t pieces);

}  // namespace quarnel::table_tool
