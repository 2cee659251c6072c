// net_test_fixture.h: what the network's test programs share: the engine brought up with client
// slots and the network on the test clock, a scripted driver for the second row of the table,
// a poll procedure that moves the clock, and a loopback pair.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "host/host.h"
#include "core/sys.h"
#include "net/net.h"
#include "server/server.h"
#include "tests/support/test_support.h"

//==== Start-up ================================================================================

inline double net_test_clock;

// Client slots come from the command line as the host makes them ("-listen n",
// "-dedicated"), then NET_Init runs on the test clock at 100 s. Cvar defaults are set again:
// a registration after Cvar_ResetState starts empty.
inline void NetTest_Start(std::initializer_list<const char *> args = {}) {
    // "-nolan" keeps the datagram row's real sockets closed: these programs test the front end.
    std::vector<std::string> words = {"-nolan"};
    words.insert(words.end(), args.begin(), args.end());
    Test_StartEngine(words);
    if (!Cvar_Find(deathmatch.name))
        Cvar_RegisterVariable(&deathmatch);
    memset(&sv, 0, sizeof(sv));
    Host_ParseClientSlots();
    net_test_clock = 100.0;
    sys_test_clock = &net_test_clock;
    NET_Init();
    Cvar_Set("net_messagetimeout", "300");
    Cvar_Set("hostname", "UNNAMED");
    Test_TakeConsole();
}

inline int NetTest_CountList(const vsocket_t *sock) {
    int count = 0;
    for (; sock; sock = sock->next)
        count++;
    return count;
}

inline std::string NetTest_PendingCommands(void) {
    return std::string((const char *)cmd_buffer.data, cmd_buffer.cursize);
}

//==== A clock that moves ======================================================================

// Scheduled once, it advances the test clock by a step at every NET_Poll, so waiting loops
// built on NET_Poll (the search, NET_Connect) come to an end without sleeping.
inline double     net_test_tick_step = 0.05;
inline void       NetTest_Tick(void *arg);
inline net_poll_t net_test_ticker = {nullptr, 0, NetTest_Tick, nullptr};

inline void NetTest_Tick(void *arg) {
    net_test_clock += net_test_tick_step;
    NET_SchedulePoll(&net_test_ticker, 0.0);
}

inline void NetTest_StartTicking(double step = 0.05) {
    net_test_tick_step = step;
    NET_SchedulePoll(&net_test_ticker, 0.0);
}

//==== A scripted driver =======================================================================

// Stands for a remote driver: records what the front end asks and answers as the test says.
struct net_fake_t {
    int                        init_result = 0;
    std::vector<int>           listens;             // every Listen argument
    std::vector<int>           searches;            // every SearchForHosts transmit flag
    std::vector<double>        search_times;
    std::vector<slist_entry_t> found;               // put into the list by a collect pass
    std::vector<std::string>   connect_hosts;
    vsocket_t                 *connect_result = nullptr;
    vsocket_t                 *new_connection = nullptr;
    int                        get_result = 0;
    double                     get_advance = 0;     // clock step at every GetMessage
    int                        can_send = 1;
    int                        send_result = 1;
    int                        sends = 0;
    int                        unreliable_sends = 0;
    int                        closes = 0;
    int                        shutdowns = 0;
};

inline net_fake_t net_fake;

inline net_driver_t NetTest_FakeRow(void) {
    net_driver_t row = {};
    row.name = "Fake";
    row.Init = [] { return net_fake.init_result; };
    row.Listen = [](int on) { net_fake.listens.push_back(on); };
    row.SearchForHosts = [](int transmit) {
        net_fake.searches.push_back(transmit);
        net_fake.search_times.push_back(Sys_Seconds());
        for (const slist_entry_t &entry : net_fake.found)
            if (net_server_count < NET_SERVER_LIST)
                net_server_list[net_server_count++] = entry;
        net_fake.found.clear();
    };
    row.Connect = [](const char *host) -> vsocket_t * {
        net_fake.connect_hosts.push_back(host ? host : "(null)");
        return net_fake.connect_result;
    };
    row.CheckNewConnections = []() -> vsocket_t * {
        vsocket_t *sock = net_fake.new_connection;
        net_fake.new_connection = nullptr;
        return sock;
    };
    row.GetMessage = [](vsocket_t *) {
        net_test_clock += net_fake.get_advance;
        return net_fake.get_result;
    };
    row.SendMessage = [](vsocket_t *, sizebuf_t *) {
        net_fake.sends++;
        return net_fake.send_result;
    };
    row.SendUnreliableMessage = [](vsocket_t *, sizebuf_t *) {
        net_fake.unreliable_sends++;
        return net_fake.send_result;
    };
    row.CanSendMessage = [](vsocket_t *) { return net_fake.can_send; };
    row.CanSendUnreliableMessage = [](vsocket_t *) { return 1; };
    row.Close = [](vsocket_t *) { net_fake.closes++; };
    row.Shutdown = [] { net_fake.shutdowns++; };
    return row;
}

// The fake as row 1, initialized, with a fresh script.
inline void NetTest_InstallFake(void) {
    net_fake = net_fake_t{};
    net_drivers[NET_DRIVER_DATAGRAM] = NetTest_FakeRow();
    net_drivers[NET_DRIVER_DATAGRAM].initialized = 1;
    net_driver_count = 2;
}

// A record from the pool that belongs to the fake.
inline vsocket_t *NetTest_FakeSocket(void) {
    net_current_driver = NET_DRIVER_DATAGRAM;
    vsocket_t *sock = NET_NewVSocket();
    net_current_driver = 0;
    EXPECT_NE(sock, nullptr);
    return sock;
}

inline slist_entry_t NetTest_Entry(const char *name, const char *cname, int maxusers = 8) {
    slist_entry_t entry = {};
    COM_StrCopyN(entry.name, name, sizeof(entry.name) - 1);
    COM_StrCopyN(entry.map, "kel1m4", sizeof(entry.map) - 1);
    COM_StrCopyN(entry.cname, cname, sizeof(entry.cname) - 1);
    entry.users = 2;
    entry.maxusers = maxusers;
    return entry;
}

//==== Messages ================================================================================

struct net_test_message_t {
    byte      data[NET_SOCKET_BUFFER];
    sizebuf_t buf;
};

// A message of length bytes, byte i being (seed + i) & 255.
inline sizebuf_t *NetTest_Message(int length, int seed = 0) {
    static net_test_message_t message;
    for (int i = 0; i < length; i++)
        message.data[i] = (byte)(seed + i);
    message.buf = {0, 0, message.data, (int)sizeof(message.data), length, "test"};
    return &message.buf;
}

inline bool NetTest_ReceivedIs(int length, int seed) {
    if (net_message.cursize != length)
        return false;
    for (int i = 0; i < length; i++)
        if (net_message.data[i] != (byte)(seed + i))
            return false;
    return true;
}
