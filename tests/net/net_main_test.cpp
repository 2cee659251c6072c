// net_main_test.cpp: the front end: start-up from the command line, the pool, calls on null and
// freed records, the time-out and counters of remote links, sending to every client, poll
// order, the server search, connecting by name, the console commands and shutdown. A scripted
// driver in row 1 stands for the remote side; the test clock moves only where a test moves it.
#include <string.h>

#include "core/console.h"
#include "tests/net/net_test_fixture.h"

//==== Start-up ================================================================================

TEST(NetMain, InitFromTheCommandLine) {
    // The pool has one record per client slot, with at least 4 slots, plus one for a local client.
    // A plain start gives 4 + 1 = 5, "-listen 6" gives 6 + 1 = 7, and a dedicated server with its
    // 8 slots gets no extra record. In the last row 27003 wins although -ipxport stands earlier on
    // the line: the order of the lookups decides, not that of the arguments.
    static const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        int                                records, port, listening, loopback;
    } cases[] = {
        {"single player", {}, 5, 26000, 0, 1},
        {"dedicated: no local client", {"-dedicated"}, 8, 26000, 1, 0},
        {"listen server", {"-listen", "6"}, 7, 26000, 1, 1},
        {"-port", {"-port", "27000"}, 5, 27000, 0, 1},
        {"-udpport", {"-udpport", "27001"}, 5, 27001, 0, 1},
        {"-port is looked for first", {"-ipxport", "27002", "-port", "27003"}, 5, 27003, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start(c.args);
        EXPECT_EQ(NetTest_CountList(net_free_sockets), c.records);
        EXPECT_EQ(net_active_sockets, nullptr);
        // Free records carry the disconnected mark from the start, which is what lets the front
        // end refuse a call on a record that is not in use.
        for (vsocket_t *sock = net_free_sockets; sock; sock = sock->next)
            EXPECT_EQ(sock->disconnected, 1);
        EXPECT_EQ(net_port, c.port);
        EXPECT_EQ(net_default_port, c.port);
        EXPECT_EQ(net_listening, c.listening);
        EXPECT_EQ(net_drivers[NET_DRIVER_LOOPBACK].initialized, c.loopback);
        EXPECT_STREQ(net_drivers[NET_DRIVER_LOOPBACK].name, "Loopback");
        // The count covers the rows of the table, not the drivers that came up, so it stays 2 even
        // with a row that failed or was switched off.
        EXPECT_EQ(net_driver_count, 2);
        EXPECT_STREQ(net_drivers[NET_DRIVER_DATAGRAM].name, "Datagram");
        EXPECT_EQ(net_drivers[NET_DRIVER_DATAGRAM].initialized, 0);     // "-nolan"
        EXPECT_STREQ(net_message.name, "NET_Init");
        EXPECT_EQ(net_message.maxsize, MAX_NET_MESSAGE);
        for (const char *name : {"slist", "listen", "maxplayers", "port"})
            EXPECT_TRUE(Cmd_IsCommand(name)) << name;
        for (const char *name : {"net_messagetimeout", "hostname", "_config_modem_hangup"})
            EXPECT_NE(Cvar_Find(name), nullptr) << name;
        EXPECT_EQ(Cvar_Find("_config_com_irq")->archive, 1);
    }
}

// The switch is the last argument, so no number follows it. Start-up stops there instead of
// falling back to the default port. The fixture's start runs inside the lambda because that is
// where the fatal error is raised.
TEST(NetMain, PortSwitchWithoutNumberIsFatal) {
    EXPECT_EQ(Test_ExpectFatal([] { NetTest_Start({"-port"}); }),
              "NET_Init: you must specify a number after -port");
}

//==== Pool ====================================================================================

TEST(NetMain, PoolHandsOutNewestFirstAndRefusesWhenFull) {
    NetTest_Start({"-listen", "2"});         // 4 records for slots and one for the client
    // A new record takes its times from the front end's stored time, not from the clock itself, so
    // NET_SetTime has to run after the clock is moved to 150.
    net_test_clock = 150.0;
    NET_SetTime();
    net_current_driver = NET_DRIVER_LOOPBACK;

    vsocket_t *first = NET_NewVSocket();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->disconnected, 0);
    EXPECT_EQ(first->connect_time, 150.0);
    EXPECT_EQ(first->last_message_time, 150.0);
    // The address is a placeholder until a driver fills in its own, as the loopback does with
    // "localhost".
    EXPECT_STREQ(first->address, "UNSET ADDRESS");
    EXPECT_EQ(first->can_send, 1);
    EXPECT_EQ(first->driver_data, nullptr);

    vsocket_t *second = NET_NewVSocket();
    // New records go to the head of the active list, so the newest comes first and points to the
    // one before it.
    EXPECT_EQ(net_active_sockets, second);
    EXPECT_EQ(second->next, first);

    // Records stay while the server is full, then come again.
    net_connected_clients = 2;
    EXPECT_EQ(NET_NewVSocket(), nullptr);
    net_connected_clients = 1;
    for (int i = 0; i < 3; i++)
        EXPECT_NE(NET_NewVSocket(), nullptr);
    EXPECT_EQ(NET_NewVSocket(), nullptr);    // the pool is empty
    EXPECT_EQ(NetTest_CountList(net_active_sockets), 5);

    // This record is the oldest and so sits at the end of the active list, which means freeing has
    // to search the list for it. It then goes to the head of the free list and is the next one
    // handed out.
    NET_FreeVSocket(first);
    EXPECT_EQ(first->disconnected, 1);
    EXPECT_EQ(net_free_sockets, first);
    EXPECT_EQ(NetTest_CountList(net_active_sockets), 4);
    EXPECT_EQ(NET_NewVSocket(), first);
}

// Freeing has to find the record in the active list first. A record already in the free list and
// one that was never in the pool fail in the same way; linking either in would damage the free
// list.
TEST(NetMain, FreeingARecordNotInUseIsFatal) {
    NetTest_Start();
    vsocket_t *free_record = net_free_sockets;
    EXPECT_EQ(Test_ExpectFatal([&] { NET_FreeVSocket(free_record); }),
              "NET_FreeVSocket: not active\n");
    // Static, so that the lambda can use it without a capture.
    static vsocket_t stranger;
    EXPECT_EQ(Test_ExpectFatal([] { NET_FreeVSocket(&stranger); }),
              "NET_FreeVSocket: not active\n");
}

// The front end checks the record before it calls a driver. Null is refused quietly, while a freed
// record also prints a line, except when the caller only asks whether it can send.
TEST(NetMain, NullAndFreedRecordsAreRefused) {
    NetTest_Start();
    NetTest_InstallFake();
    vsocket_t *freed = NetTest_FakeSocket();
    NET_Close(freed);
    ASSERT_EQ(freed->disconnected, 1);
    ASSERT_EQ(net_fake.closes, 1);
    Test_TakeConsole();

    sizebuf_t *data = NetTest_Message(4);
    // Lambdas without captures convert to plain function pointers, so the two calls that take no
    // message fit the same column as the send calls. Both kinds of send print the name
    // NET_SendMessage.
    static const struct {
        const char *what;
        int (*call)(vsocket_t *, sizebuf_t *);
        int         on_null, on_freed;
        const char *printed;    // for the freed record
    } cases[] = {
        {"get", [](vsocket_t *s, sizebuf_t *) { return NET_GetMessage(s); }, -1, -1,
         "NET_GetMessage: disconnected socket\n"},
        {"send", NET_SendMessage, -1, -1, "NET_SendMessage: disconnected socket\n"},
        {"send unreliable", NET_SendUnreliableMessage, -1, -1,
         "NET_SendMessage: disconnected socket\n"},
        {"can send", [](vsocket_t *s, sizebuf_t *) { return NET_CanSendMessage(s); }, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(nullptr, data), c.on_null);
        EXPECT_EQ(Test_TakeConsole(), "");
        EXPECT_EQ(c.call(freed, data), c.on_freed);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
    }
    NET_Close(nullptr);
    // The freed record is recognised by its disconnected mark, so the driver's close is not called
    // again and the count stays at 1.
    NET_Close(freed);                       // a second close does not free it twice
    EXPECT_EQ(net_fake.closes, 1);
    EXPECT_EQ(net_fake.sends + net_fake.unreliable_sends, 0);
}

//==== Remote links: time-out and counters =====================================================

TEST(NetMain, SilentRemoteLinksCloseOnRead) {
    // The driver is read first, and the silence counts only when it returns 0. With a limit of 300
    // seconds, 300.5 closes the link and 299.5 does not. A message that arrives after 300.5
    // seconds still saves the link, and a driver error is passed on as -1 without closing, so the
    // owner has to close the link itself.
    static const struct {
        const char *what;
        bool        loopback;
        double      silence;
        int         driver_result, result;
        bool        closed;
        int         reliable_in, unreliable_in;
    } cases[] = {
        {"remote silent past the limit is closed", false, 300.5, 0, -1, true, 0, 0},
        {"remote silent within the limit stays", false, 299.5, 0, 0, false, 0, 0},
        {"a reliable message resets the silence", false, 300.5, 1, 1, false, 1, 0},
        {"an unreliable one too", false, 300.5, 2, 2, false, 0, 1},
        {"a failed link is left to its owner", false, 300.5, -1, -1, false, 0, 0},
        {"the loopback is never timed out", true, 1000.0, 0, 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start();
        NetTest_InstallFake();
        net_fake.get_result = c.driver_result;
        vsocket_t *sock = nullptr;
        // The loopback row reads the real server-side record, which is still open and simply has
        // nothing queued. The fake's scripted result plays no part in it.
        if (c.loopback) {
            NET_Connect("local");
            sock = NET_CheckNewConnections();
        } else {
            sock = NetTest_FakeSocket();
        }
        ASSERT_NE(sock, nullptr);
        // Back-dates the last message instead of moving the clock, so that nothing else which
        // depends on the time is disturbed.
        sock->last_message_time = net_test_clock - c.silence;

        EXPECT_EQ(NET_GetMessage(sock), c.result);
        EXPECT_EQ(sock->disconnected, c.closed ? 1 : 0);
        EXPECT_EQ(net_fake.closes, c.closed ? 1 : 0);
        if (c.driver_result > 0) {
            // A message sets the link's time to the present, so the next silence is measured from
            // here.
            EXPECT_EQ(sock->last_message_time, net_test_clock);
        }
        EXPECT_EQ(messages_received, c.reliable_in);
        EXPECT_EQ(unreliable_messages_received, c.unreliable_in);
    }
}

// The counters describe remote traffic that a driver accepted. Of the five sends below, the one
// refused with 0 and the two over the loopback are left out, which leaves one of each kind.
TEST(NetMain, OnlyRemoteSendsAreCounted) {
    NetTest_Start();
    NetTest_InstallFake();
    vsocket_t *remote = NetTest_FakeSocket();
    vsocket_t *local = NET_Connect("local");
    ASSERT_NE(local, nullptr);
    NET_CheckNewConnections();

    EXPECT_EQ(NET_SendMessage(remote, NetTest_Message(3)), 1);
    EXPECT_EQ(NET_SendUnreliableMessage(remote, NetTest_Message(3)), 1);
    net_fake.send_result = 0;
    EXPECT_EQ(NET_SendUnreliableMessage(remote, NetTest_Message(3)), 0);
    EXPECT_EQ(NET_SendMessage(local, NetTest_Message(3)), 1);
    EXPECT_EQ(NET_SendUnreliableMessage(local, NetTest_Message(3)), 1);
    EXPECT_EQ(messages_sent, 1);
    EXPECT_EQ(unreliable_messages_sent, 1);
}

//==== Sending to every client =================================================================

TEST(NetMain, SendToAllWaitsForRemoteClientsOnly) {
    // What a client slot holds. REMOTE_INACTIVE has a connection but is not marked active, which
    // differs from EMPTY, where there is no connection at all.
    enum slot_kind_t { EMPTY, LOCAL, REMOTE, REMOTE_INACTIVE };
    // The result is the number of clients still not served when the time is up. A local client is
    // served at once, or counted as done when skip_local is set. A remote one is sent to once it
    // can take a message, so a link that stays blocked gets no send and costs the whole waiting
    // time.
    static const struct {
        const char              *what;
        std::vector<slot_kind_t> slots;
        int                      skip_local, can_send;
        int                      result, remote_sends;
        bool                     local_gets_it, clock_runs;
    } cases[] = {
        {"only the local client: done at once", {LOCAL}, 0, 0, 0, 0, true, false},
        {"local client left out", {LOCAL}, 1, 0, 0, 0, false, false},
        {"remote that never answers", {LOCAL, REMOTE}, 0, 0, 1, 0, true, true},
        {"remote that acknowledges", {REMOTE, EMPTY}, 0, 1, 0, 1, false, false},
        {"inactive and empty slots are skipped", {REMOTE_INACTIVE, EMPTY}, 0, 0, 0, 0, false,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start({"-listen", "4"});
        NetTest_InstallFake();
        net_fake.can_send = c.can_send;
        // The waiting loop ends by the clock, which stands still in tests. Without this step the
        // row with the silent remote would wait forever.
        net_fake.get_advance = 0.25;        // each read of a silent link takes the clock on
        vsocket_t *local_client = nullptr;
        for (size_t i = 0; i < c.slots.size(); i++) {
            svclient_t *client = &svstatic.clients[i];
            // Only LOCAL and REMOTE slots become active. The inactive slot still gets a connection
            // below, to show that the active mark decides and not the pointer.
            client->active = c.slots[i] != EMPTY && c.slots[i] != REMOTE_INACTIVE;
            if (c.slots[i] == LOCAL) {
                local_client = NET_Connect("local");
                client->client_connection = NET_CheckNewConnections();
            } else if (c.slots[i] != EMPTY) {
                client->client_connection = NetTest_FakeSocket();
            }
        }

        double start = net_test_clock;
        EXPECT_EQ(NET_SendToAllSkipLocal(NetTest_Message(9, 3), 2.0, c.skip_local), c.result);
        EXPECT_EQ(net_fake.sends, c.remote_sends);
        if (c.clock_runs) {
            // In steps of 0.25 the first time past the 2-second limit is 2.25. The upper bound of
            // 3 catches a loop that goes on waiting after the limit.
            EXPECT_GT(net_test_clock - start, 2.0);
            EXPECT_LT(net_test_clock - start, 3.0);
        } else {
            EXPECT_EQ(net_test_clock, start);
        }
        if (local_client) {
            // The broadcast goes out as a reliable message, so the read gives 1, or 0 if the local
            // client was left out.
            EXPECT_EQ(NET_GetMessage(local_client), c.local_gets_it ? 1 : 0);
            if (c.local_gets_it) {
                EXPECT_TRUE(NetTest_ReceivedIs(9, 3));
            }
        }
    }
}

// The plain form leaves nobody out: the local client gets the message, and the result of 0 means
// that no client was missed.
TEST(NetMain, SendToAllSendsToTheLocalClient) {
    NetTest_Start();
    vsocket_t *client = NET_Connect("local");
    svstatic.clients[0].active = 1;
    svstatic.clients[0].client_connection = NET_CheckNewConnections();
    EXPECT_EQ(NET_SendToAll(NetTest_Message(2, 5), 5.0), 0);
    EXPECT_EQ(NET_GetMessage(client), 1);
    EXPECT_TRUE(NetTest_ReceivedIs(2, 5));
}

//==== Connections =============================================================================

TEST(NetMain, NewConnectionsAskTheRemoteRowOnlyWhileListening) {
    // The rows are asked in table order and the first connection found is returned, so the
    // loopback wins when both have one waiting. Only the remote row depends on the listening flag.
    static const struct {
        const char *what;
        int         listening;
        bool        local_pending, remote_pending;
        int         expect;         // 0 none, 1 the local record, 2 the remote one
    } cases[] = {
        {"nothing waiting", 1, false, false, 0},
        {"remote while listening", 1, false, true, 2},
        {"remote while not listening", 0, false, true, 0},
        {"the loopback always", 0, true, false, 1},
        {"the loopback first", 1, true, true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start({"-listen", "4"});
        NetTest_InstallFake();
        // Set directly and not through the listen command, which would also call the drivers.
        net_listening = c.listening;
        // Made in every row, so that there is a record to compare with, but handed to the fake
        // only when a remote connection is to be pending.
        vsocket_t *remote = NetTest_FakeSocket();
        if (c.remote_pending)
            net_fake.new_connection = remote;
        if (c.local_pending) {
            ASSERT_NE(NET_Connect("local"), nullptr);
        }

        vsocket_t *sock = NET_CheckNewConnections();
        if (c.expect == 0)
            EXPECT_EQ(sock, nullptr);
        else if (c.expect == 1)
            EXPECT_STREQ(sock ? sock->address : "", "LOCAL");
        else
            EXPECT_EQ(sock, remote);
    }
}

TEST(NetMain, ConnectByNameOrSearch) {
    static const slist_entry_t castle = NetTest_Entry("Castle", "10.0.0.1:26000");
    static const slist_entry_t keep = NetTest_Entry("Keep", "10.0.0.2:26000");
    static const struct {
        const char                *what;
        const char                *host;
        std::vector<slist_entry_t> listed;   // in the list before the call
        std::vector<slist_entry_t> found;    // found by the search
        bool                       accept;   // the remote row connects
        bool                       connects, searched;
        std::vector<std::string>   asked;    // what the remote row was asked to connect to
        const char                *printed;  // part of the console text; "" anything
    } cases[] = {
        {"no host, one server found", nullptr, {}, {castle}, true, true, true,
         {"10.0.0.1:26000"}, "Connecting to...\nCastle @ 10.0.0.1:26000\n\n"},
        {"empty host counts as none", "", {}, {castle}, true, true, true, {"10.0.0.1:26000"},
         "Connecting to..."},
        {"no host, two servers: nobody is asked", nullptr, {}, {castle, keep}, true, false,
         true, {}, "Looking for Vorth servers..."},
        {"no host, none found", nullptr, {}, {}, true, false, true, {},
         "No Vorth servers found.\n\n"},
        {"listed name, any case, skips the search", "KEEP", {castle, keep}, {}, true, true,
         false, {"10.0.0.2:26000"}, ""},
        {"name found by a silent search", "keep", {}, {castle, keep}, true, true, true,
         {"10.0.0.2:26000"}, ""},
        {"unknown host goes out as given", "10.0.0.9", {}, {}, true, true, true,
         {"10.0.0.9"}, ""},
        {"refused host prints the list", "10.0.0.9", {}, {castle}, false, false, true,
         {"10.0.0.9"}, "\nServer          Map             Users\n"
                       "--------------- --------------- -----\n"
                       "Castle          kel1m4           2/ 8\n== end list ==\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start();
        NetTest_InstallFake();
        // NET_Connect runs the search to its end before it returns, and the search ends by time,
        // so the clock has to move on its own here.
        NetTest_StartTicking();
        // Fills the list as an earlier search would have left it, which is what allows the row
        // with "KEEP" to skip its own search.
        for (const slist_entry_t &entry : c.listed)
            net_server_list[net_server_count++] = entry;
        net_fake.found = c.found;
        vsocket_t *remote = NetTest_FakeSocket();
        // When the row does not accept, the fake has no record to return, which stands for a
        // refused connect.
        if (c.accept)
            net_fake.connect_result = remote;

        vsocket_t *sock = NET_Connect(c.host);
        EXPECT_EQ(sock, c.connects ? remote : nullptr);
        // The fake notes each search call, so an empty list means that the name was answered from
        // the list already held.
        EXPECT_EQ(!net_fake.searches.empty(), c.searched);
        EXPECT_EQ(net_fake.connect_hosts, c.asked);
        EXPECT_EQ(net_search_active, 0);
        std::string printed = Test_TakeConsole();
        // An empty expected text is found in any output, so those rows do not check what is
        // printed.
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        if (c.host && *c.host) {
            EXPECT_EQ(printed.find("Looking for"), std::string::npos);  // a silent search
        }
    }
}

//==== Poll procedures =========================================================================

static std::vector<int> net_test_poll_order;

// The argument carries the procedure's number inside the pointer value; going through intptr_t
// keeps the cast well defined. Nothing is dereferenced.
static void NetTest_Record(void *arg) {
    net_test_poll_order.push_back((int)(intptr_t)arg);
}

TEST(NetMain, PollRunsDueProceduresInTimeThenSchedulingOrder) {
    NetTest_Start();
    net_test_poll_order.clear();
    // The caller owns these records and the queue refers to them while they wait, so they must
    // live until they have run. All five have done so by the end of the test.
    net_poll_t polls[5];
    const double delays[5] = {1.0, 0.5, 1.0, 0.5, 3.0};
    for (int i = 0; i < 5; i++) {
        polls[i] = {nullptr, 0, NetTest_Record, (void *)(intptr_t)i};
        NET_SchedulePoll(&polls[i], delays[i]);
    }
    // A record may wait only once, so scheduling it again moves it from 3.0 to 0.25. Being entered
    // twice would run it twice and break the links of the queue.
    NET_SchedulePoll(&polls[4], 0.25);        // scheduled again while waiting: moved

    NET_Poll();
    EXPECT_TRUE(net_test_poll_order.empty());
    net_test_clock += 0.5;
    NET_Poll();
    // At 0.5 seconds number 4 is overdue, and 1 and 3 are due exactly now, in the order they were
    // scheduled. Numbers 0 and 2 wait for 1.0.
    EXPECT_EQ(net_test_poll_order, (std::vector<int>{4, 1, 3}));
    net_test_clock += 10.0;
    NET_Poll();
    // The first three do not appear again, because a procedure leaves the queue when it runs and
    // has to be scheduled anew to repeat.
    EXPECT_EQ(net_test_poll_order, (std::vector<int>{4, 1, 3, 0, 2}));
}

//==== Server search ===========================================================================

TEST(NetMain, SearchAsksTwiceAndEndsAfterOneAndAHalfSeconds) {
    static const slist_entry_t castle = NetTest_Entry("Castle", "10.0.0.1:26000");
    // A maximum of 0 users means that the count is not known, so the printed line ends after the
    // map.
    static const slist_entry_t nocount = NetTest_Entry("NoCount", "10.0.0.3:26000", 0);
    static const std::string header = "Server          Map             Users\n"
                                      "--------------- --------------- -----\n";
    // The number listed is the remote servers found plus the local one, if a server is running and
    // the loopback is asked. The silent row still collects 2 entries, so silence affects the
    // printing and not the search. When nothing is found the header is printed all the same.
    static const struct {
        const char                *what;
        int                        silent, local, server_running;
        std::vector<slist_entry_t> found;
        int                        listed;
        std::string                printed;
    } cases[] = {
        {"local and remote servers", 0, 1, 1, {castle, nocount}, 3,
         "Looking for Vorth servers...\n" + header + "local           kel1m4           1/ 6\n"
             "Castle          kel1m4           2/ 8\nNoCount         kel1m4         \n"
             "== end list ==\n\n"},
        {"remote search leaves out the loopback", 0, 0, 1, {castle}, 1,
         "Looking for Vorth servers...\n" + header + "Castle          kel1m4           2/ 8\n"
             "== end list ==\n\n"},
        {"silent search prints nothing", 1, 1, 1, {castle}, 2, ""},
        {"nothing found", 0, 1, 0, {}, 0,
         "Looking for Vorth servers...\n" + header + "No Vorth servers found.\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start({"-listen", "6"});
        NetTest_InstallFake();
        sv.active = c.server_running;
        COM_StrCopy(sv.name, "kel1m4");
        net_connected_clients = 1;
        net_search_silent = c.silent;
        net_search_local = c.local;
        net_fake.found = c.found;
        double start = net_test_clock;

        // Only starts the search. The rest runs from scheduled procedures, so nothing more happens
        // until NET_Poll is called below.
        NET_Slist_f();
        NetTest_StartTicking(0.05);         // behind the first query, which goes out at once
        // The search needs 1.5 seconds, or 30 steps of 0.05. The limit of 100 passes lets a search
        // that never ends fail in the next check instead of hanging the test.
        for (int i = 0; i < 100 && net_search_active; i++)
            NET_Poll();
        ASSERT_EQ(net_search_active, 0);

        EXPECT_EQ(net_server_count, c.listed);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        // Both settings hold for one search and go back to their defaults when it ends, so a
        // silent or remote-only search does not affect the next slist.
        EXPECT_EQ(net_search_silent, 0);
        EXPECT_EQ(net_search_local, 1);
        EXPECT_GE(net_test_clock - start, 1.5);

        // Queries at the start and once more after 0.75 s; collecting passes in between.
        std::vector<double> sent;
        // A nonzero flag marks a call that sends a query; a zero marks one that only collects
        // replies. Only the first kind is counted here.
        for (size_t i = 0; i < net_fake.searches.size(); i++)
            if (net_fake.searches[i])
                sent.push_back(net_fake.search_times[i] - start);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_NEAR(sent[0], 0.0, 1e-9);
        // The second query goes out at the first step at or after its due time, so it may be late
        // by one step of 0.05. The tolerance is a little wider than that.
        EXPECT_NEAR(sent[1], 0.75, 0.06);
        EXPECT_GT(net_fake.searches.size(), 10u);
    }
}

TEST(NetMain, SearchStartedWhileOneRunsDoesNothing) {
    NetTest_Start();
    NET_Slist_f();
    ASSERT_EQ(net_search_active, 1);
    // The planted entry makes a restart visible: the search is never polled here, so the count and
    // the console must stay as they are, whether slist is called directly or as a command.
    net_server_list[0] = NetTest_Entry("Castle", "10.0.0.1:26000");
    net_server_count = 1;
    Test_TakeConsole();

    NET_Slist_f();
    EXPECT_EQ(net_server_count, 1);
    EXPECT_EQ(Test_TakeConsole(), "");
    Cmd_Execute("slist", CMD_FROM_BUFFER);
    EXPECT_EQ(net_server_count, 1);
    EXPECT_EQ(Test_TakeConsole(), "");
}

//==== Console commands ========================================================================

TEST(NetMain, PortCommand) {
    // A valid number goes to both the current and the default port. While listening, the drivers
    // have to stop and start again to use it, and this is queued as two commands, not done on the
    // spot. A refused number changes nothing and queues nothing, even while listening.
    static const struct {
        const char *what;
        const char *line;
        int         listening;
        int         port;           // afterwards
        const char *printed;
        const char *queued;
    } cases[] = {
        {"shows the port", "port", 0, 26000, "\"port\" is \"26000\"\n", ""},
        {"0 is refused", "port 0", 0, 26000, "Bad value, must be between 1 and 65534\n", ""},
        {"65535 is refused", "port 65535", 1, 26000,
         "Bad value, must be between 1 and 65534\n", ""},
        {"65534 is taken", "port 65534", 0, 65534, "", ""},
        {"1 is taken", "port 1", 0, 1, "", ""},
        {"while listening the drivers reopen", "port 27500", 1, 27500, "",
         "listen 0\nlisten 1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start();
        net_listening = c.listening;
        Cmd_Execute(c.line, CMD_FROM_BUFFER);
        EXPECT_EQ(net_port, c.port);
        EXPECT_EQ(net_default_port, c.port);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(NetTest_PendingCommands(), c.queued);
    }
}

TEST(NetMain, MaxPlayersCommand) {
    // The count is brought into the range from 1 to the slot limit, and only the cut from above is
    // reported. Listening follows from the result: 1 player queues "listen 0" if it was on, more
    // than 1 queue "listen 1" if it was off, and nothing is queued when the state already fits.
    // One player also turns deathmatch off.
    static const struct {
        const char *what;
        const char *line;
        int         listening, server_running;
        int         maxclients;     // afterwards, from 16 of a slot limit of 16
        const char *deathmatch;
        const char *printed;
        const char *queued;
    } cases[] = {
        {"shows the count", "maxplayers", 1, 0, 16, "1", "\"maxplayers\" is \"16\"\n", ""},
        {"100 is cut to the limit", "maxplayers 100", 1, 0, 16, "1",
         "\"maxplayers\" set to \"16\"\n", ""},
        {"one player stops listening", "maxplayers 1", 1, 0, 1, "0", "", "listen 0\n"},
        {"0 counts as 1", "maxplayers 0", 0, 0, 1, "0", "", ""},
        {"more players start listening", "maxplayers 4", 0, 0, 4, "1", "", "listen 1\n"},
        {"refused while a server runs", "maxplayers 4", 1, 1, 16, "1",
         "maxplayers can not be changed while a server is running.\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start({"-listen", "16"});
        // Starts from 1, so that the rows with one player show it being cleared.
        Cvar_Set("deathmatch", "1");
        net_listening = c.listening;
        sv.active = c.server_running;
        Cmd_Execute(c.line, CMD_FROM_BUFFER);
        EXPECT_EQ(svstatic.maxclients, c.maxclients);
        EXPECT_STREQ(deathmatch.string, c.deathmatch);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(NetTest_PendingCommands(), c.queued);
    }
}

// Without a number the command only prints the state. Otherwise it stores 0 or 1 and passes that
// on, so 7 reaches the driver as 1.
TEST(NetMain, ListenCommandTellsEveryInitializedDriver) {
    static const struct {
        const char      *what;
        const char      *line;
        int              before, after;
        std::vector<int> told;      // what the remote row's Listen received
        const char      *printed;
    } cases[] = {
        {"shows the state", "listen", 1, 1, {}, "\"listen\" is \"1\"\n"},
        {"on", "listen 1", 0, 1, {1}, ""},
        {"any number but 0 is on", "listen 7", 0, 1, {1}, ""},
        {"off", "listen 0", 1, 0, {0}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NetTest_Start();
        NetTest_InstallFake();
        net_listening = c.before;
        Cmd_Execute(c.line, CMD_FROM_BUFFER);
        EXPECT_EQ(net_listening, c.after);
        EXPECT_EQ(net_fake.listens, c.told);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
    }
    net_fake.listens.clear();
    // The fake from the last row is still installed; only its initialized mark is cleared, and
    // that alone must keep the command from calling it.
    net_drivers[NET_DRIVER_DATAGRAM].initialized = 0;
    Cmd_Execute("listen 1", CMD_FROM_BUFFER);
    EXPECT_TRUE(net_fake.listens.empty());
}

//==== Shutdown ================================================================================

TEST(NetMain, ShutdownClosesEveryLinkAndDriver) {
    NetTest_Start({"-listen", "4"});
    NetTest_InstallFake();
    ASSERT_NE(NET_Connect("local"), nullptr);
    ASSERT_NE(NET_CheckNewConnections(), nullptr);
    NetTest_FakeSocket();

    NET_Shutdown();
    EXPECT_EQ(net_active_sockets, nullptr);
    // Four slots and one local client give 5 records. All of them being back in the free list
    // shows that none was lost or put in twice.
    EXPECT_EQ(NetTest_CountList(net_free_sockets), 5);
    // Each link is closed by the driver that owns it, so the fake sees 1 close and not 3.
    EXPECT_EQ(net_fake.closes, 1);
    EXPECT_EQ(net_fake.shutdowns, 1);
    EXPECT_EQ(net_drivers[NET_DRIVER_LOOPBACK].initialized, 0);
    EXPECT_EQ(net_drivers[NET_DRIVER_DATAGRAM].initialized, 0);
}
