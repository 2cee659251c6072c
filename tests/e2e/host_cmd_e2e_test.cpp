// host_cmd_e2e_test.cpp: the built program serving the sample level as a dedicated server, driven
// by host commands typed on its console: the level's status, chat as the host, a level change,
// a missing level, and quitting with status 0.
#include <string>

#include "tests/e2e/e2e_engine.h"

TEST(HostCmdE2E, ServesTheSampleLevelAndAnswersOnItsConsole) {
    std::string dir = E2E_SampleGameDir();
    if (dir.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    run_result_t run = E2E_RunEngine(dir, {"-dedicated", "-nolan", "+map", "kel1m4"},
                                 "status\nsay hello all\nchangelevel kel1m4\nversion\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("host:    UNNAMED\nversion: 1.09\nmap:     kel1m4\n"
                           "players: 0 active (8 max)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("<UNNAMED> hello all\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Version 1.09\nExe: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Couldn't spawn server"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
}

TEST(HostCmdE2E, AMissingLevelLeavesNoServerAndTheProgramRunning) {
    std::string dir = E2E_SampleGameDir();
    if (dir.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    // The second name would leave maps/: the file system refuses it like a missing map.
    run_result_t run = E2E_RunEngine(dir, {"-dedicated", "-nolan", "+map", "kel1m4"},
                                 "map nomap\nstatus\nmap ../progs\nmap kel1m4\nstatus\nquit\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Couldn't spawn server maps/nomap.bsp\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Can't \"status\", not connected\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Couldn't spawn server maps/../progs.bsp\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("map:     kel1m4\n"), std::string::npos) << run.out;
}
