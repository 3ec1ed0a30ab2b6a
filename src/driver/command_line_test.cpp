#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// Switch letters as a compact text ("DF" for /D and /F) to keep the table readable.
std::string options_text(const RunOptions& o) {
    std::string text;
    if (o.debug) text += 'D';
    if (o.create_country_list) text += 'C';
    if (o.no_comment_line) text += 'X';
    if (o.fill_gaps) text += 'F';
    if (o.include_reserved) text += 'R';
    return text;
}

struct Case {
    std::string command_text;
    std::string options;  // switches found, in test order
    std::string mask;
};

TEST(CommandLine, SwitchesAndMask) {
    const Case cases[] = {
        {"", "", "delegated-*-latest"},
        {"/D /F", "DF", "delegated-*-latest"},
        {"/d /f", "DF", "delegated-*-latest"},
        {"/c/x/r", "CXR", "delegated-*-latest"},
        {"/R /X /F /C /D", "DCXFR", "delegated-*-latest"},
        {"delegated-arin-latest", "", "DELEGATED-ARIN-LATEST"},
        {"/C delegated-arin-latest /x", "CX", "DELEGATED-ARIN-LATEST"},
        {"*.txt /d", "D", "*.TXT"},
        // Only the two characters of a switch go, wherever they stand.
        {"/DEBUG", "D", "EBUG"},
        {"A/CB", "C", "AB"},
        {"in/fo", "F", "INO"},
        // A switch given twice is removed once.
        {"/D /D", "D", "/D"},
        {"/d file /d", "D", "FILE /D"},
        // Blanks are trimmed after each removal; tabs stay.
        {"   file.txt   /C   ", "C", "FILE.TXT"},
        {"file\t/C", "C", "FILE\t"},
        {"\t/C", "C", "\t"},
        // Without a switch nothing is trimmed.
        {"  file  ", "", "  FILE  "},
        // Quotes are not interpreted.
        {"\"my file\" /x", "X", "\"MY FILE\""},
        {"geoloc.dat", "", "GEOLOC.DAT"},
        // The code page 437 small letters go to their capitals; other bytes stay.
        {"\x81\x82\x84\x86\x87\x94\xA4\xA0\xE1", "", "\x9A\x90\x8E\x8F\x80\x99\xA5\xA0\xE1"},
    };
    for (const Case& c : cases) {
        CommandLine command = parse_command_text(c.command_text);
        EXPECT_FALSE(command.help) << c.command_text;
        EXPECT_EQ(options_text(command.options), c.options) << c.command_text;
        EXPECT_EQ(command.mask, c.mask) << c.command_text;
        EXPECT_EQ(command.switch_messages.size(), c.options.size()) << c.command_text;
    }
}

TEST(CommandLine, MessagesComeInTestOrder) {
    CommandLine command = parse_command_text("/r /f /x /c /d");
    const std::vector<std::string> expected = {
        "+ Debug mode enabled",
        "+ Create country code file (COUNTRY.LST)",
        "+ Building old beta format GEOLOC.DAT",
        "+ Address gap filling enabled",
        "+ Addresses assigned by RFC included in output",
    };
    EXPECT_EQ(command.switch_messages, expected);
}

TEST(CommandLine, QuestionMarkAnywhereAsksForHelpAndIgnoresSwitches) {
    for (const char* text : {"?", "/?", "/D /?", "file?.txt /C", "/c delegated-?-latest", "a?"}) {
        CommandLine command = parse_command_text(text);
        EXPECT_TRUE(command.help) << text;
        EXPECT_EQ(options_text(command.options), "") << text;
        EXPECT_TRUE(command.switch_messages.empty()) << text;
    }
}

}  // namespace
}  // namespace quarnel
