// com_args_test.cpp: the argument vector (limits, "-safe", the end marker), the joined command
// line, the data-set modes, switch lookup and the start of the common services.
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "tests/support/test_support.h"

// The vector only points at its words, so they live here for the whole test.
static std::vector<std::string>  arg_text;
// Holds c_str() pointers into arg_text, so a change to arg_text can leave them dangling. Rebuild
// this vector after every change there, before COM_SetupArgs sees it.
static std::vector<const char *> arg_pointers;

// Sets up the vector from the words, with the empty program name the entry point supplies.
static void SetupArgs(const std::vector<std::string> &words) {
    arg_text.assign(1, "");
    arg_text.insert(arg_text.end(), words.begin(), words.end());
    arg_pointers.clear();
    for (const auto &word : arg_text)
        arg_pointers.push_back(word.c_str());
    COM_SetupArgs((int)arg_pointers.size(), arg_pointers.data());
}

// Counting from 1 makes the number in a word equal its index once SetupArgs has put the program
// name in front: "-a49" sits at index 49.
static std::vector<std::string> NumberedArgs(int count) {
    std::vector<std::string> words;
    for (int i = 1; i <= count; i++)
        words.push_back("-a" + std::to_string(i));
    return words;
}

// The limit counts the program name, so indices 0 to 49 survive out of 60 entries. "-a49" is the
// last word kept, and looking up "-a50" gives 0, the answer for a word that is not there.
TEST(ComArgs, OnlyTheFirstFiftyArgumentsAreSeenAndTheEndMarkerFollows) {
    SetupArgs(NumberedArgs(59));    // 60 with the program name
    EXPECT_EQ(com_arg_count, MAX_COM_ARGS);
    EXPECT_EQ(COM_CheckParm("-a49"), 49);
    EXPECT_EQ(COM_CheckParm("-a50"), 0);
    // The end marker is a one-blank string, not a null pointer, and sits one past the last
    // argument, so the table needs one entry more than the count.
    EXPECT_STREQ(com_arg_vector[com_arg_count], " ");
}

TEST(ComArgs, SafeAppendsItsSevenSwitchesInOrder) {
    static const char *const appended[] = {
        "-stdvid", "-nolan", "-nosound", "-nocdaudio", "-nojoy", "-nomouse", "-dibonly",
    };
    std::vector<std::string> words = NumberedArgs(59);
    words[9] = "-safe";
    SetupArgs(words);
    ASSERT_EQ(com_arg_count, MAX_COM_ARGS + MAX_COM_SAFE_ARGS);
    for (int i = 0; i < MAX_COM_SAFE_ARGS; i++)
        EXPECT_STREQ(com_arg_vector[MAX_COM_ARGS + i], appended[i]);
    EXPECT_STREQ(com_arg_vector[com_arg_count], " ");
    EXPECT_EQ(COM_CheckParm("-nosound"), MAX_COM_ARGS + 2);

    // Beyond the fiftieth argument "-safe" is not seen at all.
    words[9] = "-a10";
    words[55] = "-safe";
    SetupArgs(words);
    EXPECT_EQ(com_arg_count, MAX_COM_ARGS);
    EXPECT_EQ(COM_CheckParm("-nosound"), 0);
}

// The leading blank comes from the empty program name, which is followed by a blank like the other
// words. In the cut case 1 + 200 + 1 = 202 characters are used before the second word, leaving 255
// - 202 = 53 of its 100 letters; "c" no longer gets in.
TEST(ComArgs, JoinedLineIsEveryWordAndABlankUpTo255Characters) {
    static const struct {
        const char *what;
        std::vector<std::string> words;
        std::string joined;
    } cases[] = {
        {"blank first, one after each", {"-dedicated", "+map", "k1"}, " -dedicated +map k1 "},
        {"no words",                    {},                           " "},
        {"word ends at 255: no blank",  {std::string(254, 'w')},      " " + std::string(254, 'w')},
        {"blank is the 255th",          {std::string(253, 'w')},
                                         " " + std::string(253, 'w') + " "},
        {"last word cut, rest unseen",  {std::string(200, 'a'), std::string(100, 'b'), "c"},
                                         " " + std::string(200, 'a') + " " +
                                             std::string(53, 'b')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetupArgs(c.words);
        EXPECT_EQ(std::string(com_cmdline), c.joined);
    }

    // Only the first fifty words are joined.
    SetupArgs(NumberedArgs(59));
    // The joined text up to "-a49" and its blank is 1 + 9 * 4 + 40 * 5 = 237 characters. "-a50"
    // would still fit in 255, so its absence shows the word limit at work and not the length
    // limit.
    EXPECT_NE(std::string(com_cmdline).find(" -a49 "), std::string::npos);
    EXPECT_EQ(std::string(com_cmdline).find("-a50"), std::string::npos);
}

TEST(ComArgs, DataSetSwitchesEachApplyTheirOwnChanges) {
    static const struct {
        const char *what;
        std::vector<std::string> words;
        int game_mode_on, standard_items, pack1_layout, pack2_layout;
    } cases[] = {
        {"none",                  {},                       1, 1, 0, 0},
        {"-ka1",                  {"-ka1"},                 0, 1, 0, 0},
        {"-vesku",                {"-vesku"},               0, 0, 0, 1},
        {"-corvanta",             {"-corvanta"},            0, 0, 1, 0},
        {"-zemra",                {"-zemra"},               0, 0, 1, 0},
        {"-ka1 with -vesku",      {"-vesku", "-ka1"},       0, 0, 0, 1},
        {"both mission packs",    {"-zemra", "-vesku"},     0, 0, 1, 1},
        {"case matters",          {"-KA1", "-Vesku"},       1, 1, 0, 0},
        {"a value is no switch",  {"-game", "ka1"},         1, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The modes are globals shared by the rows. Setup has to put the defaults back first, or
        // "case matters" would still see the layouts set by "both mission packs" before it.
        SetupArgs(c.words);
        EXPECT_EQ(game_mode_on, c.game_mode_on);
        EXPECT_EQ(standard_items, c.standard_items);
        EXPECT_EQ(pack1_layout, c.pack1_layout);
        EXPECT_EQ(pack2_layout, c.pack2_layout);
    }
}

TEST(ComArgs, CheckParmMatchesWholeWordsAfterTheProgramName) {
    arg_text = {"-prog", "-port", "26001", "-portx", "-port"};
    arg_pointers.clear();
    for (const auto &word : arg_text)
        arg_pointers.push_back(word.c_str());
    arg_pointers.insert(arg_pointers.begin() + 3, nullptr);    // a hole is skipped
    // With the hole the entries are 0 "-prog", 1 "-port", 2 "26001", 3 null, 4 "-portx", 5
    // "-port". The count is taken after the insertion, so it includes the hole.
    COM_SetupArgs((int)arg_pointers.size(), arg_pointers.data());

    static const struct {
        const char *what;
        const char *name;
        int         index;
    } cases[] = {
        {"first of two matches", "-port",  1},
        {"entry 0 is skipped",   "-prog",  0},
        {"prefix is no match",   "-por",   0},
        {"longer word matches",  "-portx", 4},
        {"value found as word",  "26001",  2},
        {"absent",               "-game",  0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(COM_CheckParm(c.name), c.index);
    }
}

TEST(ComArgs, ParmValueIsTheNextWordOnlyWhenOneFollows) {
    static const struct {
        const char *what;
        std::vector<std::string> words;
        const char *value;           // null: no value
    } cases[] = {
        {"value follows",     {"-port", "26001"},  "26001"},
        {"switch is last",    {"-x", "-port"},     nullptr},
        {"switch is absent",  {"-x", "1"},         nullptr},
        {"value is a switch", {"-port", "-x"},     "-x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetupArgs(c.words);
        // In the "switch is last" row the entry after "-port" is the end marker. The lookup must
        // give null there and not pass the marker off as a value.
        const char *value = COM_ParmValue("-port");
        if (!c.value)
            EXPECT_EQ(value, nullptr);
        else
            EXPECT_STREQ(value, c.value);
    }
}

TEST(ComArgs, ReplacedVectorIsSeenButModesAndJoinedLineStay) {
    SetupArgs({"-vesku", "-safe"});
    const std::string joined = com_cmdline;

    std::vector<std::string> recorded_text = NumberedArgs(70);
    recorded_text[0] = "";
    recorded_text[1] = "-ka1";
    std::vector<const char *> recorded;
    for (const auto &word : recorded_text)
        recorded.push_back(word.c_str());
    COM_ReplaceArgs((int)recorded.size(), recorded.data());

    EXPECT_EQ(COM_CheckParm("-vesku"), 0);
    EXPECT_EQ(COM_CheckParm("-nosound"), 0);    // no "-safe" expansion for a replacement
    EXPECT_EQ(COM_CheckParm("-ka1"), 1);
    // A recorded count beyond the table is cut to what the table holds.
    EXPECT_EQ(com_arg_count, MAX_COM_ARGS + MAX_COM_SAFE_ARGS);
    EXPECT_STREQ(com_arg_vector[com_arg_count], " ");
    // The modes still come from the "-vesku" of the first setup, although that word is gone from
    // the vector. Reading them again from the new words would give pack2_layout 0, as "-ka1" does
    // not set it.
    EXPECT_EQ(pack2_layout, 1);
    EXPECT_EQ(game_mode_on, 0);
    EXPECT_EQ(std::string(com_cmdline), joined);

    // The host hands back the vector it was given.
    COM_ReplaceArgs(com_arg_count, com_arg_vector);
    // That call read from the very vector it replaces, so entries must not be cleared or
    // overwritten before they have been read.
    EXPECT_EQ(COM_CheckParm("-ka1"), 1);
    EXPECT_STREQ(com_arg_vector[com_arg_count], " ");
}

TEST(ComArgs, InitPublishesTheJoinedLineAndRegistersPath) {
    std::string base = Test_TempDir();
    Test_StartEngine({"-basedir", base.c_str(), "+map", "k1"});
    COM_Init();

    cvar_t *variable = Cvar_Find("cmdline");
    ASSERT_NE(variable, nullptr);
    // The program name is empty here as well, hence the first blank. The match needs a base path
    // of at most 236 characters, as the other 19 use up the rest of the 255.
    EXPECT_EQ(std::string(variable->string), " -basedir " + base + " +map k1 ");
    EXPECT_EQ(variable->server, 1);
    EXPECT_EQ(variable->archive, 0);
    EXPECT_TRUE(Cmd_IsCommand("path"));
}
