#pragma once

// Reading a location table (GEOLOC.DAT or GEOLOC6.DAT as quarnel writes it)
// back into blocks, and finding what makes a table unsound on the way: every
// line "first|last|LABEL" in strict dotted quads or, in an IPv6 table, in
// canonical IPv6 text, first not above last, blocks in ascending order
// without overlaps, no empty lines, and an optional first line "# " listing
// the table's labels the way quarnel lists them. Lines may end in CR LF or
// LF; the last line may have no line end. The first block line tells the
// family: an IPv6 table when its first address holds a ":".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/ipv6_address.h"
#include "platform/platform.h"

namespace quarnel::table_tool {

// One block of a table; `label` indexes LoadedTable::labels.
struct TableBlock {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint32_t label = 0;
};

// One block of an IPv6 table (GEOLOC6.DAT); `label` indexes LoadedTable::labels.
struct TableBlock6 {
    Address6 first = 0;
    Address6 last = 0;
    std::uint32_t label = 0;
};

// A problem of a table, at the line (counted from 1) where it shows.
struct TableProblem {
    std::int64_t line = 0;
    std::string text;
    bool blocks_usable = false;  // the blocks can be used all the same
};

// Problems beyond this many are counted, not kept.
constexpr std::size_t kKeptProblems = 100;
// A line longer than this is a problem, and the rest of the table is not read.
constexpr std::size_t kLineLimit = 1 << 20;

struct LoadedTable {
    std::vector<TableBlock> blocks;  // in the order of the file
    // An IPv6 table, told by its block lines: its blocks are in `blocks6`.
    bool ipv6 = false;
    std::vector<TableBlock6> blocks6;    // in the order of the file
    std::vector<std::string> labels;     // each distinct label once
    std::vector<TableProblem> problems;  // the first kKeptProblems, in line order
    std::int64_t problem_count = 0;      // all of them
    // Of them, those that leave the blocks usable (the comment line, no blocks).
    std::int64_t usable_problem_count = 0;
    bool sound() const { return problem_count == 0; }
    // Its lines are blocks in order without overlaps, whatever its comment line says.
    bool usable() const { return problem_count == usable_problem_count; }
};

// The IPv6 table that quarnel writes beside GEOLOC.DAT.
inline constexpr std::string_view kIpv6TableFile = "GEOLOC6.DAT";

// The path of GEOLOC6.DAT in the directory of the table `path`.
std::string ipv6_table_beside(std::string_view path);

// Reads the table file `path` whole, of either family; fails, with the
// reason "cannot read PATH (reason)", only when the file cannot be read:
// the table's problems are in the table.
Result<LoadedTable> read_table_file(Platform& platform, const std::string& path);

// Takes a table in pieces of any size, as they are read from a file.
class TableReader {
public:
    void add(std::string_view bytes);
    // True once a line past kLineLimit ended the reading: more bytes are not looked at.
    bool stopped() const { return stopped_; }
    // The table read, with its problems; the reader is spent.
    LoadedTable finish();

private:
    struct LabelHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    void read_line(std::string_view line);
    void read_block(std::string_view line);
    void read_block6(std::string_view line);
    // Says what is wrong with a line that is not "first|last|LABEL".
    void report_block_line(std::string_view line);
    void report_address(std::string_view which, std::string_view address);
    void report_address6(std::string_view which, std::string_view address);
    std::uint32_t label_index(std::string_view label);
    std::uint32_t interned_index(std::string_view label);
    void check_comment_line();
    void problem(std::int64_t line, std::string text, bool blocks_usable = false);
    void usable_problem(std::int64_t line, std::string text);
    void line_too_long();
    void keep_first_problems();

    LoadedTable table_;
    // Problems from this line on cannot be among the first kKeptProblems.
    std::int64_t kept_until_ = INT64_MAX;
    std::string pending_;  // the start of a line whose end has not come yet
    std::int64_t line_ = 0;
    bool has_comment_ = false;
    bool stopped_ = false;
    std::string comment_;  // the comment line after "# "
    std::unordered_map<std::string, std::uint32_t, LabelHash, std::equal_to<>> label_indexes_;
    std::vector<std::int64_t> label_first_line_;
    static constexpr std::uint32_t kNoIndex = UINT32_MAX;
    std::vector<std::uint32_t> pair_indexes_;  // by the two bytes of a label
    bool has_block_ = false;
    TableBlock previous_;  // the block of the line before
    TableBlock reach_;     // of the blocks so far, the one that reaches furthest
    TableBlock6 previous6_;
    TableBlock6 reach6_;
    std::int64_t family_line_ = 0;  // the line that told the table's family, 0 before it
};

}  // namespace quarnel::table_tool
