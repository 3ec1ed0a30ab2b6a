#pragma once

// The blocks that the exports write: those of the tables whose labels name a
// country, for each address family, in address order, neighbours of one
// country joined; and the addresses and prefixes the text exports write.
// Addresses of both families are 128-bit numbers: an IPv4 address is its
// 32-bit number, an IPv6 address its 128 bits.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/ipv6_address.h"
#include "platform/status.h"
#include "platform/workers.h"
#include "table_tool/table_reader.h"

namespace quarnel::table_tool {

using Address128 = Address6;

enum class Family { ipv4, ipv6 };
inline constexpr Family kFamilies[] = {Family::ipv4, Family::ipv6};

// The number of bits of an address of the family: 32 or 128.
int address_bits(Family family);
// "v4" or "v6", as set names end.
std::string_view family_suffix(Family family);

// A block of one country: `country` indexes ExportTable::countries. IPv4
// blocks keep 32-bit addresses, which is a third of the memory. Left
// uninitialised unless initialised ({} gives zeros).
template <typename Address>
struct CountryBlock {
    Address first;
    Address last;
    std::uint32_t country;
};
using Ipv4Block = CountryBlock<std::uint32_t>;
using Ipv6Block = CountryBlock<Address128>;

// Gives new elements of a vector no value where their type has none, so
// that a vector made large for elements that several threads write is not
// first written all over on one thread.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U, typename... Arguments>
    void construct(U* at, Arguments&&... arguments) {
        ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
};
template <typename Block>
using BlockVector = std::vector<Block, UninitialisedAllocator<Block>>;

struct ExportTable {
    std::vector<std::string> countries;  // the labels exported, in byte order, each once
    BlockVector<Ipv4Block> ipv4;         // in address order
    BlockVector<Ipv6Block> ipv6;

    bool empty() const { return ipv4.empty() && ipv6.empty(); }
};

// Calls `each(family, blocks)` for the IPv4 blocks, then for the IPv6 blocks.
template <typename Each>
void for_each_family(const ExportTable& table, Each each) {
    each(Family::ipv4, table.ipv4);
    each(Family::ipv6, table.ipv6);
}

// The blocks of one family by country: the blocks of country c are
// blocks[order[k]] for k from starts[c] to starts[c + 1], in address order.
struct CountryIndex {
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> starts;  // one more than there are countries

    std::size_t count(std::size_t country) const { return starts[country + 1] - starts[country]; }
};
template <typename Block>
CountryIndex index_by_country(const BlockVector<Block>& blocks, std::size_t countries) {
    CountryIndex index;
    index.starts.assign(countries + 1, 0);
    for (const Block& block : blocks) ++index.starts[block.country + 1];
    for (std::size_t c = 0; c < countries; ++c) index.starts[c + 1] += index.starts[c];
    std::vector<std::uint32_t> next(index.starts.begin(), index.starts.end() - 1);
    index.order.resize(blocks.size());
    for (std::uint32_t k = 0; k < blocks.size(); ++k) index.order[next[blocks[k].country]++] = k;
    return index;
}

// The longest label an export takes: the sets' names are made of it.
constexpr std::size_t kLongestExportedLabel = 15;

// Fails, naming it, on a label of the table that cannot name a country set
// and is neither reserved nor empty: one of more than kLongestExportedLabel
// bytes or with any byte but A to Z and 0 to 9.
Status exportable_labels(const LoadedTable& table);

// The blocks of a usable IPv4 table and of a usable IPv6 table, each given
// as pieces whose blocks follow those of the piece before, whose labels are
// neither reserved nor empty, the countries those of both. The pieces are
// worked on at once on the workers. Fails as exportable_labels() on a piece.
Result<ExportTable> export_table(Workers& workers, const std::vector<const LoadedTable*>& ipv4_pieces,
                                 const std::vector<const LoadedTable*>& ipv6_pieces);

// A run of one country's blocks that a thread renders on its own: entries
// begin to end of CountryIndex::order; `opens` and `closes` when it is the
// first and the last of the country.
struct CountryPiece {
    std::uint32_t country = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool opens = false;
    bool closes = false;
};
// The countries with blocks in country order, each cut into pieces of at
// most `blocks` blocks.
std::vector<CountryPiece> country_pieces(const CountryIndex& index, std::uint32_t blocks);
// Blocks a thread renders at a time.
constexpr std::uint32_t kPieceBlocks = 8192;

// Renders pieces 0 to count - 1 with render(piece, text), several at once
// on the workers, and hands each piece's text to take(piece, text) in the
// order of the pieces, one piece after the other, on a job beside the
// rendering where the workers give one: the bytes are those of rendering
// one piece after the other. take() may keep the text (it is not used again).
void render_pieces(Workers& workers, std::size_t count, const std::function<void(std::size_t, std::string&)>& render,
                   const std::function<void(std::size_t, std::string&)>& take);

// The label as set names take it: in lower case.
std::string lower_case(std::string_view label);

// Calls `prefix` with (first address, prefix length) for each of the fewest
// prefixes that cover first to last exactly, in address order.
template <typename Prefix>
void for_each_prefix(Family family, Address128 first, Address128 last, Prefix prefix);
// The prefix length when first to last is exactly one prefix, otherwise -1.
int single_prefix_length(Family family, Address128 first, Address128 last);

// Appends the address in dotted quads (IPv4) or in the canonical text of
// IPv6 addresses (lower-case hex, the longest run of two or more zero groups
// as "::", the first such run on a tie).
void append_address(std::string& out, Family family, Address128 address);
// Appends address + "/" + length.
void append_prefix(std::string& out, Family family, Address128 first, int length);

namespace prefix_detail {
// The number of zero bits at the bottom of `address`, `bits` for 0.
inline int trailing_zeros(Address128 address, int bits) {
    if (address == 0) return bits;
    auto low = static_cast<std::uint64_t>(address);
    if (low != 0) return std::countr_zero(low);
    return 64 + std::countr_zero(static_cast<std::uint64_t>(address >> 64));
}
// The largest n with 2^n <= count (count above 0).
inline int log2_floor(Address128 count) {
    auto high = static_cast<std::uint64_t>(count >> 64);
    if (high != 0) return 127 - std::countl_zero(high);
    return 63 - std::countl_zero(static_cast<std::uint64_t>(count));
}
inline Address128 low_mask(int length) {
    return length >= 128 ? ~Address128(0) : (Address128(1) << length) - 1;
}
// The number of address bits the largest prefix at `first` within
// first..last leaves free.
inline int prefix_size(int bits, Address128 first, Address128 last) {
    Address128 span = last - first;  // one less than the count, which may not fit
    int fits = span == ~Address128(0) ? 128 : log2_floor(span + 1);
    return std::min(trailing_zeros(first, bits), fits);
}
}  // namespace prefix_detail

template <typename Prefix>
void for_each_prefix(Family family, Address128 first, Address128 last, Prefix prefix) {
    const int bits = address_bits(family);
    for (;;) {
        int size = prefix_detail::prefix_size(bits, first, last);
        prefix(first, bits - size);
        Address128 end = first | prefix_detail::low_mask(size);
        if (end == last) return;
        first = end + 1;
    }
}

// Text gathered in memory and passed on in large pieces; the first failure
// to pass it on is kept, and what comes after it is dropped.
class TextSink {
public:
    virtual ~TextSink() = default;
    std::string& text() { return text_; }
    // Passes the text on once enough has gathered.
    void sent_some() {
        if (text_.size() >= kPiece) pass_on();
    }
    // Appends bytes rendered elsewhere; passes them on at once when large.
    void add(std::string_view bytes) {
        if (bytes.size() >= kDirect) {
            pass_on();
            if (status_.ok()) status_ = write(bytes);
            return;
        }
        text_ += bytes;
        sent_some();
    }
    // Passes on what is left; the first failure, if any.
    Status finish() {
        pass_on();
        return status_;
    }

protected:
    virtual Status write(std::string_view bytes) = 0;

private:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kDirect = 1 << 16;  // added bytes this long are not copied
    void pass_on() {
        if (status_.ok() && !text_.empty()) status_ = write(text_);
        text_.clear();
    }
    std::string text_;
    Status status_;
};

}  // namespace quarnel::table_tool
