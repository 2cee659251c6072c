// dedicated_test.cpp: the built program as an operator runs it: a dedicated server reading its
// console from standard input, and fatal errors reported with status 1 on standard error.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/e2e/e2e_engine.h"

namespace {

// A base directory with a game directory holding an empty "gfx.wad" and the given vorth.rc.
std::string MakeGame(const std::string &rc) {
    std::string   dir = Test_TempDir();
    std::string   game = dir + "/kelvane";
    mkdir(game.c_str(), 0755);
    const char    wad[12] = {'W', 'A', 'D', '2', 0, 0, 0, 0, 12, 0, 0, 0};
    std::ofstream(game + "/gfx.wad", std::ios::binary).write(wad, sizeof(wad));
    std::ofstream(game + "/vorth.rc") << rc;
    // The start-up's installed-data check wants the game's first map to be there.
    mkdir((game + "/maps").c_str(), 0755);
    std::ofstream(game + "/maps/kel1m4.bsp") << "\n";
    return dir;
}

}  // namespace

TEST(Dedicated, RunsConsoleLinesFromStandardInputAndQuits) {
    std::string  dir = MakeGame("stuffcmds\n");
    run_result_t run = E2E_RunEngine(dir, {"-dedicated", "-nolan"}, "echo hello\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("========Vorth Initialized========="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("hello"), std::string::npos) << run.out;
    EXPECT_LT(run.out.find("Initialized"), run.out.find("hello"));
}

TEST(Dedicated, KeepsRunningAfterStandardInputEnds) {
    // Input is empty: the console goes quiet and the command line's "+" commands still run.
    std::string  dir = MakeGame("stuffcmds\n");
    run_result_t run =
        E2E_RunEngine(dir, {"-dedicated", "-nolan", "+echo", "from", "args", "+quit"}, "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("from args"), std::string::npos) << run.out;
}

TEST(Dedicated, FatalErrorsExitWithStatusOneAndTheirText) {
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        bool                     with_game;
        const char              *text;
    } cases[] = {
        {"two server modes", {"-dedicated", "-listen"}, true,
         "Only one of -dedicated or -listen can be specified"},
        {"no wad", {"-dedicated"}, false, "gfx.wad"},
        {"too little memory", {"-dedicated", "-heapsize", "2000"}, true,
         "megs of memory available, can't execute game"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string  dir = c.with_game ? MakeGame("stuffcmds\n") : Test_TempDir();
        run_result_t run = E2E_RunEngine(dir, c.args, "quit\n");
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("ERROR: "), std::string::npos) << run.err;
    }
}

TEST(Dedicated, RunsTheSampleGame) {
    std::string dir = E2E_SampleGameDir();
    if (dir.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    run_result_t run = E2E_RunEngine(dir, {"-dedicated", "-nolan"}, "path\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Added packfile"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("execing vorth.rc"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kelvane/pak0.pak ("), std::string::npos) << run.out;
}
