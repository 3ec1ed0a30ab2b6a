#include "platform/command_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel {
namespace {

struct Case {
    const char* command_line;
    const char* command_text;
};

TEST(SkipProgramName, TakesWhatFollowsTheName) {
    const Case cases[] = {
        {"quarnel", ""},
        {"", ""},
        {"quarnel /C", "/C"},
        {"quarnel   a.txt  /C  ", "a.txt  /C  "},
        {"C:\\tools\\quarnel.exe delegated-*-latest", "delegated-*-latest"},
        // A tab ends an unquoted name and stays, like the blanks after it.
        {"quarnel\t/C", "\t/C"},
        {"quarnel\t /C", "\t /C"},
        {"quarnel \t/C", "\t/C"},
        // A quoted name may hold blanks; the text may start right after it.
        {"\"C:\\Program Files\\quarnel.exe\"  /D", "/D"},
        {"\"quarnel\"/D", "/D"},
        {"\"quarnel\"\t/D", "\t/D"},
        {"\"quarnel\"", ""},
        // Quotes in the text are not interpreted.
        {"quarnel \"my file.txt\" /c", "\"my file.txt\" /c"},
        {"qu\"ar nel x", "nel x"},
        // A quote that is never closed: all of it is the name.
        {"\"quarnel /C", ""},
        // Bytes above 127 belong to the name.
        {"qu\x84rnel\x84 x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(skip_program_name(c.command_line)), c.command_text) << c.command_line;
    }
}

}  // namespace
}  // namespace quarnel
