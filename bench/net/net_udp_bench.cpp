// net_udp_bench.cpp: the datagram driver over the real UDP driver on 127.0.0.1: a 64 KB
// reliable message cut into 1,024-byte fragments, each acknowledged before the next goes
// (bytes and fragments per second), and unreliable messages of 64 and 1,024 bytes sent and
// read one by one (messages per second). Two connection records of this process talk to each
// other, so the figures are the driver's and the loopback's cost, with no game around them.
#include <string.h>

#include <benchmark/benchmark.h>

#include "bench/support/bench_support.h"
#include "client/client.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "server/server.h"

//==== Set-up ==================================================================================

#define BENCH_MEMORY    (16 * 1024 * 1024)
#define BENCH_RELIABLE  65536
#define BENCH_FRAGMENT  1024

static vsocket_t *bench_sender, *bench_receiver;
static byte       bench_storage[NET_SOCKET_BUFFER];

// A record of the datagram driver on a new UDP socket of 127.0.0.1.
static vsocket_t *Bench_Record(void) {
    net_current_driver = NET_DRIVER_DATAGRAM;
    vsocket_t *sock = NET_NewVSocket();
    if (!sock)
        Bench_Fail("no connection record");
    sock->socket = WINS_OpenSocket(0);
    sock->lan_driver = NET_LAN_UDP;
    return sock;
}

static void Bench_Start(void) {
    if (bench_sender)
        return;
    std::string dir = Bench_StartEngine({}, BENCH_MEMORY);
    static std::string arg_text[] = {"", "-basedir", dir, "-ip", "127.0.0.1"};
    static const char *args[5];
    for (int i = 0; i < 5; i++)
        args[i] = arg_text[i].c_str();
    COM_ReplaceArgs(5, args);
    Cvar_RegisterVariable(&deathmatch);
    Host_ParseClientSlots();
    Sys_Startup();
    NET_Init();
    if (!net_landrivers[NET_LAN_UDP].initialized)
        Bench_Fail("the UDP driver did not start");

    bench_sender = Bench_Record();
    bench_receiver = Bench_Record();
    WINS_GetSocketAddr(bench_receiver->socket, &bench_sender->addr);
    WINS_GetSocketAddr(bench_sender->socket, &bench_receiver->addr);
    for (int i = 0; i < NET_SOCKET_BUFFER; i++)
        bench_storage[i] = (byte)(i * 7);
}

//==== Benchmarks ==============================================================================

static void BM_ReliableMessage64K(benchmark::State &state) {
    Bench_Start();
    net_maxdatagram = BENCH_FRAGMENT;
    sizebuf_t message = {0, 0, bench_storage, NET_SOCKET_BUFFER, BENCH_RELIABLE, "bench"};
    for (auto _ : state) {
        if (NET_SendMessage(bench_sender, &message) != 1)
            Bench_Fail("the reliable send failed");
        for (;;) {
            int result = NET_GetMessage(bench_receiver);
            if (result == -1 || NET_GetMessage(bench_sender) == -1)
                Bench_Fail("the connection was lost");
            if (result == 1)
                break;
        }
        while (!NET_CanSendMessage(bench_sender))       // the last acknowledgement
            if (NET_GetMessage(bench_sender) == -1)
                Bench_Fail("the connection was lost");
        if (net_message.cursize != BENCH_RELIABLE)
            Bench_Fail("the message arrived cut");
    }
    state.SetBytesProcessed(state.iterations() * BENCH_RELIABLE);
    double fragments = (double)state.iterations() * (BENCH_RELIABLE / BENCH_FRAGMENT);
    state.counters["fragments/s"] = benchmark::Counter(fragments, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReliableMessage64K)->Unit(benchmark::kMicrosecond);

static void BM_UnreliablePackets(benchmark::State &state) {
    Bench_Start();
    int       length = (int)state.range(0);
    sizebuf_t message = {0, 0, bench_storage, NET_SOCKET_BUFFER, length, "bench"};
    for (auto _ : state) {
        if (NET_SendUnreliableMessage(bench_sender, &message) != 1)
            Bench_Fail("the unreliable send failed");
        int result;
        while ((result = NET_GetMessage(bench_receiver)) == 0) {
        }
        if (result != 2)
            Bench_Fail("the connection was lost");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_UnreliablePackets)->Arg(64)->Arg(1024);
