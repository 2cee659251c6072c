// pr_builtins_test.cpp: the builtin table (which number calls which builtin, the repeated
// entries, the places without a builtin) and the joined text of string parameters.
#include <string>

#include "tests/progs/pr_bi_fixture.h"

//==== The table ===============================================================================

TEST(PrBuiltins, NumbersCallTheirBuiltins) {
    // Game code calls a builtin by its number, so an entry that moves would make compiled programs
    // call the wrong function. The table is therefore checked by fixed positions and not by order.
    static const struct {
        int       number;
        builtin_t builtin;
    } cases[] = {
        {1, PF_axesfromangles}, {2, PF_setorigin},      {3, PF_setmodel},
        {4, PF_setsize},        {6, PF_break},          {7, PF_random},
        {9, PF_normalize},      {10, PF_error},         {11, PF_objerror},
        {12, PF_vectorlength},  {13, PF_yawofvector},   {14, PF_Spawn},
        {15, PF_Remove},        {16, PF_traceline},     {17, PF_checkclient},
        {18, PF_Find},          {22, PF_findnear},      {28, PF_dumpalledicts},
        {29, PF_statementtraceon}, {30, PF_statementtraceoff}, {31, PF_eprint},
        {34, PF_droptofloor},   {36, PF_rint},          {37, PF_floor},
        {38, PF_ceil},          {41, PF_pointcontents}, {43, PF_fabs},
        {44, PF_aim},           {47, PF_nextent},       {49, PF_changeyaw},
        {51, PF_anglesofvector}, {60, PF_sin},          {61, PF_cos},
        {62, PF_sqrt},          {63, PF_changepitch},
        // No builtin belongs to these places.
        {0, PF_Fixme}, {5, PF_Fixme}, {33, PF_Fixme}, {39, PF_Fixme}, {42, PF_Fixme},
        {50, PF_Fixme}, {66, PF_Fixme}, {71, PF_Fixme},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pr_builtins[c.number], c.builtin) << "builtin " << c.number;
    // The second precache numbers repeat the first ones.
    EXPECT_EQ(pr_builtins[75], pr_builtins[20]);
    // The first two pairs are crossed: 75 repeats 20, while 76 repeats 19.
    EXPECT_EQ(pr_builtins[76], pr_builtins[19]);
    EXPECT_EQ(pr_builtins[77], pr_builtins[68]);
}

TEST(PrBuiltins, APlaceWithoutABuiltinEndsTheGame) {
    PrBi_Start("function void do_fixme()\n    fixme()\nend\n");
    // The builtin ends the game instead of returning, so the run goes through the helper that
    // expects this and hands back the printed text.
    std::string printed = PrTest_RunEndingGame("do_fixme");
    EXPECT_NE(printed.find("PF_Fixme: unimplemented builtin\n"), std::string::npos) << printed;
}

//==== Joined text =============================================================================

TEST(PrBuiltins, JoinStringArgsJoinsFromTheFirstAndKeeps255Characters) {
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        // The first parameter to join; those before it are skipped. When it equals the number of
        // parameters the result is empty.
        int                      first;
        std::string              joined;
    } cases[] = {
        {"all of them", {"ab", "", "cd"}, 0, "abcd"},
        {"from the second on", {"ab", "cd", "ef"}, 1, "cdef"},
        {"none", {"ab"}, 1, ""},
        {"eight parameters", {"1", "2", "3", "4", "5", "6", "7", "8"}, 0, "12345678"},
        {"cut at 255", {std::string(200, 'a'), std::string(100, 'b')}, 0,
         std::string(200, 'a') + std::string(55, 'b')},
        {"the rest after the cut is dropped", {std::string(255, 'a'), "b", "c"}, 0,
         std::string(255, 'a')},
    };
    // The program does nothing; it is loaded so that there are globals to hold the parameters.
    PrTest_Load("function void f()\nend\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the texts where a call from game code would leave its parameters, one string value
        // in each parameter's first word.
        for (size_t n = 0; n < c.args.size(); n++)
            progs_globals[PF_ParmWord((int)n)].i = PrTest_EngineString(c.args[n].c_str());
        // The join reads up to this count. No real call sets it here, so without this line it
        // would use the count of an earlier case.
        progs_arg_count = (int)c.args.size();
        // The limit applies to the joined text and not to each parameter: 200 letters a leave room
        // for only 55 of the 100 letters b.
        EXPECT_EQ(PF_JoinStringArgs(c.first), c.joined);
    }
}
