// net_udp_test.cpp: the UDP LAN driver on real sockets of this machine (127.0.0.1, ports taken
// free at run time): start-up and its switches, the server name from the machine name, the
// local address, listening and the accept socket, reads and writes, the one broadcast socket,
// the address texts and comparisons; the datagram driver over it, a dedicated server on
// loopback, and junk that must neither hide the server nor freeze a player; and the IPX
// driver, which this system cannot offer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "net/net_lan.h"
#include "platform/sys_net.h"
#include "tests/net/net_test_fixture.h"

namespace {

#define LOOPBACK 0x7F000001u

// A plain socket of the test on 127.0.0.1, the peer the driver talks to.
struct raw_udp_t {
    int fd = -1;
    int port = 0;

    raw_udp_t() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in = {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(LOOPBACK);
        bind(fd, (sockaddr *)&in, sizeof(in));
        socklen_t length = sizeof(in);
        getsockname(fd, (sockaddr *)&in, &length);
        port = ntohs(in.sin_port);
    }
    ~raw_udp_t() { close(fd); }

    void Send(const std::string &bytes, int to_port, uint32_t to = LOOPBACK) const {
        sockaddr_in in = {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(to);
        in.sin_port = htons((uint16_t)to_port);
        sendto(fd, bytes.data(), bytes.size(), 0, (sockaddr *)&in, sizeof(in));
    }
    // The next datagram; a guard of 10 s fails a test instead of hanging it.
    std::string Receive(void) const {
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, 10000) != 1)
            return "(nothing)";
        char    buffer[70000];
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        return got < 0 ? "(error)" : std::string(buffer, (size_t)got);
    }
};

// A port no socket of 127.0.0.1 holds right now.
int FreePort(void) {
    raw_udp_t probe;
    return probe.port;
}

// Until the driver's socket has a datagram to read; false after the guard.
bool AwaitReadable(int socket) {
    pollfd wait = {socket, POLLIN, 0};
    return poll(&wait, 1, 10000) == 1;
}

// The accept socket once a datagram waits on it. Loopback delivers before the sender's call
// returns, so this rarely loops; the bound only keeps a broken driver from hanging the test.
int AwaitConnection(void) {
    for (int i = 0; i < 100000; i++) {
        int accept = WINS_CheckNewConnections();
        if (accept != -1)
            return accept;
    }
    return -1;
}

net_lanaddr_t Inet(uint32_t ip, int port) {
    net_lanaddr_t addr;
    NET_LanMakeInet(&addr, ip, port);
    return addr;
}

// The engine with the network up on the real drivers; every test shuts it down again, so the
// next one finds its ports free.
class NetUdp : public ::testing::Test {
protected:
    bool started = false;

    void Start(std::vector<std::string> args) {
        Test_StartEngine(args);
        if (!Cvar_Find(deathmatch.name))
            Cvar_RegisterVariable(&deathmatch);
        memset(&sv, 0, sizeof(sv));
        Host_ParseClientSlots();
        net_test_clock = 100.0;
        sys_test_clock = &net_test_clock;
        started = true;
        NET_Init();
        NET_SetTime();
    }

    void TearDown() override {
        if (started)
            NET_Shutdown();
    }
};

}  // namespace

//==== Start-up ================================================================================

TEST_F(NetUdp, StartsWithAControlSocketAndListensOnThePort) {
    int port = FreePort();
    Start({"-ip", "127.0.0.1", "-port", std::to_string(port), "-listen", "4"});
    std::string printed = Test_TakeConsole();
    EXPECT_NE(printed.find("Winsock TCP/IP Initialized\n"), std::string::npos) << printed;
    EXPECT_EQ(tcpip_available, 1);
    EXPECT_EQ(net_landrivers[NET_LAN_UDP].initialized, 1);
    EXPECT_EQ(net_landrivers[NET_LAN_IPX].initialized, 0);
    EXPECT_EQ(net_drivers[NET_DRIVER_DATAGRAM].initialized, 1);
    EXPECT_STREQ(wins_local_addr_text, "127.0.0.1");

    // A datagram to the game port is a new connection request waiting.
    EXPECT_EQ(WINS_CheckNewConnections(), -1);
    raw_udp_t peer;
    peer.Send("hello", port);
    int accept = AwaitConnection();
    ASSERT_NE(accept, -1);
    net_lanaddr_t own;
    WINS_GetSocketAddr(accept, &own);
    EXPECT_STREQ(WINS_AddrToString(&own), ("127.0.0.1:" + std::to_string(port)).c_str());

    byte          buffer[64];
    net_lanaddr_t from;
    EXPECT_EQ(WINS_Read(accept, buffer, sizeof(buffer), &from), 5);
    EXPECT_EQ(std::string((char *)buffer, 5), "hello");
    EXPECT_STREQ(WINS_AddrToString(&from), ("127.0.0.1:" + std::to_string(peer.port)).c_str());
    EXPECT_EQ(WINS_Read(accept, buffer, sizeof(buffer), &from), 0);   // nothing more waits
    EXPECT_EQ(WINS_Write(accept, (const byte *)"back", 4, &from), 4);
    EXPECT_EQ(peer.Receive(), "back");

    // "listen 0" closes the accept socket, "port" with "listen 1" reopens it elsewhere.
    int moved = FreePort();
    Cbuf_AddText(va("port %d\n", moved));
    Cbuf_ExecutePending();
    EXPECT_EQ(net_port, moved);
    peer.Send("again", moved);
    accept = AwaitConnection();
    ASSERT_NE(accept, -1);
    WINS_GetSocketAddr(accept, &own);
    EXPECT_EQ(WINS_GetSocketPort(&own), moved);
}

TEST_F(NetUdp, SwitchesTurnTheDriversOffOrFailLoudly) {
    Start({"-noudp"});
    EXPECT_EQ(net_landrivers[NET_LAN_UDP].initialized, 0);
    EXPECT_EQ(tcpip_available, 0);
    EXPECT_EQ(net_drivers[NET_DRIVER_DATAGRAM].initialized, 1);     // the layer runs, empty
    NET_Shutdown();
    started = false;

    EXPECT_EQ(Test_ExpectFatal([this] { Start({"-ip"}); }),
              "NET_Init: you must specify an IP address after -ip");
    EXPECT_EQ(Test_ExpectFatal([this] { Start({"-ip", "1.2.3"}); }),
              "1.2.3 is not a valid IP address");
    EXPECT_EQ(Test_ExpectFatal([this] { Start({"-ip", "1.2.3.256"}); }),
              "1.2.3.256 is not a valid IP address");
    started = false;
}

TEST_F(NetUdp, AGamePortInUseIsFatal) {
    raw_udp_t holder;                                           // holds 127.0.0.1:port
    std::string message = Test_ExpectFatal([&] {
        Start({"-ip", "127.0.0.1", "-port", std::to_string(holder.port), "-listen", "4"});
    });
    EXPECT_EQ(message, "Unable to bind to 127.0.0.1:" + std::to_string(holder.port));
    started = false;
}

TEST_F(NetUdp, TheServerTakesItsNameFromTheMachineWhileUnnamed) {
    Start({"-nolan"});
    char machine[NET_LAN_HOSTNAME], expected[NET_LAN_HOSTNAME];
    ASSERT_EQ(Sys_NetHostName(machine, sizeof(machine)), 0);
    NET_LanServerName(machine, expected);

    Cvar_Set("hostname", "UNNAMED");
    int control = WINS_Init();
    ASSERT_NE(control, -1);
    EXPECT_STREQ(Cvar_String("hostname"), expected);
    WINS_Shutdown();

    Cvar_Set("hostname", "my server");
    ASSERT_NE(WINS_Init(), -1);
    EXPECT_STREQ(Cvar_String("hostname"), "my server");
    WINS_Shutdown();
}

TEST(NetUdpNames, ServerNamesFromMachineNames) {
    static const struct {
        const char *machine, *name;
    } cases[] = {
        {"tenletters.example.org", "tenletters"},
        {"abcdefghijklmnopqrst", "abcdefghijklmno"},       // 20 letters, no dot: 15 kept
        {"abcdefghijklmnopq.rs", "abcdefghijklmno"},
        {"192.168.100.200", "192.168.100.200"},            // an address is taken whole
        {"1234567890123456789", "1234567890123456789"},
        {"vm", "vm"},
        {".lead", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        char name[NET_LAN_HOSTNAME];
        NET_LanServerName(c.machine, name);
        EXPECT_STREQ(name, c.name) << c.machine;
    }
    std::string huge(1000, 'a');                             // bounded by the name buffer
    char        name[NET_LAN_HOSTNAME];
    NET_LanServerName(huge.c_str(), name);
    EXPECT_STREQ(name, "aaaaaaaaaaaaaaa");
}

//==== The local address =======================================================================

TEST(NetUdpNames, TheLocalAddressIsOneALanPeerReaches) {
    static const struct {
        const char *what;
        int         resolved;
        uint32_t    resolved_address;
        int         interface_found;
        uint32_t    interface_address, chosen;
    } cases[] = {
        {"the name maps to loopback", 1, 0x7F000001u, 1, 0xC0000202u, 0xC0000202u},
        {"the name maps to 127.0.1.1", 1, 0x7F000101u, 1, 0xC0A80114u, 0xC0A80114u},
        {"the name maps to a LAN address", 1, 0xC0A80102u, 1, 0xC0000202u, 0xC0A80102u},
        {"the name is not found", 0, 0, 1, 0xC0000202u, 0xC0000202u},
        {"only loopback on this machine", 1, 0x7F000001u, 0, 0, 0x7F000001u},
        {"nothing at all", 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WINS_ChooseLocalAddress(c.resolved, c.resolved_address, c.interface_found,
                                          c.interface_address),
                  c.chosen)
            << c.what;
}

TEST_F(NetUdp, AListeningServerIsReachableAtItsLocalAddress) {
    uint32_t interface_address;
    if (Sys_NetInterfaceAddress(&interface_address) != 0)
        GTEST_SKIP() << "this machine has no network interface besides loopback";
    int port = FreePort();
    Start({"-port", std::to_string(port), "-listen", "4"});
    EXPECT_NE(wins_local_addr >> 24, 127u);
    EXPECT_NE(wins_local_addr, 0u);
    EXPECT_EQ(std::string(wins_local_addr_text),
              va("%u.%u.%u.%u", wins_local_addr >> 24, (wins_local_addr >> 16) & 255,
                 (wins_local_addr >> 8) & 255, wins_local_addr & 255));

    // A peer reaches the accept socket at the address the server gives out.
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(wins_local_addr);
    to.sin_port = htons((uint16_t)port);
    ASSERT_EQ(sendto(peer, "x", 1, 0, (sockaddr *)&to, sizeof(to)), 1);
    close(peer);
    EXPECT_NE(AwaitConnection(), -1);
}

//==== Addresses ===============================================================================

TEST(NetUdpNames, PartialAddressesFillInFromTheLocalAddress) {
    Test_StartEngine({});
    wins_local_addr = 0xC0A80114u;                          // 192.168.1.20
    net_port = 26000;
    static const struct {
        const char *text;
        int         result;
        const char *address;
    } cases[] = {
        {"5:26001", 0, "192.168.1.5:26001"},
        {"5", 0, "192.168.1.5:26000"},
        {"10.1.2.3", 0, "10.1.2.3:26000"},
        {"10.1.2.3:27500", 0, "10.1.2.3:27500"},
        {"3.4", 0, "192.168.3.4:26000"},
        {"1.2.3.4.5", 0, "2.3.4.5:26000"},                  // the last four groups count
        {"300", -1, nullptr},
        {"1.2.3.256", -1, nullptr},
        {"1234", -1, nullptr},
        {"5x", -1, nullptr},
        {"5..6", -1, nullptr},
    };
    for (const auto &c : cases) {
        net_lanaddr_t addr;
        EXPECT_EQ(WINS_GetAddrFromName(c.text, &addr), c.result) << c.text;
        if (c.address) {
            EXPECT_STREQ(WINS_AddrToString(&addr), c.address) << c.text;
        }
    }
    std::string huge = "1." + std::string(1000, '2');     // cut to the text buffer first
    net_lanaddr_t addr;
    EXPECT_EQ(WINS_GetAddrFromName(huge.c_str(), &addr), -1);

    // A name is looked up, with the game port.
    ASSERT_EQ(WINS_GetAddrFromName("localhost", &addr), 0);
    EXPECT_STREQ(WINS_AddrToString(&addr), "127.0.0.1:26000");
    wins_local_addr = 0;
}

TEST(NetUdpNames, AddressesCompareByHostThenPort) {
    net_lanaddr_t a = Inet(0x0A000001u, 26000), same = Inet(0x0A000001u, 26000),
                  other_port = Inet(0x0A000001u, 26001), other_host = Inet(0x0A000002u, 26000),
                  ipx = {};
    ipx.data[0] = NET_LAN_FAMILY_IPX;
    EXPECT_EQ(WINS_AddrCompare(&a, &same), 0);
    EXPECT_EQ(WINS_AddrCompare(&a, &other_port), 1);
    EXPECT_EQ(WINS_AddrCompare(&a, &other_host), -1);
    EXPECT_EQ(WINS_AddrCompare(&a, &ipx), -1);

    net_lanaddr_t parsed;
    EXPECT_EQ(WINS_StringToAddr("192.168.1.5:26001", &parsed), 0);
    EXPECT_EQ(WINS_AddrCompare(&parsed, &(a = Inet(0xC0A80105u, 26001))), 0);
    EXPECT_EQ(WINS_GetSocketPort(&parsed), 26001);
    WINS_SetSocketPort(&parsed, 40000);
    EXPECT_STREQ(WINS_AddrToString(&parsed), "192.168.1.5:40000");
    // The layout the wire and the server list keep.
    const byte layout[16] = {2, 0, 0x9c, 0x40, 192, 168, 1, 5};
    EXPECT_EQ(memcmp(parsed.data, layout, 16), 0);

    uint32_t value = 0;
    EXPECT_EQ(NET_LanParseDotted("255.255.255.0", &value), 0);
    EXPECT_EQ(value, 0xFFFFFF00u);
    for (const char *bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.4 ", "a.b.c.d", "01234.1.1.1"})
        EXPECT_EQ(NET_LanParseDotted(bad, &value), -1) << bad;
}

//==== Broadcasts ==============================================================================

TEST_F(NetUdp, OnlyOneSocketMayBroadcast) {
    Start({"-ip", "127.0.0.1", "-port", std::to_string(FreePort())});
    int control = net_landrivers[NET_LAN_UDP].control_socket;
    const byte query[] = {0x80, 0, 0, 5, 2};
    Test_TakeConsole();
    WINS_Broadcast(control, query, sizeof(query));           // the datagram may find no LAN
    if (Test_TakeConsole().find("Unable to make socket broadcast capable") != std::string::npos)
        GTEST_SKIP() << "this system refuses broadcast sockets";
    WINS_Broadcast(control, query, sizeof(query));           // the same socket again is fine
    int other = WINS_OpenSocket(0);
    ASSERT_NE(other, -1);
    EXPECT_EQ(Test_ExpectFatal([&] { WINS_Broadcast(other, query, sizeof(query)); }),
              "Attempted to use multiple broadcasts sockets\n");
    // Closing the broadcast socket frees the role.
    WINS_CloseSocket(control);
    net_landrivers[NET_LAN_UDP].initialized = 0;
    WINS_Broadcast(other, query, sizeof(query));
    WINS_CloseSocket(other);
}

//==== The datagram driver on real sockets =====================================================

TEST_F(NetUdp, AReliableMessageCrossesRealLoopbackInFragments) {
    Start({"-ip", "127.0.0.1", "-port", std::to_string(FreePort())});
    net_maxdatagram = 1024;
    net_current_driver = NET_DRIVER_DATAGRAM;
    vsocket_t *a = NET_NewVSocket(), *b = NET_NewVSocket();
    ASSERT_TRUE(a && b);
    a->socket = WINS_OpenSocket(0);
    b->socket = WINS_OpenSocket(0);
    a->lan_driver = b->lan_driver = NET_LAN_UDP;
    WINS_GetSocketAddr(b->socket, &a->addr);
    WINS_GetSocketAddr(a->socket, &b->addr);

    ASSERT_EQ(NET_SendMessage(a, NetTest_Message(65536, 3)), 1);
    int result = 0, rounds = 0;
    for (; rounds < 100000 && result != 1; rounds++) {
        AwaitReadable(b->socket);
        result = NET_GetMessage(b);
        ASSERT_GE(result, 0);
        if (result == 1)
            break;
        AwaitReadable(a->socket);
        ASSERT_EQ(NET_GetMessage(a), 0);                    // takes the ack, sends the next
    }
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(NetTest_ReceivedIs(65536, 3));
    EXPECT_EQ(packetsSent, 64);

    // Unreliable datagrams go the other way.
    ASSERT_EQ(NET_SendUnreliableMessage(b, NetTest_Message(700, 9)), 1);
    AwaitReadable(a->socket);
    EXPECT_EQ(NET_GetMessage(a), 2);
    EXPECT_TRUE(NetTest_ReceivedIs(700, 9));
    NET_Close(a);
    NET_Close(b);
}

//==== A dedicated server on loopback ==========================================================

namespace {

// Packets as a remote client writes them: control packets (the word, the code, the payload)
// and game packets (the word, the sequence, the payload), header words big-endian.
std::string BigWord(uint32_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)(byte)(value >> shift);
    return out;
}

std::string ControlPacket(int code, const std::string &payload) {
    std::string rest = std::string(1, (char)code) + payload;
    return BigWord(0x80000000u | (uint32_t)(4 + rest.size())) + rest;
}

// A connect request (code 1) or a server-info request (code 2) of this game.
std::string GameRequest(int code) {
    return ControlPacket(code, std::string("VORTH") + '\0' + '\3');
}

std::string GamePacket(uint32_t flags, uint32_t sequence, const std::string &payload = "") {
    return BigWord(flags | (uint32_t)(8 + payload.size())) + BigWord(sequence) + payload;
}

#define GAME_RELIABLE_LAST 0x00090000u     // a reliable fragment that ends its message
#define GAME_ACK           0x00020000u

// What the server knows of a control reply: its code, the port of an accept, the first text.
struct control_reply_t {
    int         code = -1;
    int         port = 0;
    std::string text;
};

control_reply_t ParseReply(const std::string &packet) {
    control_reply_t reply;
    if (packet.size() < 5 || (byte)packet[0] != 0x80)
        return reply;
    reply.code = (byte)packet[4];
    if (reply.code == 129 && packet.size() >= 9)
        reply.port = (byte)packet[5] | (byte)packet[6] << 8 | (byte)packet[7] << 16 |
                     (byte)packet[8] << 24;
    else
        reply.text = std::string(packet.c_str() + 5);
    return reply;
}

// The host's part of a server frame: 50 ms of clock, every new connection taken (and counted
// as the server counts its clients), every waiting message of every client read.
struct server_frames_t {
    std::vector<vsocket_t *>  clients;
    std::vector<std::string>  reliable;         // every reliable message, in arrival order

    void Frame(void) {
        net_test_clock += 0.05;
        while (vsocket_t *connection = NET_CheckNewConnections()) {
            clients.push_back(connection);
            net_connected_clients++;
        }
        for (vsocket_t *&client : clients) {
            for (int kind; client && (kind = NET_GetMessage(client)) != 0;) {
                if (kind == -1) {
                    NET_Close(client);
                    client = nullptr;
                } else if (kind == 1) {
                    reliable.emplace_back((const char *)net_message.data,
                                          (size_t)net_message.cursize);
                }
            }
        }
    }
};

}  // namespace

TEST_F(NetUdp, ADedicatedServerAnswersOnLoopbackUnlessBoundToOneAddress) {
    static const struct {
        const char *what;
        const char *ip;             // the "-ip" argument, or none
        uint32_t    target;         // where the client sends
        uint32_t    bound;          // the address the server's sockets are bound to
    } cases[] = {
        {"no -ip: every local address", nullptr, LOOPBACK, 0},
        {"-ip: that address alone", "127.0.0.2", 0x7F000002u, 0x7F000002u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int                      port = FreePort();
        std::vector<std::string> args = {"-dedicated", "4", "-port", std::to_string(port)};
        if (c.ip)
            args.insert(args.end(), {"-ip", c.ip});
        Start(args);
        server_frames_t server;

        // The server info names the address the server gives out, whatever it is bound to.
        raw_udp_t client;
        client.Send(GameRequest(2), port, c.target);
        server.Frame();
        control_reply_t info = ParseReply(client.Receive());
        EXPECT_EQ(info.code, 131);
        net_lanaddr_t reported = Inet(wins_local_addr, port);
        EXPECT_EQ(info.text, WINS_AddrToString(&reported));
        if (c.ip) {
            EXPECT_STREQ(wins_local_addr_text, c.ip);
        }

        client.Send(GameRequest(1), port, c.target);
        server.Frame();
        control_reply_t accept = ParseReply(client.Receive());
        ASSERT_EQ(accept.code, 129);
        ASSERT_EQ(server.clients.size(), 1u);
        vsocket_t *connection = server.clients[0];
        uint32_t   bound = 1;
        ASSERT_EQ(Sys_NetSocketName(connection->socket, &bound, nullptr), 0);
        EXPECT_EQ(bound, c.bound);

        // The connection socket hears the client at the address it first asked.
        client.Send(GamePacket(GAME_RELIABLE_LAST, 0, "hello"), accept.port, c.target);
        server.Frame();
        ASSERT_EQ(server.reliable.size(), 1u);
        EXPECT_EQ(server.reliable[0], "hello");
        EXPECT_EQ(client.Receive(), GamePacket(GAME_ACK, 0));
        NET_Shutdown();
        started = false;
    }
}

//==== Junk on the wire ========================================================================

// One second at the dedicated server's 20 frames: 400 junk packets to the game port and 2,000
// empty datagrams from a stranger to a player's connection socket, spread over the frames as
// they arrive. Ten frames of junk come first, so a backlog would have built up; then a client
// asks for the server info and to connect, and the player sends a reliable message. Every
// answer must be sent within the next 20 frames, the junk going on meanwhile.
TEST_F(NetUdp, JunkNeitherHidesTheServerNorFreezesAPlayer) {
    enum { JUNK_PER_FRAME = 20, EMPTY_PER_FRAME = 100, SPOOFERS = 20, BACKLOG_FRAMES = 10,
           ONE_SECOND = 20 };
    static const struct {
        const char *what;
        bool        spoofed_connects;   // the junk: connect requests from many ports, or "x"
        int         connect_answer;     // the client's: an accept, or a refusal (the pool full)
        const char *reason;
    } cases[] = {
        {"one-byte junk", false, 129, ""},
        {"spoofed connect requests", true, 130, "Server is full.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int port = FreePort();
        Start({"-dedicated", "4", "-port", std::to_string(port)});
        server_frames_t server;

        raw_udp_t player;
        player.Send(GameRequest(1), port);
        server.Frame();
        control_reply_t joined = ParseReply(player.Receive());
        ASSERT_EQ(joined.code, 129);

        raw_udp_t              junk, stranger, client;
        std::vector<raw_udp_t> spoofers(SPOOFERS);
        auto                   junk_frame = [&](int frame) {
            for (int i = 0; i < JUNK_PER_FRAME; i++) {
                if (c.spoofed_connects)
                    spoofers[(frame * JUNK_PER_FRAME + i) % SPOOFERS].Send(GameRequest(1), port);
                else
                    junk.Send("x", port);
            }
            for (int i = 0; i < EMPTY_PER_FRAME; i++)
                stranger.Send("", joined.port);
            // A stranger's game packet that looks like the player's is dropped too.
            stranger.Send(GamePacket(GAME_RELIABLE_LAST, 0, "forged"), joined.port);
        };
        for (int frame = 0; frame < BACKLOG_FRAMES; frame++) {
            junk_frame(frame);
            server.Frame();
        }

        for (int frame = 0; frame < ONE_SECOND; frame++) {
            junk_frame(BACKLOG_FRAMES + frame);
            if (frame == 0) {
                client.Send(GameRequest(2), port);
                client.Send(GameRequest(1), port);
                player.Send(GamePacket(GAME_RELIABLE_LAST, 0, "say hello"), joined.port);
            }
            server.Frame();
        }

        // No frame runs after the window: an answer that is not waiting now was never sent in
        // it (the receive's guard only fails the test then).
        control_reply_t first = ParseReply(client.Receive());
        control_reply_t second = ParseReply(client.Receive());
        EXPECT_EQ(first.code, 131);
        EXPECT_EQ(second.code, c.connect_answer);
        EXPECT_EQ(second.text, c.reason);
        EXPECT_EQ(player.Receive(), GamePacket(GAME_ACK, 0));
        EXPECT_EQ(server.reliable, std::vector<std::string>{"say hello"});
        NET_Shutdown();
        started = false;
    }
}

//==== The IPX driver ==========================================================================

TEST_F(NetUdp, IpxStaysOffAndSaysWhy) {
    Start({"-nolan"});
    EXPECT_EQ(WIPX_Init(), -1);
    EXPECT_EQ(ipx_available, 0);
    std::string printed = Test_TakeConsole();
    EXPECT_NE(printed.find("WIPX_Init: "), std::string::npos) << printed;
    EXPECT_EQ(WIPX_OpenSocket(0), -1);
}

TEST(NetUdpNames, IpxAddressTexts) {
    net_port = 26000;
    net_lanaddr_t a, b;
    ASSERT_EQ(WIPX_StringToAddr("00000000:0a1b2c3d4e5f:26000", &a), 0);
    EXPECT_STREQ(WIPX_AddrToString(&a), "00000000:0a1b2c3d4e5f:26000");
    ASSERT_EQ(WIPX_StringToAddr("000004d2:0a1b2c3d4e5f:26000", &b), 0);
    EXPECT_EQ(WIPX_AddrCompare(&a, &b), 0);                 // network 0 matches any
    // Networks are told apart only when both have a first byte other than 0.
    net_lanaddr_t c, d;
    ASSERT_EQ(WIPX_StringToAddr("120004d2:0a1b2c3d4e5f:26000", &c), 0);
    ASSERT_EQ(WIPX_StringToAddr("340004d2:0a1b2c3d4e5f:26000", &d), 0);
    EXPECT_EQ(WIPX_AddrCompare(&c, &d), -1);
    EXPECT_EQ(WIPX_AddrCompare(&c, &b), 0);
    ASSERT_EQ(WIPX_StringToAddr("000004d2:0a1b2c3d4e5f:26001", &a), 0);
    EXPECT_EQ(WIPX_AddrCompare(&a, &b), 1);                 // another port

    static const struct {
        const char *name;
        int         result;
        const char *address;
    } cases[] = {
        {"0a1b2c3d4e5f", 0, "00000000:0a1b2c3d4e5f:26000"},
        {"12345678:0a1b2c3d4e5f", 0, "12345678:0a1b2c3d4e5f:26000"},
        {"12345678:0a1b2c3d4e5f:99", 0, "12345678:0a1b2c3d4e5f:99"},
        {"0a1b2c3d4e5g", -1, nullptr},
        {"short", -1, nullptr},
        {"12345678:0a1b2c3d4e5f:260001234", -1, nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WIPX_GetAddrFromName(c.name, &a), c.result) << c.name;
        if (c.address) {
            EXPECT_STREQ(WIPX_AddrToString(&a), c.address) << c.name;
        }
    }
}
