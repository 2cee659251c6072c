// cl_demo_test.cpp: a short game on the sample level recorded over the loopback and played
// back record by record with the same messages, angles and client state; the timedemo's
// pacing and report; the same game packed in Dzip archives, played from their temporary copy;
// hostile demo files, each of which ends the game and never the program; the record command's
// refusals; and the demo loop's commands.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/fs.h"
#include "progs/progs.h"
#include "tests/client/cl_fixture.h"
#include "tools/dz_write.h"

namespace {

// What the client holds after one record.
struct demo_step_t {
    std::vector<byte> message;
    float             angles[3];
    int               signon;
    int               health;
    float             message_time;
    int               entity_count;
    int               view_entity;

    bool operator==(const demo_step_t &o) const {
        return message == o.message && !memcmp(angles, o.angles, sizeof(angles)) &&
               signon == o.signon && health == o.health && message_time == o.message_time &&
               entity_count == o.entity_count && view_entity == o.view_entity;
    }
};

std::string DemoPath(const std::string &name) {
    return std::string(com_gamedir) + "/" + name;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Record(uint32_t length, const std::string &message) {
    std::string r(16, '\0');
    for (int i = 0; i < 4; i++)
        r[i] = (char)(length >> (8 * i));
    return r + message;
}

void Local(const std::string &line) {
    Cmd_Execute(line.c_str(), CMD_FROM_BUFFER);
}

class ClDemo : public ::testing::Test {
protected:
    void SetUp() override {
        // A game directory of this process's own, with the built game's pack: the demos and
        // "dz_temp.dem" written here never meet those of test programs running beside it.
        std::string base = Test_TempDir();
        mkdir((base + "/kelvane").c_str(), 0755);
        ASSERT_EQ(symlink(KELVORTH_BUILD_DIR "/game/kelvane/pak0.pak",
                          (base + "/kelvane/pak0.pak").c_str()),
                  0);
        ClTest_Start(base);
        sys_test_clock = nullptr;
        // Loop entries hold 15 characters: the names stay short.
        prefix = "d" + std::to_string(getpid() % 100000);
        Cvar_Set("developer", "1");             // the game's end is a developer message
        Test_TakeConsole();
    }

    void TearDown() override {
        CL_CloseDemoFile();
        for (const auto &name : written)
            remove(DemoPath(name).c_str());
    }

    std::string Name(const std::string &what) {
        std::string name = prefix + what;
        written.push_back(name + ".dem");
        return name;
    }

    demo_step_t Snapshot(const std::vector<byte> &message, const float *angles) {
        demo_step_t s;
        s.message = message;
        memcpy(s.angles, angles, sizeof(s.angles));
        s.signon = clstatic.signon;
        s.health = cl.stats[STAT_HEALTH];
        s.message_time = cl.message_times[0];
        s.entity_count = cl.entity_count;
        s.view_entity = cl.view_entity;
        return s;
    }

    // The client's receive as CL_ReadFromServer runs it, with a snapshot after each message.
    void Receive(std::vector<demo_step_t> *steps, bool playing) {
        while (clstatic.state == CA_CONNECTED) {
            if (playing)
                cl.time = 1e9f;          // past every message: playback is never held back
            float angles[3];
            memcpy(angles, cl.viewangles, sizeof(angles));
            int got = CL_GetMessage();
            ASSERT_NE(got, -1);
            if (got == 0)
                break;
            std::vector<byte> message(net_message.data, net_message.data + net_message.cursize);
            CL_ParseServerMessage();
            steps->push_back(Snapshot(message, playing ? cl.received_viewangles[0] : angles));
        }
        CL_RelinkEntities();
    }

    void ServeClientCommands() {
        svclient_t *client = &svstatic.clients[0];
        if (!client->active)
            return;
        while (NET_GetMessage(client->client_connection) > 0) {
            std::vector<std::string> lines;
            NET_BeginReading();
            for (int code = NET_ReadByte(); code != -1; code = NET_ReadByte()) {
                if (code == clc_stringcmd)
                    lines.push_back(NET_ReadString());
                else if (code == clc_move)
                    break;
            }
            for (const std::string &line : lines) {
                current_client = client;
                current_player = client->edict;
                Cmd_Execute(line.c_str(), CMD_FROM_CLIENT);
            }
        }
    }

    void Frame(std::vector<demo_step_t> *steps) {
        host_frame_seconds = 0.05;
        host_real_seconds += 0.05;
        host_frame_number++;
        CL_WriteToServer();
        ServeClientCommands();
        pr_sysvars->frame_time = (float)host_frame_seconds;
        SV_ResetDatagram();
        Host_CheckForNewClients();
        if (!SV_IsFrozen())
            SV_Physics();
        SV_SendAllClientMessages();
        host_game_seconds += host_frame_seconds;
        cl.previous_time = cl.time;
        cl.time += (float)host_frame_seconds;
        Receive(steps, false);
    }

    // Records a short game on the sample level: the signon, then a turn of the view.
    std::string RecordGame(std::vector<demo_step_t> *steps) {
        std::string name = Name("game");
        // The map runs first, then the file opens.
        Local("record " + name + " kel1m4 5");
        std::string text = Test_TakeConsole();
        EXPECT_NE(text.find("Forcing CD track to 5\n"), std::string::npos) << text;
        EXPECT_TRUE(sv.active) << text;
        EXPECT_EQ(clstatic.demo_recording, 1) << text;
        if (clstatic.state != CA_CONNECTED)
            Local("connect local");
        try {
            for (int frame = 0; frame < 30; frame++) {
                if (clstatic.signon == SIGNON_STAGES)
                    cl.viewangles[1] = (float)(frame * 7 % 360);
                Frame(steps);
            }
        } catch (const host_abort_t &) {
            ADD_FAILURE() << "the game ended:\n" << Test_TakeConsole();
        }
        EXPECT_EQ(clstatic.signon, SIGNON_STAGES);
        Local("stop");
        EXPECT_NE(Test_TakeConsole().find("Completed demo\n"), std::string::npos);
        Local("disconnect");
        Test_TakeConsole();
        return name;
    }

    // Plays the demo to its end; returns the console text of the end.
    std::string PlayToEnd(std::vector<demo_step_t> *steps = nullptr, int frame_limit = 1000) {
        std::vector<demo_step_t> ignored;
        if (!steps)
            steps = &ignored;
        try {
            for (int frame = 0; frame < frame_limit && clstatic.demo_playing; frame++) {
                host_frame_number++;
                host_real_seconds += 0.05;
                Receive(steps, true);
            }
        } catch (const host_abort_t &) {
        }
        return Test_TakeConsole();
    }

    std::string              prefix;
    std::vector<std::string> written;
};

}  // namespace

TEST_F(ClDemo, PlaybackRepeatsTheRecordedGame) {
    std::vector<demo_step_t> recorded;
    std::string              name = RecordGame(&recorded);
    ASSERT_GT(recorded.size(), 8u);
    std::string file = ReadFile(DemoPath(name + ".dem"));
    ASSERT_EQ(file.substr(0, 2), "5\n");

    std::vector<demo_step_t> played;
    Local("playdemo " + name);
    EXPECT_EQ(clstatic.demo_playing, 1);
    EXPECT_EQ(clstatic.forced_cd_track, 5);
    std::string end = PlayToEnd(&played);
    EXPECT_EQ(clstatic.demo_playing, 0);
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
    EXPECT_EQ(end.find("demofile"), std::string::npos) << end;

    // Everything received, then the closing disconnect that "stop" wrote ends the game.
    ASSERT_EQ(played.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); i++)
        EXPECT_TRUE(played[i] == recorded[i]) << "record " << i;
    EXPECT_NE(end.find("Host_EndGame: Server disconnected\n"), std::string::npos) << end;
    // The turn reached the file.
    EXPECT_NE(recorded.back().angles[1], recorded.front().angles[1]);
}

TEST_F(ClDemo, TimedemoReadsOneRecordPerFrameAndReports) {
    std::vector<demo_step_t> recorded;
    std::string              name = RecordGame(&recorded);

    host_real_seconds = 100.0;
    int start = host_frame_number;
    Local("timedemo " + name);
    ASSERT_EQ(clstatic.timedemo, 1);
    std::vector<demo_step_t> played;
    std::string              end;
    std::vector<int>         per_frame;
    try {
        while (clstatic.demo_playing) {
            size_t before = played.size();
            host_frame_number++;
            host_real_seconds += 0.25;
            Receive(&played, true);
            if (clstatic.signon == SIGNON_STAGES)
                per_frame.push_back((int)(played.size() - before));
        }
    } catch (const host_abort_t &) {
    }
    end = Test_TakeConsole();
    EXPECT_EQ(clstatic.timedemo, 0);
    ASSERT_GT(per_frame.size(), 10u);
    for (size_t i = 1; i < per_frame.size(); i++)
        EXPECT_EQ(per_frame[i], 1) << "frame " << i;

    // The report leaves out the first frame: its time starts on the frame after the start.
    int    frames = host_frame_number - start - 1;
    double seconds = host_real_seconds - (100.0 + 0.25);
    char   line[128];
    snprintf(line, sizeof(line), "%i frames %5.1f seconds %5.1f fps\n", frames, seconds,
             frames / seconds);
    EXPECT_NE(end.find(line), std::string::npos) << end;
    EXPECT_EQ(played.size(), recorded.size());
}

TEST_F(ClDemo, ArchivedDemoPlaysLikeItsPlainForm) {
    // The compact form rebuilds protocol-15 messages.
    sv_protocol = PROTOCOL_15;
    std::vector<demo_step_t> recorded;
    std::string              name = RecordGame(&recorded);
    std::string              plain = ReadFile(DemoPath(name + ".dem"));
    ASSERT_GT(recorded.size(), 8u);
    // Only the archive is left to be found.
    remove(DemoPath(name + ".dem").c_str());
    written.push_back(name + ".dz");
    std::string temp = DemoPath("dz_temp.dem");

    for (int major : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(major));
        bytes_t     demo(plain.begin(), plain.end()), archive, compact;
        std::string error;
        int         compact_records = 0;
        ASSERT_TRUE(Dzip_CompactDemoMessages(demo, compact, &compact_records, error)) << error;
        // Nearly every record goes compact: the signon's and the game's alike.
        EXPECT_GE(compact_records, (int)recorded.size() * 3 / 4);
        dzip_archive_t a;
        a.major = major;
        a.entries.resize(1);
        ASSERT_TRUE(Dzip_DemoEntry(name + ".dem", demo, a.entries[0], error, true)) << error;
        ASSERT_TRUE(Dzip_Write(a, archive, error)) << error;
        WriteFile(DemoPath(name + ".dz"), std::string(archive.begin(), archive.end()));

        // A stale temporary copy is never what plays.
        WriteFile(temp, "-1\n" + Record(1, std::string(1, (char)svc_disconnect)));
        std::vector<demo_step_t> played;
        Local("playdemo " + name);
        std::string start = Test_TakeConsole();
        EXPECT_NE(start.find("Decompressing...\n"), std::string::npos) << start;
        EXPECT_EQ(clstatic.demo_playing, 1) << start;
        EXPECT_EQ(clstatic.forced_cd_track, 5);
        EXPECT_EQ(ReadFile(temp), plain);
        std::string end = PlayToEnd(&played);
        EXPECT_EQ(end.find("demofile"), std::string::npos) << end;
        ASSERT_EQ(played.size(), recorded.size());
        for (size_t i = 0; i < recorded.size(); i++)
            EXPECT_TRUE(played[i] == recorded[i]) << "record " << i;
        // The copy goes with the playback.
        EXPECT_EQ(fopen(temp.c_str(), "rb"), nullptr);
    }

    // A timedemo of the archive reads it the same way.
    Local("timedemo " + name);
    EXPECT_EQ(clstatic.timedemo, 1);
    std::vector<demo_step_t> timed;
    PlayToEnd(&timed);
    EXPECT_EQ(timed.size(), recorded.size());
    sv_protocol = PROTOCOL_DEFAULT;
}

TEST_F(ClDemo, HostileDemosEndTheGame) {
    const std::string nop(1, (char)svc_nop), bye(1, (char)svc_disconnect);
    struct hostile_t {
        const char *what;
        std::string bytes;
        const char *message;    // in the console at the end
        int         track;      // the first line's value
    } cases[] = {
        {"cut header", "-1\n" + std::string(10, '\0'), "Error reading demofile\n", -1},
        {"cut message", "-1\n" + Record(100, std::string(20, '\1')), "Error reading demofile\n",
         -1},
        {"length over the limit", "-1\n" + Record(65528, std::string(65528, '\1')),
         "Demo message 65528 > MAX_MSGLEN (65527)", -1},
        {"negative length", "-1\n" + Record(0xffffffffu, ""), "Demo message -1 > MAX_MSGLEN",
         -1},
        {"missing disconnect", "7\n" + Record(1, nop), "Missing disconnect in demofile\n", 7},
        {"no line feed", "12", "Missing disconnect in demofile\n", 12},
        {"empty file", "", "Missing disconnect in demofile\n", 0},
        {"huge track", "99999999999999999999999\n" + Record(1, bye), "Server disconnected",
         999999999},
        {"minus anywhere", "4-2\n" + Record(1, bye), "Server disconnected", -42},
        {"longest message plays", "-1\n" + Record(65527, std::string(65527, '\1')) +
                                      Record(1, bye),
         "Server disconnected", -1},
    };
    for (const auto &c : cases) {
        std::string name = Name("hostile");
        WriteFile(DemoPath(name + ".dem"), c.bytes);
        Local("playdemo " + name);
        EXPECT_EQ(clstatic.forced_cd_track, c.track) << c.what;
        std::vector<demo_step_t> played;
        std::string              end = PlayToEnd(&played, 10);
        EXPECT_NE(end.find(c.message), std::string::npos) << c.what << ":\n" << end;
        EXPECT_EQ(clstatic.demo_playing, 0) << c.what;
        EXPECT_EQ(clstatic.state, CA_DISCONNECTED) << c.what;
        EXPECT_EQ(clstatic.demo_file, nullptr) << c.what;
    }
}

TEST_F(ClDemo, PlaydemoNamesAndFailures) {
    // Lower case, cut at the first '.'.
    std::string name = Name("names");
    WriteFile(DemoPath(name + ".dem"), "-1\n" + Record(1, std::string(1, (char)svc_disconnect)));
    std::string upper = name;
    for (char &ch : upper)
        ch = (char)toupper(ch);
    Local("playdemo " + upper + ".DEM");
    EXPECT_EQ(clstatic.demo_playing, 1);
    PlayToEnd();
    Local("playdemo " + name + ".demo.x");
    EXPECT_EQ(clstatic.demo_playing, 1);
    EXPECT_NE(Test_TakeConsole().find("Playing demo from " + name + ".dem.\n"),
              std::string::npos);
    Local("disconnect");

    // A missing demo stops the loop, and a timedemo of it leaves no timedemo behind.
    clstatic.demo_index = 3;
    Local("timedemo " + prefix + "missing");
    EXPECT_NE(Test_TakeConsole().find("ERROR: couldn't open " + prefix + "missing.dem\n"),
              std::string::npos);
    EXPECT_EQ(clstatic.demo_index, -1);
    EXPECT_EQ(clstatic.timedemo, 0);
    EXPECT_EQ(clstatic.demo_playing, 0);

    // Usage lines; a client's string command is ignored.
    Local("playdemo");
    Local("timedemo a b");
    std::string text = Test_TakeConsole();
    EXPECT_NE(text.find("playdemo <demoname> : plays a demo\n"), std::string::npos);
    EXPECT_NE(text.find("timedemo <demoname> : gets demo speeds\n"), std::string::npos);
    Cmd_Execute(("playdemo " + name).c_str(), CMD_FROM_CLIENT);
    EXPECT_EQ(clstatic.demo_playing, 0);
}

TEST_F(ClDemo, RecordRefusals) {
    struct refusal_t {
        std::string line;
        const char *message;
    } cases[] = {
        {"record", "record <demoname> [<map> [cd track]]\n"},
        {"record a b c d", "record <demoname> [<map> [cd track]]\n"},
        {"record ../up", "Relative pathnames are not allowed.\n"},
        {"record vorth.rc", "Demos are recorded as .dem files in the game directory.\n"},
        {"record \"\"", "Demos are recorded as .dem files in the game directory.\n"},
        {"record pak0.pak", "Demos are recorded as .dem files in the game directory.\n"},
        {"record /tmp/abs", "Demos are recorded as .dem files in the game directory.\n"},
        {"record " + std::string(200, 'x'), "Demo name too long.\n"},
    };
    for (const auto &c : cases) {
        Local(c.line);
        std::string text = Test_TakeConsole();
        EXPECT_NE(text.find(c.message), std::string::npos) << c.line << ":\n" << text;
        EXPECT_EQ(clstatic.demo_recording, 0) << c.line;
        EXPECT_EQ(clstatic.demo_file, nullptr) << c.line;
    }

    // Only a name while connected.
    clstatic.state = CA_CONNECTED;
    Local("record " + Name("late"));
    EXPECT_NE(Test_TakeConsole().find("Can not record - already connected"), std::string::npos);
    clstatic.state = CA_DISCONNECTED;

    // "stop" without a recording, and a paused recording still closes with a disconnect.
    Local("stop");
    EXPECT_NE(Test_TakeConsole().find("Not recording a demo.\n"), std::string::npos);
    std::string name = Name("paused");
    Local("record " + name + ".DEM");
    EXPECT_EQ(clstatic.demo_recording, 1);
    clstatic.demo_paused = 1;
    net_message.cursize = 0;
    SZ_WriteByte(&net_message, svc_nop);
    EXPECT_EQ(CL_DemoWriteMessage(), 1);
    Local("stop");
    EXPECT_EQ(clstatic.demo_paused, 0);
    std::string bytes = ReadFile(DemoPath(name + ".DEM"));
    written.push_back(name + ".DEM");
    EXPECT_EQ(bytes, "-1\n" + Record(1, std::string(1, (char)svc_disconnect)));

    // Playing a demo finishes a recording that waits for a connection: here the same one.
    std::string waiting = Name("waiting");
    Local("record " + waiting);
    ASSERT_EQ(clstatic.demo_recording, 1);
    Local("playdemo " + waiting);
    EXPECT_EQ(clstatic.demo_recording, 0);
    EXPECT_EQ(clstatic.demo_playing, 1);
    EXPECT_EQ(ReadFile(DemoPath(waiting + ".dem")), bytes);
    Local("disconnect");
}

TEST_F(ClDemo, DemoLoop) {
    std::string one = Name("one"), two = Name("two");
    std::string bye = "-1\n" + Record(1, std::string(1, (char)svc_disconnect));
    WriteFile(DemoPath(one + ".dem"), bye);
    WriteFile(DemoPath(two + ".dem"), bye);

    // Start: the first name is queued to run before what was pending.
    Cbuf_AddText("echo after\n");
    Local("startdemos " + one + " " + two);
    EXPECT_NE(Test_TakeConsole().find("2 demo(s) in loop\n"), std::string::npos);
    EXPECT_EQ(ClTest_PendingCommands().rfind("playdemo " + one + "\n", 0), 0u)
        << ClTest_PendingCommands();
    EXPECT_EQ(clstatic.demo_index, 1);
    Cbuf_ExecutePending();
    EXPECT_EQ(clstatic.demo_playing, 1);

    // Next: the recorded disconnect ends the game, which queues the following demo, and the
    // list wraps around.
    const char *expected[] = {"two", "one", "two"};
    for (const char *which : expected) {
        PlayToEnd();
        EXPECT_EQ(ClTest_PendingCommands(), "playdemo " + prefix + which + "\n");
        Cbuf_ExecutePending();
        EXPECT_EQ(clstatic.demo_playing, 1) << which;
    }

    // Stop: the demo ends and the loop waits; "demos" starts it again at the second entry,
    // outside the game mode only.
    Local("stopdemo");
    EXPECT_EQ(clstatic.demo_playing, 0);
    EXPECT_EQ(clstatic.state, CA_DISCONNECTED);
    clstatic.demo_index = -1;
    int game_mode = game_mode_on;
    game_mode_on = 1;
    Local("demos");
    EXPECT_EQ(ClTest_PendingCommands(), "");
    game_mode_on = 0;
    Local("demos");
    EXPECT_EQ(ClTest_PendingCommands(), "playdemo " + two + "\n");
    cmd_buffer.cursize = 0;

    // Too many names; an empty list turns the loop off.
    Local("startdemos a b c d e f g h i");
    EXPECT_NE(Test_TakeConsole().find("Max 8 demos in demoloop\n"), std::string::npos);
    EXPECT_STREQ(clstatic.demos[7], "h");
    cmd_buffer.cursize = 0;
    Local("startdemos");
    clstatic.demo_index = 0;
    CL_PlayNextDemo();
    EXPECT_EQ(clstatic.demo_index, -1);
    EXPECT_EQ(ClTest_PendingCommands(), "");

    // While a game runs "startdemos" only fills the list, and "demos" leaves the game.
    ASSERT_TRUE(SvHost_Spawn("kel1m4"));
    Test_TakeConsole();
    clstatic.demo_index = 0;
    Local("startdemos " + one);
    EXPECT_EQ(clstatic.demo_index, -1);
    EXPECT_EQ(ClTest_PendingCommands(), "");
    Local("demos");
    EXPECT_FALSE(sv.active);
    EXPECT_EQ(ClTest_PendingCommands(), "playdemo " + one + "\n");
    game_mode_on = game_mode;
}
