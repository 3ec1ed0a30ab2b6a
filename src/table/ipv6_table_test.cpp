/*
 * Checks build_ipv6_table in two ways. The first test turns the hand-written cases of kCases into
 * converted sets, builds a table from each and compares its blocks, country codes and block total
 * with the expected ones. The second draws random IPv4 blocks, takes them through the steps of the
 * IPv4 table, and expects the same blocks mapped into IPv6 to give the mapped result under several
 * worker setups. Blocks are compared as lists of text, so their order is checked along with their
 * contents.
 */
#include "table/ipv6_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fake_workers.h"
#include "table/block_table.h"
#include "table/consolidate.h"

namespace quarnel {
namespace {

using Texts = std::vector<std::string>;

// Text that can't be read is recorded as a failure that shows it, but the test carries on with
// whatever `value` then holds.
Address6 address(std::string_view text) {
    Address6 value = 0;
    EXPECT_TRUE(read_ipv6_address(text, value)) << text;
    return value;
}

// One block as text: both addresses are inclusive, so a single address has the same start and end.
struct Input {
    std::string start, end, label;
};

// One converted set for each list of blocks, keeping them as given.
std::vector<ConvertedBlocks> sets_of(const std::vector<std::vector<Input>>& inputs) {
    // Sized by the outer list, so an empty inner list still gives a set, one without blocks. That
    // keeps "no set" and "sets without IPv6 blocks" two different inputs.
    std::vector<ConvertedBlocks> sets(inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        sets[k].keep_ipv6(true);
        for (const Input& in : inputs[k]) sets[k].add6(address(in.start), address(in.end), in.label);
    }
    return sets;
}

// The pointers refer to the elements of `sets`, so that vector must outlive them and must not grow
// while they are in use.
std::vector<const ConvertedBlocks*> pointers(const std::vector<ConvertedBlocks>& sets) {
    std::vector<const ConvertedBlocks*> out;
    for (const ConvertedBlocks& set : sets) out.push_back(&set);
    return out;
}

// "first|last|LABEL" for each block, the label as the pool holds it.
Texts texts_of(const Ipv6Table& table) {
    Texts texts;
    for (const Block6& block : table.blocks)
        texts.push_back(ipv6_address_text(block.start) + "|" + ipv6_address_text(block.end) + "|" +
                        table.labels.name(block.label));
    return texts;
}

// `sets` is in load order, while `blocks` is in table order with the labels as shown: "au" goes in
// and "AU" is expected. The expected block total isn't stored, as it is the size of `blocks`.
struct Case {
    const char* name;
    std::vector<std::vector<Input>> sets;
    Texts blocks;
    std::string country_codes;
};

// An example of the clipping, by last group: of 0-ff AU, 10-1f DE and 20-10f US, the second is
// enclosed and dropped, and the covered end stays ff. The third then starts at 100; measured
// against 1f, it would have kept its start of 20. In the whole address space, ::-:: sorts before
// the block reaching the top because its end is smaller, so the large block is clipped to start at
// ::1, and the block at the top address is enclosed in it.
const Case kCases[] = {
    {"no set", {}, {}, ""},
    {"sets without IPv6 blocks", {{}, {}}, {}, ""},
    {"one block", {{{"2001:db8::", "2001:db8::ff", "au"}}}, {"2001:db8::|2001:db8::ff|AU"}, "AU"},
    {"exact duplicates",
     {{{"2001:db8::", "2001:db8::ff", "AU"}, {"2001:db8::", "2001:db8::ff", "AU"}},
      {{"2001:db8::", "2001:db8::ff", "AU"}}},
     {"2001:db8::|2001:db8::ff|AU"},
     "AU"},
    {"enclosed blocks dropped, whatever their label",
     {{{"2001:db8:1::", "2001:db8:1::ffff", "DE"},
       {"2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "AU"},
       {"2001:db8:ffff::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "US"}}},
     {"2001:db8::|2001:db8:ffff:ffff:ffff:ffff:ffff:ffff|AU"},
     "AU"},
    {"a block reaching past the one before is clipped to start after it",
     {{{"2001:db8::80", "2001:db8::1ff", "DE"}, {"2001:db8::", "2001:db8::ff", "AU"}}},
     {"2001:db8::|2001:db8::ff|AU", "2001:db8::100|2001:db8::1ff|DE"},
     "AU,DE"},
    {"clipped against the greatest end so far, not the block just before",
     {{{"2001:db8::", "2001:db8::ff", "AU"},
       {"2001:db8::10", "2001:db8::1f", "DE"},
       {"2001:db8::20", "2001:db8::10f", "US"}}},
     {"2001:db8::|2001:db8::ff|AU", "2001:db8::100|2001:db8::10f|US"},
     "AU,US"},
    {"same start: the smaller end first, the other clipped after it",
     {{{"2001:db8::", "2001:db8::ff", "DE"}, {"2001:db8::", "2001:db8::f", "US"}}},
     {"2001:db8::|2001:db8::f|US", "2001:db8::10|2001:db8::ff|DE"},
     "DE,US"},
    {"same span: the label first in byte order wins",
     {{{"2001:db8::", "2001:db8::ff", "US"},
       {"2001:db8::", "2001:db8::ff", "DE"},
       {"2001:db8::", "2001:db8::ff", "A1"}}},
     {"2001:db8::|2001:db8::ff|A1"},
     "A1"},
    {"same span: ordered by the whole label, \"|\" included",
     {{{"2001:db8::", "2001:db8::ff", "AU|X"}, {"2001:db8::", "2001:db8::ff", "AU"}}},
     {"2001:db8::|2001:db8::ff|AU"},
     "AU"},
    {"a label holding \"|\" is kept whole where it stays unclipped and unmerged",
     {{{"2001:db8::", "2001:db8::ff", "AU|X"}, {"2001:db8::1:0", "2001:db8::1:ff", "AU"}}},
     {"2001:db8::|2001:db8::ff|AU", "2001:db8::1:0|2001:db8::1:ff|AU"},
     "AU"},
    {"a clipped block takes its label as shown and joins its neighbour",
     {{{"2001:db8::", "2001:db8::ff", "AU"}, {"2001:db8::80", "2001:db8::1ff", "AU|X"}}},
     {"2001:db8::|2001:db8::1ff|AU"},
     "AU"},
    {"neighbours compare by their labels as shown",
     {{{"2001:db8::", "2001:db8::ff", "DE|1"}, {"2001:db8::100", "2001:db8::1ff", "DE|2"}}},
     {"2001:db8::|2001:db8::1ff|DE"},
     "DE"},
    {"neighbours of one label joined across sets",
     {{{"2001:db8::200", "2001:db8::2ff", "AU"}},
      {{"2001:db8::", "2001:db8::ff", "AU"}},
      {{"2001:db8::100", "2001:db8::1ff", "AU"}}},
     {"2001:db8::|2001:db8::2ff|AU"},
     "AU"},
    {"the merge stops at a gap",
     {{{"2001:db8::", "2001:db8::ff", "AU"}, {"2001:db8::101", "2001:db8::1ff", "AU"}}},
     {"2001:db8::|2001:db8::ff|AU", "2001:db8::101|2001:db8::1ff|AU"},
     "AU"},
    {"the merge stops at a label change",
     {{{"2001:db8::", "2001:db8::ff", "AU"},
       {"2001:db8::100", "2001:db8::1ff", "NZ"},
       {"2001:db8::200", "2001:db8::2ff", "AU"}}},
     {"2001:db8::|2001:db8::ff|AU", "2001:db8::100|2001:db8::1ff|NZ", "2001:db8::200|2001:db8::2ff|AU"},
     "AU,NZ"},
    {"the whole address space",
     {{{"::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ZZ"},
       {"::", "::", "AA"},
       {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "AA"}}},
     {"::|::|AA", "::1|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|ZZ"},
     "AA,ZZ"},
    {"blocks up to the top address: joined below it, nothing after it",
     {{{"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "AU"},
       {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:fe00", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:feff", "AU"},
       {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:fff0", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "DE"},
       {"::", "::ff", "AU"}}},
     {"::|::ff|AU", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fe00|ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff|AU"},
     "AU"},
    {"reserved and empty labels: blocks kept and joined, no country codes",
     {{{"fc00::", "fc00::ff", "PRIVATE"},
       {"fc00::100", "fc00::1ff", "PRIVATE"},
       {"fe80::", "fe80::ff", "LOCAL"},
       {"::", "::", "RESERVED"},
       {"::1", "::1", "LOOPBACK"},
       {"2001:db8::", "2001:db8::ff", "TEST"},
       {"2001:db8::100", "2001:db8::1ff", "00"},
       {"ff02::", "ff02::ff", "BROADCAST"},
       {"2002::", "2002::ff", ""},
       {"2a00::", "2a00::ff", "gb"}}},
     {"::|::|RESERVED", "::1|::1|LOOPBACK", "2001:db8::|2001:db8::ff|TEST", "2001:db8::100|2001:db8::1ff|00",
      "2002::|2002::ff|", "2a00::|2a00::ff|GB", "fc00::|fc00::1ff|PRIVATE", "fe80::|fe80::ff|LOCAL",
      "ff02::|ff02::ff|BROADCAST"},
     "GB"},
    {"country codes in ascending byte order, each once",
     {{{"2a00::", "2a00::ff", "US"}, {"2a01::", "2a01::ff", "DE"}},
      {{"2a02::", "2a02::ff", "A1"}},
      {{"2a03::", "2a03::ff", "AU"}, {"2a04::", "2a04::ff", "US"}}},
     {"2a00::|2a00::ff|US", "2a01::|2a01::ff|DE", "2a02::|2a02::ff|A1", "2a03::|2a03::ff|AU", "2a04::|2a04::ff|US"},
     "A1,AU,DE,US"},
};

// The trace adds the case name to a failure, and the checks don't stop the test, so one run
// reports each case that fails.
TEST(BuildIpv6Table, ConsolidatesAsTheIpv4Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<ConvertedBlocks> sets = sets_of(c.sets);
        const Ipv6Table table = build_ipv6_table(pointers(sets), testing::one_worker());
        EXPECT_EQ(texts_of(table), c.blocks);
        EXPECT_EQ(table.country_codes, c.country_codes);
        EXPECT_EQ(table.block_total, static_cast<std::int64_t>(c.blocks.size()));
    }
}

// Random IPv4 blocks: few labels, some holding "|", many overlaps, touching
// neighbours and duplicates, the top address among them.
std::vector<std::vector<ConvertedBlock>> random_ipv4_sets(std::mt19937& random, std::size_t blocks) {
    // The span sets how crowded the plain blocks are. With 64, starts are 0 to 63 and a block
    // reaches at most 8 addresses further, so 60 blocks overlap heavily; with 1 << 20 and few
    // blocks, gaps are likely.
    const std::uint32_t span = std::uniform_int_distribution<std::uint32_t>(64, 1u << 20)(random);
    std::vector<std::vector<ConvertedBlock>> sets(std::uniform_int_distribution<std::size_t>(1, 4)(random));
    std::vector<ConvertedBlock> made;
    for (std::size_t k = 0; k < blocks; ++k) {
        // Kinds 0, 1 and 2 come up about once in ten each. The other seven give a plain block, as
        // do kinds 0 and 1 while `made` is still empty.
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        ConvertedBlock block;
        // An index into the six entries of kLabels in the test below, not an id of a label pool,
        // so this range must change along with that list.
        block.label = std::uniform_int_distribution<std::uint32_t>(0, 5)(random);
        if (kind == 0 && !made.empty()) {
            block = made[random() % made.size()];  // a duplicate, or its span under another label
            // The copy above has replaced the label drawn first. Half of the copies draw another
            // one, which may turn out to be the same again.
            if (random() % 2 != 0) block.label = std::uniform_int_distribution<std::uint32_t>(0, 5)(random);
        } else if (kind == 1 && !made.empty()) {
            const ConvertedBlock& below = made[random() % made.size()];  // a neighbour right after it
            // There is no address after the top one, and end + 1 would wrap to 0. The block is
            // skipped, so a round can have fewer blocks than asked for.
            if (below.end == 0xFFFFFFFF) continue;
            block.start = below.end + 1;
            // The length is cut to the distance left to the top address, so the end can't wrap: a
            // start of 0xFFFFFFF0 leaves room for at most 15 more.
            block.end = block.start + std::min<std::uint32_t>(random() % 64, 0xFFFFFFFF - block.start);
        } else if (kind == 2) {
            block.end = 0xFFFFFFFF;
            // The start lies between 0xFFFFFF80 and 0xFFFFFFFF, so blocks of this kind all overlap
            // at the top address.
            block.start = block.end - random() % 128;
        } else {
            block.start = random() % span;
            block.end = block.start + static_cast<std::uint32_t>(random() % (span / 8 + 1));
        }
        // Later duplicates and neighbours can build on any earlier block, including other
        // neighbours, which gives chains that merge over several blocks.
        made.push_back(block);
        // The set is drawn separately from the block copied or continued, so duplicates and
        // neighbours also fall into different sets. A set may stay empty.
        sets[random() % sets.size()].push_back(block);
    }
    return sets;
}

// The IPv4 result can serve as the expectation because both mappings keep the order of addresses
// and leave no gap between the images of two successive ones. Overlaps, clipping and joins
// therefore happen at the same places.
TEST(BuildIpv6Table, GivesTheIpv4BlocksForIpv4BlocksMappedIntoIpv6) {
    // "AU" and "AU|X" differ when blocks are ordered but are the same label as shown, so their
    // blocks can join. "PRIVATE" and the empty label give no country code.
    const char* const kLabels[] = {"AU", "DE", "AU|X", "DE|Y", "PRIVATE", ""};
    // Each IPv4 address a as the IPv6 addresses the mapping gives it, first
    // to last: neighbours stay neighbours, and 255.255.255.255 maps to the
    // top address under the second one.
    struct Mapping {
        const char* name;
        Address6 (*first)(std::uint32_t);
        Address6 (*last)(std::uint32_t);
    };
    // With the base, address 255 becomes 2001:db8::ff. With the /32 mapping, address 1 covers
    // 0:1:: to 0:1:ffff:ffff:ffff:ffff:ffff:ffff, and address 2 starts right after it at 0:2::.
    // The value is widened to Address6 before the shift, as 32 bits can't be shifted by 96.
    const Mapping kMappings[] = {
        {"plus a base", [](std::uint32_t a) { return (Address6{0x20010db8} << 96) + a; },
         [](std::uint32_t a) { return (Address6{0x20010db8} << 96) + a; }},
        {"each address a /32", [](std::uint32_t a) { return Address6{a} << 96; },
         [](std::uint32_t a) { return Address6{a} << 96 | ((Address6{1} << 96) - 1); }},
    };
    // The fixed seed makes repeated runs with the same standard library draw the same blocks, so
    // the round number in a failure is enough to find it again.
    std::mt19937 random(23);
    // The last rounds are large enough for the table to be sorted on the workers.
    for (int round = 0; round < 300; ++round) {
        // 290 small rounds, then 8 of 20000 blocks and 2 of three times kParallelMinimum.
        const std::size_t count = round < 290   ? std::uniform_int_distribution<std::size_t>(0, 60)(random)
                                  : round < 298 ? 20000
                                                : 3 * kParallelMinimum;
        const std::vector<std::vector<ConvertedBlock>> blocks = random_ipv4_sets(random, count);
        for (const Mapping& mapping : kMappings) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << mapping.name);
            std::vector<ConvertedBlocks> sets(blocks.size());
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                sets[k].keep_ipv6(true);
                for (const ConvertedBlock& block : blocks[k]) {
                    // Both forms go into the same set, in the same order and under the same label
                    // text, so the two tables start from matching input.
                    sets[k].add(block.start, block.end, kLabels[block.label]);
                    sets[k].add6(mapping.first(block.start), mapping.last(block.end), kLabels[block.label]);
                }
            }
            NoTrace quiet;
            testing::FakeWorkers ipv4_workers(3, testing::TaskOrder::shuffled, static_cast<std::uint32_t>(round));
            BlockTable ipv4;
            ipv4.load_block_table(pointers(sets), quiet, ipv4_workers);
            ipv4.order_blocks(quiet, ipv4_workers);
            remove_overlaps(ipv4, quiet, ipv4_workers);
            CountryCodeList countries;
            // The comparison below goes by position, so the blocks are put in order again whenever
            // the merge returns a count above zero.
            if (merge_same_country(ipv4, quiet, countries, ipv4_workers) > 0) ipv4.order_blocks(quiet, ipv4_workers);
            Texts expected;
            for (const Block& block : ipv4.blocks) {
                const std::string& name = ipv4.labels.name(block.label);
                // A block runs from the first image of its start to the last image of its end. The
                // label is cut at "|" to match the labels as shown: "AU|X" gives "AU", and without
                // a "|" find returns npos and substr keeps the whole name.
                expected.push_back(ipv6_address_text(mapping.first(block.start)) + "|" +
                                   ipv6_address_text(mapping.last(block.end)) + "|" + name.substr(0, name.find('|')));
            }

            // The expected blocks are computed once for each mapping and hold for every setup, so
            // the result must not depend on how the work is shared out.
            for (const testing::WorkerSetup& setup : testing::worker_setups({2, 3, 4})) {
                SCOPED_TRACE(setup.name());
                testing::FakeWorkers workers = setup.workers();
                const Ipv6Table table = build_ipv6_table(pointers(sets), workers);
                // A mismatch here ends the whole test, while the two checks after it only record a
                // failure.
                ASSERT_EQ(texts_of(table), expected);
                EXPECT_EQ(table.country_codes, countries.finished());
                EXPECT_EQ(table.block_total, static_cast<std::int64_t>(expected.size()));
            }
        }
    }
}

}  // namespace
}  // namespace quarnel
