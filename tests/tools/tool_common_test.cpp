// tool_common_test.cpp: the helpers every subcommand relies on: whole-file reads and writes,
// NAME=FILE words, numbers, and "--break" names.

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tools/pal_make.h"
#include "tools/tools.h"

// Runs the shared command-line and file helpers on small inputs, with real files in a temporary
// directory where a path is needed. Plain helpers answer true or false and hand results back
// through references. Tool_ApplyBreak and Tool_PairArguments return a status instead: 0 for
// success, 1 when the work itself fails, as with an unreadable file, and 2 when the words given
// are wrong. The last test joins the pieces: a NAME=FILE word is split, its file is read and the
// bytes end up in the pair.
TEST(ToolCommon, FilesRoundTripAndFailuresNameThePath) {
    std::string dir = Test_TempDir(), error;
    // 0 and 255 are there to show up text-mode handling or a stop at a zero byte.
    bytes_t data = {0, 1, 2, 255}, back;
    ASSERT_TRUE(Tool_WriteFile(dir + "/f.bin", data, error)) << error;
    ASSERT_TRUE(Tool_ReadFile(dir + "/f.bin", back, error)) << error;
    EXPECT_EQ(back, data);
    ASSERT_TRUE(Tool_WriteFile(dir + "/empty", {}, error));
    // back still holds the four bytes of the first file, so the read has to replace its contents,
    // not append to them.
    ASSERT_TRUE(Tool_ReadFile(dir + "/empty", back, error));
    EXPECT_TRUE(back.empty());

    EXPECT_FALSE(Tool_ReadFile(dir + "/missing", back, error));
    EXPECT_NE(error.find(dir + "/missing"), std::string::npos) << error;
    // Missing parent directories are not created: the write fails and its message carries the
    // path.
    EXPECT_FALSE(Tool_WriteFile(dir + "/no/such/dir/f", data, error));
    EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

// Only the first equals sign splits, so a value may contain more of them: "a=b=c" gives "a" and
// "b=c". Both sides must have at least one character.
TEST(ToolCommon, PairsSplitAtTheFirstEquals) {
    static const struct {
        const char *word;
        bool        ok;
        const char *name, *value;
    } cases[] = {
        {"gfx.wad=/tmp/gfx.wad",  true,  "gfx.wad", "/tmp/gfx.wad"},
        {"a=b=c",                 true,  "a",       "b=c"},
        {"nothing",               false, "",        ""},
        {"=file",                 false, "",        ""},
        {"name=",                 false, "",        ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        std::string name, value;
        EXPECT_EQ(Tool_SplitPair(c.word, name, value), c.ok);
        // After a refusal the contents of name and value are left unchecked; callers should not
        // read them.
        if (c.ok) {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ToolCommon, NumbersFillTheWholeWord) {
    long long v;
    EXPECT_TRUE(Tool_ParseInt("-12", v));
    EXPECT_EQ(v, -12);
    EXPECT_FALSE(Tool_ParseInt("12x", v));
    EXPECT_FALSE(Tool_ParseInt("", v));
    // Twenty digits exceed the largest long long, 9223372036854775807, and must be refused rather
    // than clamped.
    EXPECT_FALSE(Tool_ParseInt("99999999999999999999", v)) << "out of range";
}

// The same data passes through the first three calls in turn, so their order counts: a null name
// leaves 3 bytes, "short" takes one off, and an unknown name returns 2.
TEST(ToolCommon, BreakNamesPickTheirVariant) {
    bytes_t data = {1, 2, 3};
    EXPECT_EQ(Tool_ApplyBreak("t", nullptr, pal_break_names, PAL_BREAK_COUNT, Pal_Break, data), 0);
    EXPECT_EQ(data.size(), 3u) << "no name, no change";
    EXPECT_EQ(Tool_ApplyBreak("t", "short", pal_break_names, PAL_BREAK_COUNT, Pal_Break, data), 0);
    EXPECT_EQ(data.size(), 2u);
    EXPECT_EQ(Tool_ApplyBreak("t", "bogus", pal_break_names, PAL_BREAK_COUNT, Pal_Break, data), 2);
    // "short" needs a byte to remove, so the name is found but the break fails, giving 1 rather
    // than 2.
    bytes_t empty;
    EXPECT_EQ(Tool_ApplyBreak("t", "short", pal_break_names, PAL_BREAK_COUNT, Pal_Break, empty), 1)
        << "the variant itself fails";
}

TEST(ToolCommon, SubcommandWordsTakePathsPairsAndABreak) {
    static const struct {
        const char              *what;
        std::vector<const char *> words;     // after the subcommand's own name
        bool                     ok;
    } cases[] = {
        {"two paths",                 {"out", "in"},                     true},
        {"break between the paths",   {"out", "--break", "magic", "in"}, true},
        {"a path too many",           {"out", "in", "more"},             false},
        {"a path too few",            {"out"},                           false},
        {"unknown option",            {"out", "in", "--fast"},           false},
        {"break without its name",    {"out", "in", "--break"},          false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 0 stands for the subcommand's own name, as in a real argv, and is included in the
        // count passed on.
        std::vector<char *> argv = {(char *)"cmd"};
        for (const char *w : c.words)
            argv.push_back((char *)w);
        const char *paths[2], *break_name;
        EXPECT_EQ(Tool_PathArguments((int)argv.size(), argv.data(), 2, paths, &break_name), c.ok);
    }

    // missing is a well-formed pair whose file does not exist, so it gets past the split and fails
    // at the read.
    std::string dir = Test_TempDir(), error, file = dir + "/data", missing = "b=" + dir + "/none";
    ASSERT_TRUE(Tool_WriteFile(file, {7, 8}, error));
    std::string pair = "inside/name=" + file;
    const char *out, *break_name;
    std::vector<tool_pair_t> pairs;
    // pair.data() points into the string, so pair must stay alive and unchanged while words is
    // used.
    char *words[] = {(char *)"pak", (char *)"out.pak", pair.data(), (char *)"--break",
                     (char *)"magic"};
    ASSERT_EQ(Tool_PairArguments("pak", 5, words, &out, &break_name, pairs), 0);
    EXPECT_STREQ(out, "out.pak");
    EXPECT_STREQ(break_name, "magic");
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].name, "inside/name");
    // The pair carries the file's contents, not its path.
    EXPECT_EQ(pairs[0].data, bytes_t({7, 8}));

    char *no_pairs[] = {(char *)"pak", (char *)"out.pak"};
    // An output name without a single pair is a usage error, hence 2; the unreadable file below
    // gives 1.
    EXPECT_EQ(Tool_PairArguments("pak", 2, no_pairs, &out, &break_name, pairs), 2);
    char *unreadable[] = {(char *)"pak", (char *)"out.pak", missing.data()};
    EXPECT_EQ(Tool_PairArguments("pak", 3, unreadable, &out, &break_name, pairs), 1);
}
