// pr_bi_precache_test.cpp: the precache builtins called from game code: names kept once in
// the server's lists, models loaded into their place, the lists bounded at their last place,
// and the run errors of a late precache, a full list and a blank name.
#include <string.h>

#include <string>

#include "model/model.h"
#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

static const char PR_BI_PRECACHE_PROGRAM[] = R"(
builtin 19 string precache_sound(string name)
builtin 20 string precache_model(string name)
builtin 68 string precache_file(string name)
builtin 76 string precache_sound2(string name)
global string s1
global string result
function void do_sound()
    result = precache_sound(s1)
end
function void do_sound2()
    result = precache_sound2(s1)
end
function void do_model()
    result = precache_model(s1)
end
function void do_file()
    result = precache_file(s1)
end
)";

// The level as a spawn leaves it before the program runs: entry 0 of both name lists is the
// empty string, the map is model 1, and nothing else is listed.
static void PrBiPrecache_Start(void) {
    PrBi_Start(PR_BI_PRECACHE_PROGRAM);
    // The map's model pointer is taken out before the lists are wiped, because the memset of
    // sv.models would lose it; it goes back to place 1 below.
    model_t *world = sv.models[1];
    memset(sv.model_precache, 0, sizeof(sv.model_precache));
    memset(sv.models, 0, sizeof(sv.models));
    memset(sv.sound_precache, 0, sizeof(sv.sound_precache));
    // Place 0 must be non-null, since the lists are counted up to their first null. A fresh start
    // therefore counts 1 sound and 2 models, the numbers the refusal cases compare with.
    sv.model_precache[0] = sv.sound_precache[0] = "";
    sv.model_precache[1] = "maps/test.bsp";
    sv.models[1] = world;
    // The precache builtins are refused once the state is SV_STATE_ACTIVE, so each case starts in
    // the loading state.
    sv.state = SV_STATE_LOADING;
    Test_TakeConsole();
}

// Puts the name in s1, which each do_ function passes to its builtin, and returns the string value
// so that a case can check that the builtin hands back that same value.
static string_t PrBiPrecache_SetName(const char *text) {
    string_t value = PrTest_EngineString(text);
    PrTest_Global("s1")->i = value;
    return value;
}

// Counts the entries before the first null, place 0 included. The bound is tested before the entry
// is read, so a full list is not read past its end.
static int PrBiPrecache_Count(const char *const *list, int max) {
    int count = 0;
    while (count < max && list[count])
        count++;
    return count;
}

//==== Cases ===================================================================================

TEST(PrBiPrecache, ASoundNameIsKeptOnceAndReturned) {
    PrBiPrecache_Start();
    // The first call lists the name; the second goes through precache_sound2 and must find it in
    // the same list, and the third repeats the first. The count of 2 is the empty string plus this
    // one name.
    for (const char *function : {"do_sound", "do_sound2", "do_sound"}) {
        SCOPED_TRACE(function);
        string_t value = PrBiPrecache_SetName("misc/talk.wav");
        PrTest_Run(function);
        EXPECT_EQ(PrTest_Global("result")->i, value);
    }
    EXPECT_EQ(PrBiPrecache_Count(sv.sound_precache, MAX_SOUNDS), 2);
    EXPECT_STREQ(sv.sound_precache[1], "misc/talk.wav");
}

TEST(PrBiPrecache, ANewModelIsLoadedIntoItsPlace) {
    PrBiPrecache_Start();
    // Places 0 and 1 are taken by the empty string and the map, so a new name goes to place 2 and
    // its model to the same index of sv.models.
    PrBiPrecache_SetName("*1");
    PrTest_Run("do_model");
    ASSERT_STREQ(sv.model_precache[2], "*1");
    ASSERT_TRUE(sv.models[2]);
    EXPECT_EQ(sv.models[2], Mod_LoadByName("*1", 1));

    // A name already listed is not loaded again.
    model_t *kept = sv.models[2];
    // With the pointer cleared, a second load would show, because it would fill the place again.
    // It staying null shows that a listed name returns early.
    sv.models[2] = nullptr;
    PrTest_Run("do_model");
    EXPECT_EQ(sv.models[2], nullptr);
    sv.models[2] = kept;
    EXPECT_EQ(PrBiPrecache_Count(sv.model_precache, MAX_MODELS), 3);
}

TEST(PrBiPrecache, AMissingModelEndsTheGame) {
    PrBiPrecache_Start();
    PrBiPrecache_SetName("progs/absent.mdl");
    PrTest_RunEndingGame("do_model");
    EXPECT_EQ(sv.models[2], nullptr);
}

TEST(PrBiPrecache, PrecacheFileOnlyReturnsTheName) {
    PrBiPrecache_Start();
    string_t value = PrBiPrecache_SetName("maps/e1m1.bsp");
    PrTest_Run("do_file");
    EXPECT_EQ(PrTest_Global("result")->i, value);
    // The counts are still those of a fresh start, so neither list took the name.
    EXPECT_EQ(PrBiPrecache_Count(sv.model_precache, MAX_MODELS), 2);
    EXPECT_EQ(PrBiPrecache_Count(sv.sound_precache, MAX_SOUNDS), 1);
}

TEST(PrBiPrecache, ABlankOrControlFirstByteEndsTheGame) {
    // The last name is split into two literals because a hex escape takes in each hex digit after
    // it: with the a directly behind \x80, both would be read as one escape.
    static const struct {
        const char *what;
        const char *name;
        const char *message;
    } cases[] = {
        {"empty", "", "PR_CheckEmptyString: bad string (0x00)"},
        {"a leading blank", " a.wav", "PR_CheckEmptyString: bad string (0x20)"},
        {"a leading tab", "\ta.wav", "PR_CheckEmptyString: bad string (0x09)"},
        {"a high first byte counts as negative", "\x80" "a.wav",
         "PR_CheckEmptyString: bad string (0x80)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *function : {"do_sound", "do_model"}) {
            SCOPED_TRACE(function);
            // Each run ends the game, so the level is set up anew for every pair of name and
            // function, and the counts below start from 1 and 2 again.
            PrBiPrecache_Start();
            PrBiPrecache_SetName(c.name);
            std::string printed = PrTest_RunEndingGame(function);
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
            EXPECT_EQ(PrBiPrecache_Count(sv.sound_precache, MAX_SOUNDS), 1);
            EXPECT_EQ(PrBiPrecache_Count(sv.model_precache, MAX_MODELS), 2);
        }
    }
}

TEST(PrBiPrecache, PrecachingOnARunningServerEndsTheGame) {
    static const struct {
        const char *function;
        const char *name;               // already listed: refused all the same
        const char *message;
    } cases[] = {
        {"do_sound", "misc/talk.wav",
         "PF_precache_sound: precache can only be done in spawn functions"},
        {"do_model", "maps/test.bsp",
         "PF_precache_model: precache can only be done in spawn functions"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.function);
        PrBiPrecache_Start();
        // The sound is listed by hand, while the map's name is listed by the start. Both names
        // would be found in their lists, so the error shows that the state is checked before the
        // lookup.
        sv.sound_precache[1] = "misc/talk.wav";
        sv.state = SV_STATE_ACTIVE;
        PrBiPrecache_SetName(c.name);
        std::string printed = PrTest_RunEndingGame(c.function);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
}

// Place 0 holds the empty string, so 1023 names fit; the next one is refused without a write
// past the list (num_edicts follows it in the record).
TEST(PrBiPrecache, AFullSoundListEndsTheGameWithoutWritingPastIt) {
    PrBiPrecache_Start();
    int num_edicts = sv.num_edicts;
    // Starting at 1 makes name i land in place i, so s/1023.wav takes the last place of the 1024.
    for (int i = 1; i < MAX_SOUNDS; i++) {
        PrBiPrecache_SetName(("s/" + std::to_string(i) + ".wav").c_str());
        PrTest_Run("do_sound");
    }
    EXPECT_STREQ(sv.sound_precache[MAX_SOUNDS - 1], "s/1023.wav");

    // A repeated name needs no free place, so the search must come before the check for a full
    // list. The console was last emptied by the start, so its being empty also covers the 1023
    // calls of the loop.
    PrBiPrecache_SetName("s/1.wav");
    PrTest_Run("do_sound");
    EXPECT_EQ(Test_TakeConsole(), "") << "a listed name still passes on a full list";

    PrBiPrecache_SetName("s/one-more.wav");
    std::string printed = PrTest_RunEndingGame("do_sound");
    EXPECT_NE(printed.find("PF_precache_sound: overflow, max = 1024"), std::string::npos)
        << printed;
    // A write one place too far would change num_edicts, and a write clamped to the end would
    // replace the last name; both are compared with their values before the refusal.
    EXPECT_EQ(sv.num_edicts, num_edicts);
    EXPECT_STREQ(sv.sound_precache[MAX_SOUNDS - 1], "s/1023.wav");
}
