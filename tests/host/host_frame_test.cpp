// host_frame_test.cpp: the host's frame with a driven clock: the frame cap and its sleeps, the
// clamps, slow motion and fixed steps, the reports, and the recovery from Host_Error.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/protocol.h"
#include "server/server.h"
#include "tests/support/test_support.h"

namespace {

double test_clock = 1.0e6;      // far above the real-time clock, which also stamps sleeps
std::string test_basedir;
char test_memory[16 * 1024 * 1024];
cvar_t slowmo = {"slowmo", "1"};

void Host_TestError_f(void) {
    Host_Error("test failure %d", 42);
}

// One host for the whole program: start-up happens once per process.
class HostFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Test_CatchFatal();
        test_basedir = Test_TempDir();
        std::string game = test_basedir + "/kelvane";
        mkdir(game.c_str(), 0755);
        const char wad[12] = {'W', 'A', 'D', '2', 0, 0, 0, 0, 12, 0, 0, 0};
        std::ofstream(game + "/gfx.wad", std::ios::binary).write(wad, sizeof(wad));
        std::ofstream(game + "/vorth.rc") << "\n";
        // The start-up's installed-data check wants the game's first map to be there.
        mkdir((game + "/maps").c_str(), 0755);
        std::ofstream(game + "/maps/kel1m4.bsp") << "\n";

        static const char *argv[] = {"", "-dedicated", "-nolan", "-basedir",
                                     test_basedir.c_str()};
        COM_SetupArgs(5, argv);
        sys_dedicated = 0;          // keeps Sys_Printf quiet; the client state says dedicated
        hostparms_t parms = {};
        parms.basedir = test_basedir.c_str();
        parms.argc = com_arg_count;
        parms.argv = com_arg_vector;
        parms.membase = test_memory;
        parms.memsize = sizeof(test_memory);
        sys_test_clock = &test_clock;
        Host_Init(&parms);

        // A dedicated server ends the program on Host_Error; these tests play a local game,
        // which only ends the game.
        clstatic.state = CA_DISCONNECTED;
        host_initialized = 0;       // tests register their own helpers
        Cmd_AddCommand("testerror", Host_TestError_f);
        if (!Cvar_Find(slowmo.name))    // the game extras register it at start-up
            Cvar_RegisterVariable(&slowmo);
        host_initialized = 1;
    }

    void SetUp() override {
        Cbuf_ExecutePending();      // "exec vorth.rc" and whatever a test left
        Cvar_Set("host_maxfps", "72");
        Cvar_Set("host_sleep", "1");
        Cvar_Set("host_framerate", "0");
        Cvar_Set("host_speeds", "0");
        Cvar_Set("serverprofile", "0");
        Cvar_Set("slowmo", "1");
        // Start every test well past the previous frame, so the first call runs.
        RunFrame(1.0f);
        Test_TakeConsole();
    }

    static void RunFrame(float step) {
        Host_RunFrame(step);
    }
};

}  // namespace

TEST_F(HostFrame, CapHoldsFramesBackAndSleepsWhileItDoes) {
    int    frames = host_frame_number;
    double clock = test_clock;
    int    ran = 0;
    for (int i = 0; i < 30; i++) {
        int before = host_frame_number;
        RunFrame(0.005f);
        ran += host_frame_number - before;
    }
    // 72 frames a second allow one frame in every 13.9 ms: every third 5 ms call.
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(host_frame_number - frames, 10);
    // Each of the 20 refused calls napped 1 ms.
    EXPECT_NEAR(test_clock - clock, 0.020, 1e-9);
}

TEST_F(HostFrame, CapOfZeroMeansOneFramePerSecond) {
    Cvar_Set("host_maxfps", "0");
    int frames = host_frame_number;
    RunFrame(0.5f);
    EXPECT_EQ(host_frame_number, frames);
    RunFrame(0.5f);
    EXPECT_EQ(host_frame_number, frames + 1);
}

TEST_F(HostFrame, FrameStepIsClampedScaledOrFixed) {
    static const struct {
        const char *what;
        const char *framerate;
        const char *slowmo;
        float       step;
        double      expected;
    } cases[] = {
        {"long step clamped", "0", "1", 0.5f, 0.1},
        {"fixed step", "0.5", "1", 0.5f, 0.5},
        {"fixed step ignores the real one", "0.25", "1", 0.02f, 0.25},
        {"slow motion", "0", "0.5", 0.05f, 0.025},
        {"slow motion clamped from below", "0", "0.01", 0.05f, 0.001},
    };
    Cvar_Set("host_maxfps", "1000");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("host_framerate", c.framerate);
        Cvar_Set("slowmo", c.slowmo);
        double game = host_game_seconds;
        RunFrame(c.step);
        EXPECT_NEAR(host_frame_seconds, c.expected, 1e-6);
        EXPECT_NEAR(host_game_seconds - game, c.expected, 1e-6);
    }
}

TEST_F(HostFrame, SleepOtherThanOneNapsInsideTheFrameAtMostEveryTwentyMs) {
    Cvar_Set("host_sleep", "2");
    Cvar_Set("host_maxfps", "1000");
    double clock = test_clock;
    RunFrame(0.05f);                // both in-frame sleeps fall within 0.02 s: one nap
    EXPECT_NEAR(test_clock - clock, 0.001, 1e-9);

    Cvar_Set("host_sleep", "0");
    clock = test_clock;
    RunFrame(0.001f);               // refused by the cap, and no nap either
    EXPECT_NEAR(test_clock - clock, 0.0, 1e-9);
}

TEST_F(HostFrame, HostErrorEndsTheGameAndKeepsTheRest) {
    Cvar_Set("host_maxfps", "1000");
    Cbuf_AddText("alias greet \"echo hi\"\nteamplay 3\ntesterror\necho after\n");
    RunFrame(0.05f);
    std::string text = Test_TakeConsole();
    EXPECT_NE(text.find("Host_Error: test failure 42\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("after"), std::string::npos) << "the rest of the frame is abandoned";
    EXPECT_FLOAT_EQ(teamplay.value, 3);
    EXPECT_FALSE(sv.active);

    // The rest of the buffer and the alias survive; the next frame runs normally.
    RunFrame(0.05f);
    RunFrame(0.05f);
    Cbuf_AddText("greet\n");
    RunFrame(0.05f);
    text = Test_TakeConsole();
    EXPECT_NE(text.find("after"), std::string::npos) << text;
    EXPECT_NE(text.find("hi"), std::string::npos) << text;
}

TEST_F(HostFrame, SpeedsTwoPrintsTenFrameMeans) {
    Cvar_Set("host_maxfps", "1000");
    Cvar_Set("host_speeds", "2");
    for (int i = 0; i < 25; i++)
        RunFrame(0.05f);
    std::string text = Test_TakeConsole();
    int         lines = 0;
    for (size_t at = text.find(" tot "); at != std::string::npos; at = text.find(" tot ", at + 1))
        lines++;
    EXPECT_EQ(lines, 2) << text;

    Cvar_Set("host_speeds", "1");
    Test_TakeConsole();
    for (int i = 0; i < 3; i++)
        RunFrame(0.05f);
    text = Test_TakeConsole();
    lines = 0;
    for (size_t at = text.find(" tot "); at != std::string::npos; at = text.find(" tot ", at + 1))
        lines++;
    EXPECT_EQ(lines, 3) << text;
}

TEST_F(HostFrame, ServerProfilePrintsOncePerThousandFrames) {
    Cvar_Set("host_maxfps", "1000");
    Cvar_Set("serverprofile", "1");
    for (int i = 0; i < 1999; i++)
        RunFrame(0.05f);
    std::string text = Test_TakeConsole();
    EXPECT_EQ(text.find("serverprofile:"), text.rfind("serverprofile:")) << text;
    EXPECT_NE(text.find("serverprofile:  0 clients"), std::string::npos) << text;
}

TEST_F(HostFrame, ConfigIsWrittenOnlyByAClientAfterStartUp) {
    static cvar_t archived = {"test_archived", "7", 1};
    host_initialized = 0;
    Cvar_RegisterVariable(&archived);
    std::string path = test_basedir + "/kelvane/config.cfg";

    static const struct {
        const char *what;
        int         state;
        int         initialized;
        bool        written;
    } cases[] = {
        {"start-up not finished", CA_DISCONNECTED, 0, false},
        {"dedicated server", CA_DEDICATED, 1, false},
        {"client after start-up", CA_DISCONNECTED, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sys_RemoveFile(path.c_str());
        clstatic.state = c.state;
        host_initialized = c.initialized;
        Host_WriteConfig();
        EXPECT_EQ(Sys_FileExists(path.c_str()), c.written ? 1 : -1);
    }
    clstatic.state = CA_DISCONNECTED;
    host_initialized = 1;

    std::ifstream file(path);
    std::string   text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("test_archived \"7\"\n"), std::string::npos) << text;
}

TEST_F(HostFrame, GameExitsAreFatalOnADedicatedServer) {
    clstatic.state = CA_DEDICATED;
    EXPECT_EQ(Test_ExpectFatal([] { Host_Error("bad %s", "message"); }),
              "Host_Error: bad message\n");
    EXPECT_EQ(Test_ExpectFatal([] { Host_EndGame("over"); }), "Host_EndGame: over\n");
    clstatic.state = CA_DISCONNECTED;

    // The fatal end left no guard behind: a later error on a client still only ends the game.
    EXPECT_THROW(Host_Error("again"), host_abort_t);
}

// Without a local server the client sends after the server's place in the frame, and reads and
// parses what came back before the frame ends; its clock moves by the frame's step.
TEST_F(HostFrame, ConnectedClientSendsAndReadsEveryFrame) {
    Cvar_Set("host_maxfps", "1000");
    byte data[64];
    clstatic.message = sizebuf_t{0, 0, data, (int)sizeof(data), 0, "test"};
    net_drivers[NET_DRIVER_LOOPBACK].initialized = 1;
    vsocket_t *client = NET_Connect("local");
    vsocket_t *server = NET_CheckNewConnections();
    ASSERT_TRUE(client && server);
    clstatic.server_connection = client;
    clstatic.state = CA_CONNECTED;

    SZ_WriteByte(&clstatic.message, clc_nop);
    byte      secret[1] = {svc_foundsecret};
    sizebuf_t reply = {0, 0, secret, 1, 1, "reply"};
    NET_SendUnreliableMessage(server, &reply);
    cl.time = 2.0;
    // The relinking keeps the clock between the last two message times; these leave room.
    cl.message_times[0] = 2.1;
    cl.message_times[1] = 2.0;
    RunFrame(0.05f);

    EXPECT_EQ(NET_GetMessage(server), 1);
    EXPECT_EQ(net_message.cursize, 1);
    EXPECT_EQ(clstatic.message.cursize, 0);
    EXPECT_EQ(cl.stats[STAT_SECRETS], 1);
    EXPECT_NEAR(cl.time, 2.05, 1e-6);

    NET_Close(client);
    NET_Close(server);
    clstatic = clstatic_t{};
    clstatic.state = CA_DISCONNECTED;
    memset(&cl, 0, sizeof(cl));
}
