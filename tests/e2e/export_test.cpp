// The exports of quarnel-table read back by the real programs that consume
// them: mmdblookup, Python's maxminddb reader, nginx with its geoip2 module,
// nft and ipset in a network namespace of the test's own, iprange (and
// Python's ipaddress module for the IPv6 lists), and quarnel itself on the
// CSV. Each answers the same sample of IPv4 and IPv6 addresses as
// `quarnel-table lookup` does (tests/e2e/export_consumers.py asks them).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kConsumers = std::string(QUARNEL_SOURCE_DIR) + "/tests/e2e/export_consumers.py";
constexpr int kSampleSize = 10000;

// The tables (GEOLOC.DAT, GEOLOC6.DAT), their exports under their default
// names, last night's exports of other tables (LAST.nft, LAST.ipset), the
// sample, lookup's answers to it, and quarnel's tables from the CSV export
// (roundtrip/GEOLOC.DAT, roundtrip/GEOLOC6.DAT).
struct World {
    ScratchDirectory dir;
    std::string failure;  // why the world could not be made
};

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

void make_world(World& world, const std::string& name) {
    const ScratchDirectory& dir = world.dir;
    auto fail = [&](const std::string& step, const RunResult& result) {
        world.failure =
            step + " ended with status " + std::to_string(result.exit_status) + ": " + result.console + result.errors;
    };
    std::vector<std::string> arguments = {"/R", "/6"};
    if (name == "generated") {
        RunResult made = run_shell(dir.path(), "/usr/bin/python3 " + quoted(QUARNEL_SOURCE_DIR "/bench/generate.py") +
                                                   " --scale 0.1 --seed 5 --out world --quiet");
        if (made.exit_status != 0) return fail("bench/generate.py", made);
        arguments.insert(arguments.begin(), "world/delegated-*-latest");
    } else {
        for (const auto& entry : fs::directory_iterator(fs::path(QUARNEL_SOURCE_DIR) / "examples"))
            if (entry.path().filename().string().rfind("delegated-", 0) == 0)
                fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename());
    }
    RunResult built = run_quarnel(dir.path(), arguments);
    if (built.exit_status != 0) return fail("quarnel /6", built);
    for (const char* format : {"mmdb", "nft", "ipset", "cidr", "csv"}) {
        RunResult exported = run_table_tool(dir.path(), {"export", format});
        if (exported.exit_status != 0) return fail(std::string("export ") + format, exported);
    }
    // Last night's tables: every other block of tonight's.
    for (const char* table : {"GEOLOC.DAT", "GEOLOC6.DAT"}) {
        std::istringstream lines(dir.read(table));
        std::string last;
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("#", 0) != 0 && count++ % 2 == 0) last += line + "\n";
        dir.write(std::string("LAST-") + table, last);
    }
    for (const char* format : {"nft", "ipset"}) {
        RunResult exported = run_table_tool(dir.path(), {"export", format, "--table", "LAST-GEOLOC.DAT", "--table6",
                                                         "LAST-GEOLOC6.DAT", "--out", std::string("LAST.") + format});
        if (exported.exit_status != 0) return fail(std::string("export of the LAST tables as ") + format, exported);
    }
    RunResult sampled =
        run_shell(dir.path(), "/usr/bin/python3 " + quoted(kConsumers) + " sample . " + std::to_string(kSampleSize));
    if (sampled.exit_status != 0) return fail("the sample", sampled);
    RunResult looked_up = run_table_tool(dir.path(), {"lookup"}, dir.read("sample.txt"));
    if (looked_up.exit_status > 1) return fail("quarnel-table lookup", looked_up);
    dir.write("expected.txt", looked_up.console);
    dir.write("roundtrip/GEOLOC.csv", dir.read("GEOLOC.csv"));
    RunResult again = run_quarnel(dir.at("roundtrip"), {"GEOLOC.csv", "/6"});
    if (again.exit_status != 0) return fail("quarnel /6 on the CSV export", again);
}

// Each world is made once for the test program.
const World& world(const std::string& name) {
    static std::map<std::string, std::unique_ptr<World>> worlds;
    std::unique_ptr<World>& made = worlds[name];
    if (!made) {
        made = std::make_unique<World>();
        make_world(*made, name);
    }
    return *made;
}

bool in_own_namespace(const std::string& consumer) {
    return consumer == "nft" || consumer == "ipset";
}

using Param = std::tuple<const char*, const char*>;  // world, consumer

class ExportConsumers : public ::testing::TestWithParam<Param> {};

TEST_P(ExportConsumers, AnswerAsLookupDoes) {
    const std::string name = std::get<0>(GetParam());
    const std::string consumer = std::get<1>(GetParam());
    if (std::getenv("QUARNEL_E2E_WINDOWS") != nullptr)
        GTEST_SKIP() << "the consumers are Linux programs, started through the shell";
    std::string command = "/usr/bin/python3 " + quoted(kConsumers) + " " + consumer + " .";
    if (in_own_namespace(consumer)) {
        ScratchDirectory probe;
        if (run_shell(probe.path(), "unshare -n true").exit_status != 0)
            GTEST_SKIP() << "unshare -n is not permitted here (it needs root): " << consumer
                         << " loads its sets only in a network namespace of the test's own";
        command = "unshare -n " + command;
    }
    const World& made = world(name);
    ASSERT_EQ(made.failure, "");
    RunResult result = run_shell(made.dir.path(), command);
    EXPECT_EQ(result.exit_status, 0) << result.console << result.errors;
    EXPECT_NE(result.console.find(consumer + ": " + std::to_string(kSampleSize) + " of " + std::to_string(kSampleSize) +
                                  " addresses agree"),
              std::string::npos)
        << result.console << result.errors;
    std::cout << result.console;
}

INSTANTIATE_TEST_SUITE_P(Worlds, ExportConsumers,
                         ::testing::Combine(::testing::Values("generated", "examples"),
                                            ::testing::Values("mmdblookup", "maxminddb", "nginx", "nft", "ipset",
                                                              "iprange", "csv")),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                         });

}  // namespace
}  // namespace quarnel::e2e
