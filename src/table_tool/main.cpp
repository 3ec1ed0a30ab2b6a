/*
 * Hands the system platform and the arguments after the program name to the tool; its result is
 * the exit status.
 */
#include <string>
#include <vector>

#include "platform/platform.h"
#include "table_tool/command.h"

int main(int argc, char** argv) {
    std::unique_ptr<quarnel::Platform> platform = quarnel::make_system_platform(argc, argv);
    // With argc 0 there is no program name to skip.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quarnel::table_tool::run_table_tool(*platform, arguments);
}
