// cl_main_test.cpp: connecting and dropping the connection, the signon replies, the keep-alive
// while a level loads, the per-frame receive and send, the static-entity warning, the
// diagnostic commands, and the host commands "connect" and "reconnect". The server is the test
// itself, on the other side of the loopback connection.
#include "tests/client/cl_fixture.h"

namespace {

// The client and the test's server side run in one thread and share the global net_message, so
// nothing crosses the link until a case calls the next step. A server-side receive overwrites
// whatever the client had in that buffer.
class ClMain : public ::testing::Test {
protected:
    void SetUp() override {
        ClTest_Start();
        // The sounds the client registers at start-up are dropped: each case counts the
        // registry's entries from an empty table.
        memset(sfx_table, 0, MAX_SFX * sizeof(sfx_t));
        // The count has to drop with the table: cases expect exact values such as 2 after two
        // registrations, and new entries are expected at the index the count gives.
        sfx_count = 0;
    }
    void TearDown() override {
        // One case sets the table pointer to null, so the pointer itself is put back here and not
        // only the contents. The cvars and sv are likewise globals that would carry over into the
        // next case.
        sfx_table = cl_test_sound_table;
        Cvar_Set("developer", "0");
        Cvar_Set("cl_shownet", "0");
        memset(&sv, 0, sizeof(sv));
    }

    // What the test's server side received next: its kind (1 reliable, 2 unreliable, 0 none)
    // and bytes.
    int ServerReceive(std::vector<byte> *bytes = nullptr) {
        // Taking a reliable message also frees the client's link for its next one, so cases call
        // this to unblock sending as well as to look at the bytes.
        int kind = NET_GetMessage(cl_test_server);
        // With nothing received, or a failed receive, net_message may still hold older data. A
        // size of 0 makes the caller's vector empty then, and a negative kind is still returned as
        // it is.
        int size = kind > 0 ? net_message.cursize : 0;
        if (bytes)
            bytes->assign(net_message.data, net_message.data + size);
        return kind;
    }

    // Each int becomes one byte, so a service with an empty string is written as {svc_print, 0}.
    // The whole message has to fit the 64-byte buffer.
    void ServerSend(std::initializer_list<int> bytes, bool reliable) {
        byte      data[64];
        sizebuf_t msg = {0, 0, data, sizeof(data), 0, "test"};
        for (int b : bytes)
            SZ_WriteByte(&msg, b);
        if (reliable)
            NET_SendMessage(cl_test_server, &msg);
        else
            NET_SendUnreliableMessage(cl_test_server, &msg);
    }

    // A host error leaves by throwing host_abort_t. Only that type counts as ending the game;
    // another exception passes through and fails the case.
    bool EndsGame(const std::function<void()> &fn) {
        try {
            fn();
        } catch (const host_abort_t &) {
            return true;
        }
        return false;
    }

    // Returns the registry's total count, not the number of names just added; a name registered
    // before may add nothing.
    int RegisterSounds(std::initializer_list<const char *> names) {
        for (const char *name : names)
            S_RegisterSfx(name);
        return sfx_count;
    }
};

}  // namespace

//==== Signon replies ==========================================================================

TEST_F(ClMain, StageTwoSendsNameColourAndSpawn) {
    // The colour value packs two numbers of four bits each: 77 is 4 * 16 + 13, hence "4 13", and
    // 255 gives the highest pair, "15 15". Rounding 77.9 would give 78 and so "4 14".
    static const struct {
        const char *value;
        const char *colour;
    } cases[] = {
        {"77", "color 4 13\n"},
        {"77.9", "color 4 13\n"},               // truncated, not rounded
        {"0", "color 0 0\n"},
        {"255", "color 15 15\n"},
    };
    Cvar_Set("_cl_name", "Ranger");
    // The trailing space is part of the stored arguments and has to come through unchanged, as the
    // expected "spawn skill 2 " shows.
    COM_StrCopy(clstatic.spawn_arguments, "skill 2 ");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Cvar_Set("_cl_color", c.value);
        // The reply appends to the pending message, so without a reset the commands of the
        // previous round would still be in front. No connection is needed, since nothing is sent
        // here.
        SZ_Reset(&clstatic.message);
        clstatic.signon = 2;
        CL_SignonReply();
        std::vector<std::string> expected = {"name \"Ranger\"\n", c.colour, "spawn skill 2 "};
        EXPECT_EQ(ClTest_StringCommands(clstatic.message), expected);
    }
}

TEST_F(ClMain, OtherStagesSendTheirCommandOrNothing) {
    // Stage 2 has its own case above. Stages 0, 4 and 7 cover the values before, just past and
    // well past the ones that have a reply.
    static const struct {
        int         stage;
        const char *sent;                       // null: nothing
    } cases[] = {
        {1, "prespawn"}, {3, "begin"}, {4, nullptr}, {0, nullptr}, {7, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        SZ_Reset(&clstatic.message);
        clstatic.signon = c.stage;
        CL_SignonReply();
        std::vector<std::string> expected;
        if (c.sent)
            expected.push_back(c.sent);
        EXPECT_EQ(ClTest_StringCommands(clstatic.message), expected);
    }
}

//==== Keep-alive while a level loads ==========================================================

TEST_F(ClMain, KeepaliveGoesEveryFiveSecondsOnceTheLinkCanSend) {
    ClTest_Connect();
    std::vector<byte> got;
    cl_test_clock = 4.0;                        // the clock starts at 0: not 5 s yet
    CL_KeepaliveMessage();
    EXPECT_EQ(ServerReceive(), 0);

    // 6 seconds since the starting 0, so one is due. It goes out as a reliable message, and the
    // server's receive below also frees the link again.
    cl_test_clock = 6.0;
    CL_KeepaliveMessage();
    EXPECT_EQ(Test_TakeConsole(), "--> client to server keepalive\n");
    EXPECT_EQ(ServerReceive(&got), 1);
    EXPECT_EQ(got, std::vector<byte>{clc_nop});
    EXPECT_EQ(clstatic.message.cursize, 0);

    // Only 2 seconds since the one sent at 6.0.
    cl_test_clock = 8.0;
    CL_KeepaliveMessage();
    EXPECT_EQ(ServerReceive(), 0);

    // Due, but the last reliable message is still in flight: it waits, and goes as soon as
    // the link is free.
    cl_test_clock = 11.5;
    SZ_WriteByte(&clstatic.message, clc_stringcmd);
    SZ_WriteString(&clstatic.message, "begin");
    // Sent straight through the network layer so that the link is busy while clstatic.message
    // itself is empty.
    NET_SendMessage(clstatic.server_connection, &clstatic.message);
    SZ_Reset(&clstatic.message);
    CL_KeepaliveMessage();
    EXPECT_EQ(Test_TakeConsole(), "");
    EXPECT_EQ(ServerReceive(), 1);              // the "begin"
    EXPECT_EQ(ServerReceive(), 0);
    // Only 0.1 seconds after the blocked attempt, yet this one is sent: the attempt at 11.5 must
    // not restart the five seconds. Counted from the last real send at 6.0, 5.6 seconds have
    // passed.
    cl_test_clock = 11.6;
    CL_KeepaliveMessage();
    EXPECT_EQ(ServerReceive(&got), 1);
    EXPECT_EQ(got, std::vector<byte>{clc_nop});
}

TEST_F(ClMain, KeepaliveDrainsNopsAndRestoresTheMessageBeingParsed) {
    ClTest_Connect();
    // Two shapes of keep-alive: a lone byte, and a datagram of two nops, which is too long to
    // count as the one-byte kind.
    ServerSend({svc_nop}, false);
    ServerSend({svc_nop, svc_nop}, false);
    const byte parsing[] = {svc_serverinfo, 0x08, 0x52, 0, 0, 4};
    // Stands for a server message that is half parsed when loading begins. One byte and one long
    // are read, which leaves the position at 5 of 6 bytes, with the final 4 still to come.
    SvHost_SetMessage(parsing, sizeof(parsing));
    NET_ReadByte();
    NET_ReadLong();
    int position = net_read_count;

    CL_KeepaliveMessage();
    // Draining receives into the same net_message, so size, bytes, read position and the bad-read
    // flag all have to be put back, or the parser would go on in the wrong data.
    EXPECT_EQ(net_message.cursize, (int)sizeof(parsing));
    EXPECT_EQ(memcmp(net_message.data, parsing, sizeof(parsing)), 0);
    EXPECT_EQ(net_read_count, position);
    EXPECT_EQ(net_bad_read, 0);
    EXPECT_EQ(NET_ReadByte(), 4);
    // One line for two datagrams: the one-byte nop is announced and dropped while receiving, and
    // the two-byte one passes the keep-alive's own check without a word. The missing "-->" line
    // shows that none was due to the server.
    EXPECT_EQ(Test_TakeConsole(), "<-- server to client keepalive\n");
}

TEST_F(ClMain, KeepaliveRefusesAnythingButNops) {
    // The same two bytes are sent both ways, so only the delivery kind differs. A reliable message
    // is refused whatever it holds; a datagram is judged by its service byte, which the error
    // prints as 8 for svc_print.
    static const struct {
        const char *what;
        int         first;
        bool        reliable;
        const char *error;
    } cases[] = {
        {"reliable message", svc_print, true, "CL_KeepaliveMessage: received a message"},
        {"datagram with a print", svc_print, false,
         "CL_KeepaliveMessage: datagram 8 wasn't a nop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The host error drops the connection, so each round needs a new one.
        ClTest_Connect();
        ServerSend({c.first, 0}, c.reliable);
        EXPECT_TRUE(EndsGame(CL_KeepaliveMessage));
        EXPECT_NE(Test_TakeConsole().find(std::string("Host_Error: ") + c.error),
                  std::string::npos);
        EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
    }
    // The last round left server_connection null. Setting only the state makes the receive itself
    // fail with -1, the third way out of the drain loop.
    clstatic.state = CA_CONNECTED;              // connected, but without a link
    EXPECT_TRUE(EndsGame(CL_KeepaliveMessage));
    EXPECT_NE(Test_TakeConsole().find("CL_KeepaliveMessage: CL_GetMessage failed (-1)"),
              std::string::npos);
}

TEST_F(ClMain, KeepaliveIsNotNeededWithALocalServer) {
    ClTest_Connect();
    // This would end the game if it were read, and at clock 100 a keep-alive would be long
    // overdue. Silence on both sides shows that an active local server makes the function return
    // before either step.
    ServerSend({svc_print, 0}, true);
    sv.active = 1;
    cl_test_clock = 100;
    CL_KeepaliveMessage();
    EXPECT_EQ(ServerReceive(), 0);
    EXPECT_EQ(Test_TakeConsole(), "");
}

//==== Receiving ===============================================================================

TEST_F(ClMain, OneByteNopNeverReachesTheParser) {
    ClTest_Connect();
    ClTest_EnterLevel();
    // With this on, the size of each message that gets to the parser is printed. The three
    // datagrams below give the keep-alive line for the first, then "1 " and "2 ", so the dropped
    // nop has no size in the list.
    Cvar_Set("cl_shownet", "1");
    ServerSend({svc_nop}, false);
    ServerSend({svc_foundsecret}, false);       // one byte, but another service
    ServerSend({svc_nop, svc_nop}, false);
    // The frame moves the clock from 3 to 3.25, inside the 3.2 to 3.3 window set below. These
    // values are exact in binary, which is why plain equality works in the checks.
    host_frame_seconds = 0.25;
    host_real_seconds = 42;
    cl.time = 3;
    // The relinking keeps the clock between the last two message times; these leave room.
    cl.message_times[0] = 3.3;
    cl.message_times[1] = 3.2;
    Test_TakeConsole();
    EXPECT_EQ(CL_ReadFromServer(), 0);
    EXPECT_EQ(Test_TakeConsole(), "<-- server to client keepalive\n1 2 \n");
    EXPECT_EQ(cl.stats[STAT_SECRETS], 1);
    EXPECT_EQ(cl.previous_time, 3);
    EXPECT_EQ(cl.time, 3.25);
    // The time of the last message is taken from the real clock, 42, and not from the level's
    // clock, 3.25.
    EXPECT_EQ(cl.last_received_message, 42);
}

TEST_F(ClMain, LostConnectionEndsTheGame) {
    ClTest_Connect();
    ClTest_EnterLevel();
    // The state still says connected, so the receive is attempted and fails, instead of being
    // skipped as it would be for a client that is not connected.
    clstatic.server_connection = nullptr;
    EXPECT_TRUE(EndsGame([] { CL_ReadFromServer(); }));
    EXPECT_NE(Test_TakeConsole().find("Host_Error: CL_ReadFromServer: lost server connection"),
              std::string::npos);
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
}

TEST_F(ClMain, StaticEntityWarningOncePerLevelStart) {
    ClTest_Connect();
    ClTest_EnterLevel();
    const std::string warning =
        "\002CL_ReadFromServer: excessive static entities (129, normal max = 128)\n";
    // Steps of 0.3 carry the clock from 0.5 to 0.8, 1.1 and 1.4, which puts one frame before the
    // warning may come, one where it comes and one where it must not repeat.
    host_frame_seconds = 0.3;
    auto frame = [&] {
        // Message times around the frame's clock, so the relinking leaves the clock alone.
        cl.message_times[0] = cl.time + host_frame_seconds + 0.05;
        cl.message_times[1] = cl.time + host_frame_seconds - 0.05;
        CL_ReadFromServer();
        return Test_TakeConsole();
    };
    // One more than the normal maximum of 128, the smallest count that warns.
    cl.static_count = 129;
    cl.time = 0.5;
    EXPECT_EQ(frame(), "");                     // 0.8: the level is still settling
    EXPECT_EQ(frame(), warning);                // 1.1
    EXPECT_EQ(frame(), "");

    // A level that starts with too many does not arm it again.
    cl.time = 0;
    EXPECT_EQ(frame(), "");
    cl.time = 1.0;
    EXPECT_EQ(frame(), "");

    // One that starts with few does.
    cl.static_count = 100;
    // The early frame at 0.3 sees 100, within the limit, and that arms the warning again. Raising
    // the count to 129 only afterwards then brings it at 1.3.
    cl.time = 0;
    EXPECT_EQ(frame(), "");
    cl.static_count = 129;
    cl.time = 1.0;
    EXPECT_EQ(frame(), warning);
}

//==== Sending =================================================================================

TEST_F(ClMain, MessageGoesWhenTheLinkCanTakeIt) {
    SZ_WriteByte(&clstatic.message, clc_nop);
    CL_WriteToServer();                         // not connected: kept
    EXPECT_EQ(clstatic.message.cursize, 1);

    ClTest_Connect();
    SZ_WriteByte(&clstatic.message, clc_stringcmd);
    SZ_WriteString(&clstatic.message, "prespawn");
    CL_WriteToServer();
    std::vector<byte> got;
    EXPECT_EQ(ServerReceive(&got), 1);
    // 1 for the nop, 1 for clc_stringcmd, 8 letters and the closing zero make 11. The string check
    // below skips the first two bytes and the zero.
    ASSERT_EQ(got.size(), 11u);                 // the nop kept from before, then the command
    EXPECT_EQ(got[0], clc_nop);
    EXPECT_EQ(std::string(got.begin() + 2, got.end() - 1), "prespawn");
    EXPECT_EQ(clstatic.message.cursize, 0);

    // The server has not taken it yet: the next one waits in the message.
    Cvar_Set("developer", "1");
    // The message is empty by now, but sending it reliably still occupies the link until the
    // server receives it.
    NET_SendMessage(clstatic.server_connection, &clstatic.message);
    SZ_WriteByte(&clstatic.message, clc_nop);
    Test_TakeConsole();
    CL_WriteToServer();
    EXPECT_EQ(Test_TakeConsole(), "CL_WriteToServer: can't send\n");
    EXPECT_EQ(clstatic.message.cursize, 1);
    ServerReceive();
    CL_WriteToServer();
    EXPECT_EQ(clstatic.message.cursize, 0);
    EXPECT_EQ(ServerReceive(&got), 1);
    EXPECT_EQ(got, std::vector<byte>{clc_nop});

    // During a demo nothing goes to a server.
    clstatic.demo_playing = 1;
    SZ_WriteByte(&clstatic.message, clc_nop);
    CL_WriteToServer();
    EXPECT_EQ(clstatic.message.cursize, 0);
    EXPECT_EQ(ServerReceive(), 0);
    clstatic.demo_playing = 0;
}

// A server may stuff any number of commands that forward themselves; their flood must not
// end the program, and the broken stream ends the game.
TEST_F(ClMain, ForwardedFloodEndsTheGameNotTheProgram) {
    ClTest_Connect();
    ClTest_EnterLevel();
    // Each line is 205 bytes and forwards 200 letters. Nine lines to a string and six strings make
    // 54 commands, over 10,000 bytes for one client message.
    std::string line = "cmd " + std::string(200, 'x') + "\n";
    std::string stuffed;
    for (int i = 0; i < 9; i++)
        stuffed += line;
    ASSERT_FALSE(ClTest_Parse([&](sizebuf_t *b) {
        for (int i = 0; i < 6; i++) {
            SZ_WriteByte(b, svc_stufftext);
            SZ_WriteString(b, stuffed.c_str());
        }
    }));
    // The stuffed lines run here and append to the client's message. Running out of room only sets
    // the overflowed flag; the error is left to CL_WriteToServer, the next step that looks at it.
    Cbuf_ExecutePending();
    EXPECT_TRUE(clstatic.message.overflowed);
    EXPECT_TRUE(EndsGame(CL_WriteToServer));
    EXPECT_NE(Test_TakeConsole().find(
                  "Host_Error: CL_WriteToServer: message to the server overflowed"),
              std::string::npos);
    // Dropping the connection also has to clear the flag, or the next connection would begin with
    // a message already marked as broken.
    EXPECT_FALSE(clstatic.message.overflowed);
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
}

//==== Connecting and dropping =================================================================

TEST_F(ClMain, ConnectingStartsTheSignonAndStopsTheDemoLoop) {
    // Both fields start at values that differ from the expected results, so the checks cannot pass
    // on leftovers.
    clstatic.demo_index = 3;
    clstatic.signon = 2;
    RegisterSounds({"a.wav", "b.wav"});
    ClTest_Connect();
    EXPECT_EQ(clstatic.state, CA_CONNECTED);
    EXPECT_EQ(clstatic.signon, 0);
    EXPECT_EQ(clstatic.demo_index, -1);
    // The mark is the registry's count at connection time. Sounds at index 2 and above will belong
    // to the level and are released when the connection drops.
    EXPECT_EQ(cl_sound_mark, 2);
    EXPECT_NE(clstatic.server_connection, nullptr);
}

TEST_F(ClMain, FailedConnectEndsTheGame) {
    // "local" is reached through the loopback driver, so with that driver off the connection
    // attempt fails.
    net_drivers[NET_DRIVER_LOOPBACK].initialized = 0;
    EXPECT_TRUE(EndsGame([] { CL_EstablishConnection("local"); }));
    EXPECT_NE(Test_TakeConsole().find("Host_Error: CL_Connect: connect failed\n"),
              std::string::npos);
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
}

TEST_F(ClMain, ConnectingDuringADemoOnlyTakesTheSoundMark) {
    clstatic.state = CA_CONNECTED;
    clstatic.demo_playing = 1;
    RegisterSounds({"a.wav", "b.wav", "c.wav"});
    CL_EstablishConnection("local");
    EXPECT_EQ(cl_sound_mark, 3);
    EXPECT_EQ(clstatic.server_connection, nullptr);
    EXPECT_EQ(clstatic.demo_playing, 1);
    // Nothing arrived on the server side either: the function left before trying the network.
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);
    clstatic.demo_playing = 0;
}

TEST_F(ClMain, DroppingSaysGoodbyeAndReleasesTheLevelsSounds) {
    RegisterSounds({"a.wav", "b.wav"});
    ClTest_Connect();
    ClTest_EnterLevel();                        // its two sounds come after the mark
    // The mark is 2 and the level adds two entries, so indexes 2 and 3 are the ones to go.
    EXPECT_EQ(sfx_count, 4);
    clstatic.signon = 4;

    CL_DropConnection();
    std::vector<byte> got;
    // The goodbye goes as an unreliable message, kind 2, so it does not depend on a free reliable
    // link.
    EXPECT_EQ(ServerReceive(&got), 2);
    EXPECT_EQ(got, std::vector<byte>{clc_disconnect});
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
    EXPECT_EQ(clstatic.signon, 0);
    EXPECT_EQ(clstatic.server_connection, nullptr);
    EXPECT_EQ(cl.worldmodel, nullptr);
    EXPECT_EQ(clstatic.message.cursize, 0);
    EXPECT_EQ(sfx_count, 2);
    EXPECT_STREQ(sfx_table[1].name, "b.wav");
    // The whole rest of the table is renamed, not just the two released entries, so that a lookup
    // by name cannot find an old level sound above the count.
    for (int i = 2; i < MAX_SFX; i++)
        ASSERT_STREQ(sfx_table[i].name, "*no-such-sound*") << i;
    // Registered again afterwards, the level's sounds get fresh entries.
    EXPECT_EQ(S_RegisterSfx("misc/talk.wav"), &sfx_table[2]);
}

TEST_F(ClMain, DroppingWithoutASoundTableOrAMarkReleasesNothing) {
    RegisterSounds({"a.wav", "b.wav", "c.wav"});
    CL_DropConnection();                        // no connection was ever made
    EXPECT_EQ(sfx_count, 3);
    EXPECT_STREQ(sfx_table[2].name, "c.wav");
    // With no connection to set it, the mark ends up equal to the count, so no entry lies above
    // it.
    EXPECT_EQ(cl_sound_mark, 3);

    // Two of the three entries now lie above the mark and would be released, so only the check for
    // a missing table can keep the count at 3 and avoid writing through null.
    cl_sound_mark = 1;
    sfx_table = nullptr;                        // sound never started
    CL_DropConnection();
    EXPECT_EQ(sfx_count, 3);
}

//==== Commands ================================================================================

TEST_F(ClMain, DiagnosticCommandsDescribeTheLevel) {
    ClTest_Connect();
    Cbuf_AddText("mapname\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(), "\"mapname\" is \"\"\n");

    ClTest_EnterLevel();
    // Entity 0 is the world, entity 1 is filled in below and entity 2 stays without a model, which
    // is listed as EMPTY.
    cl.entity_count = 3;
    cl_entities[1].model = cl.model_precache[2];
    cl_entities[1].frame = 5;
    cl_entities[1].origin[0] = 1.5f;
    cl_entities[1].origin[1] = -2;
    cl_entities[1].origin[2] = 3;
    cl_entities[1].angles[1] = 90;
    // The viewpos command takes its position from this entity but its angles from cl.viewangles,
    // so the entity's own 90 does not show there. Fractions are cut off: 1.5 becomes 1 and 10.9
    // becomes 10, while the entity list keeps one decimal.
    cl.view_entity = 1;
    cl.viewangles[0] = 10.9f;
    cl.viewangles[1] = -20;
    cl.static_count = 7;
    Cbuf_AddText("mapname\nstaticents\nviewpos\nentities\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(Test_TakeConsole(),
              "\"mapname\" is \"kel1m4\"\n"
              "7 static entities\n"
              "Viewpos: (1 -2 3) 10 -20 0\n"
              "  0:maps/kel1m4.bsp: 0  (  0.0,  0.0,  0.0) [  0.0   0.0   0.0]\n"
              "  1:progs/player.mdl: 5  (  1.5, -2.0,  3.0) [  0.0  90.0   0.0]\n"
              "  2:EMPTY\n");
}

TEST_F(ClMain, DisconnectCommandDropsTheConnection) {
    ClTest_Connect();
    Cbuf_AddText("disconnect\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
    EXPECT_EQ(ServerReceive(), 2);
}

TEST_F(ClMain, ConnectAndReconnectCommands) {
    clstatic.demo_index = 2;
    Cbuf_AddText("connect local\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(clstatic.state, CA_CONNECTED);
    EXPECT_EQ(clstatic.demo_index, -1);
    EXPECT_EQ(clstatic.signon, 0);
    // The case connects by command, so the test has to pick up the server's end itself; a result
    // here shows that the command got as far as the network.
    EXPECT_NE(NET_CheckNewConnections(), nullptr);

    // Only the signon stage starts over on "reconnect"; the client stays connected and no new
    // connection is made.
    clstatic.signon = 3;
    Cbuf_AddText("reconnect\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(clstatic.signon, 0);
    EXPECT_EQ(clstatic.state, CA_CONNECTED);

    // A demo that plays ends first.
    clstatic.demo_playing = 1;
    Cbuf_AddText("connect local\n");
    Cbuf_ExecutePending();
    EXPECT_EQ(clstatic.demo_playing, 0);
    EXPECT_EQ(clstatic.state, CA_CONNECTED);
    EXPECT_NE(clstatic.server_connection, nullptr);
}
