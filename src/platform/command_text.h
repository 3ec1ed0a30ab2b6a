#pragma once

// The command text: what follows the program's own name on a command line
// that the system hands over as one text.

#include <string_view>

namespace quarnel {

// The command line without the program name. A name that starts with a
// double quote runs to the next double quote; any other name runs up to the
// first byte of code 32 or less. Blanks (code 32 only) after the name are
// skipped; a tab after an unquoted name stays, as the first byte of the
// result. A quoted name that is never closed takes the whole line. Nothing
// else is changed: quotes, tabs and blanks inside and at the end stay.
std::string_view skip_program_name(std::string_view command_line);

}  // namespace quarnel
