// --version of every program: its name, a blank and the version of this
// build on one line of standard output, nothing else, status 0. The programs
// under test may be another build of the same sources (the Windows one): they
// must carry the same version.

#include "platform/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace quarnel::e2e {
namespace {

struct Program {
    std::string name;
    std::function<RunResult(const std::string&, const std::vector<std::string>&)> run;
};

TEST(E2EVersion, EveryProgramPrintsItsNameAndTheBuildsVersion) {
    // The release's date, then the commit when built from git and whether
    // tracked files differed from it.
    const std::regex form(R"([0-9]{4}\.(0[1-9]|1[0-2])\.(0[1-9]|[12][0-9]|3[01])(\+g[0-9a-f]{7,40}(\.dirty)?)?)");
    EXPECT_TRUE(std::regex_match(QUARNEL_VERSION, form)) << QUARNEL_VERSION;

    std::vector<Program> programs = {
        {"quarnel", run_quarnel},
        {"quarnel-table",
         [](const std::string& directory, const std::vector<std::string>& arguments) {
             return run_table_tool(directory, arguments);
         }},
    };
#ifdef QUARNEL_FETCH_BINARY
    // The native quarnel-fetch runs behind no runner (Wine).
    if (std::getenv("QUARNEL_E2E_RUNNER") == nullptr || std::getenv("QUARNEL_E2E_FETCH_BINARY") != nullptr)
        programs.push_back({"quarnel-fetch", run_fetch});
#endif
    for (const Program& program : programs) {
        // Beside inputs and an old table, which it leaves alone.
        ScratchDirectory dir;
        dir.write("delegated-apnic-latest", "apnic|AU|ipv4|1.0.0.0|256|20110811|assigned\n");
        dir.write("GEOLOC.DAT", kOldTable);
        RunResult result = program.run(dir.path(), {"--version"});
        EXPECT_EQ(result.console, program.name + " " + QUARNEL_VERSION + "\n") << program.name;
        EXPECT_EQ(result.errors, "") << program.name;
        EXPECT_EQ(result.exit_status, 0) << program.name;
        expect_file(dir, "GEOLOC.DAT", kOldTable);
        expect_file(dir, "COUNTRY.LST", kAbsent);
    }
}

}  // namespace
}  // namespace quarnel::e2e
