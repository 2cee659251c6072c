// net_loop_test.cpp: the loopback pair through the front end: the frame queue's arithmetic and
// limits, the one reliable message in flight, pairing once per connect, closing one side, the
// server-list entry, and the pool running dry in the middle of a connect.
#include <string.h>

#include "core/console.h"
#include "tests/net/net_test_fixture.h"

//==== Helpers =================================================================================

struct loop_pair_t {
    // Both ends of one loopback connection. The pool owns the records, so this struct only borrows
    // the pointers, and a closed end must not be used as a live link afterwards.
    vsocket_t *client;
    vsocket_t *server;
};

// Makes the pair in the order the driver needs: the client's connect first, since the server side
// has nothing to pick up before it. EXPECT does not stop the test, so a failed connect comes back
// as a null pointer in the pair.
static loop_pair_t LoopTest_Pair(void) {
    loop_pair_t pair;
    pair.client = NET_Connect("local");
    pair.server = NET_CheckNewConnections();
    EXPECT_NE(pair.client, nullptr);
    EXPECT_NE(pair.server, nullptr);
    return pair;
}

//==== Frames ==================================================================================

TEST(NetLoop, QueueLengthsAndDrainOrder) {
    // One message to send: reliable is 1 or 0, length counts payload bytes, and result is what the
    // send call must return, 1 for queued and 0 for dropped.
    struct send_t {
        int reliable, length, result;
    };
    // A frame costs a 4-byte header plus the payload, rounded up to a multiple of 4. So 1 byte
    // takes 4 + 1 = 5, rounded to 8, and 5 bytes take 9, rounded to 12. The queue holds 65536
    // bytes: behind an 8-byte frame a payload of 65524 ends exactly there (8 + 4 + 65524), while
    // 65525 is refused and the queue stays at 8. No row sends two reliable messages, because a
    // second one may not go out before the first is read.
    static const struct {
        const char            *what;
        std::vector<send_t>    sends;
        int                    queued;     // receive_length afterwards
    } cases[] = {
        {"1-byte reliable takes 8", {{1, 1, 1}}, 8},
        {"unreliable 3 and 5 take 8 + 12", {{0, 3, 1}, {0, 5, 1}}, 20},
        {"empty message is a bare header", {{0, 0, 1}}, 4},
        {"aligned message adds no pad", {{0, 4, 1}, {1, 8, 1}}, 8 + 12},
        {"unreliable ending at 65536 fits", {{0, 65532, 1}}, 65536},
        {"one byte more is dropped", {{0, 65533, 0}}, 0},
        {"exact fit behind a frame", {{0, 1, 1}, {0, 65524, 1}}, 65536},
        {"one more behind a frame is dropped", {{0, 1, 1}, {0, 65525, 0}}, 8},
        {"full queue drops, then drains", {{0, 65532, 1}, {0, 0, 0}}, 65536},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start();
        loop_pair_t pair = LoopTest_Pair();

        // Each message gets its own seed, so its contents tell it apart from the others and a
        // swapped or damaged frame shows up in the read-back.
        int seed = 0;
        for (const send_t &send : c.sends) {
            sizebuf_t *message = NetTest_Message(send.length, ++seed);
            int result = send.reliable ? NET_SendMessage(pair.client, message)
                                       : NET_SendUnreliableMessage(pair.client, message);
            EXPECT_EQ(result, send.result);
        }
        // The frames wait in the receiver's record, so the fill level is read from the server
        // although the client did the sending.
        EXPECT_EQ(pair.server->receive_length, c.queued);

        seed = 0;
        for (const send_t &send : c.sends) {
            // The seed moves on for dropped messages too, to stay in step with the sending loop.
            // Skipping it before the continue would compare later frames with the wrong pattern.
            ++seed;
            if (send.result != 1)
                continue;
            // NET_GetMessage tells the kinds apart by its result: 1 for a reliable message, 2 for
            // an unreliable one and 0 when nothing is waiting.
            EXPECT_EQ(NET_GetMessage(pair.server), send.reliable ? 1 : 2);
            EXPECT_TRUE(NetTest_ReceivedIs(send.length, seed));
        }
        EXPECT_EQ(NET_GetMessage(pair.server), 0);
        EXPECT_EQ(pair.server->receive_length, 0);
        EXPECT_EQ(pair.client->receive_length, 0);     // nothing went the other way
    }
}

// An unreliable message that does not fit is dropped with result 0, but a reliable one may not be
// lost, so the same overflow ends the program. Here 65000 bytes take 65004 of the queue, and the
// next frame of 604 would end at 65608, past 65536.
TEST(NetLoop, ReliableThatDoesNotFitIsFatal) {
    NetTest_Start();
    loop_pair_t pair = LoopTest_Pair();
    ASSERT_EQ(NET_SendUnreliableMessage(pair.client, NetTest_Message(65000)), 1);
    EXPECT_EQ(Test_ExpectFatal([&] { NET_SendMessage(pair.client, NetTest_Message(600)); }),
              "Loop_SendMessage: overflow\n");
}

// The right to send reliably belongs to the sender's record. Sending a reliable frame takes it
// away, and it comes back when the peer reads that very frame, not when the peer reads just
// anything.
TEST(NetLoop, OneReliableInFlightUntilThePeerReadsIt) {
    NetTest_Start();
    loop_pair_t pair = LoopTest_Pair();
    EXPECT_EQ(NET_CanSendMessage(pair.client), 1);

    ASSERT_EQ(NET_SendUnreliableMessage(pair.client, NetTest_Message(3)), 1);
    EXPECT_EQ(NET_CanSendMessage(pair.client), 1);     // unreliable frames do not hold it
    ASSERT_EQ(NET_SendMessage(pair.client, NetTest_Message(5)), 1);
    EXPECT_EQ(NET_CanSendMessage(pair.client), 0);

    // Traffic the other way and the unreliable frame ahead of it do not free the sender.
    ASSERT_EQ(NET_SendMessage(pair.server, NetTest_Message(2)), 1);
    // The client's read empties its own queue and hands the right back to the server. The server's
    // first read then takes the 3-byte unreliable frame, which was queued ahead of the reliable
    // one, so the client must still wait.
    EXPECT_EQ(NET_GetMessage(pair.client), 1);
    EXPECT_EQ(NET_GetMessage(pair.server), 2);
    EXPECT_EQ(NET_CanSendMessage(pair.client), 0);

    EXPECT_EQ(NET_GetMessage(pair.server), 1);
    EXPECT_EQ(NET_CanSendMessage(pair.client), 1);
    EXPECT_EQ(NET_CanSendMessage(pair.server), 1);     // the client read the server's frame
}

//==== Connecting ==============================================================================

TEST(NetLoop, OnlyExactlyLocalConnects) {
    // The fake driver in the other row records every connect and search it is asked for, so its
    // empty lists show that a refused spelling is not passed on to a remote driver.
    static const struct {
        const char *host;
        bool        connects;
    } cases[] = {
        {"local", true},
        {"LOCAL", false},       // the front end sends it here alone, and this driver refuses
        {"Local", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        NetTest_Start();
        NetTest_InstallFake();
        vsocket_t *sock = NET_Connect(c.host);
        EXPECT_EQ(sock != nullptr, c.connects);
        EXPECT_TRUE(net_fake.connect_hosts.empty());   // never reached the other row
        EXPECT_TRUE(net_fake.searches.empty());
        // One successful connect takes two records at once, the client's and the server's, even
        // before the server has asked for new connections.
        EXPECT_EQ(NetTest_CountList(net_active_sockets), c.connects ? 2 : 0);
        if (sock) {
            EXPECT_STREQ(sock->address, "localhost");
            EXPECT_EQ(sock->driver, NET_DRIVER_LOOPBACK);
        }
    }
}

// A connect leaves a pending mark that the server's first look consumes, so later looks return
// null until someone connects again.
TEST(NetLoop, ServerPicksUpEachConnectOnce) {
    NetTest_Start();
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);

    vsocket_t *client = NET_Connect("local");
    ASSERT_NE(client, nullptr);
    vsocket_t *server = NET_CheckNewConnections();
    ASSERT_NE(server, nullptr);
    EXPECT_STREQ(server->address, "LOCAL");
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);

    // A second connect while both sides are held reuses them and pairs them afresh: queued
    // frames are dropped and the server sees a new connection once more.
    ASSERT_EQ(NET_SendMessage(client, NetTest_Message(10)), 1);
    // The 10-byte message above left the client unable to send and 16 bytes waiting at the server
    // (4 + 10, rounded up). Reconnecting has to clear both, or the new session would start with
    // old data and a blocked sender.
    EXPECT_EQ(NET_Connect("local"), client);
    EXPECT_EQ(NET_CheckNewConnections(), server);
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);
    EXPECT_EQ(server->receive_length, 0);
    EXPECT_EQ(NET_CanSendMessage(client), 1);
    EXPECT_EQ(NetTest_CountList(net_active_sockets), 2);
}

// With no local client to serve, the loopback row stays uninitialized, so the front end skips it
// for connects and for new connections, and no record is taken.
TEST(NetLoop, DedicatedServerHasNoLoopback) {
    NetTest_Start({"-dedicated"});
    EXPECT_EQ(net_drivers[NET_DRIVER_LOOPBACK].initialized, 0);
    EXPECT_EQ(NET_Connect("local"), nullptr);
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);
    EXPECT_EQ(net_active_sockets, nullptr);
}

//==== Closing =================================================================================

TEST(NetLoop, ClosingOneSideLeavesTheOtherDraining) {
    // Both directions are run because either end may leave first, and the end that stays must
    // behave the same way.
    for (bool close_client : {true, false}) {
        SCOPED_TRACE(close_client ? "client closes" : "server closes");
        NetTest_Start();
        loop_pair_t pair = LoopTest_Pair();
        vsocket_t  *closer = close_client ? pair.client : pair.server;
        vsocket_t  *other = close_client ? pair.server : pair.client;

        ASSERT_EQ(NET_SendMessage(closer, NetTest_Message(4, 7)), 1);
        ASSERT_EQ(NET_SendUnreliableMessage(closer, NetTest_Message(6, 9)), 1);
        NET_Close(closer);
        // Reading a closed record is still valid memory here, since closing puts it back in the
        // pool instead of releasing it.
        EXPECT_EQ(closer->disconnected, 1);

        // With the peer gone, sends fail with -1 and the link reports that it can't send, but the
        // frames already queued stay readable in the order they were sent.
        EXPECT_EQ(NET_SendMessage(other, NetTest_Message(1)), -1);
        EXPECT_EQ(NET_SendUnreliableMessage(other, NetTest_Message(1)), -1);
        EXPECT_EQ(NET_CanSendMessage(other), 0);
        EXPECT_EQ(NET_GetMessage(other), 1);
        EXPECT_TRUE(NetTest_ReceivedIs(4, 7));
        EXPECT_EQ(NET_GetMessage(other), 2);
        EXPECT_TRUE(NetTest_ReceivedIs(6, 9));
        EXPECT_EQ(NET_GetMessage(other), 0);           // drained, never timed out

        // The next connect keeps the side still held and takes a new record for the other.
        vsocket_t *client = NET_Connect("local");
        vsocket_t *server = NET_CheckNewConnections();
        ASSERT_NE(client, nullptr);
        ASSERT_NE(server, nullptr);
        // If the client closed, the server record is the survivor and must come back as the
        // server; otherwise the client record is reused. The message sent below shows that the old
        // and new halves are really joined.
        EXPECT_EQ(close_client ? server : client, other);
        ASSERT_EQ(NET_SendMessage(client, NetTest_Message(3, 1)), 1);
        EXPECT_EQ(NET_GetMessage(server), 1);
        EXPECT_TRUE(NetTest_ReceivedIs(3, 1));
        EXPECT_EQ(NetTest_CountList(net_active_sockets), 2);
    }
}

//==== Pool running dry ========================================================================

TEST(NetLoop, ConnectWithoutRecordsIsRefused) {
    // A connect needs two records, the client's first. With none left it fails at once and holds
    // nothing. With one left the client gets it, the server's half fails, and that one record
    // stays in use, hence held is 1.
    static const struct {
        const char *what;
        int         records_left;   // free records when the connect runs
        int         held;           // records in use afterwards
    } cases[] = {
        {"no record for the client", 0, 0},
        {"no record for the server", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start();
        // Uses up the pool until only records_left are free. With the 5 records of a plain start
        // that means taking 5 or 4, so both rows end with all 5 in use.
        int taken = NetTest_CountList(net_free_sockets) - c.records_left;
        for (int i = 0; i < taken; i++)
            ASSERT_NE(NET_NewVSocket(), nullptr);
        Test_TakeConsole();

        EXPECT_EQ(NET_Connect("local"), nullptr);
        // rfind with position 0 tests only the start of the text, so further output behind the
        // message is accepted.
        EXPECT_EQ(Test_TakeConsole().rfind("Loop_Connect: no vsocket available\n", 0), 0u);
        // A half-made pair is never handed to the server.
        EXPECT_EQ(NET_CheckNewConnections(), nullptr);
        EXPECT_EQ(NetTest_CountList(net_active_sockets), taken + c.held);
    }
}

// The pending mark alone is not enough for a pickup: once the client has closed, the server must
// not be given a link with nobody at the other end.
TEST(NetLoop, ClientGoneBeforeTheServerLooks) {
    NetTest_Start();
    vsocket_t *client = NET_Connect("local");
    ASSERT_NE(client, nullptr);
    NET_Close(client);
    EXPECT_EQ(NET_CheckNewConnections(), nullptr);
}

TEST(NetLoop, FullServerRefusesTheConnect) {
    NetTest_Start();
    // NET_NewVSocket refuses while the client count has reached the limit, so the connect fails
    // although the pool still has free records.
    net_connected_clients = svstatic.maxclients;
    EXPECT_EQ(NET_Connect("local"), nullptr);
    EXPECT_EQ(net_active_sockets, nullptr);
}

//==== Server list =============================================================================

TEST(NetLoop, SearchListsTheLocalServer) {
    // The driver adds an entry only while a server is active. The default name UNNAMED is listed
    // as local, and names and maps are cut to 15 characters, so the map becomes "kel1m4-with-a-l".
    static const struct {
        const char *what;
        int         active;
        const char *hostname;
        const char *listed;         // null: no entry
    } cases[] = {
        {"no local server", 0, "UNNAMED", nullptr},
        {"unnamed server shows as local", 1, "UNNAMED", "local"},
        {"named server", 1, "Castle", "Castle"},
        {"long name is cut to 15", 1, "A-very-long-server-name", "A-very-long-ser"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start({"-listen", "6"});
        Cvar_Set("hostname", c.hostname);
        sv.active = c.active;
        COM_StrCopy(sv.name, "kel1m4-with-a-long-name");
        net_connected_clients = 3;
        net_server_count = 0;
        // The driver is called directly here, so the test has to select the row itself; the entry
        // is expected to carry this driver number.
        net_current_driver = NET_DRIVER_LOOPBACK;

        Loop_SearchForHosts(1);
        if (!c.listed) {
            EXPECT_EQ(net_server_count, 0);
            continue;
        }
        ASSERT_EQ(net_server_count, 1);
        const slist_entry_t &entry = net_server_list[0];
        EXPECT_STREQ(entry.name, c.listed);
        EXPECT_STREQ(entry.map, "kel1m4-with-a-l");
        // cname is the string to connect with, so it stays "local" even when the server is listed
        // under another name such as Castle.
        EXPECT_STREQ(entry.cname, "local");
        EXPECT_EQ(entry.users, 3);
        EXPECT_EQ(entry.maxusers, 6);
        EXPECT_EQ(entry.driver, NET_DRIVER_LOOPBACK);
    }
}
