/*
 * Tests both parsers of the command line and the choice between them. Tables pair an input with
 * the fields it must give, and the loops compare help, usage error, switches and masks, naming the
 * failing input. Two helpers shorten the rows: options_text writes the switches found as letters
 * in test order, and message_count works out from those letters how many messages must come with
 * them. The text-form tests expect one mask in capitals, the word-form tests a list of masks in
 * the letter case given.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

// Switch letters as a compact text ("DF" for /D and /F) to keep the table readable.
std::string options_text(const RunOptions& o) {
    // The order of these lines must match that of the switch table, because the rows compare the
    // whole string: "/r /x" is expected as "XR".
    std::string text;
    if (o.debug) text += 'D';
    if (o.create_country_list) text += 'C';
    if (o.no_comment_line) text += 'X';
    if (o.fill_gaps) text += 'F';
    if (o.include_reserved) text += 'R';
    if (o.ipv6_table) text += '6';
    return text;
}

// How many switch messages the switches of options_text() give: /6 has none.
std::size_t message_count(const std::string& options) {
    // "CX6" stands for three switches but two messages.
    return options.size() - (options.find('6') == std::string::npos ? 0 : 1);
}

// One string is enough for the mask, since the text form makes exactly one out of whatever is
// left.
struct Case {
    std::string command_text;
    std::string options;  // switches found, in test order
    std::string mask;
};

// Expected masks are in capitals except the default one, which is put in after the upper-casing.
// In "/c/x/r" the switches go one by one, "/C/X/R", "/X/R", "/R", until nothing is left and the
// default mask steps in; a lone tab is not nothing, so "\t/C" keeps it as the mask.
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
        // /6 is tested last; upper-casing leaves the digit as it is.
        {"/6", "6", "delegated-*-latest"},
        {"/6 /c/x", "CX6", "delegated-*-latest"},
        {"file6 /6", "6", "FILE6"},
        {"a/6b", "6", "AB"},
        {"/6/6", "6", "/6"},
        // The code page 437 small letters go to their capitals; other bytes stay.
        {"\x81\x82\x84\x86\x87\x94\xA4\xA0\xE1", "", "\x9A\x90\x8E\x8F\x80\x99\xA5\xA0\xE1"},
    };
    for (const Case& c : cases) {
        CommandLine command = parse_command_text(c.command_text);
        EXPECT_FALSE(command.help) << c.command_text;
        EXPECT_EQ(options_text(command.options), c.options) << c.command_text;
        // Comparing with a list of one also proves that no second mask was made.
        EXPECT_EQ(command.masks, std::vector<std::string>{c.mask}) << c.command_text;
        EXPECT_EQ(command.switch_messages.size(), message_count(c.options)) << c.command_text;
    }
}

// Every switch's message, in the order in which they are announced.
const std::vector<std::string> kAllMessages = {
    "+ Debug mode enabled",
    "+ Create country code file (COUNTRY.LST)",
    "+ Building old beta format GEOLOC.DAT",
    "+ Address gap filling enabled",
    "+ Addresses assigned by RFC included in output",
};

TEST(CommandLine, MessagesComeInTestOrder) {
    // All six switches are given, out of order, yet five messages are expected: /6 is set without
    // one.
    EXPECT_EQ(parse_command_text("/r /f /6 /x /c /d").switch_messages, kAllMessages);
}

// The text form returns at the first "?" it finds, before it looks at any switch, so even the "/C"
// after "file?.txt" must leave no trace. Here a "?" cannot serve as a wildcard, unlike in the word
// form.
TEST(CommandLine, QuestionMarkAnywhereAsksForHelpAndIgnoresSwitches) {
    for (const char* text : {"?", "/?", "/D /?", "file?.txt /C", "/c delegated-?-latest", "a?"}) {
        CommandLine command = parse_command_text(text);
        EXPECT_TRUE(command.help) << text;
        EXPECT_EQ(options_text(command.options), "") << text;
        EXPECT_TRUE(command.switch_messages.empty()) << text;
    }
}

// The words a shell passes, one by one.
struct WordsCase {
    std::vector<std::string> words;
    std::string options;  // switches found, in test order
    std::vector<std::string> masks;
};

// "/Cx" and "/c/f/" have an odd length and "/DEBUG" breaks the pattern at its third character, so
// all three are masks. In {"/c/6", "-66"} the letter 6 is collected three times but sets its
// switch once.
TEST(CommandWords, SwitchWordsAndMasks) {
    const std::vector<std::string> kDefault = {"delegated-*-latest"};
    const WordsCase cases[] = {
        {{}, "", kDefault},
        // Switch words: "/" + a letter, repeated, or "-" + letters, in any case.
        {{"/C"}, "C", kDefault},
        {{"/c/f"}, "CF", kDefault},
        {{"/C/D/F/R/X"}, "DCXFR", kDefault},
        {{"-c"}, "C", kDefault},
        {{"-CF"}, "CF", kDefault},
        {{"-cdfrx"}, "DCXFR", kDefault},
        {{"-r", "/x", "-F"}, "XFR", kDefault},
        {{"/c", "-c", "/C/c"}, "C", kDefault},
        {{"-6"}, "6", kDefault},
        {{"/6"}, "6", kDefault},
        {{"-c6"}, "C6", kDefault},
        {{"-C6F"}, "CF6", kDefault},
        {{"/c/6", "-66"}, "C6", kDefault},
        {{"6", "a/6"}, "", {"6", "a/6"}},
        // A "/" inside a mask is never a switch; masks keep their letter case.
        {{"data/delegated-*"}, "", {"data/delegated-*"}},
        {{"/var/lib/geo/delegated-apnic-latest"}, "", {"/var/lib/geo/delegated-apnic-latest"}},
        {{"/srv/cache/data/x", "/d"}, "D", {"/srv/cache/data/x"}},
        {{"/DEBUG"}, "", {"/DEBUG"}},
        {{"/Cx"}, "", {"/Cx"}},
        {{"/C/"}, "", {"/C/"}},
        {{"/c/f/"}, "", {"/c/f/"}},
        {{"/"}, "", {"/"}},
        {{"a/CB"}, "", {"a/CB"}},
        // Several masks in order; blanks at the two ends go, tabs and inner blanks stay.
        {{"b*", "/C", "a*", "b*"}, "C", {"b*", "a*", "b*"}},
        {{"  my file  ", "x\t"}, "", {"my file", "x\t"}},
        {{"", "   ", "/F"}, "F", kDefault},
        {{"geoloc.dat"}, "", {"geoloc.dat"}},
        // Only the help words ask for help: any other word holding "?" is a mask.
        {{"delegated-?\?\?-latest", "/C"}, "C", {"delegated-?\?\?-latest"}},
        {{"file?.txt", "??", "/??", "?/?"}, "", {"file?.txt", "??", "/??", "?/?"}},
    };
    for (const WordsCase& c : cases) {
        // Brackets around each word make empty words and outer blanks visible in a failure
        // message.
        std::string shown;
        for (const std::string& w : c.words) shown += "[" + w + "]";
        CommandLine command = parse_command_words(c.words);
        EXPECT_FALSE(command.help) << shown;
        EXPECT_EQ(command.usage_error, "") << shown;
        EXPECT_EQ(options_text(command.options), c.options) << shown;
        EXPECT_EQ(command.switch_messages.size(), message_count(c.options)) << shown;
        EXPECT_EQ(command.masks, c.masks) << shown;
    }
}

// The rows put the help word behind switches, options and masks. No message may appear even for
// "/C", since the search for help words is over before any switch is looked at.
TEST(CommandWords, HelpWordsWinOverEverything) {
    const std::vector<std::vector<std::string>> cases = {
        {"/?"}, {"-h"}, {"--help"}, {"?"}, {"-x", "--help"}, {"/C", "file?.txt", "?"}, {"-q", "-h", "/D"}, {"-?"},
    };
    for (const auto& words : cases) {
        CommandLine command = parse_command_words(words);
        // front() needs a first word, so a row here must not be empty.
        EXPECT_TRUE(command.help) << words.front();
        EXPECT_EQ(command.usage_error, "") << words.front();
        EXPECT_TRUE(command.switch_messages.empty()) << words.front();
    }
}

// Help words and option names are compared in their exact letter case in this form, which makes
// "--HELP" and "--THREADS" unknown. "-c4" and "-cz" start with a switch letter, but one foreign
// character spoils the whole word.
TEST(CommandWords, OtherDashWordsAreUnknownOptions) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-H"}, "-H"},
        {{"-help"}, "-help"},
        {{"--HELP"}, "--HELP"},
        {{"--VERSION"}, "--VERSION"},
        {{"-"}, "-"},
        {{"---"}, "---"},
        {{"--threads4"}, "--threads4"},
        {{"--THREADS", "4"}, "--THREADS"},
        {{"-cz"}, "-cz"},
        {{"-7"}, "-7"},
        {{"-c4"}, "-c4"},
        {{"--c"}, "--c"},
        {{"/C", "-v", "-w"}, "-v"},
        {{"delegated-*", "-/c"}, "-/c"},
        {{"--help?"}, "--help?"},
        {{"-??"}, "-??"},
    };
    for (const auto& [words, unknown] : cases) {
        CommandLine command = parse_command_words(words);
        EXPECT_FALSE(command.help) << unknown;
        // With two unknown words, "-v" and "-w", the first is the one reported.
        EXPECT_EQ(command.usage_error, "Error: Unknown option " + unknown + ". Use /? for help.");
        // The row with "/C" before "-v" shows that a switch already read is not announced once a
        // later word is refused.
        EXPECT_TRUE(command.switch_messages.empty()) << unknown;
    }
}

// Options with values, as the next word or after "=", and "--".
struct OptionCase {
    // A thread count of 0 in a row means that --threads was not given, as the option itself allows
    // nothing below 1.
    std::vector<std::string> words;
    unsigned threads;
    std::string options;  // switches found, in test order
    std::vector<std::string> masks;
};

// The row with 2 and then 256 shows that the last value counts, and "007" that leading zeros are
// allowed. {"--", ""} gives the default mask, because an empty word is left out after "--" as
// well.
TEST(CommandWords, OptionsTakeTheirValues) {
    const std::vector<std::string> kDefault = {"delegated-*-latest"};
    const OptionCase cases[] = {
        {{"--threads", "4"}, 4, "", kDefault},
        {{"--threads=4"}, 4, "", kDefault},
        {{"a*", "--threads", "1", "b*"}, 1, "", {"a*", "b*"}},
        {{"--threads", "2", "--threads=256"}, 256, "", kDefault},
        {{"--threads", "007"}, 7, "", kDefault},
        // After "--" every word is a mask, whatever it looks like; help words too.
        {{"--", "--threads", "/C", "-c", "-h", "?", "--"}, 0, "", {"--threads", "/C", "-c", "-h", "?", "--"}},
        {{"/D", "--threads", "3", "--", "-x"}, 3, "D", {"-x"}},
        {{"--"}, 0, "", kDefault},
        {{"--", ""}, 0, "", kDefault},
    };
    for (const OptionCase& c : cases) {
        std::string shown;
        for (const std::string& w : c.words) shown += "[" + w + "]";
        CommandLine command = parse_command_words(c.words);
        EXPECT_FALSE(command.help) << shown;
        EXPECT_EQ(command.usage_error, "") << shown;
        EXPECT_EQ(command.options.threads, c.threads) << shown;
        EXPECT_EQ(options_text(command.options), c.options) << shown;
        EXPECT_EQ(command.masks, c.masks) << shown;
    }
}

// The refusals come from different checks. "-1", "+2", "four" and " 4" fail because they hold
// something other than digits, while "0" and "257" are read and then fall outside the range. The
// long row of nines is a valid double too, about 1e23, and fails at the upper end. In
// {"--threads", "--", "a*"} the "--" is used up as the value before it could end the options.
TEST(CommandWords, MissingAndBadValuesAreRefused) {
    // The range in this text is built from the option's row in the table, so changing the limits
    // of --threads means changing it here too.
    const std::string kRange = " for --threads (a whole number from 1 to 256). Use /? for help.";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--threads"}, "Error: Option --threads needs a value (N). Use /? for help."},
        {{"a*", "--threads"}, "Error: Option --threads needs a value (N). Use /? for help."},
        {{"--threads", "0"}, "Error: Bad value \"0\"" + kRange},
        {{"--threads", "257"}, "Error: Bad value \"257\"" + kRange},
        {{"--threads", "-1"}, "Error: Bad value \"-1\"" + kRange},
        {{"--threads", "+2"}, "Error: Bad value \"+2\"" + kRange},
        {{"--threads", "2.5"}, "Error: Bad value \"2.5\"" + kRange},
        {{"--threads", "four"}, "Error: Bad value \"four\"" + kRange},
        {{"--threads", " 4"}, "Error: Bad value \" 4\"" + kRange},
        {{"--threads="}, "Error: Bad value \"\"" + kRange},
        {{"--threads", "--", "a*"}, "Error: Bad value \"--\"" + kRange},
        {{"--threads", "99999999999999999999999"}, "Error: Bad value \"99999999999999999999999\"" + kRange},
    };
    for (const auto& [words, error] : cases) {
        CommandLine command = parse_command_words(words);
        EXPECT_FALSE(command.help) << error;
        EXPECT_EQ(command.usage_error, error);
    }
}

// The checks of unattended runs: the age of registry files, the shrinking
// of the table, and warnings as failures.
TEST(CommandWords, MaxAgeMaxShrinkAndStrict) {
    CommandLine none = parse_command_words({});
    // Both fields are optionals, so "not given" can be told from a limit of 0, which a row further
    // down sets on purpose.
    EXPECT_FALSE(none.options.max_age_days);
    EXPECT_FALSE(none.options.max_shrink_percent);
    EXPECT_FALSE(none.options.strict);

    // Mixes the two ways of giving a value with an option that takes none; the mask at the end
    // shows that --strict did not swallow the word after it.
    CommandLine all = parse_command_words({"--max-age", "3", "--max-shrink=5", "--strict", "a*"});
    EXPECT_EQ(all.usage_error, "");
    EXPECT_EQ(all.options.max_age_days, 3);
    EXPECT_EQ(all.options.max_shrink_percent, 5.0);
    EXPECT_TRUE(all.options.strict);
    EXPECT_EQ(all.masks, std::vector<std::string>{"a*"});
    // A decimal number may have a fraction, and the value must arrive unrounded.
    EXPECT_EQ(parse_command_words({"--max-age=0", "--max-shrink", "12.5"}).options.max_shrink_percent, 12.5);
    // Compares with a held 0: an optional left empty would not be equal to it.
    EXPECT_EQ(parse_command_words({"--max-age=0"}).options.max_age_days, 0);
    // The same option through the text form, where its name may be in capitals and a switch may
    // follow.
    EXPECT_EQ(parse_command_text("--MAX-AGE 3 --strict /c").options.max_age_days, 3);

    // The two endings differ in "a whole number" and "a number", which follows from what each
    // option takes.
    const std::string kAge = " for --max-age (a whole number from 0 to 36500). Use /? for help.";
    const std::string kShrink = " for --max-shrink (a number from 0 to 100). Use /? for help.";
    // "1.5" is refused for --max-age because of its point, whereas "100.5" is a proper number for
    // --max-shrink and fails only against the upper end of 100. "5%" fails at the percent sign.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--max-age"}, "Error: Option --max-age needs a value (DAYS). Use /? for help."},
        {{"--max-age", "-1"}, "Error: Bad value \"-1\"" + kAge},
        {{"--max-age", "1.5"}, "Error: Bad value \"1.5\"" + kAge},
        {{"--max-age", "36501"}, "Error: Bad value \"36501\"" + kAge},
        {{"--max-shrink"}, "Error: Option --max-shrink needs a value (PERCENT). Use /? for help."},
        {{"--max-shrink", "100.5"}, "Error: Bad value \"100.5\"" + kShrink},
        {{"--max-shrink", "5%"}, "Error: Bad value \"5%\"" + kShrink},
        {{"--strict=yes"}, "Error: Option --strict takes no value. Use /? for help."},
    };
    for (const auto& [words, error] : refused) EXPECT_EQ(parse_command_words(words).usage_error, error);
}

TEST(CommandText, OptionsAreWordsOfTheirOwn) {
    // In a row with an error the fields between text and error are not compared, so they hold mere
    // fillers.
    struct TextCase {
        std::string text;
        unsigned threads;
        std::string options;
        std::string mask;
        std::string error;
    };
    // In "a--threads 4" the word looked up is "a--threads", which matches no option and does not
    // start with two dashes, so it stays. "/Data/x" holds both "/D" and "/X" once in capitals, and
    // comes through whole only because the part behind "--" is joined after the switches are taken
    // out.
    const TextCase cases[] = {
        {"--threads 4", 4, "", "delegated-*-latest", ""},
        {"--THREADS=4 /c", 4, "C", "delegated-*-latest", ""},
        {"file --Threads  2 /D", 2, "D", "FILE", ""},
        {"--threads \"3\" a", 3, "", "A", ""},
        // An option's name inside a word is part of the mask.
        {"a--threads 4", 0, "", "A--THREADS 4", ""},
        // After "--" the rest is the mask: no switch is taken out of it.
        {"/C -- /Data/x --threads 4", 0, "C", "/DATA/X --THREADS 4", ""},
        {"left -- right", 0, "", "LEFT RIGHT", ""},
        {"--", 0, "", "delegated-*-latest", ""},
        // Other words that start with "-" stay in the mask, as before.
        {"-x file", 0, "", "-X FILE", ""},
        {"--threads", 0, "", "", "Error: Option --threads needs a value (N). Use /? for help."},
        {"--threads 0", 0, "", "",
         "Error: Bad value \"0\" for --threads (a whole number from 1 to 256). Use /? for help."},
        {"--verbose file", 0, "", "", "Error: Unknown option --verbose. Use /? for help."},
    };
    for (const TextCase& c : cases) {
        CommandLine command = parse_command_text(c.text);
        EXPECT_EQ(command.usage_error, c.error) << c.text;
        // A refused text is returned before its mask is made, so there is nothing more to compare.
        if (!c.error.empty()) continue;
        EXPECT_EQ(command.options.threads, c.threads) << c.text;
        EXPECT_EQ(options_text(command.options), c.options) << c.text;
        EXPECT_EQ(command.masks, std::vector<std::string>{c.mask}) << c.text;
    }
}

// Runs the same option through both forms by way of parse_command_line. Behind "--" it is a mask
// in either form, and with a value it is refused without setting the flag.
TEST(CommandLine, VersionOption) {
    const struct {
        CommandArguments arguments;
        bool version;
        std::string error;
    } cases[] = {
        {{true, {}, {"--version"}}, true, ""},
        {{true, {}, {"/C", "a*", "--version"}}, true, ""},
        {{true, {}, {"--version=1"}}, false, "Error: Option --version takes no value. Use /? for help."},
        {{true, {}, {"--", "--version"}}, false, ""},
        {{false, "--version", {}}, true, ""},
        {{false, "/c --VERSION a*", {}}, true, ""},
        {{false, "a* -- --version", {}}, false, ""},
    };
    for (const auto& c : cases) {
        // back() is reached only for rows in the split form, which must therefore hold at least
        // one word.
        const std::string shown = c.arguments.split ? c.arguments.words.back() : c.arguments.text;
        CommandLine command = parse_command_line(c.arguments);
        EXPECT_EQ(command.version, c.version) << shown;
        EXPECT_EQ(command.usage_error, c.error) << shown;
    }
}

// The quoted value is cut out, quotes included, before the rest is upper-cased: the directory
// keeps its small letters while the mask turns into capitals. The blank inside it must not end the
// value, and "-Q" shows that short names match in any letter case here.
TEST(CommandText, AQuotedValueHoldsBlanksAndKeepsItsLetterCase) {
    CommandLine command = parse_command_text("/c -o \"C:\\My Tables\" --dry-run -Q delegated-*");
    EXPECT_EQ(command.usage_error, "");
    EXPECT_EQ(command.options.output_directory, "C:\\My Tables");
    EXPECT_TRUE(command.options.dry_run);
    EXPECT_TRUE(command.options.quiet);
    EXPECT_EQ(options_text(command.options), "C");
    EXPECT_EQ(command.masks, std::vector<std::string>{"DELEGATED-*"});
}

TEST(CommandWords, MessagesComeInTestOrderOnceEach) {
    // The words give the letters R, F, 6, X, C, D and D; the second D must not bring a second
    // message.
    EXPECT_EQ(parse_command_words({"-rf6x", "/c/D", "-d"}).switch_messages, kAllMessages);
}

TEST(CommandLine, TheSystemsFormDecidesTheRules) {
    // In capitals the text holds "/D" at position 4, which is taken for the switch and cut out,
    // joining "DATA" and "ELEGATED-X".
    EXPECT_EQ(parse_command_line(CommandArguments{false, "data/delegated-x", {}}).masks,
              std::vector<std::string>{"DATAELEGATED-X"});
    // As a word of its own the same text does not start with "/" or "-", so it is a mask and stays
    // as given.
    EXPECT_EQ(parse_command_line(CommandArguments{true, {}, {"data/delegated-x"}}).masks,
              std::vector<std::string>{"data/delegated-x"});
}

}  // namespace
}  // namespace quarnel
