/*
 * Turns loaded tables, given as pieces, into one sorted list of countries and one list of joined
 * blocks per address family, and holds helpers that cut, render and write such blocks as text.
 * export_table() checks the labels, gathers and sorts the countries of both families, and has
 * join_countries() number each block by its country's place in that list. join_countries() goes
 * over the pieces twice on the workers, first to count, then to write at places worked out in
 * between. render_pieces() serves the text exports with two sets of buffers, one being filled
 * while the other is handed on.
 */
#include "table_tool/export_table.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "input/ipv6_address.h"
#include "table/consolidate.h"
#include "table_tool/dotted_quad.h"

namespace quarnel::table_tool {
namespace {

// An empty label passes, as all_of over nothing is true, so the callers sort out empty labels
// themselves.
bool nameable(std::string_view label) {
    if (label.size() > kLongestExportedLabel) return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

using prefix_detail::low_mask;

void append_quad(std::string& out, std::uint32_t address) {
    char text[16];
    char* end = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned octet = (address >> shift) & 0xFF;
        if (octet >= 100) *end++ = static_cast<char>('0' + octet / 100);
        // Tests the octet and not the digit, so that the zero inside 105 is written: 105 / 10 % 10
        // is 0.
        if (octet >= 10) *end++ = static_cast<char>('0' + octet / 10 % 10);
        *end++ = static_cast<char>('0' + octet % 10);
        *end++ = '.';
    }
    out.append(text, end - 1);
}

}  // namespace

int address_bits(Family family) {
    return family == Family::ipv4 ? 32 : 128;
}

std::string_view family_suffix(Family family) {
    return family == Family::ipv4 ? "v4" : "v6";
}

Status exportable_labels(const LoadedTable& table) {
    for (const std::string& label : table.labels) {
        if (label.empty() || is_reserved_label(label) || nameable(label)) continue;
        return Status::failure("label " + in_quotes(label) + " cannot name a country set: labels of up to " +
                               std::to_string(kLongestExportedLabel) +
                               " capital letters A to Z and digits are exported");
    }
    return Status::success();
}

namespace {

constexpr std::uint32_t kLeftOut = UINT32_MAX;

// The country of each of the table's labels, kLeftOut for those left out.
std::vector<std::uint32_t> countries_of(const LoadedTable& table, const std::vector<std::string>& countries) {
    std::vector<std::uint32_t> country_of(table.labels.size(), kLeftOut);
    for (std::size_t k = 0; k < table.labels.size(); ++k) {
        // The search needs `countries` sorted by std::string's own order, as export_table() leaves
        // it.
        auto found = std::lower_bound(countries.begin(), countries.end(), table.labels[k]);
        if (found != countries.end() && *found == table.labels[k])
            country_of[k] = static_cast<std::uint32_t>(found - countries.begin());
    }
    return country_of;
}

// Calls each(block) for the piece's blocks of a country, neighbours of one
// country joined.
template <typename Block, typename Exported, typename Each>
void for_each_joined(const std::vector<Block>& blocks, const std::vector<std::uint32_t>& country_of, Each each) {
    Exported joined{};
    bool open = false;
    for (const Block& block : blocks) {
        std::uint32_t country = country_of[block.label];
        // A left-out block does not close the open one, and need not: it takes up the addresses
        // after it, so the next block cannot start at joined.last + 1.
        if (country == kLeftOut) continue;
        // A block that follows one ending at the last address cannot be: the sum does not wrap to it.
        if (open && joined.country == country && joined.last + 1 == block.first) {
            joined.last = block.last;
            continue;
        }
        if (open) each(joined);
        joined = Exported{block.first, block.last, country};
        open = true;
    }
    if (open) each(joined);
}

// The blocks of the pieces (in order) whose labels are countries, joined
// within and across the pieces, each piece worked on at once with the others.
template <typename Block, typename Exported>
void join_countries(Workers& workers, const std::vector<const LoadedTable*>& pieces,
                    std::vector<Block> LoadedTable::*blocks, const std::vector<std::string>& countries,
                    BlockVector<Exported>& exported) {
    // Each task writes just the elements numbered k, so the tasks need no lock. The second pass
    // goes through the blocks as the first did and so meets the same joined blocks.
    const std::size_t n = pieces.size();
    std::vector<std::vector<std::uint32_t>> country_of(n);
    std::vector<std::size_t> counts(n, 0);
    std::vector<Exported> firsts(n), lasts(n);
    workers.share_out(n, [&](std::size_t k) {
        country_of[k] = countries_of(*pieces[k], countries);
        for_each_joined<Block, Exported>(pieces[k]->*blocks, country_of[k], [&](const Exported& block) {
            if (counts[k]++ == 0) firsts[k] = block;
            lasts[k] = block;
        });
    });
    // A piece's first block may join the last one before it: that one then
    // reaches further, and the piece's own is left out.
    std::vector<std::size_t> offsets(n + 1, 0);
    std::vector<char> joins(n, 0);
    std::vector<std::pair<std::size_t, decltype(Exported::last)>> reaches;  // the block, its new last address
    bool before = false;
    Exported last_before{};
    std::size_t last_index = 0;
    for (std::size_t k = 0; k < n; ++k) {
        offsets[k + 1] = offsets[k] + counts[k];
        if (counts[k] == 0) continue;
        if (before && last_before.country == firsts[k].country && last_before.last + 1 == firsts[k].first) {
            joins[k] = 1;
            --offsets[k + 1];
            reaches.emplace_back(last_index, firsts[k].last);
            last_before.last = firsts[k].last;
            // The piece's one block is now part of the block before, which stays the last one.
            // Three touching pieces of one AU block each give offsets 0, 1, 1, 1, and block 0 is
            // made to reach further twice.
            if (counts[k] == 1) continue;
        }
        before = true;
        last_before = lasts[k];
        last_index = offsets[k + 1] - 1;
    }
    exported.resize(offsets[n]);
    workers.share_out(n, [&](std::size_t k) {
        Exported* out = exported.data() + offsets[k];
        bool skip = joins[k] != 0;
        for_each_joined<Block, Exported>(pieces[k]->*blocks, country_of[k], [&](const Exported& block) {
            if (skip)
                skip = false;
            else
                *out++ = block;
        });
    });
    // Has to follow the second pass, which would otherwise write the old end over the new one. A
    // block that grew over several pieces is listed more than once, in order, so the furthest end
    // stays.
    for (const auto& [index, last] : reaches) exported[index].last = last;
}

}  // namespace

Result<ExportTable> export_table(Workers& workers, const std::vector<const LoadedTable*>& ipv4_pieces,
                                 const std::vector<const LoadedTable*>& ipv6_pieces) {
    ExportTable table;
    for (const std::vector<const LoadedTable*>* pieces : {&ipv4_pieces, &ipv6_pieces}) {
        for (const LoadedTable* piece : *pieces) {
            Status named = exportable_labels(*piece);
            if (!named.ok()) return named;
            for (const std::string& label : piece->labels)
                if (!label.empty() && !is_reserved_label(label)) table.countries.push_back(label);
        }
    }
    // Sorted and without duplicates, as countries_of() searches by halves, and the position in
    // this list is the country number that both families use.
    std::sort(table.countries.begin(), table.countries.end());
    table.countries.erase(std::unique(table.countries.begin(), table.countries.end()), table.countries.end());
    join_countries(workers, ipv4_pieces, &LoadedTable::blocks, table.countries, table.ipv4);
    join_countries(workers, ipv6_pieces, &LoadedTable::blocks6, table.countries, table.ipv6);
    return table;
}

std::vector<CountryPiece> country_pieces(const CountryIndex& index, std::uint32_t blocks) {
    std::vector<CountryPiece> pieces;
    // A country without blocks has equal starts and gives no piece. Starts 0, 3, 4 cut by 2 give
    // entries 0-2 (opens), 2-3 (closes) and 3-4 (both). `blocks` must be above 0 for the inner
    // loop to move on.
    for (std::uint32_t country = 0; country + 1 < index.starts.size(); ++country) {
        const std::uint32_t end = index.starts[country + 1];
        for (std::uint32_t begin = index.starts[country]; begin < end; begin += blocks) {
            CountryPiece piece{country, begin, std::min(end, begin + blocks), begin == index.starts[country], false};
            piece.closes = piece.end == end;
            pieces.push_back(piece);
        }
    }
    return pieces;
}

void render_pieces(Workers& workers, std::size_t count, const std::function<void(std::size_t, std::string&)>& render,
                   const std::function<void(std::size_t, std::string&)>& take) {
    // A few pieces per thread at a time keeps every thread busy while the
    // memory stays bounded. One window's texts are handed on by a job while
    // the next window is rendered into the other texts.
    const std::size_t window = 4 * std::size_t(workers.count());
    std::vector<std::string> texts[2] = {std::vector<std::string>(window), std::vector<std::string>(window)};
    std::unique_ptr<Job> taking;
    int side = 0;
    for (std::size_t base = 0; base < count; base += window, side ^= 1) {
        const std::size_t n = std::min(window, count - base);
        std::vector<std::string>& rendered = texts[side];
        workers.share_out(n, [&](std::size_t k) {
            rendered[k].clear();
            render(base + k, rendered[k]);
        });
        // The window before must be handed on in full before this one starts, which keeps the
        // order and frees the other texts for the next round.
        if (taking) taking->wait();
        // base and n are copied because the loop changes them while the job may still run;
        // `rendered` and `take` outlive the job, which is waited for before the function returns.
        auto hand_on = [&take, &rendered, base, n] {
            for (std::size_t k = 0; k < n; ++k) take(base + k, rendered[k]);
        };
        taking = workers.start(hand_on);
        if (!taking) hand_on();
    }
    if (taking) taking->wait();
}

std::string lower_case(std::string_view label) {
    std::string lower(label);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

int single_prefix_length(Family family, Address128 first, Address128 last) {
    const int bits = address_bits(family);
    int size = prefix_detail::prefix_size(bits, first, last);
    return (first | low_mask(size)) == last ? bits - size : -1;
}

void append_address(std::string& out, Family family, Address128 address) {
    if (family == Family::ipv4)
        append_quad(out, static_cast<std::uint32_t>(address));
    else
        append_ipv6_address(out, address);
}

void append_prefix(std::string& out, Family family, Address128 first, int length) {
    append_address(out, family, first);
    out += '/';
    out += std::to_string(length);
}

}  // namespace quarnel::table_tool
