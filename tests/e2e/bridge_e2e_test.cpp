// bridge_e2e_test.cpp: the built program as a dedicated server on the sample level, started and
// driven by the host program tools/bridge_host through the console bridge: it types "status",
// reads the answer from the screen's lines, gets and sets the screen's height, and ends the
// server with a typed "quit". Every wait of the host program is for the bridge's events or the
// server's output; its guards only turn a hang into a failure.
#include <string>
#include <vector>

#include "tests/e2e/e2e_engine.h"

namespace {

// The answer lines of a script run, each with what it shows.
bool HasLine(const std::string &out, const std::string &line) {
    return out.find(line + "\n") != std::string::npos;
}

}  // namespace

TEST(BridgeE2E, AHostProgramTypesStatusAndReadsTheAnswerFromTheScreen) {
    std::string dir = E2E_SampleGameDir();
    if (dir.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    // The screen grows first, so that no start-up line scrolls away before it is read.
    const char *script =
        "height\n"
        "setheight 200\n"
        "wait ========Vorth Initialized=========\n"
        "type status\\n\n"
        "wait players: 0 active (8 max)\n"
        "read 0 199\n"
        "read 0 1\n"
        "setheight 50\n"
        "height\n"
        "request 7\n"
        "end\n";
    run_result_t run = E2E_RunProgram(
        KELVORTH_BRIDGE_HOST, dir,
        {KELVORTH_BINARY, "-dedicated", "-nolan", "+hostname", "bridged", "+map", "kel1m4"},
        script);
    const std::string &out = run.out;
    EXPECT_EQ(run.status, 0) << run.err;

    // The start-up banner and then the typed command's answer appear on the screen.
    EXPECT_NE(out.find("height 1 25\nsetheight 1\nfound\ntype 1\nfound\n"), std::string::npos)
        << out;
    EXPECT_TRUE(HasLine(out, "read 1 16000")) << out;
    EXPECT_TRUE(HasLine(out, "| ========Vorth Initialized=========")) << out;
    EXPECT_TRUE(HasLine(out, "| host:    bridged")) << out;
    EXPECT_TRUE(HasLine(out, "| map:     kel1m4")) << out;
    EXPECT_TRUE(HasLine(out, "| players: 0 active (8 max)")) << out;
    // Two lines are 160 characters; the first is the entry point's own line.
    EXPECT_NE(out.find("read 1 160\n| Host_Init\n"), std::string::npos) << out;

    // The output is a pipe, so the screen may be as tall as asked; an unknown request stays.
    EXPECT_NE(out.find("setheight 1\nheight 1 50\nrequest 7 7\n"), std::string::npos) << out;
    EXPECT_TRUE(HasLine(out, "exit 0")) << out;
    EXPECT_EQ(out.find("timeout"), std::string::npos) << out;
    EXPECT_NE(run.err.find("players: 0 active (8 max)"), std::string::npos) << run.err;
}
