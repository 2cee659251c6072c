// ext_main_test.cpp: the game extras: the fog command and what it reports, pausedemo, the
// installed-data check on four game trees, and the hooks into the game program.
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "progs/progs.h"
#include "tests/progs/pr_test_fixture.h"
#include "tests/support/test_support.h"
#include "ui/ui.h"

namespace {

// A bare engine with the extras' variables and commands, but without the data check.
void StartExtras(const std::string &base) {
    Test_StartEngine({"-basedir", base.c_str()});
    COM_InitSearchPath();
    // This map is one of the files Extras_DetectGameType looks for, so a tree set up here counts
    // as having the game.
    Test_WriteFile(base + "/kelvane/maps/kel1m4.bsp", "\n");
    Extras_Init();
    // Start-up text is thrown away, so that a test's first Test_TakeConsole returns only what its
    // own commands printed.
    Test_TakeConsole();
}

float Value(const char *name) { return Cvar_Value(name); }

// The line runs at once rather than waiting in a buffer, so its effect can be checked on the next
// line.
void RunLine(const std::string &line) {
    Cmd_Execute(line.c_str(), CMD_FROM_BUFFER);
}

}  // namespace

// The number of arguments decides their meaning. One is the density, two are density and a grey
// for all three colours, three are colours only, and four are density and colours. So "fog 0 0 0"
// means black fog, switched on at the default density of 0.8, while "fog 0" switches fog off.
TEST(ExtMain, FogCommandFormsSetTheFogVariables) {
    static const struct {
        const char *what, *line;
        float       enable, density, red, green, blue;
    } cases[] = {
        {"density zero switches off", "fog 0", 0, 0, 0.3f, 0.3f, 0.3f},
        {"density alone", "fog 2", 1, 2, 0.3f, 0.3f, 0.3f},
        {"density and one grey", "fog 1 0.5", 1, 1, 0.5f, 0.5f, 0.5f},
        {"three colours keep the density", "fog 0 0 0", 1, 0.8f, 0, 0, 0},
        {"density and three colours", "fog 3 0.1 0.2 0.4", 1, 3, 0.1f, 0.2f, 0.4f},
        {"a text that reads as 0 is 0", "fog none", 0, 0, 0.3f, 0.3f, 0.3f},
    };
    StartExtras(Test_TempDir());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The engine is started once for all rows, so each row has to begin from the defaults;
        // otherwise the colours of one row would show up in the next.
        for (const char *name : {"gl_fogenable", "gl_fogdensity", "gl_fogred", "gl_foggreen",
                                 "gl_fogblue"})
            Cvar_Set(name, Cvar_Find(name)->default_string);
        RunLine(c.line);
        EXPECT_FLOAT_EQ(Value("gl_fogenable"), c.enable);
        EXPECT_FLOAT_EQ(Value("gl_fogdensity"), c.density);
        EXPECT_FLOAT_EQ(Value("gl_fogred"), c.red);
        EXPECT_FLOAT_EQ(Value("gl_foggreen"), c.green);
        EXPECT_FLOAT_EQ(Value("gl_fogblue"), c.blue);
    }
    // Values are kept as they were typed.
    RunLine("fog 0.25 1e0 .5 2");
    // As numbers "1e0" and "1" are equal, so only the string shows that the typed text was stored.
    EXPECT_STREQ(Cvar_String("gl_fogred"), "1e0");
}

// Two variables make three states: gl_fogdisable matters only while gl_fogenable is set, which is
// why "off and blocked" reports plain "disabled".
TEST(ExtMain, FogWithoutArgumentsReportsTheState) {
    static const struct {
        const char *what, *enable, *disable, *state;
    } cases[] = {
        {"off", "0", "0", "   fog is disabled\n"},
        {"off and blocked says off", "0", "1", "   fog is disabled\n"},
        {"on", "1", "0", "   fog is enabled\n"},
        {"on but blocked", "1", "1", "   fog is enabled but blocked\n"},
    };
    StartExtras(Test_TempDir());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("gl_fogenable", c.enable);
        Cvar_Set("gl_fogdisable", c.disable);
        // Five arguments fit no form and are answered like none. The report must still show the
        // default values, so the surplus line may not set anything.
        for (const char *line : {"fog", "fog 1 2 3 4 5"}) {
            RunLine(line);
            std::string text = Test_TakeConsole();
            // A search with rfind from position 0 can match only at the start, so the usage text
            // has to come first.
            EXPECT_EQ(text.rfind("usage:\n   fog <density>\n", 0), 0u) << text;
            EXPECT_NE(text.find(std::string("current values:\n") + c.state +
                                "   density is 0.8\n   red   is 0.3\n   green is 0.3\n"
                                "   blue  is 0.3\n"),
                      std::string::npos)
                << text;
        }
    }
}

TEST(ExtMain, VariablesAndPauseDemo) {
    StartExtras(Test_TempDir());
    // The forty variables, with the game program's twenty in numeric order.
    for (const char *name : {"gl_skyclip", "gl_skyfix", "gl_glows", "r_interpolate_model_weapon",
                             "gl_rsmoke", "r_nowaterripple", "gl_notrans", "nospr32", "kelx00",
                             "kelx19", "cutscene", "tweak", "slowmo"})
        EXPECT_NE(Cvar_Find(name), nullptr) << name;
    // The game program's variables run from kelx00 to kelx19; the list above checks both ends and
    // this checks that none follows.
    EXPECT_EQ(Cvar_Find("kelx20"), nullptr);
    // One variable that is archived and one that is not, to show that the flag is set per
    // variable.
    EXPECT_EQ(Cvar_Find("gl_glows")->archive, 1);
    EXPECT_EQ(Cvar_Find("gl_notrans")->archive, 0);
    EXPECT_FLOAT_EQ(Value("slowmo"), 1.0f);
    EXPECT_FLOAT_EQ(Value("gl_skyclip"), 4608);

    // The flag lives in a global that an earlier test may have changed, and the command toggles
    // it, so the starting value has to be fixed.
    clstatic.demo_paused = 0;
    RunLine("pausedemo");
    EXPECT_EQ(clstatic.demo_paused, 1);
    EXPECT_EQ(Test_TakeConsole(), "Paused demo\n");
    RunLine("pausedemo");
    EXPECT_EQ(clstatic.demo_paused, 0);
    EXPECT_EQ(Test_TakeConsole(), "Unpaused demo\n");
}

TEST(ExtMain, MatroxSwitchTurnsOffThirtyTwoBitSprites) {
    std::string base = Test_TempDir();
    // StartExtras takes no further arguments, so its steps are repeated here with the switch
    // added; the switch has to be on the command line before Extras_Init runs.
    Test_StartEngine({"-basedir", base.c_str(), "-matrox"});
    COM_InitSearchPath();
    Test_WriteFile(base + "/kelvane/maps/kel1m4.bsp", "\n");
    Extras_Init();
    EXPECT_FLOAT_EQ(Value("nospr32"), 1);
}

// Either form of the demo, .dem or .dz, counts as the demo data, and the one map counts as the
// game. The last row uses a neighbouring map and a wrong extension, so a check that accepted any
// map or any "hearing" file would fail there.
TEST(ExtMain, InstalledDataCheckTellsWhichDataIsThere) {
    static const struct {
        const char              *what;
        std::vector<const char *> files;
        int                      data;       // -1: fatal
        const char              *printed;
    } cases[] = {
        {"demos only", {"hearing.dem"}, DATA_DEMO, "Kelvane type: Demo\n"},
        {"compressed demos only", {"hearing.dz"}, DATA_DEMO, "Kelvane type: Demo\n"},
        {"game only", {"maps/kel1m4.bsp"}, DATA_GAME, "Kelvane type: Game\n"},
        {"both", {"maps/kel1m4.bsp", "hearing.dz"}, DATA_BOTH, "Kelvane type: Both\n"},
        {"neither", {"maps/kel1m5.bsp", "hearing.txt"}, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A row relies on a directory without files from earlier rows; a map left behind would
        // turn "neither" into a game.
        std::string base = Test_TempDir();
        Test_StartEngine({"-basedir", base.c_str()});
        for (const char *file : c.files)
            Test_WriteFile(base + "/kelvane/" + file, "x");
        COM_InitSearchPath();
        // Drops the start-up text, since the printed line is compared exactly below.
        Test_TakeConsole();
        if (c.data < 0) {
            EXPECT_EQ(Test_ExpectFatal([] { Extras_DetectGameType(); }),
                      "You must install the Kelvane game first!");
            continue;
        }
        // No data type has this value, so the comparison passes only if the call stored its
        // result.
        installed_data = -1;
        Extras_DetectGameType();
        EXPECT_EQ(installed_data, c.data);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
    }
    // Inside a pack counts as well.
    std::string base = Test_TempDir();
    Test_StartEngine({"-basedir", base.c_str()});
    Test_WritePack(base + "/kelvane/pak0.pak", {{"hearing.dem", "x"}, {"maps/kel1m4.bsp", "x"}});
    COM_InitSearchPath();
    Extras_DetectGameType();
    EXPECT_EQ(installed_data, DATA_BOTH);
}

TEST(ExtMain, ProgramHooksAreFoundAtEachLoad) {
    // An enhanced program: the pitch speed field (idealpitch is one of the engine's own) and
    // RestoreGame, which records what it was given.
    PrTest_Load("field float pitch_speed\n"
                "global float seen_time\nglobal entity seen_self\n"
                "function void RestoreGame()\n    seen_time = time\n    seen_self = self\nend\n");
    // The hooks keep byte offsets, whereas the fixture counts 4-byte words, hence the factor.
    EXPECT_EQ(extras_progs.idealpitch_offset, PrTest_FieldWord("idealpitch") * 4);
    EXPECT_EQ(extras_progs.pitch_speed_offset, PrTest_FieldWord("pitch_speed") * 4);
    EXPECT_NE(extras_progs.restore_game, 0);
    // 7.5 is exact in a float, so it comes through the program's time global unchanged.
    sv.time = 7.5;
    // RestoreGame runs with this player as self, which the program copies to seen_self for the
    // check below.
    current_player = ED_EdictAt(1);
    Extras_RestoreGame();
    EXPECT_EQ(Test_TakeConsole(), "Loading enhanced game - RestoreGame()\n");
    EXPECT_FLOAT_EQ(PrTest_Global("seen_time")->f, 7.5f);
    EXPECT_EQ(PrTest_Global("seen_self")->i, ED_ValueOf(ED_EdictAt(1)));

    // The next load forgets what the previous program had.
    PrTest_Load("function void f()\nend\n");
    // Zero stands for "not in this program". A value left from the previous load would point to a
    // field or function that the new program does not have.
    EXPECT_EQ(extras_progs.pitch_speed_offset, 0);
    EXPECT_EQ(extras_progs.restore_game, 0);
    // With no function to run, the call must only print its message, so it can be made after any
    // load.
    Extras_RestoreGame();
    EXPECT_EQ(Test_TakeConsole(), "Loading standard game - !RestoreGame()\n");
}
