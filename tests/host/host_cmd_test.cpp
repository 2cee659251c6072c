// host_cmd_test.cpp: the host commands of levels, status, chat, kicking, pings and the signon,
// run from the console and as clients' string commands on the sample level; their names under
// the game mode; and what each writes into the slots' messages.
#include <algorithm>

#include "tests/host/host_cmd_fixture.h"
#include "ui/menu.h"
#include "ui/ui.h"

//==== Names ===================================================================================

TEST_F(HostCmdTest, TheGameModeRenamesTheCheatsForTheConsoleAndTheClients) {
    static const char *const mode_names[] = {"max", "monster", "scrag", "wraith", "gimme"};
    static const char *const plain_names[] = {"god", "notarget", "fly", "noclip", "give"};
    static const struct {
        const char              *what;
        std::vector<std::string> switches;
        bool                     mode_on;
    } cases[] = {
        {"game mode on", {"-dedicated", "4"}, true},
        {"-ka1 turns it off", {"-dedicated", "4", "-ka1"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The names are registered while the host starts and depend on its switches, so each row
        // starts the host again over the one SetUp made.
        Start(c.switches);
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(Cmd_IsCommand(mode_names[i]), c.mode_on) << mode_names[i];
            EXPECT_EQ(Cmd_IsCommand(plain_names[i]), !c.mode_on) << plain_names[i];
        }
        const char *works = c.mode_on ? "max" : "god";
        const char *unknown = c.mode_on ? "god" : "max";
        // The unknown name is tried first because the cheat is a toggle: had it worked, the flags
        // check would fail here and the later run would switch godmode off again. The complaint
        // appears on the server's console, although a client sent the line.
        RunAs(1, unknown);
        EXPECT_EQ(Test_TakeConsole(), std::string("Unknown command \"") + unknown + "\"\n");
        EXPECT_EQ(Player(1)->v.flags, 0);
        RunAs(1, works);
        EXPECT_EQ(Player(1)->v.flags, FL_GODMODE);
        EXPECT_EQ(HostCmd_Taken(&Slot(1)->message), HostCmd_Prints({"godmode ON\n"}));

        SvHost_Run(std::string(unknown) + "\n");
        EXPECT_EQ(Test_TakeConsole(), std::string("Unknown command \"") + unknown + "\"\n");
    }
}

//==== Status ==================================================================================

TEST_F(HostCmdTest, StatusListsTheLevelAndEveryActiveSlot) {
    double now = net_time;
    // A frozen clock makes the connection times exact. It points at a local variable, so it has to
    // be cleared before the test returns.
    sys_test_clock = &now;
    Player(0)->v.frags = 7;
    Player(2)->v.frags = -3.9f;
    // 3725.5 s is 1 hour, 2 minutes and 5 seconds with the half dropped, shown as 1:02:05; the 59
    // and 60 s of the next two slots lie on either side of the minute's carry.
    Slot(0)->client_connection->connect_time = now - 3725.5;
    remote[1].connect_time = now - 59;
    remote[2].connect_time = now - 60;
    Rename(2, "a_very_long_name_here");
    // The slot's active mark and the network layer's count are separate, so both are lowered by
    // hand, as DropRemotes() does.
    Slot(3)->active = 0;
    net_connected_clients--;

    const std::string expected =
        "host:    UNNAMED\nversion: 1.09\nmap:     kel1m4\nplayers: 3 active (4 max)\n\n"
        "#1  local               7   1:02:05\n   LOCAL\n"
        "#2  remote1             0   0:00:59\n   10.0.0.1:26000\n"
        "#3  a_very_long_name   -3   0:01:00\n   10.0.0.2:26000\n";
    SvHost_Run("status\n");
    EXPECT_EQ(Test_TakeConsole(), expected);

    // Asked by a client, the same lines go back to it alone.
    RunAs(1, "status");
    std::string answer;
    // The answer arrives as prints; dropping the six characters of "print:" from each and joining
    // the rest gives back the text as on the console.
    for (const auto &m : HostCmd_Taken(&Slot(1)->message))
        answer += m.substr(6);
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(Slot(0)->message.cursize, 0);
    EXPECT_EQ(Test_TakeConsole(), "");
    sys_test_clock = nullptr;

    DropRemotes();
    Host_ShutdownServer();
    SvHost_Run("status\n");
    EXPECT_EQ(Test_TakeConsole(), "Can't \"status\", not connected\n");
}

//==== Levels ==================================================================================

TEST_F(HostCmdTest, MapStartsTheLevelAfreshAndKeepsItsLine) {
    DropRemotes();
    svstatic.server_flags = 5;
    key_dest = KEYDEST_CONSOLE;
    SvHost_Run("map kel1m4 skill 3\n");
    EXPECT_TRUE(sv.active);
    EXPECT_STREQ(sv.name, "kel1m4");
    EXPECT_EQ(svstatic.server_flags, 0);
    EXPECT_FLOAT_EQ(pr_sysvars->server_flags, 0);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    // The line is rebuilt from its arguments with a blank after each, hence the blank before the
    // line end.
    EXPECT_STREQ(clstatic.map_line, "map kel1m4 skill 3 \n");
    EXPECT_STREQ(clstatic.spawn_arguments, "");     // a dedicated server has no client
    EXPECT_FALSE(Slot(0)->active);                  // the old game ended

    std::string long_line = "map kel1m4 " + std::string(80, 'x') + "\n";
    SvHost_Run(long_line);
    EXPECT_TRUE(sv.active);
    // The long line is 11 characters of command and 80 x. Of these 62 are kept, the command and 51
    // x, and the line end is put back, which makes 63 characters and the closing zero.
    EXPECT_EQ(std::string(clstatic.map_line), long_line.substr(0, 62) + "\n");
}

TEST_F(HostCmdTest, MapIsRefusedWithoutANameFromAClientAndOutsideMaps) {
    // Time 9 is a marker: a fresh level starts near 1 s, so finding 9 again proves that neither
    // line spawned anything.
    sv.time = 9;
    SvHost_Run("map\n");
    RunAs(1, "map kel1m4");
    EXPECT_TRUE(sv.active);
    EXPECT_EQ(sv.time, 9);
    EXPECT_TRUE(Slot(1)->active);

    // The name becomes a path: the file system refuses one that climbs out of maps/.
    DropRemotes();
    SvHost_Run("map ../progs\n");
    EXPECT_FALSE(sv.active);
    EXPECT_NE(Test_TakeConsole().find("Couldn't spawn server maps/../progs.bsp\n"),
              std::string::npos);
}

// A data set of cinematics alone has no level: "map", "startdemos" and the spawn itself open
// the main menu instead.
TEST_F(HostCmdTest, OnlyCinematicsInstalledOpensTheMainMenuInsteadOfALevel) {
    // The third row turns the game mode off so that the refusal comes from the spawn itself rather
    // than from the command. The first row is the control: with the game installed the same line
    // starts the level.
    static const struct {
        const char *what;
        int         game_mode, data;
        const char *line;
        bool        menu;
    } cases[] = {
        {"map, the game installed",       1, DATA_BOTH, "map kel1m4\n",        false},
        {"map, only cinematics",          1, DATA_DEMO, "map kel1m4\n",        true },
        {"the spawn, only cinematics",    0, DATA_DEMO, "map kel1m4\n",        true },
        {"startdemos, only cinematics",   1, DATA_DEMO, "startdemos d1 d2\n",  true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row must begin without a server. From the second row on the remote slots are
        // inactive already, and DropRemotes() passes those by, so the count is not lowered twice.
        DropRemotes();
        Host_ShutdownServer();
        game_mode_on = c.game_mode;
        installed_data = c.data;
        key_dest = KEYDEST_CONSOLE;
        menu_state = MENU_NONE;
        clstatic.demos[0][0] = 0;
        SvHost_Run(c.line);
        EXPECT_EQ(menu_state, c.menu ? MENU_MAIN : MENU_NONE);
        EXPECT_EQ(key_dest, c.menu ? KEYDEST_MENU : KEYDEST_GAME);
        EXPECT_EQ(sv.active, c.menu ? 0 : 1);
        EXPECT_STREQ(clstatic.demos[0], "") << "no demo stored";
    }
    // These globals were set directly and TearDown does not restore them, so they are put back
    // here for the tests that follow.
    game_mode_on = 0;
    installed_data = DATA_BOTH;
    menu_state = MENU_NONE;
}

TEST_F(HostCmdTest, RestartAndChangelevelRespawnTheLevelForTheHostOnly) {
    sv.time = 9;
    RunAs(1, "restart");
    RunAs(1, "changelevel kel1m4");
    // Only one line appears: a client's restart is ignored without a word, its changelevel with
    // this one. The time still at 9 shows that neither respawned the level.
    EXPECT_EQ(Test_TakeConsole(), "Only the server may changelevel\n");
    EXPECT_EQ(sv.time, 9);

    // The spawn's two physics frames take the new level past its start of 1 s.
    DropRemotes();
    SvHost_Run("restart\n");
    EXPECT_TRUE(sv.active);
    EXPECT_LT(sv.time, 2);
    EXPECT_TRUE(Slot(0)->active);                   // clients stay for the new level

    // Health 30 goes in and 50 comes out in the first spawn parameter, so the value was worked out
    // by the program and not just copied from the player.
    Player(0)->v.health = 30;
    sv.time = 9;
    SvHost_Run("changelevel kel1m4\n");
    EXPECT_LT(sv.time, 2);
    EXPECT_FLOAT_EQ(Slot(0)->spawn_parameters[0], 50);     // SetChangeParms ran

    SvHost_Run("changelevel\nchangelevel a b\n");
    EXPECT_EQ(Test_TakeConsole(), "changelevel <levelname> : continue game on a new level\n"
                                  "changelevel <levelname> : continue game on a new level\n");
    Host_ShutdownServer();
    SvHost_Run("changelevel kel1m4\nrestart\n");
    EXPECT_EQ(Test_TakeConsole(), "Only the server may changelevel\n");
    EXPECT_FALSE(sv.active);
}

TEST_F(HostCmdTest, AClientCannotQuitTheServer) {
    // The block runs in a child process. exit(7) is reached only if "quit" returned, so the exit
    // code 7 proves that the command did not end the server, and this process keeps its host
    // either way.
    EXPECT_EXIT(
        {
            RunAs(1, "quit");
            exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

//==== Chat ====================================================================================

TEST_F(HostCmdTest, ChatFromAClientIsCutAndUnquoted) {
    // The prefix "\1remote1: " takes 10 of the 62 characters, which leaves 52 for the message. A
    // message that begins with a quote loses its first and last characters, whatever the last one
    // is, so "hi" there arrives as hi" ther.
    static const struct {
        const char *what;
        std::string line;
        const char *sent;               // null: nothing is sent
    } cases[] = {
        {"plain", "say hi there", "\1remote1: hi there\n"},
        {"quoted", "say \"hi there\"", "\1remote1: hi there\n"},
        {"an empty quoted message", "say \"\"", "\1remote1: \n"},
        {"a lone quote is no argument", "say \"", nullptr},
        {"a leading quote takes the last character", "say \"hi\" there", "\1remote1: hi\" ther\n"},
        {"cut at 62 characters", "say " + std::string(100, 'a'),
         "\1remote1: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"},
        {"the line ends at its line end", "say hi\nkick # 1", "\1remote1: hi\n"},
        {"no message", "say", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunAs(1, c.line);
        host_msgs_t expected;
        if (c.sent)
            expected = HostCmd_Prints({c.sent});
        EXPECT_EQ(HostCmd_Taken(&Slot(2)->message), expected);
        for (int i = 0; i < HOST_TEST_SLOTS; i++)
            SZ_Reset(&Slot(i)->message);
    }
    EXPECT_TRUE(Slot(0)->active);
}

TEST_F(HostCmdTest, ChatGoesToSpawnedSlotsAndTheServerConsole) {
    Slot(3)->spawned = 0;
    // This makes the host echo chat to its standard output; TearDown sets it back to 0. The echo
    // lacks the leading \1 byte that the clients' copies carry.
    sys_dedicated = 1;
    ::testing::internal::CaptureStdout();
    RunAs(1, "say hello");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "remote1: hello\n");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(HostCmd_Taken(&Slot(i)->message), HostCmd_Prints({"\1remote1: hello\n"})) << i;
    EXPECT_EQ(Slot(3)->message.cursize, 0);
}

TEST_F(HostCmdTest, SayTeamIsRestrictedOnlyWithTeamplay) {
    static const struct {
        const char      *what;
        const char      *teamplay;
        std::vector<int> reached;
    } cases[] = {
        {"teamplay 0 reaches everybody", "0", {0, 1, 2, 3}},
        {"teamplay 1 only the own team", "1", {1, 3}},
    };
    // Slots 1 and 3 share team 2, so with teamplay 1 the sender in slot 1 reaches itself and slot
    // 3 only.
    Player(0)->v.team = 1;
    Player(1)->v.team = 2;
    Player(2)->v.team = 3;
    Player(3)->v.team = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("teamplay", c.teamplay);
        RunAs(1, "say_team go left");
        for (int i = 0; i < HOST_TEST_SLOTS; i++) {
            bool reached = std::find(c.reached.begin(), c.reached.end(), i) != c.reached.end();
            EXPECT_EQ(HostCmd_Taken(&Slot(i)->message),
                      reached ? HostCmd_Prints({"\1remote1: go left\n"}) : host_msgs_t{})
                << i;
        }
    }

    // The dedicated server's console speaks as the host, to every team.
    SvHost_Run("say_team all hands\n");
    // teamplay is still 1 from the last row, yet the console's say_team reaches all four slots,
    // with the host's name in angle brackets as the speaker.
    for (int i = 0; i < HOST_TEST_SLOTS; i++)
        EXPECT_EQ(HostCmd_Taken(&Slot(i)->message), HostCmd_Prints({"\1<UNNAMED> all hands\n"})) << i;
}

TEST_F(HostCmdTest, ChatTypedOnAClientGoesToItsServer) {
    ConnectClientSide();
    SvHost_Run("say hi there\n");
    EXPECT_EQ(Forwarded(), "say hi there");
    for (int i = 0; i < HOST_TEST_SLOTS; i++)
        EXPECT_EQ(Slot(i)->message.cursize, 0);
}

TEST_F(HostCmdTest, TellReachesTheNamedSlotOnly) {
    // The name is matched in any case, and the line goes out as typed after "tell", with the name
    // and the quotes still in it.
    RunAs(1, "tell REMOTE2 meet me \"here\"");
    EXPECT_EQ(HostCmd_Taken(&Slot(2)->message), HostCmd_Prints({"remote1: REMOTE2 meet me \"here\"\n"}));
    RunAs(1, "tell remote2");
    RunAs(1, "tell nobody hi");
    for (int i = 0; i < HOST_TEST_SLOTS; i++)
        EXPECT_EQ(Slot(i)->message.cursize, 0) << i;

    SvHost_Run("tell remote2 hi\n");
    EXPECT_EQ(Test_TakeConsole(), "Can't \"tell\", not connected\n");
}

//==== Kicking =================================================================================

TEST_F(HostCmdTest, KickFromTheConsoleFindsItsVictimWhateverTheQuoting) {
    // The number as typed is longer than the part of the line the message is looked for in.
    std::string long_number = "kick #" + std::string(10, ' ') + std::string(1019, '0') + "2 x";
    // Typed numbers count from 1 while victim is a slot index, so "# 2" is victim 1, and 2.9 is
    // cut to 2. The message starts after as many characters as the bare number has: in "2" x typed
    // with its quotes, one character is skipped, the opening quote, which leaves 2" x. A kick by
    // name without a message has no colon in its text.
    const struct {
        const char *what;
        std::string line;
        int         victim;             // -1: nobody is kicked
        const char *text;
    } cases[] = {
        {"by number with a message", "kick # 2 bye", 1, "Kicked by Console: bye\n"},
        {"a number past the kept text", long_number, 1, "Kicked by Console: \n"},
        {"by number, extra blanks", "kick #   3   so long", 2, "Kicked by Console: so long\n"},
        {"by number without a message", "kick # 2", 1, "Kicked by Console: \n"},
        {"by name of any case", "kick REMOTE2", 2, "Kicked by Console\n"},
        {"by name with a message", "kick remote2 go away", 2, "Kicked by Console: go away\n"},
        {"a quoted number", "kick # \"2\" x", 1, "Kicked by Console: 2\" x\n"},
        {"a quoted number alone", "kick # \"3\"", 2, "Kicked by Console: 3\"\n"},
        {"a fraction", "kick # 2.9 x", 1, "Kicked by Console: x\n"},
        {"number past the slots", "kick # 9 x", -1, nullptr},
        {"number 0", "kick # 0", -1, nullptr},
        {"no number", "kick #", -1, nullptr},
        {"unknown name", "kick nobody", -1, nullptr},
        {"no argument", "kick", -1, nullptr},
        {"the host's own player", "kick local", -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start({"-dedicated", "4"});
        SvHost_Run(c.line + "\n");
        // Everybody hears of the leaving; only the victim why.
        for (int i = 0; i < HOST_TEST_SLOTS; i++) {
            EXPECT_EQ(Slot(i)->active, i != c.victim) << i;
            host_msgs_t kicks;
            for (const auto &m : HostCmd_Decode(Slot(i)->message))
                if (m.rfind("print:Kicked", 0) == 0)
                    kicks.push_back(m);
            EXPECT_EQ(kicks, i == c.victim ? HostCmd_Prints({c.text}) : host_msgs_t{}) << i;
        }
        EXPECT_EQ(net_connected_clients, c.victim < 0 ? 4 : 3);
    }
}

TEST_F(HostCmdTest, KickFromAClientOnlyForTheHostsOwnPlayer) {
    // Outside deathmatch a remote client may cheat, but never kick.
    RunAs(1, "kick # 3 bye");
    RunAs(2, "kick local");
    for (int i = 0; i < HOST_TEST_SLOTS; i++) {
        EXPECT_TRUE(Slot(i)->active) << i;
        EXPECT_EQ(Slot(i)->message.cursize, 0) << i;
    }

    RunAs(0, "kick local");
    EXPECT_TRUE(Slot(0)->active);
    RunAs(0, "kick # 2 bye");
    EXPECT_FALSE(Slot(1)->active);
    // The first text in the slot's message is the reason, ahead of whatever the leaving adds; the
    // message can still be read after the slot has gone inactive.
    EXPECT_EQ(HostCmd_Decode(Slot(1)->message)[0], "print:Kicked by local: bye\n");
    // RunAs() made slot 0 the current client; it must be so again once the kick has dealt with the
    // victim's slot.
    EXPECT_EQ(current_client, Slot(0));

    DropRemotes();
    Host_ShutdownServer();
    SvHost_Run("kick remote2\n");
    EXPECT_EQ(Test_TakeConsole(), "Can't \"kick\", not connected\n");
}

//==== Pings ===================================================================================

TEST_F(HostCmdTest, PingListsTheMeanOfEverySlotsSamples) {
    for (float &t : Slot(0)->ping_times)
        t = 0.05f;
    // The expected 123 follows when the eight samples of 0.2 are half of them: the mean is (0.2 +
    // 0.0468) / 2 = 0.1234 s, listed in milliseconds with the fraction dropped.
    for (int i = 0; i < NUM_PING_TIMES; i++)
        Slot(1)->ping_times[i] = i < 8 ? 0.2f : 0.0468f;
    RunAs(2, "ping");
    EXPECT_EQ(HostCmd_Taken(&Slot(2)->message),
              HostCmd_Prints({"Client ping times:\n", "  50 local\n", " 123 remote1\n", "   0 remote2\n",
                      "   0 remote3\n"}));
    SvHost_Run("ping\n");
    EXPECT_EQ(Test_TakeConsole(), "Can't \"ping\", not connected\n");
}

//==== Signon ==================================================================================

TEST_F(HostCmdTest, SignonCommandsAreRefusedFromTheConsoleAndWhenSpawned) {
    SvHost_Run("prespawn\nspawn\nbegin\n");
    EXPECT_EQ(Test_TakeConsole(), "prespawn is not valid from the console\n"
                                  "spawn is not valid from the console\n"
                                  "begin is not valid from the console\n");
    RunAs(1, "prespawn");
    RunAs(1, "spawn");
    EXPECT_EQ(Test_TakeConsole(), "prespawn not valid -- allready spawned\n"
                                  "Spawn not valid -- allready spawned\n");
    EXPECT_EQ(Slot(1)->message.cursize, 0);
}

TEST_F(HostCmdTest, PrespawnSpawnAndBeginBringASlotIntoTheGame) {
    svclient_t *c = Slot(0);
    // Slot 0 goes back to the state before the signon, since Start had marked it as spawned and
    // the commands would be refused.
    c->spawned = 0;
    // 0x3b is top colour 3 and bottom colour 11, which must give team 11 + 1 = 12 further down.
    c->colors = 0x3b;
    Slot(2)->colors = 0x12;
    Slot(2)->last_sent_frags = 4;

    RunAs(0, "prespawn");
    // The message was empty, so it now holds the level's whole signon buffer and two more bytes:
    // svc_signonnum and stage 2. The size is asserted because the lines below index by it.
    ASSERT_EQ(c->message.cursize, sv.signon.cursize + 2);
    EXPECT_EQ(memcmp(c->message.data, sv.signon.data, sv.signon.cursize), 0);
    EXPECT_EQ(c->message.data[sv.signon.cursize], svc_signonnum);
    EXPECT_EQ(c->message.data[sv.signon.cursize + 1], 2);
    EXPECT_TRUE(c->send_signon);
    c->send_signon = 0;

    sv.time = 2.5;
    pr_sysvars->total_secrets = 2;
    pr_sysvars->total_monsters = 7.9f;
    pr_sysvars->found_secrets = 1;
    pr_sysvars->killed_monsters = 3;
    Player(0)->v.frags = 99;                        // cleared before the program runs
    sys_dedicated = 1;
    c->client_connection->connect_time = Sys_Seconds();
    ::testing::internal::CaptureStdout();
    RunAs(0, "spawn");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("local entered the game\n"),
              std::string::npos);

    edict_t *player = Player(0);
    EXPECT_EQ(player->v.frags, 0);
    EXPECT_EQ(player->v.colormap, 1);
    EXPECT_EQ(player->v.team, 12);
    EXPECT_STREQ(pr_StringPtr("test", player->v.player_name), "local");
    EXPECT_STREQ(pr_StringPtr("test", player->v.classname), "player");   // PutClientInServer
    EXPECT_EQ(HostCmd_Decode(Slot(1)->message), HostCmd_Prints({"local entered the cistern\n"}));
    EXPECT_TRUE(c->send_signon);
    EXPECT_FALSE(c->spawned);

    // The reads below follow the order in which spawn writes; each moves the position on, so one
    // missing field would upset the later checks. The message was not emptied here after prespawn,
    // and finding svc_time first shows that spawn begins it afresh.
    SvHost_SetMessage(c->message);
    EXPECT_EQ(NET_ReadByte(), svc_time);
    EXPECT_FLOAT_EQ(NET_ReadFloat(), 2.5f);
    static const struct {
        const char *name;
        int         frags, colors;
    } slots[] = {{"local", 0, 0x3b}, {"remote1", 0, 0}, {"remote2", 4, 0x12}, {"remote3", 0, 0}};
    for (int i = 0; i < HOST_TEST_SLOTS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NET_ReadByte(), svc_updatename);
        EXPECT_EQ(NET_ReadByte(), i);
        EXPECT_STREQ(NET_ReadString(), slots[i].name);
        EXPECT_EQ(NET_ReadByte(), svc_updatefrags);
        EXPECT_EQ(NET_ReadByte(), i);
        EXPECT_EQ(NET_ReadShort(), slots[i].frags);
        EXPECT_EQ(NET_ReadByte(), svc_updatecolors);
        EXPECT_EQ(NET_ReadByte(), i);
        EXPECT_EQ(NET_ReadByte(), slots[i].colors);
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        EXPECT_EQ(NET_ReadByte(), svc_lightstyle);
        EXPECT_EQ(NET_ReadByte(), i);
        EXPECT_STREQ(NET_ReadString(), sv.lightstyles[i] ? sv.lightstyles[i] : "") << i;
    }
    EXPECT_STREQ(sv.lightstyles[0], "m");
    for (int stat : {11, 12, 13, 14}) {
        EXPECT_EQ(NET_ReadByte(), svc_updatestat);
        EXPECT_EQ(NET_ReadByte(), stat);
        // Statistics 11 to 14 are the totals of secrets and monsters, then the found secrets and
        // killed monsters: 2, 7 (from 7.9), 1 and 3 as set above.
        EXPECT_EQ(NET_ReadLong(), stat == 11 ? 2 : stat == 12 ? 7 : stat == 13 ? 1 : 3);
    }
    EXPECT_EQ(NET_ReadByte(), svc_setangle);
    // Angles are rounded for sending, so the first two need only agree within 1.5 degrees; the
    // third goes out as plain 0.
    EXPECT_NEAR(NET_ReadAngle(), player->v.angles[0], 1.5);
    EXPECT_NEAR(NET_ReadAngle(), player->v.angles[1], 1.5);
    EXPECT_EQ(NET_ReadAngle(), 0);
    // The player status; the game program asked for a fixed view, which comes first.
    int code = NET_ReadByte();
    if (code == svc_setangle) {
        NET_ReadAngle();
        NET_ReadAngle();
        NET_ReadAngle();
        code = NET_ReadByte();
    }
    EXPECT_EQ(code, svc_clientdata);
    net_clientdata_t status;
    ASSERT_TRUE(NET_ReadClientData(sv.protocol, &status));
    EXPECT_EQ(status.health, (int)player->v.health);
    EXPECT_EQ(NET_ReadByte(), svc_signonnum);
    EXPECT_EQ(NET_ReadByte(), 3);
    // Ending exactly at the message's size proves that nothing follows the signon number.
    EXPECT_EQ(net_read_count, net_message.cursize);
    EXPECT_FALSE(net_bad_read);

    RunAs(0, "begin");
    EXPECT_TRUE(c->spawned);
}

TEST_F(HostCmdTest, SpawnIntoALoadedGameKeepsThePlayerAndUnpauses) {
    Slot(0)->spawned = 0;
    sv.loading_saved_game = 1;
    sv.paused = 1;
    // A health that survives unchanged shows that the player from the saved game was not set up
    // anew.
    Player(0)->v.health = 42;
    RunAs(0, "spawn");
    EXPECT_FALSE(sv.paused);
    EXPECT_EQ(Player(0)->v.health, 42);
    const sizebuf_t &m = Slot(0)->message;
    // Only the tail is checked: as after an ordinary spawn, the message ends with svc_signonnum
    // and stage 3. The size check keeps the two indexes from going negative.
    ASSERT_GE(m.cursize, 2);
    EXPECT_EQ(m.data[m.cursize - 2], svc_signonnum);
    EXPECT_EQ(m.data[m.cursize - 1], 3);
}
