// host_cmd_fixture.h: the sample level on a dedicated host with four client slots for the host
// command tests: slot 0 is a client connected over the loopback (the host's own player), the
// others stand for remote clients with connections the network layer never touches. Lines run
// from the console or as a slot's string command; what the slots were sent is decoded.
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/host_local.h"
#include "core/sys.h"
#include "server/world.h"
#include "tests/server/sv_host_fixture.h"
#include "ui/keys.h"

#define HOST_TEST_SLOTS 4

class HostCmdTest : public ::testing::Test {
protected:
    vsocket_t remote[HOST_TEST_SLOTS];      // slot 0 uses the loopback one instead
    byte      client_message[1024];

    void SetUp() override { Start({"-dedicated", "4"}); }

    void TearDown() override {
        sys_dedicated = 0;
        clstatic = clstatic_t{};
        pack1_layout = pack2_layout = 0;
    }

    // The host, the level and the four slots; deathmatch 0 unless told otherwise.
    void Start(const std::vector<std::string> &switches, bool deathmatch = false) {
        SvHost_Start(switches);
        Cvar_Set("deathmatch", deathmatch ? "1" : "0");
        ASSERT_TRUE(SvHost_Spawn("kel1m4"));
        clstatic.state = CA_DISCONNECTED;
        net_drivers[NET_DRIVER_LOOPBACK].initialized = Loop_Init() != -1;
        ASSERT_NE(NET_Connect("local"), nullptr);
        Host_CheckForNewClients();
        clstatic.state = CA_DEDICATED;
        ASSERT_TRUE(svstatic.clients[0].active);
        for (int i = 1; i < HOST_TEST_SLOTS; i++)
            AddRemote(i, ("remote" + std::to_string(i)).c_str());
        Rename(0, "local");
        for (int i = 0; i < HOST_TEST_SLOTS; i++) {
            svstatic.clients[i].spawned = 1;
            SZ_Reset(&svstatic.clients[i].message);
        }
        Test_TakeConsole();
    }

    // An active slot whose connection is a closed record of the datagram driver: sends and
    // closes pass it by, and the kick test can tell it from the host's own player.
    void AddRemote(int slot, const char *name) {
        vsocket_t *sock = &remote[slot];
        memset(sock, 0, sizeof(*sock));
        sock->driver = NET_DRIVER_DATAGRAM;
        sock->disconnected = 1;
        sock->connect_time = net_time;
        snprintf(sock->address, sizeof(sock->address), "10.0.0.%d:26000", slot);
        svclient_t *c = &svstatic.clients[slot];
        c->active = 1;
        c->client_connection = sock;
        c->message = sizebuf_t{1, 0, c->msgbuf, SV_CLIENT_MESSAGE, 0, "test"};
        Rename(slot, name);
        net_connected_clients++;
    }

    // Level changes and shutdowns wait for every remote client to take their goodbye, which
    // the stand-ins never do: they leave first.
    void DropRemotes() {
        for (int i = 1; i < HOST_TEST_SLOTS; i++) {
            if (!svstatic.clients[i].active)
                continue;
            svstatic.clients[i].active = 0;
            net_connected_clients--;
        }
    }

    void Rename(int slot, const char *name) {
        svclient_t *c = &svstatic.clients[slot];
        COM_StrCopyN(c->name, name, MAX_CLIENT_NAME - 1);
        c->edict->v.player_name = PR_StringValue(c->name);
    }

    // A string command as the slot's client sends it.
    void RunAs(int slot, const std::string &line) {
        current_client = &svstatic.clients[slot];
        current_player = current_client->edict;
        Cmd_Execute(line.c_str(), CMD_FROM_CLIENT);
    }

    // The local client as connected, its outgoing message readable with Forwarded().
    void ConnectClientSide() {
        clstatic.state = CA_CONNECTED;
        clstatic.message = sizebuf_t{0, 0, client_message, (int)sizeof(client_message), 0, "t"};
    }

    std::string Forwarded() {
        const sizebuf_t &m = clstatic.message;
        if (m.cursize < 2 || m.data[0] != clc_stringcmd || m.data[m.cursize - 1] != 0)
            return m.cursize ? "?" : "";
        return std::string((const char *)m.data + 1, m.cursize - 2);
    }

    svclient_t *Slot(int slot) { return &svstatic.clients[slot]; }
    edict_t    *Player(int slot) { return svstatic.clients[slot].edict; }
};

typedef std::vector<std::string> host_msgs_t;

inline host_msgs_t HostCmd_Prints(std::initializer_list<std::string> texts) {
    host_msgs_t msgs;
    for (const auto &t : texts)
        msgs.push_back("print:" + t);
    return msgs;
}

// The host's services in a message, one text each ("print:Kicked by ...", "updatename:2:bob");
// a service it does not know ends the list with "?<code>".
inline host_msgs_t HostCmd_Decode(const sizebuf_t &buf) {
    SvHost_SetMessage(buf);
    host_msgs_t seen;
    while (net_read_count < net_message.cursize) {
        int code = NET_ReadByte();
        switch (code) {
        case svc_print:
            seen.push_back(std::string("print:") + NET_ReadString());
            break;
        case svc_stufftext:
            seen.push_back(std::string("stufftext:") + NET_ReadString());
            break;
        case svc_updatename: {
            int slot = NET_ReadByte();
            seen.push_back("updatename:" + std::to_string(slot) + ":" + NET_ReadString());
            break;
        }
        case svc_updatefrags: {
            int slot = NET_ReadByte();
            seen.push_back("updatefrags:" + std::to_string(slot) + ":" +
                           std::to_string(NET_ReadShort()));
            break;
        }
        case svc_updatecolors: {
            int slot = NET_ReadByte();
            seen.push_back("updatecolors:" + std::to_string(slot) + ":" +
                           std::to_string(NET_ReadByte()));
            break;
        }
        case svc_setpause:
            seen.push_back("setpause:" + std::to_string(NET_ReadByte()));
            break;
        case svc_signonnum:
            seen.push_back("signonnum:" + std::to_string(NET_ReadByte()));
            break;
        case svc_disconnect:
            seen.push_back("disconnect");
            break;
        default:
            seen.push_back("?" + std::to_string(code));
            return seen;
        }
        if (net_bad_read) {
            seen.push_back("bad read");
            break;
        }
    }
    return seen;
}

inline host_msgs_t HostCmd_Taken(sizebuf_t *buf) {
    host_msgs_t seen = HostCmd_Decode(*buf);
    SZ_Reset(buf);
    return seen;
}

