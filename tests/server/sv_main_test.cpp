// sv_main_test.cpp: starting the sample level on a dedicated host, the server's variables and
// protocol switch, and client slots connecting, changing level and leaving over the loopback.
#include <set>

#include "server/world.h"
#include "tests/server/sv_host_fixture.h"

namespace {

// Starts a fresh dedicated host for each test and checks how levels spawn, which settings and
// protocol they take, and what client slots are sent. SetUp leaves the host without a level, so a
// client test spawns one, calls ConnectLocal, lets SV_SendAllClientMessages push out what is owed
// and then calls Receive. Receive and SvHost_SetMessage both fill the one global net_message that
// the NET_Read calls consume, so a message must be read before the next replaces it. ReadBaselines
// and ModelList turn the state of the spawned server into lists that can be compared.
class SvMain : public ::testing::Test {
protected:
    void SetUp() override { SvHost_Start(); }

    // The dedicated host has no local client; the tests play one over the loopback driver.
    vsocket_t *ConnectLocal() {
        clstatic.state = CA_DISCONNECTED;
        net_drivers[NET_DRIVER_LOOPBACK].initialized = Loop_Init() != -1;
        vsocket_t *sock = NET_Connect("local");
        // This does not stop the test, so a null socket can still be returned to the caller.
        EXPECT_NE(sock, nullptr);
        // The server's half of the connection: until this runs, the connect is only pending and no
        // slot is active.
        Host_CheckForNewClients();
        return sock;
    }

    // The next message the client side gets; its kind (1 reliable, 2 unreliable) in kind.
    bool Receive(vsocket_t *sock, int *kind = nullptr) {
        int got = NET_GetMessage(sock);
        // Written before the early return, so the caller sees the result even when no message
        // came.
        if (kind)
            *kind = got;
        if (got <= 0)
            return false;
        // Puts the read position at the front, so the caller's first NET_ReadByte gives the
        // service code.
        NET_BeginReading();
        return true;
    }
};

struct baseline_seen_t {
    int            entity;
    net_entstate_t state;
};

// The signon buffer as a list of baselines; anything else in it fails the test.
std::vector<baseline_seen_t> ReadBaselines(int protocol) {
    // The NET_Read calls work on net_message, so the signon buffer is put there first.
    SvHost_SetMessage(sv.signon);
    std::vector<baseline_seen_t> seen;
    while (net_read_count < net_message.cursize) {
        int code = NET_ReadByte();
        if (code != svc_spawnbaseline) {
            ADD_FAILURE() << "unexpected service " << code << " in the signon";
            // The length of an unknown service is not known here, so the bytes after it cannot be
            // read in step.
            break;
        }
        baseline_seen_t b;
        b.entity = NET_ReadShort();
        // The protocol has to be the one the level was spawned with: a model index takes one byte
        // under 15 and two under 10000, and a wrong choice would shift everything after it.
        EXPECT_TRUE(NET_ReadEntityState(protocol, &b.state));
        seen.push_back(b);
    }
    return seen;
}

std::vector<std::string> ModelList(void) {
    std::vector<std::string> names;
    // Slot 0 holds an empty string, not null, so it is kept and positions in the result equal
    // precache indices. The first null ends the list.
    for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
        names.push_back(sv.model_precache[i]);
    return names;
}

}  // namespace

//==== Spawning ================================================================================

TEST_F(SvMain, SpawnsTheSampleLevel) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    ASSERT_TRUE(sv.active);
    EXPECT_EQ(sv.state, SV_STATE_ACTIVE);
    EXPECT_STREQ(sv.name, "kel1m4");
    EXPECT_STREQ(sv.world_model_name, "maps/kel1m4.bsp");
    // SvHost_Start puts sv_protocol back to the default, so a switch made by an earlier test does
    // not reach this one.
    EXPECT_EQ(sv.protocol, PROTOCOL_21000);
    EXPECT_EQ(net_maxdatagram, MAX_DATAGRAM_LARGE);
    // More than the world and the client slots, five edicts with four slots, means that entities
    // of the map itself were spawned.
    EXPECT_EQ(sv.num_edicts > svstatic.maxclients + 1, true);

    // The world, its inline models in order, then what the spawn functions precached.
    std::vector<std::string> models = ModelList();
    // Submodel 0 is the world, so it is left out of the inline count.
    int inline_count = sv.worldmodel->submodel_count - 1;
    ASSERT_GE(inline_count, 3);
    ASSERT_GE((int)models.size(), inline_count + 2);
    EXPECT_EQ(models[0], "");
    EXPECT_EQ(models[1], "maps/kel1m4.bsp");
    // Inline model n sits one slot further on, behind the empty entry and the world: "*1" is entry
    // 2 and "*3" is entry 4.
    for (int n = 1; n <= inline_count; n++) {
        EXPECT_EQ(models[n + 1], "*" + std::to_string(n));
        EXPECT_EQ(sv.models[n + 1], Mod_FindName(models[n + 1].c_str()));
    }
    EXPECT_EQ(models[inline_count + 2], "progs/player.mdl");
    EXPECT_EQ(sv.models[1], sv.worldmodel);
    EXPECT_STREQ(sv.sound_precache[0], "");

    edict_t *world = ED_EdictAt(0);
    EXPECT_EQ(world->v.solid, SOLID_BSP);
    EXPECT_EQ(world->v.movetype, MOVETYPE_PUSH);
    EXPECT_EQ(world->v.model_index, 1);
    EXPECT_STREQ(pr_GetEString(world, ENTFIELD_WORD(model)), "maps/kel1m4.bsp");
    EXPECT_STREQ(pr_StringPtr("test", pr_sysvars->map_name), "kel1m4");
    // Edict 0 is the world, so slot 0 owns edict 1 and slot 3 owns edict 4.
    for (int i = 0; i < svstatic.maxclients; i++)
        EXPECT_EQ(svstatic.clients[i].edict, ED_EdictAt(i + 1));

    // Two settling frames of 0.1 s ran before the baselines: StartFrame counts them.
    const progs_def_t *frames = ED_FindGlobal("frame_count");
    ASSERT_NE(frames, nullptr);
    EXPECT_FLOAT_EQ(progs_globals[frames->ofs].f, 2);
    // The level clock begins at 1.0, and the two frames bring it to 1.0 + 2 * 0.1 = 1.2.
    EXPECT_NEAR(sv.time, 1.2, 1e-6);
}

TEST_F(SvMain, BaselinesCoverTheWorldTheClientsAndEveryModel) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    std::vector<baseline_seen_t> seen = ReadBaselines(sv.protocol);
    int player = SV_ModelIndex("progs/player.mdl");

    std::set<int> numbers;
    for (const auto &b : seen) {
        numbers.insert(b.entity);
        edict_t *edict = ED_EdictAt(b.entity);
        EXPECT_EQ(edict->baseline.model_index, b.state.model_index);
        // Client edicts carry the player model and their own number as colormap although nobody
        // has connected yet.
        if (b.entity >= 1 && b.entity <= svstatic.maxclients) {
            EXPECT_EQ(b.state.model_index, player);
            EXPECT_EQ(b.state.colormap, b.entity);
        } else {
            EXPECT_EQ(b.state.colormap, 0);
        }
    }
    // Every edict in use with a model has a baseline, and nothing else beyond the clients.
    for (int e = 0; e < sv.num_edicts; e++) {
        // With four slots, edicts 0 to 4 need only be in use; from edict 5 on a nonzero model
        // index is needed as well.
        bool expected = !edict_free[e] && (e <= svstatic.maxclients ||
                                           ED_EdictAt(e)->v.model_index != 0);
        EXPECT_EQ(numbers.count(e) == 1, expected) << "edict " << e;
    }
    // The world is written first, ahead of the clients.
    EXPECT_EQ(seen[0].entity, 0);
    EXPECT_EQ(seen[0].state.model_index, 1);
}

TEST_F(SvMain, ProtocolSwitchTakesEffectAtTheNextSpawnOnly) {
    // Without an argument the command only prints the current value.
    SvHost_Run("sv_protocol\n");
    EXPECT_EQ(Test_TakeConsole(), "sv_protocol is 21000\n");

    SvHost_Run("sv_protocol 15\n");
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    EXPECT_EQ(sv.protocol, PROTOCOL_15);
    EXPECT_EQ(net_maxdatagram, MAX_DATAGRAM_15);
    EXPECT_EQ(sv.datagram.maxsize, MAX_DATAGRAM_15);
    EXPECT_EQ(sv.signon.maxsize, SV_SIGNON_BUFFER);
    EXPECT_EQ(sv.extra_signon_bytes, 0);            // byte model indices
    // The list is dropped; the call is made for its own checks, which fail if the signon does not
    // parse as protocol 15.
    ReadBaselines(PROTOCOL_15);

    // Given while a level runs, this changes sv_protocol only; sv.protocol stays at 15 until the
    // next spawn.
    SvHost_Run("sv_protocol 0x2710\n");             // 10000
    EXPECT_EQ(sv.protocol, PROTOCOL_15);
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    EXPECT_EQ(sv.protocol, PROTOCOL_10000);
    EXPECT_EQ(net_maxdatagram, MAX_DATAGRAM_LARGE);
    // One extra byte per baseline for its two-byte model index.
    EXPECT_EQ(sv.extra_signon_bytes, (int)ReadBaselines(PROTOCOL_10000).size());
}

TEST_F(SvMain, ProtocolSwitchRefusesNumbersClientsDoNotSpeak) {
    // Near misses of the accepted numbers: 14 and 16 lie around 15, 9999 just below 10000 and
    // 21001 just above 21000; "x" is no number at all.
    for (const char *word : {"14", "16", "9999", "21001", "-1", "x"}) {
        SCOPED_TRACE(word);
        SvHost_Run(std::string("sv_protocol ") + word + "\n");
        EXPECT_NE(Test_TakeConsole().find("is not a protocol clients accept"), std::string::npos);
        // A refused word leaves the earlier setting in place.
        EXPECT_EQ(sv_protocol, PROTOCOL_21000);
    }
}

TEST_F(SvMain, SkillAndGameTypeAreSettledAtSpawn) {
    // The value is rounded to the nearest whole number and held within 0 to 3: 2.6 gives 3, 1.4
    // gives 1, 0.5 goes up to 1, 7 is cut to 3 and -1 is raised to 0.
    static const struct {
        const char *skill;
        float       level;
    } skills[] = {{"2.6", 3}, {"-1", 0}, {"1.4", 1}, {"7", 3}, {"0.5", 1}};
    for (const auto &c : skills) {
        SCOPED_TRACE(c.skill);
        Cvar_Set("skill", c.skill);
        ASSERT_TRUE(SvHost_Spawn("kel1m4"));
        EXPECT_EQ(sv.current_skill, (int)c.level);
        // The settled value is written back to the variable too, not just kept in the server.
        EXPECT_FLOAT_EQ(skill.value, c.level);
    }

    // With both game types asked for, coop wins and the spawn clears deathmatch, in the variable
    // as well as in the progs globals.
    Cvar_Set("coop", "1");
    Cvar_Set("deathmatch", "1");
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    EXPECT_FLOAT_EQ(deathmatch.value, 0);
    EXPECT_FLOAT_EQ(pr_sysvars->coop, 1);
    EXPECT_FLOAT_EQ(pr_sysvars->deathmatch, 0);
}

TEST_F(SvMain, ModelIndexOfAnUnlistedModelIsFatal) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    // Null and the empty name both mean no model and give index 0; only a real name missing from
    // the list is fatal.
    EXPECT_EQ(SV_ModelIndex(nullptr), 0);
    EXPECT_EQ(SV_ModelIndex(""), 0);
    EXPECT_EQ(SV_ModelIndex("maps/kel1m4.bsp"), 1);
    EXPECT_EQ(SV_ModelIndex("*1"), 2);
    EXPECT_EQ(Test_ExpectFatal([] { SV_ModelIndex("progs/none.mdl"); }),
              "SV_ModelIndex: model progs/none.mdl not precached");
}

TEST_F(SvMain, AMissingWorldLeavesNoServer) {
    // Called directly, since a missing map is no fatal error: the spawn prints a line and returns
    // with the server inactive.
    SV_SpawnServer("nomap");
    EXPECT_NE(Test_TakeConsole().find("Couldn't spawn server maps/nomap.bsp\n"),
              std::string::npos);
    EXPECT_FALSE(sv.active);
    EXPECT_EQ(sv.worldmodel, nullptr);

    // Refused for its length, with a message other than the one for a map that is not found.
    std::string long_name(60, 'a');
    SV_SpawnServer(long_name.c_str());
    EXPECT_NE(Test_TakeConsole().find("is too long"), std::string::npos);
    EXPECT_FALSE(sv.active);
}

//==== Client slots ============================================================================

TEST_F(SvMain, AConnectingClientGetsTheServerInfo) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    vsocket_t *sock = ConnectLocal();
    ASSERT_NE(sock, nullptr);
    svclient_t *slot = &svstatic.clients[0];
    ASSERT_TRUE(slot->active);
    EXPECT_FALSE(slot->spawned);
    // The server info is waiting in the slot's buffer and has not gone out yet.
    EXPECT_TRUE(slot->send_signon);
    EXPECT_STREQ(slot->name, "unconnected");
    EXPECT_EQ(slot->edict, ED_EdictAt(1));
    EXPECT_EQ(net_connected_clients, 1);
    // The new player's parameters are copied from the progs globals into the slot, where they
    // outlast the level.
    EXPECT_FLOAT_EQ(slot->spawn_parameters[0], pr_sysvars->spawn_parameters[0]);
    EXPECT_GT(slot->spawn_parameters[0], 0);        // SetNewParms ran

    SV_SendAllClientMessages();
    int kind = 0;
    ASSERT_TRUE(Receive(sock, &kind));
    EXPECT_EQ(kind, 1);
    // Sending empties the slot's buffer and clears the signon request, so the info goes out once.
    EXPECT_EQ(slot->message.cursize, 0);
    EXPECT_FALSE(slot->send_signon);

    EXPECT_EQ(NET_ReadByte(), svc_print);
    char banner[64];
    snprintf(banner, sizeof(banner), "\x02\nVERSION 1.09 SERVER (%i CRC)", progs_crc);
    EXPECT_STREQ(NET_ReadString(), banner);
    EXPECT_EQ(NET_ReadByte(), svc_serverinfo);
    EXPECT_EQ(NET_ReadLong(), PROTOCOL_21000);
    EXPECT_EQ(NET_ReadByte(), 4);                   // maxclients
    EXPECT_EQ(NET_ReadByte(), 1);                   // four slots: deathmatch
    EXPECT_STREQ(NET_ReadString(), "The Sunken Cistern");
    std::vector<std::string> models = ModelList();
    // Starts at 1 because entry 0 is the empty string, and on the wire an empty string ends the
    // list.
    for (size_t i = 1; i < models.size(); i++)
        EXPECT_EQ(NET_ReadString(), models[i]);
    EXPECT_STREQ(NET_ReadString(), "");
    for (int i = 1; i < MAX_SOUNDS && sv.sound_precache[i]; i++)
        EXPECT_STREQ(NET_ReadString(), sv.sound_precache[i]);
    EXPECT_STREQ(NET_ReadString(), "");             // the end of the sound list
    EXPECT_EQ(NET_ReadByte(), svc_cdtrack);
    // The two track bytes are read only to get past them; their values are not checked.
    NET_ReadByte();
    NET_ReadByte();
    EXPECT_EQ(NET_ReadByte(), svc_setview);
    // The view is set to the client's own edict, number 1 for slot 0.
    EXPECT_EQ(NET_ReadShort(), 1);
    EXPECT_EQ(NET_ReadByte(), svc_signonnum);
    EXPECT_EQ(NET_ReadByte(), 1);
    // The message must end exactly here: no bytes left over, and none read past the end.
    EXPECT_EQ(net_read_count, net_message.cursize);
    EXPECT_FALSE(net_bad_read);
}

TEST_F(SvMain, ASlotStillSigningOnGetsKeepAlives) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    vsocket_t *sock = ConnectLocal();
    SV_SendAllClientMessages();
    ASSERT_TRUE(Receive(sock));

    // The clock is moved by hand. Four seconds after the last send nothing is due; two more make
    // six, which is past the keep-alive interval, and an unreliable nop arrives.
    host_real_seconds += 4;
    SV_SendAllClientMessages();
    EXPECT_FALSE(Receive(sock));
    host_real_seconds += 2;
    SV_SendAllClientMessages();
    int kind = 0;
    ASSERT_TRUE(Receive(sock, &kind));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(NET_ReadByte(), svc_nop);
}

TEST_F(SvMain, RemovingAClientTwiceLeavesOnce) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    vsocket_t *sock = ConnectLocal();
    SV_SendAllClientMessages();
    ASSERT_TRUE(Receive(sock));

    // SV_RemoveClient works on current_client, so the slot has to be chosen before the call.
    current_client = &svstatic.clients[0];
    SV_RemoveClient(0);
    EXPECT_FALSE(svstatic.clients[0].active);
    EXPECT_EQ(svstatic.clients[0].client_connection, nullptr);
    EXPECT_EQ(net_connected_clients, 0);
    // The slot is already inactive, so these calls must change nothing; counting again would take
    // the number of clients from 0 to -1.
    SV_RemoveClient(0);
    SV_RemoveClient(1);
    EXPECT_EQ(net_connected_clients, 0);

    // The client side heard the goodbye, then the connection closed.
    ASSERT_TRUE(Receive(sock));
    EXPECT_EQ(NET_ReadByte(), svc_disconnect);
    // After the goodbye the closed connection yields no more messages, and sending on it fails
    // with -1.
    EXPECT_EQ(NET_GetMessage(sock), 0);
    EXPECT_EQ(NET_SendMessage(sock, &net_message), -1);
}

TEST_F(SvMain, ALevelChangeKeepsTheClientAndSendsTheNewServerInfo) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    vsocket_t *sock = ConnectLocal();
    SV_SendAllClientMessages();
    ASSERT_TRUE(Receive(sock));

    // Chosen below the floor of 50, so the parameter saved further down shows that the health was
    // raised.
    svstatic.clients[0].edict->v.health = 30;
    pr_sysvars->server_flags = 5;
    // Has to come before the spawn, which sets up the progs globals and edicts anew; what is to
    // survive is saved in svstatic.
    SV_KeepSpawnParms();
    EXPECT_EQ(svstatic.server_flags, 5);
    EXPECT_FLOAT_EQ(svstatic.clients[0].spawn_parameters[0], 50);   // at least 50 carried

    svstatic.changelevel_pending = 1;
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    // The spawn uses up the flag, so a later spawn is not taken for a level change.
    EXPECT_FALSE(svstatic.changelevel_pending);
    EXPECT_FLOAT_EQ(pr_sysvars->server_flags, 5);
    ASSERT_TRUE(svstatic.clients[0].active);
    // The slot survives but its edict belongs to the new level, so it has to be assigned again.
    EXPECT_EQ(svstatic.clients[0].edict, ED_EdictAt(1));
    SV_SendAllClientMessages();
    ASSERT_TRUE(Receive(sock));
    EXPECT_EQ(NET_ReadByte(), svc_print);
    NET_ReadString();
    EXPECT_EQ(NET_ReadByte(), svc_serverinfo);
}

TEST_F(SvMain, AFailedLevelChangeLetsTheClientsGo) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    vsocket_t *sock = ConnectLocal();
    SV_SendAllClientMessages();
    ASSERT_TRUE(Receive(sock));

    // With no level to move to, the slots are not kept: the client is told to disconnect and its
    // slot is freed.
    SV_SpawnServer("nomap");
    EXPECT_FALSE(sv.active);
    EXPECT_FALSE(svstatic.clients[0].active);
    EXPECT_EQ(net_connected_clients, 0);
    ASSERT_TRUE(Receive(sock));
    EXPECT_EQ(NET_ReadByte(), svc_disconnect);
}

TEST_F(SvMain, ShuttingDownTellsTheClientsAndClearsTheSlots) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    vsocket_t *sock = ConnectLocal();
    // Nothing has been sent since the connect, so the shutdown itself must deliver the pending
    // server info before the disconnect.
    Host_ShutdownServer();
    EXPECT_FALSE(sv.active);
    EXPECT_FALSE(svstatic.clients[0].active);
    EXPECT_EQ(net_connected_clients, 0);

    // The server info still owed, then the disconnect.
    ASSERT_TRUE(Receive(sock));
    EXPECT_EQ(NET_ReadByte(), svc_print);
    std::vector<int> last;
    // Collects the first byte of each remaining message; only the last one matters, whatever comes
    // between.
    while (Receive(sock))
        last.push_back(NET_ReadByte());
    // Stops the test here, as back() on an empty vector is undefined.
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back(), svc_disconnect);
}

//==== Messages of the host ====================================================================

TEST_F(SvMain, HostMessagesGoToTheirSlots) {
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    // The slots are filled in by hand, without connections: 0 and 1 are in the game, 2 is active
    // but not spawned, and 3 stays unused.
    for (int i = 0; i < 3; i++) {
        svclient_t *c = &svstatic.clients[i];
        c->active = 1;
        c->spawned = i != 2;
        // Points the message at the slot's own storage with a size of 0, so that only the text
        // written below is found in it.
        c->message = {1, 0, c->msgbuf, SV_CLIENT_MESSAGE, 0, "test"};
    }
    // Selects slot 1 for the two calls that follow; the broadcast after them ignores it and goes
    // to the spawned slots.
    current_client = &svstatic.clients[1];
    SV_ClientPrintf("to %s", "one");
    Host_ClientCommands("cmd %d\n", 7);
    SV_BroadcastPrintf("all");

    SvHost_SetMessage(svstatic.clients[0].message);
    EXPECT_EQ(NET_ReadByte(), svc_print);
    EXPECT_STREQ(NET_ReadString(), "all");
    // Slot 0 holds the broadcast and nothing meant for slot 1.
    EXPECT_EQ(net_read_count, net_message.cursize);

    // Slot 1 must hold all three messages in the order they were issued.
    SvHost_SetMessage(svstatic.clients[1].message);
    EXPECT_EQ(NET_ReadByte(), svc_print);
    EXPECT_STREQ(NET_ReadString(), "to one");
    EXPECT_EQ(NET_ReadByte(), svc_stufftext);
    EXPECT_STREQ(NET_ReadString(), "cmd 7\n");
    EXPECT_EQ(NET_ReadByte(), svc_print);
    EXPECT_STREQ(NET_ReadString(), "all");

    EXPECT_EQ(svstatic.clients[2].message.cursize, 0);    // not spawned yet
}
