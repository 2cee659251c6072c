// sys_args_test.cpp: the command line as the entry point splits it.
#include <string.h>

#include <string>
#include <vector>

#include "platform/sys_local.h"
#include "tests/support/test_support.h"

namespace {

// Turns text into words and words back into text. The splitting cases share one helper, which
// hands the splitter a writable, zero-terminated copy and takes the words out as strings before
// that copy dies. The joining case works from a fixed argument list instead.
std::vector<std::string> Split(const std::string &line) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    const char *argv[MAX_SYS_ARGV];
    int         count = Sys_SplitCommandLine(text.data(), argv);
    return std::vector<std::string>(argv, argv + count);
}

}  // namespace

TEST(SysArgs, SplitsOnEverythingButPrintableCharacters) {
    // The literals break after \x01 and \xc8 because the next letter would otherwise be read as
    // another hex digit.
    static const struct {
        const char              *what;
        std::string              line;
        std::vector<std::string> words;
    } cases[] = {
        {"plain words", "-game x +map start", {"", "-game", "x", "+map", "start"}},
        {"quotes mean nothing", "say \"a b\"", {"", "say", "\"a", "b\""}},
        {"tab and control bytes", "a\tb\x01" "c", {"", "a", "b", "c"}},
        {"high bytes separate", "a\xc8" "b", {"", "a", "b"}},
        {"leading and trailing blanks", "  x  ", {"", "x"}},
        {"empty line", "", {""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Split(c.line), c.words);
    }
}

TEST(SysArgs, KeepsAtMostFortyNineWords) {
    std::string line;
    for (int i = 0; i < 60; i++)
        line += "w" + std::to_string(i) + " ";
    std::vector<std::string> words = Split(line);
    // Entry 0 is the empty program name, so 49 words remain: w0 to w48, and w49 onwards is
    // dropped.
    ASSERT_EQ(words.size(), 50u);
    EXPECT_EQ(words[1], "w0");
    EXPECT_EQ(words[49], "w48");
}

TEST(SysArgs, JoinsWithSingleBlanksWithinTheBuffer) {
    const char *argv[] = {"kelvorth", "-dedicated", "+map", "kel1m4"};
    char        out[64];
    Sys_JoinArguments(4, (char **)argv, out, sizeof(out));
    EXPECT_STREQ(out, "-dedicated +map kel1m4");

    char small[12];
    Sys_JoinArguments(4, (char **)argv, small, sizeof(small));
    // The first word takes 11 of 12 bytes with its terminator; "+map" would need 16, so it is left
    // out whole.
    EXPECT_STREQ(small, "-dedicated");
}
