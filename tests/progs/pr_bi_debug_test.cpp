// pr_bi_debug_test.cpp: the diagnostic builtins called from game code: break and error end the
// game, objerror reports and frees self and lets the program go on, and the entity printers.
#include <string>

#include "tests/progs/pr_bi_fixture.h"

//==== Fixture =================================================================================

static const char PR_BI_DEBUG_PROGRAM[] = R"(
global entity pe
global float after
function void do_break()
    brk()
end
function void do_error()
    error("bad ", "thing")
    after = 1
end
function void do_objerror()
    objerror("odd ", "one")
    after = 1
end
function void do_eprint()
    eprint(pe)
end
function void do_coredump()
    coredump()
end
)";

// Starts the program anew and makes self an entity behind the one client, thus number 2. Its
// health of 42 gives the printed entity a line that the cases can look for. The program holds
// entities as values, hence ED_ValueOf.
static edict_t *PrBiDebug_Start(void) {
    PrBi_Start(PR_BI_DEBUG_PROGRAM);
    edict_t *self = ED_Alloc();
    self->v.health = 42;
    pr_sysvars->self = ED_ValueOf(self);
    return self;
}

static bool PrBiDebug_Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

//==== Cases ===================================================================================

TEST(PrBiDebug, BreakEndsTheGame) {
    PrBiDebug_Start();
    // The helper expects the call to end the game and hands back what was printed up to then.
    std::string printed = PrTest_RunEndingGame("do_break");
    EXPECT_TRUE(PrBiDebug_Has(printed, "PF_break: break statement\n")) << printed;
}

TEST(PrBiDebug, ErrorPrintsTheTextAndSelfThenEndsTheGame) {
    edict_t *self = PrBiDebug_Start();
    std::string printed = PrTest_RunEndingGame("do_error");
    // The arguments "bad " and "thing" are joined without a separator, and the heading names the
    // game function that made the call.
    EXPECT_TRUE(PrBiDebug_Has(printed, "======SERVER ERROR in do_error:\nbad thing\n")) << printed;
    EXPECT_TRUE(PrBiDebug_Has(printed, "\nEDICT " + std::to_string(ED_NumberOf(self)) + ":\n"));
    EXPECT_TRUE(PrBiDebug_Has(printed, "health          42.0\n")) << printed;
    // The assignment behind error() must not run, so the global keeps its 0.
    EXPECT_EQ(PrTest_Global("after")->f, 0);
    EXPECT_EQ(pr_exec.depth, 0) << "the next game starts with empty stacks";
    // Unlike objerror, error leaves self in the table.
    EXPECT_FALSE(edict_free[ED_NumberOf(self)]);
}

// Only entities beyond the clients are freed; the program goes on either way.
TEST(PrBiDebug, ObjerrorReportsAndFreesSelfButTheGameGoesOn) {
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "self a client" : "self an entity");
        // Each pass starts over, because the call in the pass before may have freed self and has
        // set the global after.
        edict_t *self = PrBiDebug_Start();
        if (client) {
            // Edict 1 is the client. It needs the same health, as the check of the printed line is
            // shared by both passes.
            self = ED_EdictAt(1);
            self->v.health = 42;
            pr_sysvars->self = ED_ValueOf(self);
        }
        Test_TakeConsole();
        PrTest_Run("do_objerror");
        std::string printed = Test_TakeConsole();
        EXPECT_TRUE(PrBiDebug_Has(printed, "======OBJECT ERROR in do_objerror:\nodd one\n"))
            << printed;
        EXPECT_TRUE(PrBiDebug_Has(printed, "health          42.0\n")) << printed;
        EXPECT_EQ(PrTest_Global("after")->f, 1);
        // The program goes on in both passes, but only the entity that is not a client loses its
        // place in the table.
        EXPECT_EQ(edict_free[ED_NumberOf(self)] != 0, !client);
    }
}

TEST(PrBiDebug, EprintAndCoredumpPrintEntities) {
    edict_t *self = PrBiDebug_Start();
    PrBi_SetEdict("pe", self);
    Test_TakeConsole();
    PrTest_Run("do_eprint");
    std::string printed = Test_TakeConsole();
    // A search from the end limited to position 0 matches only at the start, so nothing may be
    // printed before the entity.
    EXPECT_EQ(printed.rfind("\nEDICT 2:\n", 0), 0u) << printed;
    EXPECT_TRUE(PrBiDebug_Has(printed, "health          42.0\n"));

    PrTest_Run("do_coredump");
    printed = Test_TakeConsole();
    // The count covers the world as 0, the client as 1 and self as 2, and the entities follow in
    // that order.
    EXPECT_EQ(printed.rfind("3 entities\n\nEDICT 0:\n", 0), 0u) << printed;
    EXPECT_TRUE(PrBiDebug_Has(printed, "\nEDICT 1:\n"));
    EXPECT_TRUE(PrBiDebug_Has(printed, "\nEDICT 2:\n"));

    // With three entities the largest valid number is 2. The value 3 * progs_edict_size is well
    // aligned but lies one past the last, so the range check has to catch it; max in the message
    // is the count.
    PrTest_Global("pe")->i = 3 * progs_edict_size;
    EXPECT_EQ(PrTest_RunFatal("do_eprint"), "PF_eprint: invalid edict 3, max = 3");
}
