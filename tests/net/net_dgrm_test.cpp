// net_dgrm_test.cpp: the datagram driver over an in-memory LAN driver that can lose, duplicate,
// delay and so reorder packets with a seeded generator: reliable and unreliable messages, the
// packet header and its hostile forms, floods of junk, the control requests a server answers,
// connecting, the server search, the early close of a peer that never answers, and the
// commands. The test clock moves only where a test moves it.
#include <string.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/console.h"
#include "net/net_lan.h"
#include "progs/progs.h"
#include "tests/net/net_test_fixture.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

//==== An in-memory LAN ========================================================================

typedef std::vector<byte> packet_t;

#define SERVER_IP   0x0A000001u     // 10.0.0.1
#define CLIENT_IP   0x0A000002u     // 10.0.0.2
#define STRANGER_IP 0x0A000009u     // 10.0.0.9
#define GAME_PORT   26000

// A packet in flight. Since each gets its own random delay, one sent later can be due earlier, and
// that is how the link reorders.
struct memlan_packet_t {
    double        due;              // net_test_clock when it may be read
    long          order;            // ties keep the order of sending
    net_lanaddr_t from;
    packet_t      bytes;
};

// Closing only clears the open flag and the entry stays in memlan.sockets. A socket number is thus
// not given out twice in a test, and a test can still ask whether an old one was closed.
struct memlan_socket_t {
    bool                        open = false;
    uint32_t                    ip = 0;
    int                         port = 0;
    bool                        broadcast = false;
    std::vector<memlan_packet_t> queue;
};

// What the driver tried to send, noted whether or not the link then loses it.
struct memlan_write_t {
    int           socket;
    net_lanaddr_t to;
    packet_t      bytes;
};

// The whole state of the simulated network. Dgrm_Start replaces it with a fresh one, which also
// seeds the generator again, so each run of a test sees the same losses and delays.
struct memlan_t {
    std::vector<memlan_socket_t> sockets;
    std::vector<memlan_write_t>  writes;        // every Write, as sent
    uint32_t                     host = CLIENT_IP;   // the machine that opens sockets now
    int                          next_port = 40000;
    // The socket that hears connection requests, or -1 while nobody listens.
    int                          accept = -1;
    // Loss and duplicate are chances from 0 to 1, max_delay is in seconds of the test clock. With
    // all three at 0 packets arrive at once and in order.
    double                       loss = 0, duplicate = 0, max_delay = 0;
    std::mt19937                 random{1234};
    long                         order = 0;
    // The tests have one thread. While a driver call waits in its own loop for an answer, this
    // hook is where a test plays the other side.
    std::function<void()>        on_idle;       // runs when a Read finds nothing
    int                          read_error_socket = -1;
};

memlan_t memlan;

net_lanaddr_t Addr(uint32_t ip, int port) {
    net_lanaddr_t addr;
    NET_LanMakeInet(&addr, ip, port);
    return addr;
}

// The pointer leads into a vector and is good only until the next MemLan_Open, which may move the
// sockets. Unknown and closed sockets both give null.
memlan_socket_t *MemLan_Socket(int socket) {
    if (socket < 0 || socket >= (int)memlan.sockets.size() || !memlan.sockets[socket].open)
        return nullptr;
    return &memlan.sockets[socket];
}

int MemLan_Open(uint32_t ip, int port) {
    memlan_socket_t sock;
    sock.open = true;
    sock.ip = ip;
    // Port 0 asks for a free port, handed out from 40000 upwards and not used again until the next
    // start.
    sock.port = port ? port : memlan.next_port++;
    memlan.sockets.push_back(sock);
    return (int)memlan.sockets.size() - 1;
}

double MemLan_Chance(void) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(memlan.random);
}

// Duplication is tried only for a packet that was not lost: with loss 0.2 and duplicate 0.1, 20%
// vanish and 8% arrive twice. A setting of 0 draws no random number.
void MemLan_Deliver(memlan_socket_t *target, const net_lanaddr_t &from, const packet_t &bytes) {
    int copies = 1;
    if (memlan.loss > 0 && MemLan_Chance() < memlan.loss)
        copies = 0;
    else if (memlan.duplicate > 0 && MemLan_Chance() < memlan.duplicate)
        copies = 2;
    for (int i = 0; i < copies; i++) {
        // Each copy draws its own delay, so a duplicate may arrive well after the first and behind
        // later packets.
        double delay = memlan.max_delay > 0 ? MemLan_Chance() * memlan.max_delay : 0;
        target->queue.push_back({net_test_clock + delay, memlan.order++, from, bytes});
    }
}

// Places a packet in a socket's queue as if from sent now, without impairment.
void MemLan_Inject(int socket, const net_lanaddr_t &from, const packet_t &bytes) {
    // Injected packets are not entered in memlan.writes. A test can therefore count the writes and
    // see only what the driver itself sent.
    memlan.sockets[socket].queue.push_back({net_test_clock, memlan.order++, from, bytes});
}

int MemLan_Write(int socket, const byte *data, int length, const net_lanaddr_t *addr) {
    memlan_socket_t *from = MemLan_Socket(socket);
    if (!from)
        return -1;
    packet_t bytes(data, data + length);
    // Noted before delivery, so the tests also see packets that the link loses or that nobody
    // receives.
    memlan.writes.push_back({socket, *addr, bytes});
    uint32_t ip;
    if (!NET_LanInetValue(addr, &ip))
        return -1;
    int port = WINS_GetSocketPort(addr);
    // An open socket gets the packet when the port fits and the address is its own or the
    // broadcast address; several may match. The length is returned even when none does, since a
    // sender of datagrams cannot tell.
    for (memlan_socket_t &target : memlan.sockets)
        if (target.open && target.port == port && (target.ip == ip || ip == 0xFFFFFFFFu))
            MemLan_Deliver(&target, Addr(from->ip, from->port), bytes);
    return length;
}

// Empty packets are dropped on the way, as the real drivers drop them.
int MemLan_Read(int socket, byte *buffer, int length, net_lanaddr_t *addr) {
    if (socket == memlan.read_error_socket)
        return -1;
    memlan_socket_t *sock = MemLan_Socket(socket);
    if (!sock)
        return -1;
    // A packet still in flight is invisible to the reader until the test clock reaches its due
    // time.
    auto due = [](const memlan_packet_t &p) { return p.due <= net_test_clock; };
    for (;;) {
        // Finds the packet that is due first, with the order of sending to settle ties. The queue
        // itself stays in sending order.
        auto best = sock->queue.end();
        for (auto it = sock->queue.begin(); it != sock->queue.end(); ++it)
            if (due(*it) && (best == sock->queue.end() || it->due < best->due ||
                             (it->due == best->due && it->order < best->order)))
                best = it;
        if (best == sock->queue.end()) {
            // The hook may open sockets and so move the vector that sock points into. Returning
            // right after it keeps the stale pointer from being used; what the hook delivered is
            // found by the next read.
            if (memlan.on_idle)
                memlan.on_idle();
            return 0;
        }
        // A packet longer than the buffer is cut and its rest is lost.
        int size = std::min((int)best->bytes.size(), length);
        memcpy(buffer, best->bytes.data(), size);
        *addr = best->from;
        // Erased only after the bytes and the sender were copied out, since best refers to the
        // queue's own entry.
        sock->queue.erase(best);
        // An empty packet is used up and the search goes on. Returning its size of 0 would tell
        // the caller that nothing waits, although more packets may.
        if (size > 0)
            return size;
    }
}

// Tells whether a read has something to look at now, without taking it from the queue. A packet
// whose delay has not passed does not count.
int MemLan_Pending(int socket) {
    memlan_socket_t *sock = MemLan_Socket(socket);
    if (!sock)
        return 0;
    for (const memlan_packet_t &p : sock->queue)
        if (p.due <= net_test_clock)
            return 1;
    return 0;
}

// The driver table holds plain function pointers, so the lambdas capture nothing and keep all
// their state in memlan. The address functions are the real ones: only the sockets are simulated.
net_landriver_t MemLan_Row(void) {
    net_landriver_t row = {};
    row.name = "Memory LAN";
    row.Init = [] { return MemLan_Open(memlan.host, 0); };
    row.Shutdown = [] {};
    // Calling it twice with the same value changes nothing. The accept socket belongs to SERVER_IP
    // whatever memlan.host says, so client and server can share one process.
    row.Listen = [](int on) {
        if (on && memlan.accept == -1)
            memlan.accept = MemLan_Open(SERVER_IP, net_port);
        if (!on && memlan.accept != -1) {
            memlan.sockets[memlan.accept].open = false;
            memlan.accept = -1;
        }
    };
    row.OpenSocket = [](int port) { return MemLan_Open(memlan.host, port); };
    row.CloseSocket = [](int socket) {
        if (MemLan_Socket(socket))
            memlan.sockets[socket].open = false;
        return 0;
    };
    row.Connect = [](int, const net_lanaddr_t *) { return 0; };
    // Names the accept socket only while a packet is ready on it, and -1 otherwise.
    row.CheckNewConnections = [] {
        return memlan.accept != -1 && MemLan_Pending(memlan.accept) ? memlan.accept : -1;
    };
    row.Read = MemLan_Read;
    row.Write = MemLan_Write;
    row.Broadcast = [](int socket, const byte *data, int length) {
        net_lanaddr_t all = Addr(0xFFFFFFFFu, GAME_PORT);
        return MemLan_Write(socket, data, length, &all);
    };
    row.AddrToString = WINS_AddrToString;
    row.StringToAddr = WINS_StringToAddr;
    // A closed or unknown socket reports an all-zero address and still returns 0.
    row.GetSocketAddr = [](int socket, net_lanaddr_t *addr) {
        memlan_socket_t *sock = MemLan_Socket(socket);
        *addr = sock ? Addr(sock->ip, sock->port) : Addr(0, 0);
        return 0;
    };
    row.GetNameFromAddr = WINS_GetNameFromAddr;
    row.GetAddrFromName = WINS_GetAddrFromName;
    row.AddrCompare = WINS_AddrCompare;
    row.GetSocketPort = WINS_GetSocketPort;
    row.SetSocketPort = WINS_SetSocketPort;
    return row;
}

//==== Start-up and records ====================================================================

// The engine with the memory LAN as the only LAN driver, listening when args say so; the
// client's sockets are opened on CLIENT_IP.
void Dgrm_Start(std::initializer_list<const char *> args = {"-listen", "4"}) {
    Test_StartEngine(args);
    // Registered only when the engine has not already done it, because the name must not enter the
    // variable list twice.
    if (!Cvar_Find(deathmatch.name))
        Cvar_RegisterVariable(&deathmatch);
    memset(&sv, 0, sizeof(sv));
    Host_ParseClientSlots();
    net_test_clock = 100.0;
    sys_test_clock = &net_test_clock;
    // The LAN and the driver table are set before NET_Init, which opens the control socket through
    // the row. Replacing memlan later would drop that socket, along with the accept socket of a
    // listening start.
    memlan = memlan_t{};
    net_landrivers[0] = MemLan_Row();
    net_landriver_count = 1;
    net_maxdatagram = 1024;
    NET_Init();
    // Takes the new clock value over into net_time. Tests that move the clock and then call a
    // driver function directly have to repeat this.
    NET_SetTime();
    // Large enough that the timeout for silent peers does not end a test that moves the clock by
    // thousands of seconds.
    Cvar_Set("net_messagetimeout", "100000");
    Cvar_Set("hostname", "UNNAMED");
    // Throws away the start-up output, so that tests can compare the console text for equality.
    Test_TakeConsole();
}

// A datagram record on a new memory socket of ip, talking to peer.
vsocket_t *Dgrm_Record(uint32_t ip, const net_lanaddr_t &peer) {
    // Set before the record is made, as nothing below gives the record its driver.
    net_current_driver = NET_DRIVER_DATAGRAM;
    vsocket_t *sock = NET_NewVSocket();
    // An expectation and not an assertion: the asserting macros return without a value and cannot
    // stand in a function that returns one.
    EXPECT_NE(sock, nullptr);
    sock->socket = MemLan_Open(ip, 0);
    sock->lan_driver = 0;
    sock->addr = peer;
    COM_StrCopy(sock->address, WINS_AddrToString(&peer));
    return sock;
}

struct dgrm_pair_t {
    vsocket_t *client, *server;
};

// Two records that talk to each other, as a handshake would leave them.
dgrm_pair_t Dgrm_Pair(void) {
    dgrm_pair_t pair;
    // Each record needs the other's port, which is known only once both sockets exist. Both start
    // with a zero address and get the real one below.
    pair.client = Dgrm_Record(CLIENT_IP, Addr(0, 0));
    pair.server = Dgrm_Record(SERVER_IP, Addr(0, 0));
    // These references are taken after the second socket was opened, because opening it may have
    // moved the first.
    const memlan_socket_t &c = memlan.sockets[pair.client->socket];
    const memlan_socket_t &s = memlan.sockets[pair.server->socket];
    pair.client->addr = Addr(s.ip, s.port);
    pair.server->addr = Addr(c.ip, c.port);
    COM_StrCopy(pair.client->address, WINS_AddrToString(&pair.client->addr));
    COM_StrCopy(pair.server->address, WINS_AddrToString(&pair.server->addr));
    return pair;
}

net_lanaddr_t Dgrm_AddrOf(const vsocket_t *sock) {
    const memlan_socket_t &s = memlan.sockets[sock->socket];
    return Addr(s.ip, s.port);
}

//==== Packets =================================================================================

void PutWord(packet_t &p, uint32_t value) {
    // High byte first: 0x00010408 is stored as 00 01 04 08. Both words of a game packet and the
    // length word of a control packet use this order.
    for (int shift = 24; shift >= 0; shift -= 8)
        p.push_back((byte)(value >> shift));
}

uint32_t GetWord(const packet_t &p, size_t at) {
    // The caller makes sure that four bytes are there. The casts keep a high top byte from being
    // shifted into a sign bit.
    return (uint32_t)p[at] << 24 | (uint32_t)p[at + 1] << 16 | (uint32_t)p[at + 2] << 8 |
           p[at + 3];
}

// A game packet with the given flags whose length field is the true length unless given.
packet_t Game(uint32_t flags, uint32_t sequence, const packet_t &payload = {},
              int length_field = -1) {
    packet_t p;
    // The first word holds the flags in its upper half and the length, with the 8 header bytes, in
    // its lower half. A 1024-byte fragment thus says 1032. Any length_field from 0 up replaces the
    // true length, so a test can make the header lie.
    PutWord(p, flags | (uint32_t)(length_field >= 0 ? length_field : 8 + (int)payload.size()));
    PutWord(p, sequence);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// Collects a control packet piece by piece. The length word at the front starts as zero and is
// filled in by Done, when the size is known.
struct control_builder_t {
    packet_t p;
    explicit control_builder_t(int code) {
        PutWord(p, 0);
        p.push_back((byte)code);
    }
    control_builder_t &Byte(int b) {
        p.push_back((byte)b);
        return *this;
    }
    control_builder_t &Long(int v) {
        // Low byte first, unlike the length word of the same packet: -2 becomes FE FF FF FF.
        for (int i = 0; i < 4; i++)
            p.push_back((byte)((uint32_t)v >> (8 * i)));
        return *this;
    }
    control_builder_t &Text(const std::string &s) {
        // Strings travel with a closing zero byte. The tests for an unfinished string append
        // single characters with Byte instead.
        p.insert(p.end(), s.begin(), s.end());
        p.push_back(0);
        return *this;
    }
    packet_t Done(int length_field = -1) {
        packet_t out = p;
        // The top bit marks a control packet and the rest is the whole size with this word.
        // Control(2).Text("VORTH").Byte(3) has 4 + 1 + 6 + 1 = 12 bytes and starts with
        // 0x8000000C. The word is written into a copy, so the builder can be finished again with
        // another length.
        uint32_t word = 0x80000000u | (uint32_t)(length_field >= 0 ? length_field : (int)p.size());
        for (int i = 0; i < 4; i++)
            out[i] = (byte)(word >> (24 - 8 * i));
        return out;
    }
};

control_builder_t Control(int code) {
    return control_builder_t(code);
}

packet_t Bytes(int length, int seed) {
    // A rising pattern that wraps at 256. Lost, repeated or swapped parts of a message therefore
    // change its bytes, unless they shift by a multiple of 256.
    packet_t p(length);
    for (int i = 0; i < length; i++)
        p[i] = (byte)(seed + i);
    return p;
}

// The writes to addr since index from.
std::vector<packet_t> WritesTo(const net_lanaddr_t &addr, size_t from = 0) {
    // Address and port must both match. A test passes an earlier size of memlan.writes as from to
    // see only what was sent since.
    std::vector<packet_t> out;
    for (size_t i = from; i < memlan.writes.size(); i++)
        if (WINS_AddrCompare(&memlan.writes[i].to, &addr) == 0)
            out.push_back(memlan.writes[i].bytes);
    return out;
}

// Runs the server side of the memory LAN once: what NET_CheckNewConnections returns.
vsocket_t *Dgrm_ServeOnce(void) {
    uint32_t host = memlan.host;
    // A socket opened while a request is served must belong to the server's machine. The old host
    // comes back afterwards, because this also runs from on_idle in the middle of a client's
    // connect.
    memlan.host = SERVER_IP;
    net_current_driver = NET_DRIVER_DATAGRAM;
    vsocket_t *sock = Datagram_CheckNewConnections();
    memlan.host = host;
    return sock;
}

// A stranger's request to the accept socket; the replies it got.
std::vector<packet_t> Dgrm_Ask(const packet_t &request, vsocket_t **made = nullptr,
                               uint32_t ip = STRANGER_IP, int port = 5000) {
    // Remembers how much was written so far, so that replies to earlier requests do not count. The
    // engine must have been started listening, since the request goes straight into the accept
    // socket's queue.
    size_t        before = memlan.writes.size();
    net_lanaddr_t from = Addr(ip, port);
    MemLan_Inject(memlan.accept, from, request);
    vsocket_t *sock = Dgrm_ServeOnce();
    // Set on every call, to null when no connection was made, so a pointer left from an earlier
    // request does not mislead.
    if (made)
        *made = sock;
    return WritesTo(from, before);
}

// The one reply a request got, or nothing.
packet_t Dgrm_AskOne(const packet_t &request, vsocket_t **made = nullptr,
                     uint32_t ip = STRANGER_IP, int port = 5000) {
    std::vector<packet_t> replies = Dgrm_Ask(request, made, ip, port);
    // More than one reply fails the test here, and silence comes back as an empty packet that
    // equals no real reply.
    EXPECT_LE(replies.size(), 1u);
    return replies.empty() ? packet_t{} : replies[0];
}

//==== Moving messages =========================================================================

struct dgrm_flow_t {
    std::vector<packet_t> delivered;
    int                   steps = 0;
};

// Sends the messages in order from sender, one at a time as the link allows, reading both
// ends every 50 ms of test clock, until all arrived and the last is acknowledged (or a bound
// of steps that no healthy link reaches).
dgrm_flow_t Dgrm_Flow(vsocket_t *sender, vsocket_t *receiver,
                      const std::vector<packet_t> &messages) {
    dgrm_flow_t flow;
    size_t      next = 0;
    // Static to keep a buffer of this size off the stack.
    static byte storage[NET_SOCKET_BUFFER];
    for (; flow.steps < 200000; flow.steps++) {
        // A new message may start only when the last one was acknowledged in full, so at most one
        // is under way.
        if (next < messages.size() && NET_CanSendMessage(sender)) {
            memcpy(storage, messages[next].data(), messages[next].size());
            sizebuf_t buf = {0, 0, storage, (int)sizeof(storage), (int)messages[next].size(),
                             "flow"};
            EXPECT_EQ(NET_SendMessage(sender, &buf), 1);
            next++;
        }
        int result;
        // Reads until the receiver has nothing more. A result of 1 is a reliable message and 0 is
        // none; -1, a lost connection, leaves the loop and fails the check behind it.
        while ((result = NET_GetMessage(receiver)) > 0) {
            EXPECT_EQ(result, 1);
            flow.delivered.emplace_back(net_message.data, net_message.data + net_message.cursize);
        }
        EXPECT_EQ(result, 0);
        // The sender has to read as well: this call takes in acknowledgements, sends the next
        // fragment and repeats one that stayed unanswered. Without it a message longer than one
        // fragment would not get through.
        EXPECT_EQ(NET_GetMessage(sender), 0);
        // Delivery alone is not enough. The last acknowledgement may have been lost, and the
        // sender must still recover from that.
        if (next == messages.size() && NET_CanSendMessage(sender) &&
            flow.delivered.size() >= messages.size())
            break;
        // A lost fragment is sent again after about 20 steps, one second. The bound of 200000
        // steps is 10000 s of test clock, below the timeout that Dgrm_Start sets.
        net_test_clock += 0.05;
    }
    return flow;
}

}  // namespace

//==== Reliable messages =======================================================================

TEST(NetDgrm, ReliableMessagesArriveOnceAndInOrderOverABadLink) {
    static const struct {
        const char *what;
        int         maxdatagram;
        double      loss, duplicate, max_delay;
    } cases[] = {
        {"clean link, small fragments", 1024, 0, 0, 0},
        {"20% loss, small fragments", 1024, 0.2, 0, 0},
        {"loss, duplicates and reordering", 1024, 0.2, 0.1, 0.3},
        {"loss, duplicates and reordering, large fragments", 65527, 0.2, 0.1, 0.3},
    };
    std::vector<packet_t> messages;
    // The lengths sit around the edges: one byte below, at and above a 1024-byte fragment, and the
    // full 65536 bytes of a message, which take 64 fragments at that size.
    for (int length : {1, 2, 1023, 1024, 1025, 2000, 8192, 65527, 65536})
        messages.push_back(Bytes(length, length));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dgrm_Start();
        // After Dgrm_Start, which puts it back to 1024.
        net_maxdatagram = c.maxdatagram;
        dgrm_pair_t pair = Dgrm_Pair();
        memlan.loss = c.loss;
        memlan.duplicate = c.duplicate;
        memlan.max_delay = c.max_delay;

        dgrm_flow_t flow = Dgrm_Flow(pair.server, pair.client, messages);
        ASSERT_EQ(flow.delivered.size(), messages.size());
        for (size_t i = 0; i < messages.size(); i++)
            EXPECT_TRUE(flow.delivered[i] == messages[i]) << "message " << i;
        // With a fifth of the packets lost, these counters at 0 would mean that the link was not
        // bad at all and the case proved nothing.
        if (c.loss > 0) {
            EXPECT_GT(packetsReSent, 0);
            EXPECT_GT(receivedDuplicateCount, 0);   // lost acknowledgements bring resends
        }
        // The link loses, doubles and delays packets but does not damage them, so none may be
        // taken for malformed.
        EXPECT_EQ(shortPacketCount, 0);
    }
}

TEST(NetDgrm, FragmentsAreCutByTheSizeInForceAndAcknowledgedByTheSizeSent) {
    Dgrm_Start();
    dgrm_pair_t   pair = Dgrm_Pair();
    net_lanaddr_t to_client = Dgrm_AddrOf(pair.client);
    sizebuf_t    *message = NetTest_Message(2000, 7);

    ASSERT_EQ(NET_SendMessage(pair.server, message), 1);
    std::vector<packet_t> sent = WritesTo(to_client);
    ASSERT_EQ(sent.size(), 1u);
    // 1024 bytes of the message and 8 of header. The end mark is absent because 976 bytes are
    // still to come.
    EXPECT_EQ(GetWord(sent[0], 0), 0x00010000u | 1032);      // PKT_DATA, no end of message
    EXPECT_EQ(GetWord(sent[0], 4), 0u);
    // The message stays under way until its last fragment is acknowledged.
    EXPECT_EQ(NET_CanSendMessage(pair.server), 0);

    // The size changes while the fragment travels (a new level with another protocol): the
    // acknowledgement still takes away the 1024 bytes that went out.
    net_maxdatagram = 65527;
    EXPECT_EQ(NET_GetMessage(pair.client), 0);                // takes it in, acknowledges
    EXPECT_EQ(NET_GetMessage(pair.server), 0);                // takes the ack, sends the rest
    sent = WritesTo(to_client);
    ASSERT_EQ(sent.size(), 2u);
    // The remaining 2000 - 1024 = 976 bytes and the header. Had the new size been used to settle
    // the acknowledgement, the rest would have been lost and the message cut short.
    EXPECT_EQ(GetWord(sent[1], 0), 0x00090000u | 984);       // PKT_DATA | PKT_EOM
    EXPECT_EQ(GetWord(sent[1], 4), 1u);
    EXPECT_EQ(NET_GetMessage(pair.client), 1);
    EXPECT_TRUE(NetTest_ReceivedIs(2000, 7));
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    EXPECT_EQ(NET_CanSendMessage(pair.server), 1);

    // A message of exactly the fragment size is one fragment with the end mark.
    net_maxdatagram = 1024;
    ASSERT_EQ(NET_SendMessage(pair.server, NetTest_Message(1024, 3)), 1);
    sent = WritesTo(to_client);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(GetWord(sent[2], 0), 0x00090000u | 1032);

    // However large net_maxdatagram is, a fragment fits one UDP datagram.
    EXPECT_EQ(NET_GetMessage(pair.client), 1);
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    net_maxdatagram = 65527;
    ASSERT_EQ(NET_SendMessage(pair.server, NetTest_Message(65527, 1)), 1);
    sent = WritesTo(to_client);
    // 65527 bytes and the header come to 65535, more than one UDP datagram carries, so the message
    // is split. The mask in the next check hides the length and shows that this first part has no
    // end mark.
    EXPECT_EQ(sent.back().size(), (size_t)NET_LAN_MAX_DATAGRAM);
    EXPECT_EQ(GetWord(sent.back(), 0) & 0xFFFF0000u, 0x00010000u);
}

TEST(NetDgrm, ResendsAfterASecondWithTheSameSequence) {
    Dgrm_Start();
    dgrm_pair_t   pair = Dgrm_Pair();
    net_lanaddr_t to_client = Dgrm_AddrOf(pair.client);
    // MemLan_Chance stays below 1.0, so every packet is lost. The writes are still noted, and they
    // are what this test reads.
    memlan.loss = 1.0;                                       // everything is lost
    ASSERT_EQ(NET_SendMessage(pair.server, NetTest_Message(10, 0)), 1);
    // Exactly one second is not yet enough: the fragment goes out again only when more than that
    // has passed.
    net_test_clock += 1.0;
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    EXPECT_EQ(packetsReSent, 0);                             // not more than 1.0 s yet
    net_test_clock += 0.01;
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    EXPECT_EQ(packetsReSent, 1);
    // First sends and repeats are counted apart, so the repeat leaves this at 1.
    EXPECT_EQ(packetsSent, 1);
    std::vector<packet_t> sent = WritesTo(to_client);
    ASSERT_EQ(sent.size(), 2u);
    // A repeat is the same packet byte for byte. With a new sequence number the receiver could not
    // tell it from new data.
    EXPECT_TRUE(sent[0] == sent[1]);
}

TEST(NetDgrm, StaleAndDuplicateAcknowledgementsChangeNothing) {
    Dgrm_Start();
    dgrm_pair_t   pair = Dgrm_Pair();
    net_lanaddr_t from_client = Dgrm_AddrOf(pair.client);
    net_maxdatagram = 1024;
    // 3000 bytes make fragments of 1024, 1024 and 952, with sequence numbers 0, 1 and 2.
    ASSERT_EQ(NET_SendMessage(pair.server, NetTest_Message(3000, 0)), 1);   // fragment 0 out

    MemLan_Inject(pair.server->socket, from_client, Game(0x00020000u, 0));
    EXPECT_EQ(NET_GetMessage(pair.server), 0);               // fragment 1 goes out
    // The number of the next fragment to send: 0 was acknowledged and 1 is now on its way.
    EXPECT_EQ(pair.server->send_sequence, 2u);
    EXPECT_EQ(pair.server->send_length, 3000 - 1024);
    Test_TakeConsole();

    // The same acknowledgement again, now that fragment 1 travels, is stale.
    MemLan_Inject(pair.server->socket, from_client, Game(0x00020000u, 0));
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    EXPECT_EQ(pair.server->send_length, 3000 - 1024);
    EXPECT_NE(Test_TakeConsole().find("Stale ACK received\n"), std::string::npos);

    // Acknowledged twice before the stream moves on, fragment 1 is taken away once.
    MemLan_Inject(pair.server->socket, from_client, Game(0x00020000u, 1));
    MemLan_Inject(pair.server->socket, from_client, Game(0x00020000u, 1));
    // Both copies wait when this call starts, so the second is read before fragment 2 goes out. It
    // then repeats the acknowledgement just used and counts as a duplicate, not as stale. 952
    // bytes remain; taking fragment 1 away twice would have left nothing.
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    EXPECT_EQ(pair.server->send_length, 3000 - 2048);
    EXPECT_EQ(pair.server->send_sequence, 3u);
    EXPECT_NE(Test_TakeConsole().find("Duplicate ACK received\n"), std::string::npos);
}

TEST(NetDgrm, ARepeatedFragmentIsAcknowledgedAgainButDeliveredOnce) {
    Dgrm_Start();
    dgrm_pair_t   pair = Dgrm_Pair();
    net_lanaddr_t from_server = Dgrm_AddrOf(pair.server);
    // A whole message in one fragment, with the data and end flags and sequence 0.
    packet_t      fragment = Game(0x00090000u, 0, Bytes(5, 9));
    MemLan_Inject(pair.client->socket, from_server, fragment);
    MemLan_Inject(pair.client->socket, from_server, fragment);
    // The call returns as soon as a message is complete; the second copy is still in the queue and
    // is met by the next call.
    EXPECT_EQ(NET_GetMessage(pair.client), 1);
    EXPECT_TRUE(NetTest_ReceivedIs(5, 9));
    EXPECT_EQ(NET_GetMessage(pair.client), 0);
    EXPECT_EQ(receivedDuplicateCount, 1);
    // The repeat is acknowledged too, since it may have been sent because the first
    // acknowledgement was lost. Silence would make the sender repeat it without end.
    std::vector<packet_t> acks = WritesTo(from_server);
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_TRUE(acks[0] == Game(0x00020000u, 0));
    EXPECT_TRUE(acks[1] == Game(0x00020000u, 0));
}

//==== Unreliable messages =====================================================================

TEST(NetDgrm, UnreliableSequencingCountsGapsAndDropsStalePackets) {
    Dgrm_Start();
    dgrm_pair_t   pair = Dgrm_Pair();
    net_lanaddr_t from_server = Dgrm_AddrOf(pair.server);
    // The first unreliable packet expected is number 0, so a packet with number 7 means a gap of
    // seven.
    MemLan_Inject(pair.client->socket, from_server, Game(0x00100000u, 7, Bytes(3, 7)));
    EXPECT_EQ(NET_GetMessage(pair.client), 2);
    EXPECT_TRUE(NetTest_ReceivedIs(3, 7));
    EXPECT_EQ(droppedDatagrams, 7);                           // 0 to 6 never came

    MemLan_Inject(pair.client->socket, from_server, Game(0x00100000u, 10, Bytes(3, 10)));
    EXPECT_EQ(NET_GetMessage(pair.client), 2);
    // After 7 the next one expected is 8; number 10 leaves out 8 and 9 and adds 2 to the 7 counted
    // before.
    EXPECT_EQ(droppedDatagrams, 9);

    // A stale one ends the read; what follows it waits for the next call.
    MemLan_Inject(pair.client->socket, from_server, Game(0x00100000u, 5, Bytes(3, 5)));
    MemLan_Inject(pair.client->socket, from_server, Game(0x00100000u, 11, Bytes(3, 11)));
    EXPECT_EQ(NET_GetMessage(pair.client), 0);
    EXPECT_EQ(NET_GetMessage(pair.client), 2);
    EXPECT_TRUE(NetTest_ReceivedIs(3, 11));

    // A jump to the top of the sequence range is counted without overflowing the counter.
    MemLan_Inject(pair.client->socket, from_server, Game(0x00100000u, 0xFFFFFFF0u, Bytes(1, 0)));
    // Only the delivery is checked, not what the counter holds after such a jump.
    EXPECT_EQ(NET_GetMessage(pair.client), 2);
}

TEST(NetDgrm, UnreliableMessagesOverABadLinkArriveInRisingOrder) {
    Dgrm_Start();
    dgrm_pair_t pair = Dgrm_Pair();
    memlan.loss = 0.2;
    memlan.duplicate = 0.2;
    memlan.max_delay = 0.05;
    int last = -1, got = 0;
    for (int i = 0; i < 200; i++) {
        // The message is its own number in two bytes, low byte first, which lets the receiver
        // check the order.
        packet_t  bytes = {(byte)i, (byte)(i >> 8)};
        sizebuf_t buf = {0, 0, bytes.data(), 2, 2, "unreliable"};
        ASSERT_EQ(NET_SendUnreliableMessage(pair.server, &buf), 1);
        // Messages leave every 0.02 s and may take up to 0.05 s, so one can be overtaken by the
        // next two.
        net_test_clock += 0.02;
        int result;
        while ((result = NET_GetMessage(pair.client)) == 2) {
            int number = net_message.data[0] | net_message.data[1] << 8;
            // Strictly greater, which rules out a second delivery of a duplicate as well as a late
            // packet.
            EXPECT_GT(number, last);
            last = number;
            got++;
        }
    }
    // A loss of 0.2 leaves about 160 of the 200, and those that were overtaken are dropped as
    // stale on top. The bounds are wide because only the rough share matters.
    EXPECT_GT(got, 100);
    EXPECT_LT(got, 200);
    EXPECT_GT(droppedDatagrams, 0);
    EXPECT_EQ(pair.client->receive_sequence, 0u);             // the reliable stream untouched
}

TEST(NetDgrm, AnUnreliableMessageTooLongForOneDatagramIsDropped) {
    Dgrm_Start();
    dgrm_pair_t pair = Dgrm_Pair();
    // With the 8-byte header this is one byte more than a datagram holds. The result is 0, not the
    // -1 of a lost connection, and nothing is sent.
    EXPECT_EQ(NET_SendUnreliableMessage(pair.server, NetTest_Message(NET_LAN_MAX_DATAGRAM - 7)),
              0);
    EXPECT_TRUE(memlan.writes.empty());
    // One byte less fills the datagram exactly and goes out.
    EXPECT_EQ(NET_SendUnreliableMessage(pair.server, NetTest_Message(NET_LAN_MAX_DATAGRAM - 8)),
              1);
    EXPECT_EQ(memlan.writes.size(), 1u);
}

//==== Hostile packets =========================================================================

TEST(NetDgrm, HostilePacketsAreDroppedCountedAndNeverReadPastTheirEnd) {
    static const struct {
        const char *what;
        packet_t    packet;
        bool        from_stranger;
        // Malformed game packets raise the short count. Control packets and packets from another
        // address are dropped without being counted there, and only the last case counts as
        // received.
        int         result, short_count, received;
    } cases[] = {
        {"three bytes", {1, 2, 3}, false, 0, 1, 0},
        {"header alone, length says 4", Game(0x00100000u, 0, {}, 4), false, 0, 1, 0},
        {"length says more than came", Game(0x00100000u, 0, Bytes(12, 0), 100), false, 0, 1, 0},
        {"length says less than came", Game(0x00100000u, 0, Bytes(12, 0), 8), false, 0, 1, 0},
        {"no flags", Game(0, 0, Bytes(4, 0)), false, 0, 1, 0},
        {"unknown flag", Game(0x00400000u, 0, Bytes(4, 0)), false, 0, 1, 0},
        {"data and ack at once", Game(0x00030000u, 0, Bytes(4, 0)), false, 0, 1, 0},
        {"end mark without data", Game(0x00080000u, 0, Bytes(4, 0)), false, 0, 1, 0},
        {"ack with a payload", Game(0x00020000u, 0, Bytes(4, 0)), false, 0, 1, 0},
        {"control packet on a game socket", Control(2).Text("VORTH").Byte(3).Done(), false, 0, 0,
         0},
        {"all ones: a control word", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, false, 0,
         0, 0},
        {"a good packet from a stranger", Game(0x00100000u, 0, Bytes(4, 0)), true, 0, 0, 0},
        {"a good packet from the peer", Game(0x00100000u, 0, Bytes(4, 0)), false, 2, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dgrm_Start();
        dgrm_pair_t   pair = Dgrm_Pair();
        // The source address decides too: the same good packet is ignored from the stranger and
        // delivered from the peer.
        net_lanaddr_t from = c.from_stranger ? Addr(STRANGER_IP, 5000) : Dgrm_AddrOf(pair.server);
        MemLan_Inject(pair.client->socket, from, c.packet);
        EXPECT_EQ(NET_GetMessage(pair.client), c.result);
        EXPECT_EQ(shortPacketCount, c.short_count);
        EXPECT_EQ(packetsReceived, c.received);
        // This holds for the good packet as well, because it is unreliable and asks for no
        // acknowledgement.
        EXPECT_TRUE(memlan.writes.empty());                   // nothing is acknowledged
    }
}

// One call serves everything that waits, junk dropped on the way, so a real packet is never
// left behind junk for a later frame.
TEST(NetDgrm, JunkIsDroppedAndTheRealPacketBehindItServedInTheSameCall) {
    Dgrm_Start({"-listen", "4"});
    net_lanaddr_t stranger = Addr(STRANGER_IP, 5000);
    for (int i = 0; i < 900; i++)
        MemLan_Inject(memlan.accept, stranger, {'x'});
    // A server information request. It is answered without ending the call, which goes on to the
    // connect request behind it.
    packet_t info = Control(2).Text("VORTH").Byte(3).Done();
    MemLan_Inject(memlan.accept, Addr(CLIENT_IP, 5001), info);
    MemLan_Inject(memlan.accept, Addr(CLIENT_IP, 5002), Control(1).Text("VORTH").Byte(3).Done());
    vsocket_t *made = Dgrm_ServeOnce();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(WritesTo(Addr(CLIENT_IP, 5001)).size(), 1u);
    EXPECT_EQ(WritesTo(Addr(CLIENT_IP, 5002)).size(), 1u);
    // The first call emptied the queue, so the second finds nothing to do.
    EXPECT_EQ(Dgrm_ServeOnce(), nullptr);

    dgrm_pair_t pair = Dgrm_Pair();
    // These look like valid whole messages with sequence 0 and are wrong only in their source. If
    // they moved the receive sequence, the peer's own packet with number 0 behind them would be
    // taken for a repeat.
    for (int i = 0; i < 900; i++)
        MemLan_Inject(pair.client->socket, stranger, Game(0x00090000u, 0, Bytes(4, 0)));
    MemLan_Inject(pair.client->socket, Dgrm_AddrOf(pair.server), Game(0x00090000u, 0,
                                                                       Bytes(6, 1)));
    EXPECT_EQ(NET_GetMessage(pair.client), 1);
    EXPECT_TRUE(NetTest_ReceivedIs(6, 1));
}

// A socket that never runs dry: a stranger's junk at every read, the clock moving by step. A
// reader without a bound fails instead of hanging: the flood dries up after a million.
static int    dgrm_flood_reads;
// Seconds by which each read moves the test clock, standing in for the time a real read costs.
static double dgrm_flood_step;

// Replaces the row's Read for every socket and does not look at the queues. The caller's buffer
// must hold at least one byte.
static int Dgrm_FloodRead(int, byte *buffer, int, net_lanaddr_t *addr) {
    if (++dgrm_flood_reads > 1000000)
        return 0;
    net_test_clock += dgrm_flood_step;
    buffer[0] = 'x';
    *addr = Addr(STRANGER_IP, 5000);
    return 1;
}

// Whatever the junk, every reader leaves the socket after its share and the frame goes on.
TEST(NetDgrm, AnEndlessFloodHoldsNoReaderPastItsShare) {
    static const struct {
        const char *what;
        // With a step of 0 time stands still and only the packet count can end the reading, so
        // both bounds are that count. At 1 ms a read the 2 ms are over after two reads, or three
        // depending on rounding and on where the clock is looked at.
        double      clock_step;         // seconds each read takes
        int         min_reads, max_reads;
    } speeds[] = {
        {"a fast machine: the packet count ends it", 0.0, NET_LAN_READ_PACKETS,
         NET_LAN_READ_PACKETS},
        {"a slow machine: 2 ms end it", 0.001, 2, 3},
    };
    static const struct {
        const char *what;
        void (*read)(dgrm_pair_t *pair);
    } readers[] = {
        {"the accept socket", [](dgrm_pair_t *) { EXPECT_EQ(Dgrm_ServeOnce(), nullptr); }},
        {"a connection", [](dgrm_pair_t *pair) { EXPECT_EQ(NET_GetMessage(pair->client), 0); }},
        {"the server search", [](dgrm_pair_t *) { Datagram_SearchForHosts(0); }},
    };
    for (const auto &speed : speeds) {
        for (const auto &reader : readers) {
            SCOPED_TRACE(std::string(speed.what) + ", " + reader.what);
            Dgrm_Start();
            dgrm_pair_t pair = Dgrm_Pair();
            // Swapped in after Dgrm_Start, which fills in the row again and so undoes the change
            // of the case before.
            net_landrivers[0].Read = Dgrm_FloodRead;
            // The flood does not go through the queues, so the usual check would report an empty
            // accept socket and the server would not read at all.
            net_landrivers[0].CheckNewConnections = [] { return memlan.accept; };
            // Start-up may have read sockets already; only the reads of the call under test count.
            dgrm_flood_reads = 0;
            dgrm_flood_step = speed.clock_step;
            reader.read(&pair);
            EXPECT_GE(dgrm_flood_reads, speed.min_reads);
            EXPECT_LE(dgrm_flood_reads, speed.max_reads);
        }
    }
}

TEST(NetDgrm, AMessageGrowingPastTheBufferDropsTheConnection) {
    Dgrm_Start();
    dgrm_pair_t   pair = Dgrm_Pair();
    net_lanaddr_t from_server = Dgrm_AddrOf(pair.server);
    // 63 fragments of 1040 bytes fill 65520 bytes; the next would pass 65536.
    for (uint32_t sequence = 0; sequence < 63; sequence++)
        MemLan_Inject(pair.client->socket, from_server, Game(0x00010000u, sequence,
                                                             Bytes(1040, 0)));
    // No fragment had the end mark, so nothing is delivered yet while all 63 are stored.
    EXPECT_EQ(NET_GetMessage(pair.client), 0);
    EXPECT_EQ(pair.client->receive_length, 63 * 1040);
    MemLan_Inject(pair.client->socket, from_server, Game(0x00090000u, 63, Bytes(1040, 0)));
    // 65520 + 1040 = 66560 passes the buffer. The bytes cannot be kept and a reliable stream
    // cannot skip them, so the connection is given up.
    EXPECT_EQ(NET_GetMessage(pair.client), -1);
    EXPECT_NE(Test_TakeConsole().find("reliable message too long (66560, max = 65536)"),
              std::string::npos);

    // Exactly full is still a message.
    Dgrm_Start();
    pair = Dgrm_Pair();
    from_server = Dgrm_AddrOf(pair.server);
    for (uint32_t sequence = 0; sequence < 64; sequence++)
        MemLan_Inject(pair.client->socket, from_server,
                      Game(sequence == 63 ? 0x00090000u : 0x00010000u, sequence, Bytes(1024, 0)));
    EXPECT_EQ(NET_GetMessage(pair.client), 1);
    // 64 fragments of 1024 bytes are 65536: the limit itself is still allowed.
    EXPECT_EQ(net_message.cursize, 65536);
}

TEST(NetDgrm, AReadErrorLosesTheConnection) {
    Dgrm_Start();
    dgrm_pair_t pair = Dgrm_Pair();
    // Only the client's socket fails, the rest of the LAN goes on working.
    memlan.read_error_socket = pair.client->socket;
    EXPECT_EQ(NET_GetMessage(pair.client), -1);
    EXPECT_EQ(Test_TakeConsole(), "Read error\n");
}

//==== Serving control requests ================================================================

TEST(NetDgrm, ServerInfoReplyCarriesTheServerState) {
    Dgrm_Start();
    Cvar_Set("hostname", "hall");
    COM_StrCopy(sv.name, "kel1m4");
    net_connected_clients = 2;
    std::vector<packet_t> replies = Dgrm_Ask(Control(2).Text("VORTH").Byte(3).Done());
    ASSERT_EQ(replies.size(), 1u);
    // The fields in their order are the server's address, its name, the map, the players now on
    // it, the most it takes and the protocol version. The 4 comes from the default -listen
    // argument.
    packet_t expected = Control(131).Text("10.0.0.1:26000").Text("hall").Text("kel1m4")
                            .Byte(2).Byte(4).Byte(3).Done();
    EXPECT_TRUE(replies[0] == expected);

    // Another game's query, a broken one and an unknown code get nothing.
    for (const packet_t &request :
         {Control(2).Text("OTHER").Byte(3).Done(), Control(2).Text("VORTH").Done(12),
          Control(99).Done(), packet_t{0x80, 0, 0}})
        EXPECT_TRUE(Dgrm_Ask(request).empty());
}

TEST(NetDgrm, PlayerInfoCountsOnlyActiveSlots) {
    Dgrm_Start({"-listen", "8"});
    static edict_t edicts[3];
    const char    *names[] = {"ann", "bob", "cy"};
    // The gaps are intended: the number in a request counts the active players, not the slots, so
    // number 1 is the player in slot 2.
    int            slots[] = {0, 2, 5};
    vsocket_t     *connection = Dgrm_Record(STRANGER_IP, Addr(0x0A000007u, 27001));
    // The reply gives whole seconds, cut and not rounded: 125.9 is sent as 125.
    connection->connect_time = net_time - 125.9;
    for (int i = 0; i < 3; i++) {
        svclient_t *client = &svstatic.clients[slots[i]];
        client->active = 1;
        COM_StrCopy(client->name, names[i]);
        client->colors = 0x4d;
        // The slot keeps a pointer to the entity, which is why the entities are static.
        client->edict = &edicts[i];
        // Player 1 gets -3.7 + 1 = -2.7 frags. Conversion to an integer cuts towards zero, so the
        // reply says -2.
        edicts[i].v.frags = -3.7f + i;
        client->client_connection = connection;
    }

    std::vector<packet_t> replies = Dgrm_Ask(Control(3).Byte(1).Done());
    ASSERT_EQ(replies.size(), 1u);
    packet_t expected =
        Control(132).Byte(1).Text("bob").Long(0x4d).Long(-2).Long(125).Text("10.0.0.7:27001")
            .Done();
    EXPECT_TRUE(replies[0] == expected);
    EXPECT_TRUE(Dgrm_Ask(Control(3).Byte(5).Done()).empty());    // only three play
    EXPECT_TRUE(Dgrm_Ask(Control(3).Done()).empty());            // no number at all
}

TEST(NetDgrm, RuleInfoWalksTheServerVariables) {
    Dgrm_Start();
    // Static because registering links the variables themselves into cvar_list. The last field
    // marks a variable as a server rule; the middle one lacks it and must not show up.
    static cvar_t rules[] = {{"rule_a", "1", 0, 1}, {"plain", "2"}, {"rule_b", "x y", 0, 1}};
    for (cvar_t &rule : rules)
        Cvar_RegisterVariable(&rule);
    for (cvar_t *var = cvar_list; var; var = var->next)
        if (var != &rules[0] && var != &rules[2])
            var->server = 0;
    // The list keeps the newest first.
    std::vector<packet_t> first = Dgrm_Ask(Control(4).Text("").Done());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0] == Control(133).Text("rule_b").Text("x y").Done());
    // A request names the rule received last and the reply gives the one after it. An empty name
    // starts the walk.
    std::vector<packet_t> next = Dgrm_Ask(Control(4).Text("rule_b").Done());
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(next[0] == Control(133).Text("rule_a").Text("1").Done());
    std::vector<packet_t> last = Dgrm_Ask(Control(4).Text("rule_a").Done());
    ASSERT_EQ(last.size(), 1u);
    // A reply without a name or value tells the asker that the rules are at an end.
    EXPECT_TRUE(last[0] == Control(133).Done());
    // An unknown name gets silence and not the empty reply, which would pass for the end of the
    // list.
    EXPECT_TRUE(Dgrm_Ask(Control(4).Text("no_such_rule").Done()).empty());

    // A value too long for one datagram is cut in the reply.
    Cvar_Set("rule_b", std::string(5000, 'v').c_str());
    first = Dgrm_Ask(Control(4).Text("").Done());
    ASSERT_EQ(first.size(), 1u);
    // 5 bytes for the length word and the code, 7 for the name with its closing zero, and 1024 for
    // the cut value.
    EXPECT_EQ(first[0].size(), 5u + 7 + 1024);
}

TEST(NetDgrm, ConnectRequestsAreAcceptedRefusedOrAnsweredAgain) {
    // Two players are the limit of this server, which the last part of the test reaches.
    Dgrm_Start({"-listen", "2"});
    net_connected_clients = 0;

    // Another version is refused; another game gets nothing.
    EXPECT_TRUE(Dgrm_AskOne(Control(1).Text("VORTH").Byte(2).Done()) ==
                Control(130).Text("Incompatible version.\n").Done());
    EXPECT_TRUE(Dgrm_AskOne(Control(1).Text("VORTH").Done()) ==
                Control(130).Text("Incompatible version.\n").Done());
    EXPECT_TRUE(Dgrm_Ask(Control(1).Text("OTHERGAME").Byte(3).Done()).empty());

    vsocket_t            *made = nullptr;
    std::vector<packet_t> replies = Dgrm_Ask(Control(1).Text("VORTH").Byte(3).Done(), &made);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(replies.size(), 1u);
    // The accept reply sends the client to the port of the new socket, so the rest of the
    // conversation does not pass through the accept socket.
    int port = memlan.sockets[made->socket].port;
    EXPECT_TRUE(replies[0] == Control(129).Long(port).Done());
    EXPECT_STREQ(made->address, "10.0.0.9:5000");
    EXPECT_EQ(made->driver, NET_DRIVER_DATAGRAM);
    EXPECT_EQ(memlan.sockets[made->socket].ip, SERVER_IP);

    // Again within 2 s: the same port, no new connection.
    net_test_clock += 1.9;
    NET_SetTime();
    vsocket_t *again = nullptr;
    replies = Dgrm_Ask(Control(1).Text("VORTH").Byte(3).Done(), &again);
    EXPECT_EQ(again, nullptr);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0] == Control(129).Long(port).Done());

    // Later, or from another port of the same host, a new connection is made.
    net_test_clock += 0.2;
    NET_SetTime();
    replies = Dgrm_Ask(Control(1).Text("VORTH").Byte(3).Done(), &again);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, made);

    // The pool is not the limit here, the server's client count is.
    net_connected_clients = 2;
    replies = Dgrm_Ask(Control(1).Text("VORTH").Byte(3).Done(), &again, STRANGER_IP, 5001);
    EXPECT_EQ(again, nullptr);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0] == Control(130).Text("Server is full.\n").Done());
}

TEST(NetDgrm, BannedAddressesAreRefused) {
    Dgrm_Start();
    // With a local server running the command changes the ban here and is not passed on.
    sv.active = 1;
    Cmd_Execute("ban 10.0.0.9", CMD_FROM_BUFFER);
    EXPECT_EQ(ban_address, 0x0A000009u);
    // Without a mask all bits count, which bans the one address only.
    EXPECT_EQ(ban_mask, 0xFFFFFFFFu);
    EXPECT_TRUE(Dgrm_AskOne(Control(1).Text("VORTH").Byte(3).Done()) ==
                Control(130).Text("You have been banned.\n").Done());
    vsocket_t *made = nullptr;
    // The neighbouring address differs in its last bits and still gets a connection.
    Dgrm_Ask(Control(1).Text("VORTH").Byte(3).Done(), &made, 0x0A000008u);
    EXPECT_NE(made, nullptr);

    // The mask leaves out the last byte, so every address that shares the first three is refused.
    Cmd_Execute("ban 10.0.0.0 255.255.255.0", CMD_FROM_BUFFER);
    EXPECT_TRUE(Dgrm_AskOne(Control(1).Text("VORTH").Byte(3).Done(), nullptr, 0x0A000042u) ==
                Control(130).Text("You have been banned.\n").Done());
    Test_TakeConsole();
    Cmd_Execute("ban", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "Banning 10.0.0.0 [255.255.255.0]\n");
    // The word is understood in capitals as well.
    Cmd_Execute("ban OFF", CMD_FROM_BUFFER);
    Cmd_Execute("ban", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "Banning not active\n");
    Cmd_Execute("ban nonsense", CMD_FROM_BUFFER);
    // Text that is no address leaves all ones here, and the command without a server below does
    // not change that.
    EXPECT_EQ(ban_address, 0xFFFFFFFFu);
    Cmd_Execute("ban a b c", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "BAN ip_address [mask]\n");

    // Without a local server the command goes to the server the client is connected to.
    sv.active = 0;
    Cmd_Execute("ban 1.2.3.4", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "Can't \"ban\", not connected\n");
    // The command was turned away before it could touch the ban.
    EXPECT_EQ(ban_address, 0xFFFFFFFFu);
}

TEST(NetDgrm, HostileControlRequestsGetNoReplyAndBreakNothing) {
    static const struct {
        const char *what;
        packet_t    packet;
    } cases[] = {
        {"three bytes", {0x80, 0, 0}},
        {"length field too large", Control(2).Text("VORTH").Byte(3).Done(200)},
        {"length field too small", Control(2).Text("VORTH").Byte(3).Done(5)},
        {"game flags on the accept socket", Game(0x00100000u, 0, Bytes(4, 0))},
        {"all ones", {0xff, 0xff, 0xff, 0xff, 2}},
        {"code only", Control(2).Done()},
        {"name without its end", Control(2).Byte('V').Byte('O').Done()},
        {"player number missing", Control(3).Done()},
        {"rule name without its end", Control(4).Byte('x').Done()},
        {"connect without a name", Control(1).Done()},
    };
    // Every case starts afresh, so a reply or a connection can only come from its own packet.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dgrm_Start();
        vsocket_t *made = nullptr;
        EXPECT_TRUE(Dgrm_Ask(c.packet, &made).empty());
        EXPECT_EQ(made, nullptr);
    }
}

//==== Connecting ==============================================================================

TEST(NetDgrm, ConnectingThroughTheHandshake) {
    Dgrm_Start();
    vsocket_t *served = nullptr;
    // The client waits for its answer inside Datagram_Connect, so the server must run from within
    // the client's read. It is served until a connection was made and then left alone.
    memlan.on_idle = [&] {
        if (!served)
            served = Dgrm_ServeOnce();
    };
    net_current_driver = NET_DRIVER_DATAGRAM;
    vsocket_t *client = Datagram_Connect("10.0.0.1:26000");
    // The hook refers to local variables of this test and would run at every empty read below, so
    // it is taken out at once.
    memlan.on_idle = nullptr;
    ASSERT_NE(client, nullptr);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(Test_TakeConsole(), "trying...\nConnection accepted\n");
    EXPECT_STREQ(client->address, "10.0.0.1:26000");
    // The record now talks to the server's new socket, although its printed address is still the
    // one the client asked for.
    EXPECT_EQ(WINS_GetSocketPort(&client->addr), memlan.sockets[served->socket].port);
    net_lanaddr_t client_socket = Dgrm_AddrOf(client);
    EXPECT_EQ(WINS_AddrCompare(&served->addr, &client_socket), 0);

    // The two records now carry a message each way.
    ASSERT_EQ(NET_SendMessage(client, NetTest_Message(100, 4)), 1);
    EXPECT_EQ(NET_GetMessage(served), 1);
    EXPECT_TRUE(NetTest_ReceivedIs(100, 4));
    EXPECT_EQ(NET_GetMessage(client), 0);
    // The second NET_GetMessage took in the acknowledgement, which frees the client for its next
    // message.
    EXPECT_EQ(NET_CanSendMessage(client), 1);
}

TEST(NetDgrm, FailedConnectionsGiveTheirReasonAndTheRecordBack) {
    static const struct {
        const char *what;
        packet_t    answer;             // empty: the server stays silent
        const char *printed;
    } cases[] = {
        {"silence", {}, "trying...\nstill trying...\nstill trying...\nstill trying...\n"
                        "No Response\n"},
        {"refused", Control(130).Text("Server is full.\n").Done(),
         "trying...\nServer is full.\n"},
        {"an answer of another kind", Control(131).Text("x").Done(), "trying...\nBad Response\n"},
        {"an accept without its port", Control(129).Done(), "trying...\nBad Response\n"},
        {"an accept of port 0", Control(129).Long(0).Done(), "trying...\nBad Response\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dgrm_Start({});                                       // nobody listens
        // Both numbers are taken before the attempt. A failed connect must give its record back
        // and close every socket it opened, or repeated tries would use them up.
        int    free_records = NetTest_CountList(net_free_sockets);
        size_t first_socket = memlan.sockets.size();
        packet_t answer = c.answer;
        // The client's question is answered when its first read finds nothing. The answer goes to
        // each socket that has written, as the test does not know the number of the client's
        // socket.
        memlan.on_idle = [&] {
            if (answer.empty())
                return;
            // Answers from another port first: only the address asked is heard.
            for (const memlan_write_t &w : memlan.writes) {
                // The same answer from the wrong port is read first. If it were believed in the
                // silent client's place, the sender check would not be needed to pass; both carry
                // equal text, so the printed lines must appear only once.
                MemLan_Inject(w.socket, Addr(SERVER_IP, 26001), answer);
                MemLan_Inject(w.socket, Addr(SERVER_IP, GAME_PORT), answer);
            }
            // Cleared so that the answer comes once. A client that ignored it would run into its
            // timeout and print other lines.
            answer.clear();
        };
        net_current_driver = NET_DRIVER_DATAGRAM;
        // No port is given here; the client falls back to the usual game port, which is where the
        // answers come from.
        EXPECT_EQ(Datagram_Connect("10.0.0.1"), nullptr);
        memlan.on_idle = nullptr;
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(NetTest_CountList(net_free_sockets), free_records);
        for (size_t i = first_socket; i < memlan.sockets.size(); i++)
            EXPECT_FALSE(memlan.sockets[i].open) << i;       // the client's socket is closed
    }
}

// The menu page that queued the connect opens again with the peer's reason, once.
TEST(NetDgrm, AFailedConnectReopensTheMenuPageWithItsReason) {
    static const struct {
        const char *what;
        packet_t    answer;
        // Set by a menu page before it queues a connect and 0 for one typed on the console.
        int         return_on_error;
        const char *reason;
        int         dest;
        menustate_t state;
    } cases[] = {
        {"refused, from the server list", Control(130).Text("Server is full.\n").Done(), 1,
         "Server is full.\n", KEYDEST_MENU, MENU_SERVERLIST},
        {"a reason cut to 31 characters", Control(130).Text(std::string(40, 'r')).Done(), 1,
         "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr", KEYDEST_MENU, MENU_SERVERLIST},
        {"a bad answer",                  Control(131).Text("x").Done(), 1, "Bad Response",
         KEYDEST_MENU, MENU_SERVERLIST},
        {"typed on the console: no menu", Control(130).Text("Go away\n").Done(), 0,
         "Go away\n", KEYDEST_GAME, MENU_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dgrm_Start({});
        packet_t answer = c.answer;
        memlan.on_idle = [&] {
            for (const memlan_write_t &w : memlan.writes)
                MemLan_Inject(w.socket, Addr(SERVER_IP, GAME_PORT), answer);
            // Later calls inject empty packets, which MemLan_Read throws away.
            answer.clear();
        };
        // Starts from a game without a menu, so an open page afterwards can only come from the
        // failed connect.
        key_dest = KEYDEST_GAME;
        menu_state = MENU_NONE;
        menu_return_state = MENU_SERVERLIST;
        menu_return_on_error = c.return_on_error;
        menu_return_reason[0] = 0;
        net_current_driver = NET_DRIVER_DATAGRAM;
        EXPECT_EQ(Datagram_Connect("10.0.0.1"), nullptr);
        memlan.on_idle = nullptr;
        Test_TakeConsole();
        // The reason is kept in both situations; the flag only decides whether the page opens. The
        // third case shows a fixed text of the client itself, since the answer held no reason.
        EXPECT_STREQ(menu_return_reason, c.reason);
        EXPECT_EQ(key_dest, c.dest);
        EXPECT_EQ(menu_state, c.state);
        // The flag is good for one failure, or a later connect from the console would open the
        // page too.
        EXPECT_EQ(menu_return_on_error, 0);
    }
    // These are globals of the engine, put back for the successful connect that follows.
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;

    // A connection that succeeds clears the flag, so a later failure opens no page.
    Dgrm_Start();
    vsocket_t *served = nullptr;
    memlan.on_idle = [&] {
        if (!served)
            served = Dgrm_ServeOnce();
    };
    menu_return_on_error = 1;
    EXPECT_NE(Datagram_Connect("10.0.0.1:26000"), nullptr);
    memlan.on_idle = nullptr;
    EXPECT_EQ(menu_return_on_error, 0);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
}

TEST(NetDgrm, APeerThatNeverAnswersIsClosedEarly) {
    Dgrm_Start();
    // This client got its accept but has no socket on the memory LAN, so what is sent to it goes
    // nowhere and nothing comes back.
    vsocket_t *spoofed = nullptr;
    Dgrm_Ask(Control(1).Text("VORTH").Byte(3).Done(), &spoofed);
    ASSERT_NE(spoofed, nullptr);
    dgrm_pair_t pair = Dgrm_Pair();
    sizebuf_t  *info = NetTest_Message(50);
    ASSERT_EQ(NET_SendMessage(spoofed, info), 1);
    ASSERT_EQ(NET_SendMessage(pair.server, info), 1);
    EXPECT_EQ(NET_GetMessage(pair.client), 1);               // the real peer acknowledges

    // 14 s after the message both are still open. The unanswered one has sent repeats in the
    // meantime.
    net_test_clock += 14.0;
    EXPECT_EQ(NET_GetMessage(spoofed), 0);
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    net_test_clock += 1.5;
    // After 15.5 s without a single packet from the peer the record is given up, far earlier than
    // net_messagetimeout would do it. The other record has heard from its peer once and is spared.
    EXPECT_EQ(NET_GetMessage(spoofed), -1);
    EXPECT_EQ(NET_GetMessage(pair.server), 0);
    net_test_clock += 1000.0;
    EXPECT_EQ(NET_GetMessage(pair.server), 0);               // it waits for net_messagetimeout
}

//==== Searching ===============================================================================

TEST(NetDgrm, SearchListsEachServerOnceWithDistinctNames) {
    Dgrm_Start({});
    // Queries leave from this socket and servers answer to it, so the made-up replies go into its
    // queue.
    int control = net_landrivers[0].control_socket;
    auto reply = [](const char *address, const char *name, int version) {
        return Control(131).Text(address).Text(name).Text("kel1m4").Byte(1).Byte(8)
            .Byte(version).Done();
    };
    net_current_driver = NET_DRIVER_DATAGRAM;
    // A search adds to the list that is already there.
    net_server_count = 0;
    // With 1 the search sends its question to everyone and then reads; with 0, as below, it only
    // reads.
    Datagram_SearchForHosts(1);
    std::vector<packet_t> queries = WritesTo(Addr(0xFFFFFFFFu, GAME_PORT));
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_TRUE(queries[0] == Control(2).Text("VORTH").Byte(3).Done());

    static const struct {
        const char *address, *name;
        int         version;
    } servers[] = {
        {"10.0.1.1:26000", "hall", 3},
        {"10.0.1.1:26000", "again", 3},                       // the same server answering twice
        {"10.0.1.2:26000", "HALL", 3},
        {"10.0.1.3:26000", "", 3},
        {"10.0.1.4:26000", "", 3},
        {"10.0.1.5:26000", "a very long server name", 2},
        {"10.0.1.6:26000", "abcdefghijklmnz", 3},
        {"10.0.1.7:26000", "abcdefghijklmnz", 3},
        {"10.0.1.8:26000", "eighth", 3},
        {"10.0.1.9:26000", "ninth", 3},                       // the list is full
    };
    // All these replies come from one source address. What tells the servers apart is the address
    // written inside the reply, and the second reply with the first address is left out.
    for (const auto &s : servers)
        MemLan_Inject(control, Addr(0x0A000100u, 26000), reply(s.address, s.name, s.version));
    MemLan_Inject(control, Addr(CLIENT_IP, 27000), reply("10.0.0.2:27000", "me", 3));
    MemLan_Inject(control, Addr(0x0A000100u, 26000), Control(131).Text("10.0.2.1:1").Done());
    Datagram_SearchForHosts(0);

    // "HALL" equals "hall" but for its case and gets a 0 appended, as does the second empty name.
    // Another version is marked with a star, and the name is then cut to 15 characters. A
    // full-length name has no room for a 0, so its last character is raised by one: z becomes {.
    static const char *const names[] = {"hall", "HALL0", "", "0", "*a very long se",
                                        "abcdefghijklmnz", "abcdefghijklmn{", "eighth"};
    ASSERT_EQ(net_server_count, 8);
    for (int i = 0; i < 8; i++) {
        EXPECT_STREQ(net_server_list[i].name, names[i]) << i;
        EXPECT_EQ(net_server_list[i].driver, NET_DRIVER_DATAGRAM);
        EXPECT_STREQ(net_server_list[i].map, "kel1m4");
    }
    EXPECT_STREQ(net_server_list[0].cname, "10.0.1.1:26000");
    EXPECT_EQ(net_server_list[0].users, 1);
    EXPECT_EQ(net_server_list[0].maxusers, 8);
    // A full list does not stop the reading, or old replies would wait for the next search.
    EXPECT_TRUE(memlan.sockets[control].queue.empty());       // everything was read
}

//==== Commands ================================================================================

TEST(NetDgrm, NetStatsPrintsTheCountersAndRecords) {
    Dgrm_Start();
    dgrm_pair_t pair = Dgrm_Pair();
    ASSERT_EQ(NET_SendMessage(pair.server, NetTest_Message(10)), 1);
    // The client has sent its acknowledgement, but the server has not read it yet. The lines below
    // show that: one packet received, and a server record that still cannot send.
    EXPECT_EQ(NET_GetMessage(pair.client), 1);
    Test_TakeConsole();
    Cmd_Execute("net_stats", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(),
              "unreliable messages sent   = 0\n"
              "unreliable messages recv   = 0\n"
              "reliable messages sent     = 1\n"
              "reliable messages received = 1\n"
              "packetsSent                = 1\n"
              "packetsReSent              = 0\n"
              "packetsReceived            = 1\n"
              "receivedDuplicateCount     = 0\n"
              "shortPacketCount           = 0\n"
              "droppedDatagrams           = 0\n");
    Cmd_Execute(va("net_stats \"%s\"", pair.server->address), CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "canSend =    0   \nsendSeq =    1   recvSeq =    0   \n\n");
    Cmd_Execute("net_stats nobody", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "");
    Cmd_Execute("net_stats *", CMD_FROM_BUFFER);
    std::string all = Test_TakeConsole();
    // Three lines for each record, and the star takes in the free ones as well as those in use.
    EXPECT_EQ((int)std::count(all.begin(), all.end(), '\n'),
              3 * (NetTest_CountList(net_active_sockets) + NetTest_CountList(net_free_sockets)));
}

TEST(NetDgrm, TestQueriesPlayersAndSurvivesOtherReplies) {
    Dgrm_Start();
    Cmd_Execute("test 10.0.0.1", CMD_FROM_BUFFER);
    std::vector<packet_t> asked = WritesTo(Addr(SERVER_IP, GAME_PORT));
    // One question for each player number from 0 to 63, all sent at once without waiting for
    // answers.
    ASSERT_EQ(asked.size(), 64u);
    EXPECT_TRUE(asked[5] == Control(3).Byte(5).Done());

    int query_socket = memlan.writes[0].socket;
    net_lanaddr_t server = Addr(SERVER_IP, GAME_PORT);
    // All three replies wait for one poll. The first is of the wrong kind and the third ends too
    // soon, yet the good one between them is printed.
    MemLan_Inject(query_socket, server, Control(131).Text("x").Done());     // another kind
    MemLan_Inject(query_socket, server, Control(132).Byte(0).Text("ann").Long(0x4d).Long(-2)
                                            .Long(125).Text("10.0.0.7:27001").Done());
    MemLan_Inject(query_socket, server, Control(132).Byte(1).Text("bob").Done());  // cut short
    Cmd_Execute("test 10.0.0.1", CMD_FROM_BUFFER);           // one query at a time
    // Still 64: the second command sent nothing while the first query was open.
    EXPECT_EQ(WritesTo(server).size(), 64u);
    net_test_clock += 0.1;
    NET_Poll();
    // The colours share a byte, 0x4d giving 4 and 13, and the time is in whole minutes: 125 s are
    // 2.
    EXPECT_EQ(Test_TakeConsole(), "Unexpected repsonse to Player Info request\n"
                                  "ann\n  frags: -2  colors:4 13  time:2\n  10.0.0.7:27001\n");
    // With the poll above these make 20. The socket must still be open before each of them and
    // closed after the last.
    for (int i = 0; i < 19; i++) {
        EXPECT_TRUE(MemLan_Socket(query_socket)) << i;
        net_test_clock += 0.1;
        NET_Poll();
    }
    EXPECT_FALSE(MemLan_Socket(query_socket));               // 20 polls, then closed
}

TEST(NetDgrm, Test2WalksTheRulesAndGivesUpOnSilence) {
    Dgrm_Start();
    Cmd_Execute("test2 10.0.0.1", CMD_FROM_BUFFER);
    net_lanaddr_t server = Addr(SERVER_IP, GAME_PORT);
    ASSERT_EQ(WritesTo(server).size(), 1u);
    int query_socket = memlan.writes[0].socket;
    EXPECT_TRUE(WritesTo(server)[0] == Control(4).Text("").Done());

    MemLan_Inject(query_socket, server, Control(133).Text("teamplay").Text("0").Done());
    net_test_clock += 0.05;
    NET_Poll();
    EXPECT_EQ(Test_TakeConsole(), "teamplay          0               \n");
    // Each answer brings the next question, which names the rule just received.
    ASSERT_EQ(WritesTo(server).size(), 2u);
    EXPECT_TRUE(WritesTo(server)[1] == Control(4).Text("teamplay").Done());

    // The server goes quiet: after 2 s of empty polls the query ends.
    for (int i = 0; i < 40; i++) {
        // 40 polls at 0.05 s are the two seconds. The check before each one shows that the query
        // does not give up early.
        EXPECT_TRUE(MemLan_Socket(query_socket)) << i;
        net_test_clock += 0.05;
        NET_Poll();
    }
    EXPECT_FALSE(MemLan_Socket(query_socket));
    EXPECT_EQ(Test_TakeConsole(), "No response to Rule Info request\n");

    // The last rule's empty reply ends a query, another kind of reply too.
    for (const packet_t &end : {Control(133).Done(), Control(131).Done()}) {
        Cmd_Execute("test2 10.0.0.1", CMD_FROM_BUFFER);
        // Each query opens a socket of its own, found through the latest write.
        int socket = memlan.writes.back().socket;
        MemLan_Inject(socket, server, end);
        net_test_clock += 0.05;
        NET_Poll();
        EXPECT_FALSE(MemLan_Socket(socket));
    }
    // Only the reply of another kind is reported. The empty one is the normal end and prints
    // nothing.
    EXPECT_EQ(Test_TakeConsole(), "Unexpected repsonse to Rule Info request\n");
}

TEST(NetDgrm, InitRegistersCommandsAndNolanKeepsTheRowOff) {
    Dgrm_Start();
    EXPECT_EQ(net_drivers[NET_DRIVER_DATAGRAM].initialized, 1);
    EXPECT_EQ(net_landrivers[0].initialized, 1);
    for (const char *name : {"net_stats", "ban", "test", "test2"})
        EXPECT_TRUE(Cmd_IsCommand(name)) << name;

    Dgrm_Start({"-nolan"});
    EXPECT_EQ(net_drivers[NET_DRIVER_DATAGRAM].initialized, 0);
    // The statistics command does not depend on a working LAN, while the ban command comes only
    // with one.
    EXPECT_TRUE(Cmd_IsCommand("net_stats"));
    EXPECT_FALSE(Cmd_IsCommand("ban"));
}

//==== Short game packets ======================================================================

// A length word that matches proves no header: a game packet of 4 to 7 bytes lacks a whole
// sequence word, so it is dropped as short and the peer's real packet behind it is served.
TEST(NetDgrm, GamePacketsShorterThanTheHeaderAreDroppedThoughTheirLengthMatches) {
    static const struct {
        const char *what;
        uint32_t    flags;
        int         length;
    } cases[] = {
        {"unreliable, the length word alone",    0x00100000u, 4},
        {"unreliable, one byte of the sequence", 0x00100000u, 5},
        {"unreliable, one byte short",           0x00100000u, 7},
        {"last fragment, the length word alone", 0x00090000u, 4},
        {"last fragment, two bytes of sequence", 0x00090000u, 6},
        {"last fragment, one byte short",        0x00090000u, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Dgrm_Start();
        dgrm_pair_t   pair = Dgrm_Pair();
        net_lanaddr_t from = Dgrm_AddrOf(pair.server);
        // The packet is built with its full 8-byte header and a length field of c.length, then cut
        // to that length. The field is therefore true, and a check that compares only the two
        // lengths would let it pass.
        packet_t      cut = Game(c.flags, 0, {}, c.length);
        cut.resize(c.length);
        MemLan_Inject(pair.client->socket, from, cut);
        MemLan_Inject(pair.client->socket, from, Game(0x00100000u, 0, Bytes(6, 3)));
        // The result belongs to the whole packet behind the cut one, which shows that one call
        // drops the first and goes on.
        EXPECT_EQ(NET_GetMessage(pair.client), 2);
        EXPECT_TRUE(NetTest_ReceivedIs(6, 3));
        EXPECT_EQ(shortPacketCount, 1);
        // The cut packet is counted as short only, not as received.
        EXPECT_EQ(packetsReceived, 1);
        EXPECT_TRUE(memlan.writes.empty());                   // nothing is acknowledged
    }
}
