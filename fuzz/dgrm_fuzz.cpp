// dgrm_fuzz.cpp: datagrams as the datagram driver receives them, over an in-memory LAN driver
// under a dedicated host of the sample level: control requests on the listening socket from
// two peers, game packets on the newest connection's socket from its peer and from a
// stranger, and server-info replies on the control socket that a server search reads. The
// host serves new connections and reads its clients after every datagram.
//
// Input: records of a destination byte, a 16-bit big-endian length and that many bytes.
#include <string.h>

#include <deque>
#include <vector>

#include "core/cmd.h"
#include "core/sys.h"
#include "fuzz/support/fuzz_support.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "server/server.h"

//==== An in-memory LAN ========================================================================

#define DGRM_FUZZ_SERVER   0x0A000001u      // 10.0.0.1, the host
#define DGRM_FUZZ_PEER_A   0x0A000002u
#define DGRM_FUZZ_PEER_B   0x0A000003u
#define DGRM_FUZZ_STRANGER 0x0A000009u
#define DGRM_FUZZ_REPLIER  0x0A000005u      // a server answering the search

enum { DEST_ACCEPT_A, DEST_ACCEPT_B, DEST_CONNECTION, DEST_FORGED, DEST_SEARCH, DEST_COUNT };

struct memlan_packet_t {
    net_lanaddr_t        from;
    std::vector<uint8_t> bytes;
};

struct memlan_socket_t {
    bool                        open = false;
    int                         port = 0;
    net_lanaddr_t               peer = {};          // set by Connect
    std::deque<memlan_packet_t> queue;
};

static std::vector<memlan_socket_t> memlan_sockets;
static int                          memlan_accept = -1;
static int                          memlan_newest = -1;     // the last socket a connect opened
static int                          memlan_next_port = 40000;
static double                       dgrm_fuzz_clock = 100.0;

static net_lanaddr_t MemLan_Addr(uint32_t ip, int port) {
    net_lanaddr_t addr;
    NET_LanMakeInet(&addr, ip, port);
    return addr;
}

static memlan_socket_t *MemLan_Socket(int socket) {
    if (socket < 0 || socket >= (int)memlan_sockets.size() || !memlan_sockets[socket].open)
        return nullptr;
    return &memlan_sockets[socket];
}

static int MemLan_Open(int port) {
    size_t slot = 0;
    while (slot < memlan_sockets.size() && memlan_sockets[slot].open)
        slot++;
    if (slot == memlan_sockets.size())
        memlan_sockets.emplace_back();
    memlan_sockets[slot] = memlan_socket_t{};
    memlan_sockets[slot].open = true;
    memlan_sockets[slot].port = port ? port : memlan_next_port++;
    return (int)slot;
}

static int MemLan_Read(int socket, byte *buffer, int length, net_lanaddr_t *addr) {
    memlan_socket_t *sock = MemLan_Socket(socket);
    if (!sock)
        return -1;
    if (sock->queue.empty())
        return 0;
    memlan_packet_t &packet = sock->queue.front();
    int size = (int)packet.bytes.size() < length ? (int)packet.bytes.size() : length;
    if (size > 0)
        memcpy(buffer, packet.bytes.data(), size);
    *addr = packet.from;
    sock->queue.pop_front();
    return size;
}

// What the host sends goes nowhere; only its length is checked against a datagram's.
static int MemLan_Write(int socket, const byte *data, int length, const net_lanaddr_t *addr) {
    if (!MemLan_Socket(socket))
        return -1;
    if (length < 0 || length > NET_LAN_MAX_DATAGRAM)
        __builtin_trap();
    return length;
}

static int MemLan_AddrFromName(const char *name, net_lanaddr_t *addr) {
    return WINS_StringToAddr(name, addr);
}

static int MemLan_NameFromAddr(const net_lanaddr_t *addr, char *name) {
    COM_StrCopyN(name, WINS_AddrToString(addr), NET_ADDRESS_TEXT - 1);
    return 0;
}

static net_landriver_t MemLan_Row(void) {
    net_landriver_t row = {};
    row.name = "Memory LAN";
    row.Init = [] { return MemLan_Open(0); };
    row.Shutdown = [] {};
    row.Listen = [](int on) {
        if (on && memlan_accept == -1)
            memlan_accept = MemLan_Open(net_port);
        if (!on && memlan_accept != -1) {
            memlan_sockets[memlan_accept].open = false;
            memlan_accept = -1;
        }
    };
    row.OpenSocket = [](int port) { return memlan_newest = MemLan_Open(port); };
    row.CloseSocket = [](int socket) {
        if (MemLan_Socket(socket))
            memlan_sockets[socket].open = false;
        return 0;
    };
    row.Connect = [](int socket, const net_lanaddr_t *addr) {
        if (MemLan_Socket(socket))
            memlan_sockets[socket].peer = *addr;
        return 0;
    };
    row.CheckNewConnections = [] {
        memlan_socket_t *sock = MemLan_Socket(memlan_accept);
        return sock && !sock->queue.empty() ? memlan_accept : -1;
    };
    row.Read = MemLan_Read;
    row.Write = MemLan_Write;
    row.Broadcast = [](int socket, const byte *data, int length) {
        return MemLan_Write(socket, data, length, nullptr);
    };
    row.AddrToString = WINS_AddrToString;
    row.StringToAddr = WINS_StringToAddr;
    row.GetSocketAddr = [](int socket, net_lanaddr_t *addr) {
        memlan_socket_t *sock = MemLan_Socket(socket);
        *addr = MemLan_Addr(DGRM_FUZZ_SERVER, sock ? sock->port : 0);
        return 0;
    };
    row.GetNameFromAddr = MemLan_NameFromAddr;
    row.GetAddrFromName = MemLan_AddrFromName;
    row.AddrCompare = WINS_AddrCompare;
    row.GetSocketPort = WINS_GetSocketPort;
    row.SetSocketPort = WINS_SetSocketPort;
    return row;
}

//==== Delivering the input ====================================================================

static void DgrmFuzz_Deliver(int dest, const uint8_t *data, int length) {
    int           socket = -1;
    net_lanaddr_t from = {};
    switch (dest) {
    case DEST_ACCEPT_A:
    case DEST_ACCEPT_B:
        socket = memlan_accept;
        from = MemLan_Addr(dest == DEST_ACCEPT_A ? DGRM_FUZZ_PEER_A : DGRM_FUZZ_PEER_B, 27001);
        break;
    case DEST_CONNECTION:
    case DEST_FORGED:
        socket = memlan_newest;
        if (MemLan_Socket(socket))
            from = dest == DEST_CONNECTION ? memlan_sockets[socket].peer
                                           : MemLan_Addr(DGRM_FUZZ_STRANGER, 27001);
        break;
    default:
        socket = net_landrivers[0].control_socket;
        from = MemLan_Addr(DGRM_FUZZ_REPLIER, 26000);
        break;
    }
    memlan_socket_t *sock = MemLan_Socket(socket);
    if (sock)
        sock->queue.push_back({from, std::vector<uint8_t>(data, data + length)});
}

// One host frame's network work: the search's reading of replies, then new connections and
// every client's messages.
static void DgrmFuzz_Serve(int dest) {
    dgrm_fuzz_clock += 0.1;
    if (dest == DEST_SEARCH) {
        net_current_driver = NET_DRIVER_DATAGRAM;
        net_drivers[NET_DRIVER_DATAGRAM].SearchForHosts(0);
        return;
    }
    Host_CheckForNewClients();
    SV_ProcessClients();
}

// Every client goes and every queue is emptied, so that each input starts alike.
static void DgrmFuzz_Reset(void) {
    Fuzz_Run([] {
        for (int i = 0; i < svstatic.maxclients; i++) {
            current_client = &svstatic.clients[i];
            SV_RemoveClient(1);
        }
    });
    current_client = nullptr;
    for (memlan_socket_t &sock : memlan_sockets)
        sock.queue.clear();
    net_server_count = 0;
    memlan_newest = -1;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    net_landrivers[0] = MemLan_Row();
    net_landriver_count = 1;
    sys_test_clock = &dgrm_fuzz_clock;
    if (Fuzz_StartGameHost({"-dedicated", "4"}, true).empty() || memlan_accept == -1)
        abort();
    Cvar_Set("net_messagetimeout", "300");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SZ_Reset(&cmd_buffer);
    if (!sv.active && !Fuzz_SpawnLevel("kel1m4"))
        abort();                            // the sample level itself must always start
    size_t at = 0;
    while (at + 3 <= size) {
        int dest = data[at] % DEST_COUNT;
        int length = data[at + 1] << 8 | data[at + 2];
        at += 3;
        if (length > (int)(size - at))
            length = (int)(size - at);
        DgrmFuzz_Deliver(dest, data + at, length);
        at += length;
        if (Fuzz_Run([dest] { DgrmFuzz_Serve(dest); }) != FUZZ_ACCEPTED)
            break;
    }
    DgrmFuzz_Reset();
    return 0;
}
