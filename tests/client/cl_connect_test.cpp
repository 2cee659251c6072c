// cl_connect_test.cpp: end to end, a client connects over the loopback to the sample level on
// the test host and signs on through all four stages, frame by frame; then it leaves and the
// local server stops. The test reads the client's string commands off the server's side of
// the link and runs them as the client's, where the server's own reading of client messages
// would.
#include "progs/progs.h"
#include "tests/client/cl_fixture.h"

namespace {

class ClConnect : public ::testing::Test {
protected:
    void SetUp() override {
        ClTest_Start();
        // A stopping server waits for its clients on the real clock, for seconds at most.
        sys_test_clock = nullptr;
        ASSERT_TRUE(SvHost_Spawn("kel1m4"));
        Test_TakeConsole();
    }

    // Every command line the client sent, run on the server as the client's.
    void ServeClientCommands() {
        svclient_t *client = &svstatic.clients[0];
        if (!client->active)
            return;
        while (NET_GetMessage(client->client_connection) > 0) {
            std::vector<std::string> lines;
            NET_BeginReading();
            for (int code = NET_ReadByte(); code != -1; code = NET_ReadByte()) {
                ASSERT_TRUE(code == clc_nop || code == clc_stringcmd || code == clc_disconnect)
                    << code;
                if (code == clc_stringcmd)
                    lines.push_back(NET_ReadString());
            }
            for (const std::string &line : lines) {
                commands.push_back(line);
                current_client = client;
                current_player = client->edict;
                Cmd_Execute(line.c_str(), CMD_FROM_CLIENT);
            }
        }
    }

    // One host frame with the local server, in the host's order; the server's reading of its
    // clients is the test's.
    void Frame() {
        host_frame_seconds = 0.05;
        host_real_seconds += 0.05;
        CL_WriteToServer();
        ServeClientCommands();
        pr_sysvars->frame_time = (float)host_frame_seconds;
        SV_ResetDatagram();
        Host_CheckForNewClients();
        if (!SV_IsFrozen())
            SV_Physics();
        SV_SendAllClientMessages();
        host_game_seconds += host_frame_seconds;
        if (clstatic.state == CA_CONNECTED)
            CL_ReadFromServer();
    }

    std::vector<std::string> commands;
};

}  // namespace

TEST_F(ClConnect, LocalClientSignsOnAndLeaves) {
    Cvar_Set("_cl_name", "Ranger");
    Cvar_Set("_cl_color", "77");
    Cbuf_AddText("connect local\n");
    Cbuf_ExecutePending();
    ASSERT_EQ(clstatic.state, CA_CONNECTED);

    int frames = 0;
    try {
        for (; frames < 20 && clstatic.signon < SIGNON_STAGES; frames++)
            Frame();
    } catch (const host_abort_t &) {
        FAIL() << "the game ended:\n" << Test_TakeConsole();
    }
    ASSERT_EQ(clstatic.signon, SIGNON_STAGES) << Test_TakeConsole();
    EXPECT_LE(frames, 6);

    std::vector<std::string> expected = {"prespawn", "name \"Ranger\"\n", "color 4 13\n",
                                         "spawn ", "begin"};
    EXPECT_EQ(commands, expected);

    // The server's side of it.
    svclient_t *slot = &svstatic.clients[0];
    EXPECT_TRUE(slot->spawned);
    EXPECT_STREQ(slot->name, "Ranger");
    EXPECT_EQ(slot->colors, 77);

    // The client's picture of the level.
    EXPECT_EQ(cl.protocol, sv.protocol);
    EXPECT_EQ(cl.maxclients, svstatic.maxclients);
    ASSERT_NE(cl.worldmodel, nullptr);
    EXPECT_EQ(cl.worldmodel, sv.worldmodel);
    for (int i = 1; i < MAX_MODELS && sv.model_precache[i]; i++)
        EXPECT_EQ(cl.model_precache[i], sv.models[i]) << sv.model_precache[i];
    EXPECT_EQ(cl.view_entity, 1);
    EXPECT_STREQ(cl.scores[0].name, "Ranger");
    EXPECT_EQ(cl.scores[0].colors, 77);
    edict_t *player = slot->edict;
    EXPECT_EQ(cl.stats[STAT_HEALTH], COM_FloatToInt(player->v.health));
    EXPECT_EQ(cl.message_times[0], (float)sv.time);
    EXPECT_GT(cl.entity_count, 1);
    EXPECT_EQ(cl_entities[1].baseline.model_index, player->baseline.model_index);

    // Leaving: the server hears the goodbye, and the local server stops with the game.
    Cbuf_AddText("disconnect\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
    EXPECT_EQ(clstatic.signon, 0);
    EXPECT_FALSE(sv.active);
    EXPECT_FALSE(svstatic.clients[0].active);
}
