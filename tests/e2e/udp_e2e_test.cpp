// udp_e2e_test.cpp: the built program as a dedicated server on the sample level, on a UDP port
// of 127.0.0.1 taken free at run time, and this test program as a player over the real UDP
// driver: the control requests answered byte for byte, connecting, the signon, moving,
// the server's status of the player, and disconnecting. Every wait is for data on a socket or
// a pipe; the guards only turn a hang into a failure.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "net/protocol.h"
#include "server/server.h"
#include "tests/e2e/e2e_player.h"

namespace {

typedef std::string bytes_text_t;   // a packet as bytes

//==== Control requests from a plain socket ====================================================

struct control_socket_t {
    int fd = -1;
    int server_port = 0;

    explicit control_socket_t(int port) : server_port(port) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in = {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(0x7F000001u);
        bind(fd, (sockaddr *)&in, sizeof(in));
    }
    ~control_socket_t() { close(fd); }

    void Send(const bytes_text_t &packet) const {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7F000001u);
        to.sin_port = htons((uint16_t)server_port);
        sendto(fd, packet.data(), packet.size(), 0, (sockaddr *)&to, sizeof(to));
    }

    // The reply of the code to a request, sent again every 200 ms until one comes or the
    // guard ends. Answers to earlier requests sent twice are read away first.
    bytes_text_t Ask(const bytes_text_t &request, int code) const {
        char buffer[70000];
        while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) >= 0) {
        }
        auto start = std::chrono::steady_clock::now();
        while (!E2E_Expired(start)) {
            Send(request);
            pollfd wait = {fd, POLLIN, 0};
            if (poll(&wait, 1, 200) != 1)
                continue;
            ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got > 4 && (byte)buffer[4] == code)
                return bytes_text_t(buffer, (size_t)got);
        }
        return "(no reply)";
    }
};

struct control_t {
    bytes_text_t p = std::string(4, '\0');
    explicit control_t(int code) { p += (char)code; }
    control_t &Byte(int b) {
        p += (char)b;
        return *this;
    }
    control_t &Long(int v) {
        for (int i = 0; i < 4; i++)
            p += (char)((uint32_t)v >> (8 * i));
        return *this;
    }
    control_t &Text(const std::string &s) {
        p += s;
        p += '\0';
        return *this;
    }
    bytes_text_t Done(void) const {
        bytes_text_t out = p;
        uint32_t     word = 0x80000000u | (uint32_t)p.size();
        for (int i = 0; i < 4; i++)
            out[i] = (char)(word >> (24 - 8 * i));
        return out;
    }
};

// Reads a reply's fields in order.
struct reply_reader_t {
    const bytes_text_t &p;
    size_t              at = 5;
    bool                bad = false;
    std::string Text(void) {
        size_t end = p.find('\0', at);
        if (end == std::string::npos) {
            bad = true;
            return "";
        }
        std::string s = p.substr(at, end - at);
        at = end + 1;
        return s;
    }
    int Long(void) {
        if (at + 4 > p.size()) {
            bad = true;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= (uint32_t)(byte)p[at + i] << (8 * i);
        at += 4;
        return (int)v;
    }
    int Byte(void) {
        if (at >= p.size()) {
            bad = true;
            return 0;
        }
        return (byte)p[at++];
    }
};

}  // namespace

TEST(UdpE2E, APlayerQueriesJoinsMovesAndLeavesADedicatedServer) {
    std::string dir = E2E_SampleGameDir();
    if (dir.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    int      port = E2E_FreePort();
    e2e_server_t server;
    server.Start(dir, {"-dedicated", "-ip", "127.0.0.1", "-port", std::to_string(port),
                       "+hostname", "kelvortest", "+map", "kel1m4"});
    std::string address = "127.0.0.1:" + std::to_string(port);

    // Server info: answered once the level runs.
    control_socket_t control(port);
    bytes_text_t info = control.Ask(control_t(2).Text("VORTH").Byte(3).Done(), 131);
    EXPECT_EQ(info, control_t(131).Text(address).Text("kelvortest").Text("kel1m4")
                        .Byte(0).Byte(8).Byte(3).Done());

    // The rules, from the first to the empty reply after the last.
    std::map<std::string, std::string> rules;
    std::string                        previous;
    for (int i = 0; i < 100; i++) {
        bytes_text_t   reply = control.Ask(control_t(4).Text(previous).Done(), 133);
        reply_reader_t read{reply};
        ASSERT_GE(reply.size(), 5u) << reply;
        ASSERT_EQ((byte)reply[4], 133);
        if (reply.size() == 5)
            break;
        std::string name = read.Text(), value = read.Text();
        ASSERT_FALSE(read.bad);
        if (name == previous)
            continue;                               // a late answer to the same request
        EXPECT_EQ(reply, control_t(133).Text(name).Text(value).Done());
        rules[name] = value;
        previous = name;
    }
    EXPECT_EQ(rules["teamplay"], "0");
    EXPECT_EQ(rules["sv_gravity"], "800");
    EXPECT_EQ(rules["sv_maxspeed"], "320");
    EXPECT_EQ(rules.count("hostname"), 0u);                 // not a server variable

    // Another version is refused with its reason.
    EXPECT_EQ(control.Ask(control_t(1).Text("VORTH").Byte(2).Done(), 130),
              control_t(130).Text("Incompatible version.\n").Done());

    // Hostile packets at the game port get nothing and leave the server answering.
    bytes_text_t request = control_t(2).Text("VORTH").Byte(3).Done();
    const bytes_text_t hostile[] = {
        std::string("\x80\x00", 2),                          // short
        request.substr(0, request.size() - 2),                // shorter than its length says
        request + "junk",                                      // longer than its length says
        std::string(8, '\xff'),                               // the all-ones word
        std::string("\x00\x10\x00\x0c\x00\x00\x00\x00" "abcd", 12),  // a game packet
        control_t(3).Done(),                                   // a player query without number
        control_t(4).Text(std::string(3000, 'r')).Done(),      // an unknown, long rule name
        std::string(65507, '\x80'),                           // the largest datagram
    };
    for (const bytes_text_t &packet : hostile)
        control.Send(packet);
    EXPECT_EQ(control.Ask(request, 131), info);

    // Connecting and the signon.
    E2E_StartPlayerEngine();
    vsocket_t *sock = NET_Connect(address.c_str());
    ASSERT_NE(sock, nullptr) << Test_TakeConsole();
    EXPECT_NE(Test_TakeConsole().find("Connection accepted\n"), std::string::npos);
    ASSERT_TRUE(E2E_AwaitMessage(sock, 1, [] { return E2E_HasSignon(1); }));
    E2E_SendCommands(sock, {"prespawn"});
    ASSERT_TRUE(E2E_AwaitMessage(sock, 1, [] { return E2E_HasSignon(2); }));
    E2E_SendCommands(sock, {"name tester", "color 4 13", "spawn "});
    ASSERT_TRUE(E2E_AwaitMessage(sock, 1, [] { return E2E_HasSignon(3); }));
    E2E_SendCommands(sock, {"begin"});
    ASSERT_TRUE(E2E_AwaitMessage(sock, 2, [] { return true; }));   // the frame's datagrams flow

    // Moving: unreliable move commands, read while the world goes on.
    for (int i = 0; i < 20; i++) {
        net_move_t move = {};
        move.time = 1.0f;
        move.angles[1] = 90;
        move.forward = 200;
        move.buttons = i & 2;
        SZ_Reset(&e2e_player_message);
        NET_WriteMove(&e2e_player_message, &move);
        ASSERT_EQ(NET_SendUnreliableMessage(sock, &e2e_player_message), 1);
        ASSERT_TRUE(E2E_AwaitMessage(sock, 2, [] { return true; }));
    }

    // The player as the server's control requests and its status see it.
    char own[NET_ADDRESS_TEXT];
    net_lanaddr_t own_addr;
    WINS_GetSocketAddr(sock->socket, &own_addr);
    COM_StrCopy(own, WINS_AddrToString(&own_addr));
    bytes_text_t   player = control.Ask(control_t(3).Byte(0).Done(), 132);
    reply_reader_t read{player};
    ASSERT_GE(player.size(), 6u);
    EXPECT_EQ((byte)player[4], 132);
    int         number = read.Byte();
    std::string name = read.Text();
    int         colors = read.Long(), frags = read.Long(), seconds = read.Long();
    std::string from = read.Text();
    ASSERT_FALSE(read.bad);
    EXPECT_EQ(player, control_t(132).Byte(0).Text("tester").Long(4 * 16 + 13).Long(frags)
                          .Long(seconds).Text(own).Done());
    EXPECT_EQ(number, 0);
    EXPECT_EQ(colors, 77);
    EXPECT_GE(seconds, 0);
    EXPECT_LT(seconds, 2 * E2E_GUARD_SECONDS);
    EXPECT_EQ(from, own);

    size_t mark = server.text.size();
    server.Type("status\n");
    ASSERT_TRUE(server.ReadUntil("players: 1 active (8 max)\n", mark)) << server.text;
    ASSERT_TRUE(server.ReadUntil(std::string("   ") + own + "\n", mark)) << server.text;
    std::string status = server.text.substr(mark);
    EXPECT_NE(status.find("host:    kelvortest\n"), std::string::npos) << status;
    EXPECT_NE(status.find("tcp/ip:  127.0.0.1\n"), std::string::npos) << status;
    EXPECT_NE(status.find("#1  tester "), std::string::npos) << status;

    // Leaving: the server frees the slot.
    SZ_Reset(&e2e_player_message);
    SZ_WriteByte(&e2e_player_message, clc_disconnect);
    NET_SendUnreliableMessage(sock, &e2e_player_message);
    NET_Close(sock);
    auto start = std::chrono::steady_clock::now();
    bool left = false;
    while (!left && !E2E_Expired(start)) {
        mark = server.text.size();
        server.Type("status\n");
        ASSERT_TRUE(server.ReadUntil("active (8 max)\n", mark)) << server.text;
        left = server.text.find("players: 0 active (8 max)\n", mark) != std::string::npos;
    }
    EXPECT_TRUE(left) << server.text;
    NET_Shutdown();

    EXPECT_EQ(server.Stop(), 0) << server.text;
    EXPECT_EQ(server.text.find("NET_GetMessage failed"), std::string::npos) << server.text;
    EXPECT_EQ(server.text.find("unknown command"), std::string::npos) << server.text;
}
