// The reading of a run's inputs on workers that take their tasks in every
// order: what it gives and tells is what reading one file after the other
// gives and tells, whatever the number of workers, the order of their tasks
// and the rounds the pieces are read in.

#include "input/input_reading.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake_platform.h"
#include "input/input_report.h"
#include "record_forms.h"

namespace quarnel {
namespace {

using testing::FakePlatform;
using testing::FakeWorkers;
using testing::FileOp;
using testing::JobRunning;
using testing::TaskOrder;

// A registry file of `count` records of `label`, from 1.0.0.0 on, and
// `count6` ipv6 records of the label, from 2001:db8:0::/48 on.
std::string registry_file(int count, const std::string& label, int first = 0, int count6 = 0) {
    std::string text = "2|test|20141201|" + std::to_string(count + count6) + "|19830101|20141130|+0000\n";
    text += "test|*|ipv4|*|" + std::to_string(count) + "|summary\n";
    if (count6 > 0) text += "test|*|ipv6|*|" + std::to_string(count6) + "|summary\n";
    for (int k = first; k < first + count; ++k)
        text += "test|" + label + "|ipv4|" + std::to_string(1 + k / 256) + "." + std::to_string(k % 256) +
                ".0.0|256|20100101|allocated\n";
    for (int k = first; k < first + count6; ++k)
        text += "test|" + label + "|ipv6|2001:db8:" + std::to_string(k) + "::|48|20100101|allocated\n";
    return text;
}

// What a reading gave and told. The blocks of a reading in which a file
// failed make no table: they do not count.
struct Reading {
    std::string console;
    std::string records;
    std::string records6;
    InputTotals totals;
    bool operator==(const Reading& other) const {
        return console == other.console && totals.failed_inputs == other.totals.failed_inputs &&
               totals.blocks_found == other.totals.blocks_found && totals.ipv6_blocks == other.totals.ipv6_blocks &&
               (totals.failed_inputs > 0 || (records == other.records && records6 == other.records6));
    }
};

// The files of `fake` named in `names` (empty: a mask that matched none)
// read with `workers`.
Reading read_files(FakePlatform& fake, Workers& workers, const std::vector<std::string>& names,
                   const ReadingLimits& limits, bool debug = false) {
    Console console(fake);
    console.set_debug(debug);
    InputReport report(fake, console);
    std::vector<InputFile> inputs;
    for (const std::string& name : names)
        inputs.push_back(name.empty() ? InputFile{"", "", "missing-*"} : InputFile{"", name, name});
    InputsRead read = read_inputs(fake, workers, inputs, report, limits);
    Reading result;
    result.totals = read.checks->finish(report);
    for (const auto& part : read.blocks) {
        result.records += record_text(*part);
        result.records6 += record6_text(*part);
    }
    result.console = fake.console;
    EXPECT_EQ(fake.open_files(), 0);
    return result;
}

// Pieces of a few dozen bytes, a few of them to a round.
ReadingLimits small_pieces(std::uint64_t piece) {
    ReadingLimits limits;
    limits.piece_file_size = 200;
    limits.min_piece = piece;
    limits.max_piece = piece;
    limits.held_for_digests = piece * 3;
    limits.held_in_last_round = piece * 5;
    return limits;
}

// The same limits, the IPv6 blocks kept.
ReadingLimits keeping_ipv6(ReadingLimits limits) {
    limits.keep_ipv6 = true;
    return limits;
}

struct Files {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> inputs;
};

void add_files(FakePlatform& fake, const Files& files) {
    for (const auto& [name, bytes] : files.files) fake.add_file(name, bytes);
}

const std::string kLarge = registry_file(40, "US");
const std::string kOther = registry_file(25, "DE", 100);
const std::string kLarge6 = registry_file(40, "US", 0, 30);
const std::string kOther6 = registry_file(25, "DE", 100, 20);

// Many small files, converted a few to a worker's set, with a file read in
// pieces and a mask that matched nothing among them.
Files many_small_files() {
    Files many;
    for (int k = 0; k < 30; ++k) {
        const std::string name = "s" + std::to_string(k);
        many.files.emplace_back(name, registry_file(2, k % 3 == 0 ? "FR" : "DE", 300 + 3 * k));
        many.inputs.push_back(name);
        if (k == 11) {
            many.files.emplace_back("a", kLarge);
            many.files.emplace_back("a.md5", FakePlatform::md5_of(kLarge));
            many.inputs.push_back("a");
        }
        if (k == 20) many.inputs.push_back("");
    }
    return many;
}

const Files kCases[] = {
    // Files read in pieces, checked and not, beside files read whole.
    {{{"a", kLarge},
      {"a.md5", FakePlatform::md5_of(kLarge)},
      {"b", "x|FR|ipv4|9.0.0.0|256|0|a\n"},
      {"c", kOther},
      {"c.md5", FakePlatform::md5_of(kOther)},
      {"d", kOther},
      {"e", "\"3.0.0.0\",\"3.0.0.255\",\"US\"\n"}},
     {"a", "b", "c", "", "d", "e"}},
    // A checksum that does not agree, and a file cut in its last line.
    {{{"a", kLarge},
      {"a.md5", FakePlatform::md5_of(kOther)},
      {"c", kOther.substr(0, kOther.size() - 3)},
      {"d", kLarge}},
     {"a", "c", "d"}},
    // A file that its pieces cannot take: a line of another format.
    {{{"a", kLarge + "1.0.0.0,1.0.0.255,AU\n" + kOther}, {"a.md5", FakePlatform::md5_of(kLarge)}, {"d", kOther}},
     {"a", "d"}},
    many_small_files(),
    // IPv6 blocks in files read in pieces, checked and not, beside files
    // read whole; a file that fails its check, whose IPv6 blocks go too.
    {{{"a", kLarge6},
      {"a.md5", FakePlatform::md5_of(kLarge6)},
      {"b", "x|FR|ipv6|2001:db8::|32|0|a\nx|FR|ipv4|9.0.0.0|256|0|a\n"},
      {"c", kOther6},
      {"e", "\"3.0.0.0\",\"3.0.0.255\",\"US\"\n2001:db8::,2001:db8::ff,AU\n2001:db8::1,2001:db8::,AU\n"}},
     {"a", "b", "c", "e"}},
    {{{"a", kLarge6}, {"c", kOther6}, {"d", kOther6}, {"d.md5", FakePlatform::md5_of(kOther)}}, {"a", "c", "d"}},
};

TEST(InputReading, TellsAndGivesWhatOneFileAfterTheOtherDoesInEveryOrder) {
    for (std::size_t c = 0; c < std::size(kCases); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        for (int variant = 0; variant < 4; ++variant) {
            const bool debug = variant % 2 == 1;
            const bool keep = variant >= 2;
            auto limits = [keep](std::uint64_t piece) {
                return keep ? keeping_ipv6(small_pieces(piece)) : small_pieces(piece);
            };
            FakePlatform serial;
            add_files(serial, kCases[c]);
            FakeWorkers one(1);
            const Reading expected = read_files(serial, one, kCases[c].inputs, limits(64), debug);
            if (!keep) {
                EXPECT_EQ(expected.records6, "");
            }
            for (unsigned count : {2u, 3u, 8u}) {
                for (TaskOrder order : {TaskOrder::forward, TaskOrder::backward, TaskOrder::shuffled}) {
                    for (std::uint64_t piece : {17u, 64u, 500u}) {
                        // Jobs refused, hashed by the caller at once, or
                        // run when waited for: the digests fall behind the
                        // conversion by a round, and the last still runs
                        // when the reading returns.
                        const JobRunning jobs = piece == 64 ? JobRunning::refused : JobRunning::when_waited;
                        SCOPED_TRACE(std::to_string(count) + " workers, pieces of " + std::to_string(piece) +
                                     ", order " + std::to_string(static_cast<int>(order)) + (debug ? ", /D" : "") +
                                     (keep ? ", IPv6 kept" : ""));
                        FakePlatform fake;
                        add_files(fake, kCases[c]);
                        FakeWorkers workers(count, order, count + static_cast<std::uint32_t>(piece), jobs);
                        const Reading got = read_files(fake, workers, kCases[c].inputs, limits(piece), debug);
                        EXPECT_EQ(got.console, expected.console);
                        EXPECT_TRUE(got == expected);
                    }
                }
            }
        }
    }
}

// The IPv6 blocks kept are counted apart, for the files that did not fail;
// the console lines and the IPv4 blocks are those of a reading that drops
// them, but for the traces of the IPv6 rows that it alone reads.
TEST(InputReading, Ipv6BlocksKeptAreCountedApart) {
    for (unsigned count : {1u, 4u}) {
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + " workers" + (debug ? ", /D" : ""));
            for (const Files& files : {kCases[4], kCases[5]}) {
                FakePlatform without, with;
                add_files(without, files);
                add_files(with, files);
                FakeWorkers workers(count, TaskOrder::shuffled);
                const Reading dropped = read_files(without, workers, files.inputs, small_pieces(40), debug);
                const Reading kept = read_files(with, workers, files.inputs, keeping_ipv6(small_pieces(40)), debug);
                EXPECT_EQ(kept.records, dropped.records);
                EXPECT_EQ(kept.totals.blocks_found, dropped.totals.blocks_found);
                EXPECT_EQ(kept.totals.failed_inputs, dropped.totals.failed_inputs);
                EXPECT_EQ(dropped.totals.ipv6_blocks, 0);
                EXPECT_EQ(dropped.records6, "");
                std::string console = dropped.console;
                const std::size_t e = console.find(" + e");
                if (debug && e != std::string::npos)
                    console.insert(console.find("   Found", e),
                                   "[D] Invalid address block: 2001:db8::1,2001:db8::,AU\r\n");
                EXPECT_EQ(kept.console, console);
            }
        }
    }
    // Those of a file that failed do not count.
    FakePlatform fake;
    add_files(fake, kCases[5]);
    FakeWorkers workers(4, TaskOrder::shuffled);
    const Reading failed = read_files(fake, workers, kCases[5].inputs, keeping_ipv6(small_pieces(40)));
    EXPECT_EQ(failed.totals.failed_inputs, 1);
    EXPECT_EQ(failed.totals.ipv6_blocks, 30 + 20);

    FakePlatform good;
    add_files(good, kCases[4]);
    const Reading read = read_files(good, workers, kCases[4].inputs, keeping_ipv6(small_pieces(40)));
    EXPECT_EQ(read.totals.failed_inputs, 0);
    EXPECT_EQ(read.totals.ipv6_blocks, 30 + 1 + 20 + 1);
    EXPECT_EQ(read.totals.read_in_pieces, 2);
    EXPECT_TRUE(read.records6.starts_with("2001:db8::|2001:db8:0:ffff:ffff:ffff:ffff:ffff|US\r\n")) << read.records6;
    EXPECT_TRUE(read.records6.ends_with("2001:db8::|2001:db8::ff|AU\r\n")) << read.records6;
}

// Pieces are used where they can be: the checked files too, and those in
// several rounds; a file that they cannot take is read line by line.
TEST(InputReading, LargeFilesAreReadInPiecesAndTheRestLineByLine) {
    FakePlatform fake;
    add_files(fake, kCases[0]);
    FakeWorkers workers(4, TaskOrder::shuffled);
    EXPECT_EQ(read_files(fake, workers, kCases[0].inputs, small_pieces(40)).totals.read_in_pieces, 3);

    FakePlatform other;
    add_files(other, kCases[2]);
    const Reading read = read_files(other, workers, kCases[2].inputs, small_pieces(40));
    EXPECT_EQ(read.totals.read_in_pieces, 1);
    EXPECT_EQ(read.totals.read_again, 1);
}

// The checksum files are found by one listing of each directory, whatever
// the number of files in it and the way each file is read. Every checksum
// disagrees: each checked file fails, so each checksum file was found.
TEST(InputReading, EachDirectoryIsListedOnceForItsChecksumFiles) {
    for (unsigned count : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(count) + " workers");
        FakePlatform fake;
        std::vector<InputFile> inputs;
        for (int k = 0; k < 30; ++k) {
            const std::string directory = k % 3 == 0 ? "in/" : "";
            const std::string name = "f" + std::to_string(k);
            const std::string bytes = k % 5 == 0 ? kLarge : "x|FR|ipv4|9.0." + std::to_string(k) + ".0|256|0|a\n";
            fake.add_file(directory + name, bytes);
            if (k % 2 == 0)
                fake.add_file(directory + name + (k % 4 == 0 ? ".md5" : ".MD5"), FakePlatform::md5_of(bytes + "x"));
            inputs.push_back(InputFile{directory, name, directory + "f*"});
        }
        Console console(fake);
        InputReport report(fake, console);
        FakeWorkers workers(count);
        InputsRead read = read_inputs(fake, workers, inputs, report, small_pieces(64));
        const InputTotals totals = read.checks->finish(report);
        EXPECT_EQ(totals.failed_inputs, 15);
        EXPECT_EQ(totals.read_in_pieces, count > 1 ? 6 : 0);
        EXPECT_EQ(fake.searches, (std::vector<std::string>{"in/*.md5", "*.md5"}));
    }
}

// A file written to while it is read, one record's country changed: every
// block of a checked file comes from the bytes its digest was fed with,
// whichever read the change comes before, also when the file's stamp does
// not change (a writer that has it mapped). The checksum file holds the
// digest of the new bytes: the file passes its check only with the blocks
// of the new bytes.
TEST(InputReading, AFileChangedWhileReadGivesTheBlocksOfTheBytesItsDigestChecked) {
    const std::string before = registry_file(12, "US");
    for (std::size_t changed = before.find("|US|"); changed != std::string::npos;
         changed = before.find("|US|", changed + 1)) {
        std::string after = before;
        after.replace(changed, 4, "|CA|");
        FakePlatform model;
        model.add_file("f", after);
        FakeWorkers one(1);
        const std::string new_blocks = read_files(model, one, {"f"}, {}).records;
        for (TaskOrder order : {TaskOrder::forward, TaskOrder::backward, TaskOrder::shuffled}) {
            for (int change_at = 1; change_at < 16; ++change_at) {
                SCOPED_TRACE("country at " + std::to_string(changed) + " changed before read " +
                             std::to_string(change_at));
                FakePlatform fake;
                fake.add_file("f", before);
                fake.add_file("f.md5", FakePlatform::md5_of(after));
                int reads = 0;
                fake.on_operation = [&](FileOp op, const std::string& path) {
                    if (op == FileOp::read && path == "f" && ++reads == change_at) fake.files["f"].bytes = after;
                };
                FakeWorkers workers(4, order, static_cast<std::uint32_t>(change_at));
                const Reading read = read_files(fake, workers, {"f"}, small_pieces(50));
                if (read.totals.failed_inputs == 0) {
                    EXPECT_EQ(read.records, new_blocks);
                } else {
                    EXPECT_NE(read.console.find("Checksum mismatch (f.md5)"), std::string::npos) << read.console;
                }
            }
        }
    }
}

// A read that fails in any piece, or on any worker: the file is read again
// line by line, or fails with the reason; never another file's blocks.
TEST(InputReading, AFailedReadOnAnyWorker) {
    // The files of the second case all pass: their IPv6 blocks are held to
    // those of one file after the other too.
    const struct {
        const Files& files;
        std::vector<const char*> failing;
        bool keep;
    } cases[] = {{kCases[0], {"a", "c", "d", "a.md5"}, false}, {kCases[4], {"a", "b", "c", "e", "a.md5"}, true}};
    for (const auto& c : cases) {
        FakePlatform model;
        add_files(model, c.files);
        FakeWorkers one(1);
        const ReadingLimits limits = c.keep ? keeping_ipv6(small_pieces(40)) : small_pieces(40);
        const Reading expected = read_files(model, one, c.files.inputs, c.keep ? keeping_ipv6({}) : ReadingLimits{});
        for (const char* file : c.failing) {
            for (int nth = 1; nth < 12; ++nth) {
                SCOPED_TRACE(std::string(file) + " read " + std::to_string(nth) + (c.keep ? ", IPv6 kept" : ""));
                FakePlatform fake;
                add_files(fake, c.files);
                fake.fail(FileOp::read, file, nth, "Input/output error");
                FakeWorkers workers(3, TaskOrder::shuffled, static_cast<std::uint32_t>(nth));
                const Reading read = read_files(fake, workers, c.files.inputs, limits);
                if (read.totals.failed_inputs == expected.totals.failed_inputs) {
                    EXPECT_TRUE(read == expected) << read.console;
                } else {
                    EXPECT_EQ(read.totals.failed_inputs, expected.totals.failed_inputs + 1);
                    EXPECT_NE(read.console.find("   Error: "), std::string::npos) << read.console;
                }
            }
        }
    }
}

// A small file whose read fails on a worker is read again with the files
// converted into one set with it, which still come in the order of the
// inputs; one whose reads keep failing fails alone.
TEST(InputReading, AFailedReadAmongManySmallFiles) {
    const Files many = many_small_files();
    FakePlatform model;
    add_files(model, many);
    FakeWorkers one(1);
    const Reading expected = read_files(model, one, many.inputs, {});
    for (const char* file : {"s0", "s7", "s12", "s29"}) {
        for (TaskOrder order : {TaskOrder::forward, TaskOrder::backward, TaskOrder::shuffled}) {
            SCOPED_TRACE(std::string(file) + " order " + std::to_string(static_cast<int>(order)));
            FakePlatform fake;
            add_files(fake, many);
            fake.fail(FileOp::read, file, 1, "Input/output error");
            FakeWorkers workers(2, order, 7);
            const Reading read = read_files(fake, workers, many.inputs, small_pieces(40));
            EXPECT_EQ(read.console, expected.console);
            EXPECT_EQ(read.records, expected.records);
            EXPECT_EQ(read.totals.read_again, 1);

            auto failing = [&](FakePlatform& with) {
                add_files(with, many);
                with.fail(FileOp::read, file, 0, "Input/output error");  // every read
            };
            FakePlatform serial, several;
            failing(serial);
            failing(several);
            const Reading failed_alone = read_files(serial, one, many.inputs, {});
            const Reading failed = read_files(several, workers, many.inputs, small_pieces(40));
            EXPECT_EQ(failed.totals.failed_inputs, expected.totals.failed_inputs + 1);
            EXPECT_EQ(failed.console, failed_alone.console);
        }
    }
}

// Memory that runs out on the worker converting a set of small files: the
// files before it in the set are told, then the failure goes on up.
TEST(InputReading, OutOfMemoryAmongManySmallFilesIsToldAfterTheFilesBeforeIt) {
    const Files many = many_small_files();
    for (TaskOrder order : {TaskOrder::forward, TaskOrder::backward}) {
        FakePlatform fake;
        add_files(fake, many);
        fake.on_operation = [&](FileOp op, const std::string& path) {
            if (op == FileOp::read && path == "s7") throw std::bad_alloc();
        };
        FakeWorkers workers(2, order);
        Console console(fake);
        InputReport report(fake, console);
        std::vector<InputFile> inputs;
        for (const std::string& name : many.inputs)
            inputs.push_back(name.empty() ? InputFile{"", "", "missing-*"} : InputFile{"", name, name});
        InputsRead read = read_inputs(fake, workers, inputs, report, small_pieces(40));
        EXPECT_TRUE(read.checks->ran_out_of_memory());
        EXPECT_EQ(fake.console, "");
        EXPECT_THROW(read.checks->finish(report), std::bad_alloc);
        EXPECT_TRUE(fake.console.ends_with(" + s6 (ARIN format)\r\n   Found 2 address blocks\r\n + s7"))
            << fake.console;
        EXPECT_TRUE(fake.console.starts_with(" + s0 (ARIN format)\r\n")) << fake.console;
        EXPECT_EQ(fake.open_files(), 0);
    }
}

// Memory that runs out on a worker: nothing is told until finish(), which
// tells the files before it, then the failure goes on up; nothing stays open.
TEST(InputReading, OutOfMemoryOnAWorkerIsToldAfterTheFilesBeforeIt) {
    for (int nth = 2; nth < 10; ++nth) {  // the first read, of its first line, is the run's own
        SCOPED_TRACE(nth);
        FakePlatform fake;
        add_files(fake, kCases[0]);
        int reads = 0;
        fake.on_operation = [&](FileOp op, const std::string& path) {
            if (op == FileOp::read && path == "c" && ++reads == nth) throw std::bad_alloc();
        };
        FakeWorkers workers(4, TaskOrder::backward);
        Console console(fake);
        InputReport report(fake, console);
        std::vector<InputFile> inputs;
        for (const std::string& name : kCases[0].inputs)
            inputs.push_back(name.empty() ? InputFile{"", "", "missing-*"} : InputFile{"", name, name});
        try {
            InputsRead read = read_inputs(fake, workers, inputs, report, small_pieces(40));
            EXPECT_FALSE(read.checks->may_succeed());
            EXPECT_TRUE(read.checks->ran_out_of_memory());
            EXPECT_EQ(fake.console, "");
            EXPECT_THROW(read.checks->finish(report), std::bad_alloc);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "thrown before the files were told";
        }
        EXPECT_TRUE(fake.console.starts_with(" + a (ARIN format)\r\n   Found 40 address blocks\r\n + b"))
            << fake.console;
        EXPECT_TRUE(fake.console.ends_with(" + c (ARIN format)\r\n")) << fake.console;
        EXPECT_EQ(fake.open_files(), 0);
    }
}

// A digest that runs out of memory while it hashes, on a job or on the
// caller: the checks say so before anything is told, then finish() tells the
// file's lines up to there and the failure goes on up.
TEST(InputReading, OutOfMemoryWhileHashingIsToldAfterTheFilesBeforeIt) {
    class ThrowingMd5 final : public Md5 {
    public:
        explicit ThrowingMd5(std::size_t room) : room_(room) {}
        void update(std::string_view bytes) override {
            if (bytes.size() > room_) throw std::bad_alloc();
            room_ -= bytes.size();
        }
        Result<std::string> finish() override { return std::string(32, '0'); }

    private:
        std::size_t room_;
    };
    class Platform final : public FakePlatform {
    public:
        std::size_t room = 0;
        Result<std::unique_ptr<Md5>> start_md5() override {
            return std::unique_ptr<Md5>(std::make_unique<ThrowingMd5>(room));
        }
    };
    for (JobRunning jobs : {JobRunning::refused, JobRunning::when_waited}) {
        for (std::size_t room : {0u, 100u, 1000u}) {
            SCOPED_TRACE(room);
            Platform fake;
            fake.room = room;
            add_files(fake, kCases[0]);
            FakeWorkers workers(4, TaskOrder::shuffled, 3, jobs);
            Console console(fake);
            InputReport report(fake, console);
            std::vector<InputFile> inputs;
            for (const std::string& name : kCases[0].inputs)
                inputs.push_back(name.empty() ? InputFile{"", "", "missing-*"} : InputFile{"", name, name});
            {
                InputsRead read = read_inputs(fake, workers, inputs, report, small_pieces(40));
                EXPECT_TRUE(read.checks->ran_out_of_memory());
                EXPECT_EQ(fake.console, "");
                EXPECT_THROW(read.checks->finish(report), std::bad_alloc);
            }
            EXPECT_EQ(fake.console, " + a (ARIN format)\r\n");
            EXPECT_EQ(fake.open_files(), 0);
        }
    }
}

}  // namespace
}  // namespace quarnel
