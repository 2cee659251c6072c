// net_vcr_test.cpp: traffic recording and playback. In this process: the header and every
// record the front end writes, byte for byte, with a scripted driver behind it; the replay
// driver answering the same calls from the file and ending normally after the last record;
// hostile recordings as a table, each ending in its error. With the built program: a
// dedicated server on the sample level recorded while this program plays on it over UDP, then
// played back without a network, giving the same console output and the same server state.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "tests/e2e/e2e_player.h"
#include "tests/net/net_test_fixture.h"

namespace {

//==== Files ===================================================================================

// A recording built field by field, little-endian as the file is.
struct vcr_bytes_t {
    std::string bytes;
    vcr_bytes_t &Int(int32_t value) {
        for (int i = 0; i < 4; i++)
            bytes += (char)((uint32_t)value >> (8 * i));
        return *this;
    }
    vcr_bytes_t &Head(double time, int op, int32_t session) {
        uint64_t bits;
        memcpy(&bits, &time, 8);
        for (int i = 0; i < 8; i++)
            bytes += (char)(bits >> (8 * i));
        return Int(op).Int(session);
    }
    vcr_bytes_t &Arg(const std::string &text) {
        Int((int)text.size() + 1);
        bytes += text;
        bytes += '\0';
        return *this;
    }
    vcr_bytes_t &Header(const std::vector<std::string> &args) {
        Int(0x56435231).Int((int)args.size());
        for (const std::string &arg : args)
            Arg(arg);
        return *this;
    }
    vcr_bytes_t &Address(const std::string &text) {
        std::string field(NET_ADDRESS_TEXT, '\0');
        field.replace(0, text.size(), text);
        bytes += field.substr(0, NET_ADDRESS_TEXT);
        return *this;
    }
    vcr_bytes_t &Bytes(const std::string &text) {
        bytes += text;
        return *this;
    }
};

std::string ReadFile(const std::string &path) {
    std::ifstream     file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int32_t IntAt(const std::string &bytes, size_t at) {
    uint32_t word = 0;
    for (int i = 0; i < 4; i++)
        word |= (uint32_t)(byte)bytes[at + i] << (8 * i);
    return (int32_t)word;
}

// The engine as NetTest_Start brings it up, with the words of a recorded command line.
void StartEngineWith(const std::vector<std::string> &words) {
    std::vector<std::string> args = {"-nolan"};
    args.insert(args.end(), words.begin(), words.end());
    Test_StartEngine(args);
    if (!Cvar_Find(deathmatch.name))
        Cvar_RegisterVariable(&deathmatch);
    memset(&sv, 0, sizeof(sv));
    Host_ParseClientSlots();
    net_test_clock = 100.0;
    sys_test_clock = &net_test_clock;
    NET_Init();
    Test_TakeConsole();
}

// The file's stored words, from a playback open.
std::vector<std::string> OpenPlayback(const std::string &path) {
    const char **vector;
    int          count = VCR_OpenPlayback(path.c_str(), "", &vector);
    return std::vector<std::string>(vector + 1, vector + count);
}

//==== The calls of one short game =============================================================

const double GAME_TIME = 5.25;

// The front end's calls that every test below records or replays, and what each answers.
void RecordTheGame(void) {
    NetTest_InstallFake();
    host_game_seconds = GAME_TIME;
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);

    vsocket_t *sock = NetTest_FakeSocket();
    COM_StrCopy(sock->address, "127.0.0.1:26001");
    net_fake.new_connection = sock;
    EXPECT_EQ(NET_CheckNewConnections(), sock);

    host_game_seconds = GAME_TIME + 0.05;
    net_fake.get_result = 0;
    EXPECT_EQ(NET_GetMessage(sock), 0);
    sizebuf_t *message = NetTest_Message(100, 7);
    SZ_Reset(&net_message);
    SZ_Append(&net_message, message->data, 100);
    net_fake.get_result = 2;
    EXPECT_EQ(NET_GetMessage(sock), 2);
    EXPECT_EQ(NET_SendMessage(sock, NetTest_Message(10)), 1);
    net_fake.send_result = 0;
    EXPECT_EQ(NET_SendUnreliableMessage(sock, NetTest_Message(10)), 0);
    net_fake.can_send = 0;
    EXPECT_EQ(NET_CanSendMessage(sock), 0);

    // Calls that return before the driver leave nothing in the file.
    EXPECT_EQ(NET_GetMessage(nullptr), -1);
    EXPECT_EQ(NET_CanSendMessage(nullptr), 0);
    vsocket_t *gone = NetTest_FakeSocket();
    NET_Close(gone);
    EXPECT_EQ(NET_SendMessage(gone, NetTest_Message(1)), -1);
    // So does a read that closes a connection silent for too long.
    Cvar_Set("net_messagetimeout", "1");
    net_fake.get_result = 0;
    net_test_clock += 10;
    EXPECT_EQ(NET_GetMessage(sock), -1);
}

std::string RecordGameFile(std::string *dir_out = nullptr) {
    std::string dir = Test_TempDir(), path = dir + "/vorth.vcr";
    const char *argv[] = {"", "-dedicated", "-record", "-port", "27000"};
    VCR_OpenRecording(path.c_str(), 5, argv);
    StartEngineWith({"-dedicated", "-record", "-port", "27000"});
    EXPECT_EQ(net_recording, 1);
    RecordTheGame();
    NET_Shutdown();
    EXPECT_NE(Test_TakeConsole().find("Closing vcrfile.\n"), std::string::npos);
    EXPECT_EQ(net_vcr_file, -1);
    if (dir_out)
        *dir_out = dir;
    return path;
}

}  // namespace

//==== Recording ===============================================================================

TEST(NetVcr, RecordsTheCommandLineAndEveryAnswerOfTheFrontEnd) {
    std::string bytes = ReadFile(RecordGameFile());
    vcr_bytes_t header;
    // "-record" is stored as "-playback", 10 bytes with its terminator.
    header.Header({"-dedicated", "-playback", "-port", "27000"});
    ASSERT_GE(bytes.size(), header.bytes.size());
    EXPECT_EQ(bytes.substr(0, header.bytes.size()), header.bytes);

    // The session is the connection's own number; whatever it is, it is the same throughout.
    size_t  at = header.bytes.size();
    int32_t session = IntAt(bytes, at + 16 + 12);
    EXPECT_NE(session, 0);
    vcr_bytes_t records;
    records.Head(GAME_TIME, VCR_OP_CONNECT, 0)
        .Head(GAME_TIME, VCR_OP_CONNECT, session).Address("127.0.0.1:26001")
        .Head(GAME_TIME + 0.05, VCR_OP_GETMESSAGE, session).Int(0)
        .Head(GAME_TIME + 0.05, VCR_OP_GETMESSAGE, session).Int(2).Int(100)
        .Bytes(std::string((const char *)NetTest_Message(100, 7)->data, 100))
        .Head(GAME_TIME + 0.05, VCR_OP_SEND, session).Int(1)
        .Head(GAME_TIME + 0.05, VCR_OP_SEND, session).Int(0)
        .Head(GAME_TIME + 0.05, VCR_OP_CANSEND, session).Int(0);
    EXPECT_EQ(bytes.substr(at), records.bytes);
    // An empty read is 20 bytes, a 100-byte message 24 + 100.
    EXPECT_EQ(records.bytes.size(), 16u + (16 + 64) + 20 + (24 + 100) + 20 + 20 + 20);
}

TEST(NetVcr, WritesNothingWithoutTheRecordSwitch) {
    std::string path = Test_TempDir() + "/vorth.vcr";
    const char *argv[] = {""};
    VCR_OpenRecording(path.c_str(), 1, argv);
    StartEngineWith({"-dedicated"});
    EXPECT_EQ(net_recording, 0);
    VCR_CloseFile();
    NetTest_Start({"-record"});                 // the switch alone, no file: nothing written
    EXPECT_EQ(net_recording, 0);
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);
    EXPECT_EQ(ReadFile(path), vcr_bytes_t().Header({}).bytes);
}

//==== Playback ================================================================================

TEST(NetVcr, PlaysBackTheAnswersAndEndsNormallyAfterTheLast) {
    std::string path = RecordGameFile();
    std::vector<std::string> words = OpenPlayback(path);
    EXPECT_EQ(words, (std::vector<std::string>{"-dedicated", "-playback", "-port", "27000"}));
    StartEngineWith(words);
    EXPECT_EQ(net_driver_count, 1);
    EXPECT_EQ(net_recording, 0);
    EXPECT_EQ(net_drivers[NET_DRIVER_LOOPBACK].initialized, 1);

    host_game_seconds = GAME_TIME;
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);
    vsocket_t *sock = NET_CheckNewConnections();
    ASSERT_NE(sock, nullptr);
    EXPECT_STREQ(sock->address, "127.0.0.1:26001");
    EXPECT_EQ(sock->driver, NET_DRIVER_LOOPBACK);
    EXPECT_EQ(NET_Connect("local"), nullptr);               // a playback connects nowhere

    host_game_seconds = GAME_TIME + 0.05;
    EXPECT_EQ(NET_GetMessage(sock), 0);
    EXPECT_EQ(NET_GetMessage(sock), 2);
    EXPECT_TRUE(NetTest_ReceivedIs(100, 7));
    EXPECT_EQ(NET_SendMessage(sock, NetTest_Message(3)), 1);
    EXPECT_EQ(NET_SendUnreliableMessage(sock, NetTest_Message(3)), 0);
    EXPECT_EQ(NET_CanSendMessage(sock), 0);

    // The records ran out: the next call ends the program as a success.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            NET_CanSendMessage(sock);
        },
        testing::ExitedWithCode(0), "=== END OF PLAYBACK===");
    VCR_CloseFile();
}

// Each row damages the recording of a short game (one refused and one accepted connection, a
// 3-byte message, a send, a can-send) and names the error it must end in; "" plays through.
TEST(NetVcr, HostileRecordingsEndInTheirErrors) {
    const std::string address = "10.0.0.7:26001";
    auto records = [&](int32_t session) {
        vcr_bytes_t r;
        r.Head(2.0, VCR_OP_CONNECT, 0)
            .Head(2.0, VCR_OP_CONNECT, session).Address(address)
            .Head(2.0, VCR_OP_GETMESSAGE, session).Int(2).Int(3).Bytes("abc")
            .Head(2.0, VCR_OP_SEND, session).Int(1)
            .Head(2.0, VCR_OP_CANSEND, session).Int(1);
        return r.bytes;
    };
    const std::string header = vcr_bytes_t().Header({"-dedicated"}).bytes;
    const std::string good = header + records(7);
    const size_t      first = header.size();              // the refused connection's head
    const size_t      accept = first + 16;                 // the accepted one's head
    const size_t      get = accept + 16 + 64;              // the get-message head
    const size_t      can_send = get + 16 + 11 + 20;       // the can-send head
    auto put = [](std::string s, size_t at, int32_t value) {
        for (int i = 0; i < 4; i++)
            s[at + i] = (char)((uint32_t)value >> (8 * i));
        return s;
    };
    auto head = [&](double time, int op, int32_t session) {
        return vcr_bytes_t().Head(time, op, session).bytes;
    };

    static const std::string none;
    const struct {
        const char *what;
        std::string file;
        std::string error;                  // the start of the fatal message
    } cases[] = {
        {"the good recording", good, none},
        {"an empty file", "", "VCR_OpenPlayback: vorth.vcr is cut short"},
        {"wrong signature", put(good, 0, 0x56435232), "Invalid signature in vcr file\n"},
        {"cut inside the count", good.substr(0, 6), "VCR_OpenPlayback: vorth.vcr is cut short"},
        {"count above the vector", put(good, 4, 57), "VCR_OpenPlayback: 57 arguments"},
        {"negative count", put(good, 4, -1), "VCR_OpenPlayback: -1 arguments"},
        {"argument of length 0", put(good, 8, 0), "VCR_OpenPlayback: argument 1 has length 0"},
        {"argument longer than the file", put(good, 8, 100000),
         "VCR_OpenPlayback: argument 1 has length 100000, max = 8192"},
        {"argument cut short", good.substr(0, 14), "VCR_OpenPlayback: vorth.vcr is cut short"},
        {"argument without terminator", put(good, 8, 10),
         "VCR_OpenPlayback: argument 1 is not terminated"},
        {"no records: the first call ends it", header, "(end)"},
        {"head cut short", good.substr(0, first + 9),
         "VCR_ReadNext: vorth.vcr ends inside a record head (9 of 16 bytes)"},
        {"op 0", put(good, first + 8, 0), "VCR_ReadNext: bad op"},
        {"op 5", put(good, get + 8, 5), "VCR_ReadNext: bad op"},
        {"another connection's message", put(good, get + 12, 8),
         "VCR missmatch: the recording has get message of session 8 at 2.000000, the game "
         "asks for get message of session 7 at 2.000000"},
        {"another time", good.substr(0, get) + head(2.5, VCR_OP_GETMESSAGE, 7) +
                             good.substr(get + 16),
         "VCR missmatch: the recording has get message of session 7 at 2.500000"},
        {"another call", good.substr(0, get) + head(2.0, VCR_OP_CANSEND, 7) +
                             good.substr(get + 16),
         "VCR missmatch: the recording has can-send of session 7"},
        {"the same session connects twice",
         header + good.substr(accept, 80) + good.substr(accept, 80), "(second connect)"},
        {"address without terminator",
         good.substr(0, accept + 16) + std::string(64, 'A') + good.substr(accept + 80),
         "(long address)"},
        {"address cut short", good.substr(0, accept + 40),
         "VCR_CheckNewConnections: vorth.vcr is cut short"},
        {"negative message length", put(good, get + 20, -1),
         "VCR_GetMessage: message length -1, max = 65536"},
        {"message longer than net_message", put(good, get + 20, 65537),
         "VCR_GetMessage: message length 65537, max = 65536"},
        {"message cut short", good.substr(0, get + 26), "VCR_GetMessage: vorth.vcr is cut short"},
        {"get-message result 3", put(good, get + 16, 3),
         "VCR_GetMessage: recorded result 3 is outside -1 to 2"},
        {"can-send result 2", put(good, can_send + 16, 2),
         "VCR_CanSendMessage: recorded result 2 is outside 0 to 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = Test_TempDir() + "/vorth.vcr";
        Test_WriteFile(path, c.file);
        std::string long_address;
        auto play = [&] {
            StartEngineWith(OpenPlayback(path));
            host_game_seconds = 2.0;
            if (c.error == "(end)") {
                EXPECT_EXIT(NET_CheckNewConnections(), testing::ExitedWithCode(0), "");
                return;
            }
            vsocket_t *sock = NET_CheckNewConnections();
            if (c.error == "(second connect)") {
                ASSERT_NE(sock, nullptr);
                std::string fatal = Test_ExpectFatal([] { NET_CheckNewConnections(); });
                EXPECT_EQ(fatal, "VCR missmatch: session 7 connects while it is open");
                return;
            }
            EXPECT_EQ(sock, nullptr);
            sock = NET_CheckNewConnections();
            ASSERT_NE(sock, nullptr);
            long_address = sock->address;
            EXPECT_EQ(NET_GetMessage(sock), 2);
            EXPECT_EQ(std::string((const char *)net_message.data, net_message.cursize), "abc");
            EXPECT_EQ(NET_SendMessage(sock, NetTest_Message(1)), 1);
            EXPECT_EQ(NET_CanSendMessage(sock), 1);
        };
        if (c.error.empty() || c.error[0] == '(') {
            Test_CatchFatal();
            try {
                play();
            } catch (const sys_fatal_t &fatal) {
                ADD_FAILURE() << fatal.message;
            }
            if (c.error == "(long address)") {
                EXPECT_EQ(long_address, std::string(63, 'A'));
            }
        } else {
            std::string fatal = Test_ExpectFatal(play);
            EXPECT_EQ(fatal.substr(0, c.error.size()), c.error) << fatal;
        }
        VCR_CloseFile();
    }
}

TEST(NetVcr, AConnectionBeyondTheServersCountIsAMismatch) {
    std::string path = Test_TempDir() + "/vorth.vcr";
    Test_WriteFile(path, vcr_bytes_t().Header({"-dedicated", "2"})
                             .Head(2.0, VCR_OP_CONNECT, 5).Address("a")
                             .Head(2.0, VCR_OP_CONNECT, 6).Address("b")
                             .Head(2.0, VCR_OP_CONNECT, 9).Address("c").bytes);
    StartEngineWith(OpenPlayback(path));
    host_game_seconds = 2.0;
    ASSERT_NE(NET_CheckNewConnections(), nullptr);
    net_connected_clients = 1;
    ASSERT_NE(NET_CheckNewConnections(), nullptr);
    net_connected_clients = 2;                  // the server is full
    EXPECT_EQ(Test_ExpectFatal([] { NET_CheckNewConnections(); }),
              "VCR missmatch: no free connection record for session 9");
    VCR_CloseFile();
    net_connected_clients = 0;
}

TEST(NetVcr, HeaderHoldsAsManyWordsAsTheVectorAndNeedsItsFile) {
    // The real command line's 49 words and the 7 of "-safe": the most a recording can store.
    std::string              path = Test_TempDir() + "/vorth.vcr";
    std::vector<std::string> words(MAX_COM_ARGS + MAX_COM_SAFE_ARGS - 1, "-x");
    words.back() = "last";
    Test_WriteFile(path, vcr_bytes_t().Header(words).bytes);
    EXPECT_EQ(OpenPlayback(path), words);
    VCR_CloseFile();

    EXPECT_EQ(Test_ExpectFatal([] { OpenPlayback(Test_TempDir() + "/vorth.vcr"); }),
              "playback file not found\n");
}

//==== With the built program ==================================================================

namespace {

// The lines from the start-up banner on: what comes before it differs by design (the entry
// point's first line and the network's start-up, which a playback does not have).
std::vector<std::string> LinesFromBanner(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream       in(text);
    std::string              line;
    bool                     started = false;
    while (std::getline(in, line)) {
        started = started || line == "========Vorth Initialized=========";
        if (started && line != "=== END OF PLAYBACK===")
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(NetVcr, ADedicatedGameOverUdpPlaysBackTheSame) {
    std::string dir = E2E_SampleGameDir();
    if (dir.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    int port = E2E_FreePort();
    // Game time runs in fixed steps, so the replayed frames meet the recorded times. The
    // server prints the player's edict every 4 frames, 32 times: the state to compare.
    std::vector<std::string> args = {
        "-dedicated", "-ip", "127.0.0.1", "-port", std::to_string(port), "-record",
        "+host_framerate", "0.05", "+sys_ticrate", "0.02",
        "+alias", "d", "\"wait;wait;wait;wait;edict", "1\"",
        "+alias", "d8", "\"d;d;d;d;d;d;d;d\"",
        "+map", "kel1m4", "+d8;d8;d8;d8"};
    e2e_server_t server;
    server.Start(dir, args);
    ASSERT_TRUE(server.ReadUntil("\nEDICT 1:")) << server.text;

    std::string address = "127.0.0.1:" + std::to_string(port);
    E2E_StartPlayerEngine();
    vsocket_t *sock = NET_Connect(address.c_str());
    ASSERT_NE(sock, nullptr) << Test_TakeConsole();
    ASSERT_TRUE(E2E_AwaitMessage(sock, 1, [] { return E2E_HasSignon(1); }));
    E2E_SendCommands(sock, {"prespawn"});
    ASSERT_TRUE(E2E_AwaitMessage(sock, 1, [] { return E2E_HasSignon(2); }));
    E2E_SendCommands(sock, {"name tester", "color 4 13", "spawn "});
    ASSERT_TRUE(E2E_AwaitMessage(sock, 1, [] { return E2E_HasSignon(3); }));
    E2E_SendCommands(sock, {"begin"});
    ASSERT_TRUE(E2E_AwaitMessage(sock, 2, [] { return true; }));
    for (int i = 0; i < 20; i++) {
        net_move_t move = {};
        move.time = 1.0f;
        move.angles[1] = 90;
        move.forward = 200;
        SZ_Reset(&e2e_player_message);
        NET_WriteMove(&e2e_player_message, &move);
        ASSERT_EQ(NET_SendUnreliableMessage(sock, &e2e_player_message), 1);
        ASSERT_TRUE(E2E_AwaitMessage(sock, 2, [] { return true; }));
    }
    E2E_SendCommands(sock, {"say hello from the cistern"});
    ASSERT_TRUE(server.ReadUntil("hello from the cistern")) << server.text;
    SZ_Reset(&e2e_player_message);
    SZ_WriteByte(&e2e_player_message, clc_disconnect);
    NET_SendUnreliableMessage(sock, &e2e_player_message);
    NET_Close(sock);
    NET_Shutdown();
    ASSERT_TRUE(server.ReadUntil("Client tester removed\n")) << server.text;
    ASSERT_EQ(server.Stop(), 0) << server.text;

    std::string recording = ReadFile(dir + "/vorth.vcr");
    ASSERT_GT(recording.size(), 1000u);
    run_result_t playback = E2E_RunEngine(dir, {"-playback"}, "");
    EXPECT_EQ(playback.status, 0) << playback.out << playback.err;
    EXPECT_NE(playback.out.find("=== END OF PLAYBACK===\nClosing vcrfile.\n"), std::string::npos)
        << playback.out;

    // The same console from the banner on, and in it the same game: the player entering,
    // speaking, leaving, and its edict at every dump.
    std::vector<std::string> recorded = LinesFromBanner(server.text);
    std::vector<std::string> replayed = LinesFromBanner(playback.out);
    EXPECT_EQ(replayed, recorded);
    for (const char *seen : {"tester entered the game", "tester: hello from the cistern",
                             "Client tester removed", "EDICT 1:", "classname      player"}) {
        EXPECT_NE(playback.out.find(seen), std::string::npos) << seen << "\n" << playback.out;
    }
}

TEST(NetVcr, PlaybackRefusesOtherSwitchesAndAMissingFile) {
    std::string dir = Test_TempDir();
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        const char              *error;
    } cases[] = {
        {"another switch", {"-playback", "-dedicated"},
         "No other parameters allowed with -playback"},
        {"no file", {"-playback"}, "playback file not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run_result_t run = E2E_RunEngine(dir, c.args, "");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}
