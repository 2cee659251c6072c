// host_cmd_player_test.cpp: the host commands about one player on the sample level: the cheats
// under the game mode's names and the privileged rule, items and ammunition by data-set layout,
// names and colours with what they broadcast, suicide, pause, and a full broadcast buffer.
#include "tests/host/host_cmd_fixture.h"

namespace {

// The local player's variables, registered as the client's start-up does, with their defaults.
void RegisterClientVars(void) {
    // Assigning a whole fresh record drops any value an earlier test left in these globals before
    // they are registered again.
    cl_name = cvar_t{"_cl_name", "player", 1};
    cl_color = cvar_t{"_cl_color", "0", 1};
    Cvar_RegisterVariable(&cl_name);
    Cvar_RegisterVariable(&cl_color);
}

}  // namespace

//==== Cheats ==================================================================================

TEST_F(HostCmdTest, CheatsToggleAndTellTheirClient) {
    // In each row exactly one of flag and movetype is nonzero; the loop picks its check by that,
    // so a row with both set would have its movetype ignored.
    static const struct {
        const char *command;            // the game mode's name
        const char *what;
        int         flag;               // 0: the cheat switches the movetype
        int         movetype;
    } cases[] = {
        {"max", "godmode", FL_GODMODE, 0},
        {"monster", "notarget", 0x80, 0},
        {"scrag", "flymode", 0, MOVETYPE_FLY},
        {"wraith", "noclip", 0, MOVETYPE_NOCLIP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        edict_t *player = Player(1);
        // FL_ONGROUND is set beforehand so that the flag check also proves the toggle leaves that
        // bit alone; MOVETYPE_WALK is what flymode and noclip must fall back to.
        player->v.flags = FL_ONGROUND;
        player->v.movetype = MOVETYPE_WALK;
        // The same command runs twice and keeps its state in the player in between, so the order
        // matters: the first run must switch on, the second off.
        for (bool on : {true, false}) {
            RunAs(1, c.command);
            if (c.flag) {
                EXPECT_EQ(COM_FloatToInt(player->v.flags), FL_ONGROUND | (on ? c.flag : 0));
            } else {
                EXPECT_EQ(player->v.movetype, on ? c.movetype : MOVETYPE_WALK);
            }
            if (c.movetype == MOVETYPE_NOCLIP) {
                EXPECT_EQ(host_noclip_angles, on);
            }
            EXPECT_EQ(HostCmd_Taken(&Slot(1)->message),
                      HostCmd_Prints({std::string(c.what) + (on ? " ON\n" : " OFF\n")}));
        }
    }
    // Typed on the console they are the local player's: forwarded, or refused unconnected.
    SvHost_Run("max\n");
    EXPECT_EQ(Test_TakeConsole(), "Can't \"max\", not connected\n");
    ConnectClientSide();
    SvHost_Run("max\n");
    // With no arguments the forwarded text is the command name, a blank and a line end;
    // Forwarded() has already removed the leading clc_stringcmd byte and the closing zero.
    EXPECT_EQ(Forwarded(), "max \n");
    EXPECT_EQ(Player(0)->v.flags, 0);
}

TEST_F(HostCmdTest, ADeathmatchClientGetsNoReactionToCheatsOrKick) {
    // SetUp has already started a host with deathmatch 0. Start sets the cvar before it spawns the
    // level, so a second Start is what gets the value into the game program's variable.
    Start({"-dedicated", "4"}, true);
    ASSERT_EQ(pr_sysvars->deathmatch, 1);
    Player(1)->v.health = 50;
    for (const char *line : {"max", "monster", "scrag", "wraith", "gimme h 999", "gimme 5",
                             "kick # 3 bye", "kick remote2"}) {
        SCOPED_TRACE(line);
        RunAs(1, line);
        EXPECT_EQ(Player(1)->v.flags, 0);
        EXPECT_EQ(Player(1)->v.movetype, 0);
        EXPECT_EQ(Player(1)->v.health, 50);
        EXPECT_EQ(Player(1)->v.items, 0);
        for (int i = 0; i < HOST_TEST_SLOTS; i++) {
            EXPECT_TRUE(Slot(i)->active) << i;
            EXPECT_EQ(Slot(i)->message.cursize, 0) << i;
        }
    }
    EXPECT_EQ(Test_TakeConsole(), "");

    // The host's own player cheats no more than anyone, but may still kick.
    RunAs(0, "max");
    EXPECT_EQ(Player(0)->v.flags, 0);
    RunAs(0, "kick # 3");
    EXPECT_FALSE(Slot(2)->active);
}

//==== Items and ammunition ====================================================================

TEST_F(HostCmdTest, GiveFollowsTheItemLayoutAndTheWeaponInHand) {
    struct fields_t {
        int items;
        float shells, nails, rockets, cells, health, current;
    };
    // The amounts begin at 7, which no row asks for, so a field that was written by mistake stands
    // out in the comparison.
    static const fields_t before = {0, 7, 7, 7, 7, 7, 7};
    static const struct {
        const char *what;
        int         layout;             // 1: pack1_layout, 2: pack2_layout
        int         weapon;
        const char *line;
        // The expected state covers all seven fields, so a row also proves what stays untouched.
        // Without a pack, "gimme 2" gives 1 << 0 = 0x1 and "gimme 9" gives 1 << 7 = 0x80, the
        // digit less 2 being the bit. The first pack's layout moves 9 to 0x800000 and gives 0x80
        // to digit 0.
        fields_t    after;
    } cases[] = {
        {"digit 2", 0, 1, "gimme 2", {0x1, 7, 7, 7, 7, 7, 7}},
        {"digit 9", 0, 1, "gimme 9 1", {0x80, 7, 7, 7, 7, 7, 7}},
        {"digit 9 of the first pack", 1, 1, "gimme 9 1", {0x800000, 7, 7, 7, 7, 7, 7}},
        {"digit 0", 0, 1, "gimme 0", {0, 7, 7, 7, 7, 7, 7}},
        {"digit 0 of the first pack", 1, 1, "gimme 0", {0x80, 7, 7, 7, 7, 7, 7}},
        {"6a of the first pack", 1, 1, "gimme 6a", {0x10000, 7, 7, 7, 7, 7, 7}},
        {"6 of the first pack", 1, 1, "gimme 6", {0x10, 7, 7, 7, 7, 7, 7}},
        {"digit 1", 1, 1, "gimme 1", {0, 7, 7, 7, 7, 7, 7}},
        {"shells in hand", 0, 2, "gimme s 25", {0, 25, 7, 7, 7, 7, 25}},
        {"shells not in hand", 0, 4, "gimme s 25", {0, 25, 7, 7, 7, 7, 7}},
        {"nails", 0, 8, "gimme n 40", {0, 7, 40, 7, 7, 7, 40}},
        {"rockets", 0, 32, "gimme r 9", {0, 7, 7, 9, 7, 7, 9}},
        {"cells", 0, 64, "gimme c 15", {0, 7, 7, 7, 15, 7, 15}},
        {"health", 0, 1, "gimme h 250", {0, 7, 7, 7, 7, 250, 7}},
        {"a value with letters after it", 0, 1, "gimme s 12abc", {0, 12, 7, 7, 7, 7, 12}},
        {"no value", 0, 1, "gimme s", {0, 0, 7, 7, 7, 7, 0}},
        {"a negative value", 0, 1, "gimme h -5", {0, 7, 7, 7, 7, -5, 7}},
        {"second pack: shells without its field", 2, 1, "gimme s 25", {0, 25, 7, 7, 7, 7, 25}},
        {"second pack: nails need their field", 2, 8, "gimme n 40", {0, 7, 7, 7, 7, 7, 7}},
        {"second pack: lava nails need theirs", 2, 128, "gimme l 5", {0, 7, 7, 7, 7, 7, 7}},
        {"lava nails outside the second pack", 0, 128, "gimme l 5", {0, 7, 7, 7, 7, 7, 7}},
        {"an unknown letter", 0, 1, "gimme x 5", {0, 7, 7, 7, 7, 7, 7}},
    };
    edict_t *player = Player(1);
    // The sample game has none of the second pack's fields.
    ASSERT_EQ(GetEdictFieldValue(player, "ammo_nails1"), nullptr);
    // With these lookups null, the second-pack rows take the path of a missing field: shells still
    // reach the plain ammo_shells, while nails and lava nails change nothing.
    ASSERT_EQ(GetEdictFieldValue(player, "ammo_lava_nails"), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both layout globals are written for every row so that no row inherits the layout of the
        // one before; TearDown clears them after the last.
        pack1_layout = c.layout == 1;
        pack2_layout = c.layout == 2;
        player->v.items = (float)before.items;
        player->v.ammo_shells = before.shells;
        player->v.ammo_nails = before.nails;
        player->v.ammo_rockets = before.rockets;
        player->v.ammo_cells = before.cells;
        player->v.health = before.health;
        player->v.current_ammo = before.current;
        // The weapon decides whether current_ammo follows. "gimme s 25" with weapon 2 sets both
        // ammo_shells and current_ammo to 25; with weapon 4 current_ammo stays at 7.
        player->v.weapon = (float)c.weapon;
        RunAs(1, c.line);
        // The item bits are kept in a float, so they are converted before comparing; the highest
        // one here, 0x800000, is a power of two and survives the trip exactly.
        EXPECT_EQ(COM_FloatToInt(player->v.items), c.after.items);
        EXPECT_EQ(player->v.ammo_shells, c.after.shells);
        EXPECT_EQ(player->v.ammo_nails, c.after.nails);
        EXPECT_EQ(player->v.ammo_rockets, c.after.rockets);
        EXPECT_EQ(player->v.ammo_cells, c.after.cells);
        EXPECT_EQ(player->v.health, c.after.health);
        EXPECT_EQ(player->v.current_ammo, c.after.current);
        EXPECT_EQ(Slot(1)->message.cursize, 0);
    }
}

//==== Name and colours ========================================================================

TEST_F(HostCmdTest, NameFromAClientIsCleanedStoredAndBroadcast) {
    // In the row with control bytes the literal is split after \x01, since a hex escape swallows
    // all hex digits that follow and the c would become part of it.
    static const struct {
        const char *what;
        std::string line;
        const char *name;
    } cases[] = {
        {"twenty characters keep 15", "name abcdefghijklmnopqrst", "abcdefghijklmno"},
        {"the rest of the line", "name big bad wolf", "big bad wolf"},
        {"one quoted argument", "name \"big wolf\"", "big wolf"},
        {"quotes and control bytes go", "name a\"b\x01" "c\x7f d", "abc d"},
        {"a tab inside quotes goes", "name \"a\tb\"", "ab"},
        {"the line ends at its line end", "name big wolf\nkick # 1", "big wolf"},
        {"high bytes stay", "name \"\xe1\xe2z\"", "\xe1\xe2z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rename(1, "remote1");
        RunAs(1, c.line);
        EXPECT_STREQ(Slot(1)->name, c.name);
        EXPECT_STREQ(pr_StringPtr("test", Player(1)->v.player_name), c.name);
        EXPECT_EQ(Test_TakeConsole(), std::string("remote1 renamed to ") + c.name + "\n");
        EXPECT_EQ(HostCmd_Taken(&sv.reliable_broadcast),
                  host_msgs_t{std::string("updatename:1:") + c.name});
        EXPECT_TRUE(Slot(0)->active);
    }

    // A first name, or the same one again, is no renaming for the console.
    Rename(2, "unconnected");
    // "unconnected" counts as having no name yet, so the first command prints no renaming, and the
    // second finds the name unchanged. Both are broadcast all the same.
    RunAs(2, "name wolf");
    RunAs(2, "name wolf");
    EXPECT_EQ(Test_TakeConsole(), "");
    EXPECT_EQ(HostCmd_Taken(&sv.reliable_broadcast),
              (host_msgs_t{"updatename:2:wolf", "updatename:2:wolf"}));
}

TEST_F(HostCmdTest, NameOnTheConsoleIsTheLocalPlayersSetting) {
    RegisterClientVars();
    SvHost_Run("name\n");
    EXPECT_EQ(Test_TakeConsole(), "\"name\" is \"player\"\n");
    SvHost_Run("name Joe \"Q\" Public\n");
    EXPECT_STREQ(cl_name.string, "Joe Q Public");
    EXPECT_EQ(sv.reliable_broadcast.cursize, 0);

    ConnectClientSide();
    SvHost_Run("name Ann\n");
    EXPECT_STREQ(cl_name.string, "Ann");
    EXPECT_EQ(Forwarded(), "name Ann");
    clstatic.message.cursize = 0;
    SvHost_Run("name Ann\n");
    EXPECT_EQ(clstatic.message.cursize, 0);         // unchanged: nothing to tell the server
}

TEST_F(HostCmdTest, ColorIsCutToItsRangeAndSetsTheTeam) {
    // A single number sets both halves, and arguments past the second are ignored. The results fit
    // keeping the low four bits and then capping at 13: 17 becomes 1, -1 becomes 15 and then 13,
    // and x reads as 0.
    static const struct {
        const char *line;
        int         top, bottom;
    } cases[] = {
        {"color 15", 13, 13},
        {"color 17 2", 1, 2},
        {"color -1 0", 13, 0},
        {"color 3 x", 3, 0},
        {"color 12 7 9", 12, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        RunAs(1, c.line);
        // The top colour sits in the high four bits: "color 17 2" gives 1 * 16 + 2 = 18, and its
        // team is 2 + 1 = 3. The largest value, 13 * 16 + 13 = 221, still fits the byte it is sent
        // in.
        int colour = c.top * 16 + c.bottom;
        EXPECT_EQ(Slot(1)->colors, colour);
        EXPECT_EQ(Player(1)->v.team, c.bottom + 1);
        EXPECT_EQ(HostCmd_Taken(&sv.reliable_broadcast),
                  host_msgs_t{"updatecolors:1:" + std::to_string(colour)});
    }

    RegisterClientVars();
    SvHost_Run("color 15\ncolor\n");
    EXPECT_EQ(cl_color.value, 13 * 16 + 13);
    EXPECT_EQ(Test_TakeConsole(), "\"color\" is \"13 13\"\ncolor <0-13> [0-13]\n");
    ConnectClientSide();
    SvHost_Run("color 17 2\n");
    EXPECT_EQ(cl_color.value, 18);
    EXPECT_EQ(Forwarded(), "color 17 2");
    EXPECT_EQ(sv.reliable_broadcast.cursize, 0);
}

// The broadcast buffer ends the program when it overflows; what clients cause stays within
// half of it, so a burst of changes is refused instead.
TEST_F(HostCmdTest, AFullBroadcastRefusesChangesInsteadOfOverflowing) {
    sizebuf_t *broadcast = &sv.reliable_broadcast;
    int        half = broadcast->maxsize / 2;
    // Reserving these bytes leaves room for a single one below the half, less than any of the
    // three changes needs. The reserved bytes are no valid messages, so the buffer is reset
    // afterwards rather than decoded.
    SZ_GetSpace(broadcast, half - 1);
    Slot(1)->colors = 0x11;
    RunAs(1, "name newname");
    RunAs(1, "color 5");
    RunAs(1, "pause");
    // A refused change must not be stored either, or the server would hold a name or colour that
    // the clients were never told.
    EXPECT_STREQ(Slot(1)->name, "remote1");
    EXPECT_EQ(Slot(1)->colors, 0x11);
    EXPECT_FALSE(sv.paused);
    EXPECT_EQ(broadcast->cursize, half - 1);
    EXPECT_EQ(Slot(2)->message.cursize, 0);         // the pause was not announced either

    SZ_Reset(broadcast);
    // The senders rotate through slots 1 to 3 and the name differs each time. The longest message
    // is an updatename of 13 bytes (code, slot, ten characters such as flood19999 and the zero),
    // so the fill must end less than 32 bytes short of the half.
    for (int i = 0; i < 20000; i++) {
        RunAs(1 + i % 3, "name flood" + std::to_string(i));
        RunAs(1 + i % 3, "color " + std::to_string(i));
    }
    EXPECT_LE(broadcast->cursize, half);
    EXPECT_GT(broadcast->cursize, half - 32);
    EXPECT_TRUE(sv.active);
}

//==== Suicide and pause =======================================================================

TEST_F(HostCmdTest, KillRunsTheProgramsSuicideForTheLiving) {
    Player(1)->v.health = 0;
    RunAs(1, "kill");
    EXPECT_EQ(HostCmd_Taken(&Slot(1)->message), HostCmd_Prints({"Can't suicide -- allready dead!\n"}));

    Player(1)->v.health = 30;
    sv.time = 4.5;
    RunAs(1, "kill");
    // The server's time is set to 4.5 beforehand so that this shows it being copied into the
    // program's variables for the run.
    EXPECT_FLOAT_EQ(pr_sysvars->time, 4.5f);
    EXPECT_EQ(HostCmd_Decode(Slot(2)->message), HostCmd_Prints({"remote1 starts over\n"}));
    EXPECT_STREQ(pr_StringPtr("test", Player(1)->v.classname), "player");  // put back in
    EXPECT_GT(Player(1)->v.health, 0);

    SvHost_Run("kill\n");
    EXPECT_EQ(Test_TakeConsole(), "Can't \"kill\", not connected\n");
}

TEST_F(HostCmdTest, PauseTogglesForEverybodyWhenAllowed) {
    Cvar_Set("pausable", "0");
    RunAs(1, "pause");
    EXPECT_FALSE(sv.paused);
    EXPECT_EQ(HostCmd_Taken(&Slot(1)->message), HostCmd_Prints({"Pause not allowed.\n"}));
    EXPECT_EQ(sv.reliable_broadcast.cursize, 0);

    Cvar_Set("pausable", "1");
    // Slot 3 is connected but not yet in the game, so the printed line must skip it; the setpause
    // goes into the shared broadcast instead.
    Slot(3)->spawned = 0;
    for (bool paused : {true, false}) {
        RunAs(1, "pause");
        EXPECT_EQ(sv.paused, paused);
        std::string said = std::string("remote1 ") + (paused ? "paused" : "unpaused") +
                           " the game\n";
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(HostCmd_Taken(&Slot(i)->message), HostCmd_Prints({said})) << i;
        EXPECT_EQ(Slot(3)->message.cursize, 0);
        EXPECT_EQ(HostCmd_Taken(&sv.reliable_broadcast),
                  host_msgs_t{"setpause:" + std::to_string(paused)});
    }
}
