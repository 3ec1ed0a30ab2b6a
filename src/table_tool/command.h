#pragma once

// The quarnel-table program: its subcommands lookup, diff and check, their
// arguments, their output and their exit status.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace quarnel::table_tool {

// Runs the program with its arguments (without its own name) and returns
// the exit status: 0, 1 or 2 as each subcommand defines them; 2 as well for
// a usage error, an unreadable file or output that cannot be written.
int run_table_tool(Platform& platform, const std::vector<std::string>& arguments);

}  // namespace quarnel::table_tool
