// net_loop.cpp: the loopback driver, row 0 of the driver table: joins the local client and the
// local server by copying each message into the peer's queue. The records come from the front
// end's pool (net_main.cpp), which also stamps the time and counts.
#include <string.h>

#include "client/client.h"
#include "core/console.h"
#include "core/sys.h"
#include "net/net.h"
#include "server/server.h"

//==== Limits ==================================================================================

// A frame in a receive queue: type (1 reliable, 2 unreliable), the length low byte first, one
// pad byte, then the message. Frames start at multiples of 4.
#define LOOP_FRAME_HEADER  4
#define LOOP_RELIABLE      1
#define LOOP_UNRELIABLE    2

//==== State ===================================================================================

static vsocket_t *loop_client;          // "localhost", the client's side
static vsocket_t *loop_server;          // "LOCAL", the server's side
static int        loop_connect_pending; // connected, not yet picked up by the server

//==== Helpers =================================================================================

static int Loop_AlignLength(int length) {
    return (length + 3) & ~3;
}

static vsocket_t *Loop_PeerOf(const vsocket_t *sock) {
    return (vsocket_t *)sock->driver_data;
}

static void Loop_ClearSide(vsocket_t *sock) {
    sock->receive_length = 0;
    sock->send_length = 0;
    sock->can_send = 1;
}

static bool Loop_Fits(const vsocket_t *peer, const sizebuf_t *data) {
    return peer->receive_length + data->cursize + LOOP_FRAME_HEADER <= NET_SOCKET_BUFFER;
}

// The caller has checked that the frame fits.
static void Loop_AppendFrame(vsocket_t *peer, int type, const sizebuf_t *data) {
    byte *frame = peer->receive_buffer + peer->receive_length;
    int   length = data->cursize;
    frame[0] = (byte)type;
    frame[1] = (byte)(length & 0xff);
    frame[2] = (byte)(length >> 8);
    memcpy(frame + LOOP_FRAME_HEADER, data->data, length);
    peer->receive_length = Loop_AlignLength(peer->receive_length + length + LOOP_FRAME_HEADER);
}

// No LAN address reads "local", so the name to connect to tells the loopback's entry.
static bool Loop_IsOwnEntry(const slist_entry_t *entry) {
    return entry->driver == net_current_driver && COM_StrCompare(entry->cname, "local") == 0;
}

// Holds the side in *side, taking a record for it when it has none; false when the pool is
// empty.
static bool Loop_HoldSide(vsocket_t **side, const char *address) {
    if (!*side) {
        *side = NET_NewVSocket();
        if (!*side) {
            Con_Printf("Loop_Connect: no vsocket available\n");
            return false;
        }
        COM_StrCopy((*side)->address, address);
    }
    Loop_ClearSide(*side);
    return true;
}

//==== Driver ==================================================================================

int Loop_Init(void) {
    loop_client = nullptr;              // a fresh pool holds neither side
    loop_server = nullptr;
    loop_connect_pending = 0;
    return clstatic.state == CA_DEDICATED ? -1 : 0;
}

void Loop_Listen(int on) {
}

// The local server is entry 0: this row is asked first in every pass, so it takes entry 0 in
// the first one and refreshes it later, keeping what the other rows found behind it. A list
// begun before the server came up is left alone; the next search lists it.
void Loop_SearchForHosts(int transmit) {
    if (!sv.active)
        return;
    slist_entry_t *entry = &net_server_list[0];
    if (net_server_count > 0 && !Loop_IsOwnEntry(entry))
        return;
    memset(entry, 0, sizeof(*entry));
    const char *name = COM_StrCompare(hostname.string, "UNNAMED") == 0 ? "local"
                                                                        : hostname.string;
    COM_StrCopyN(entry->name, name, (int)sizeof(entry->name) - 1);
    COM_StrCopyN(entry->map, sv.name, (int)sizeof(entry->map) - 1);
    COM_StrCopyN(entry->cname, "local", (int)sizeof(entry->cname) - 1);
    entry->users = net_connected_clients;
    entry->maxusers = svstatic.maxclients;
    entry->driver = net_current_driver;
    if (net_server_count == 0)
        net_server_count = 1;
}

// Exactly "local": the front end compares without regard to case, this driver does not.
vsocket_t *Loop_Connect(const char *host) {
    if (!host || COM_StrCompare(host, "local") != 0)
        return nullptr;
    if (!Loop_HoldSide(&loop_client, "localhost"))
        return nullptr;
    if (!Loop_HoldSide(&loop_server, "LOCAL"))
        return nullptr;
    loop_client->driver_data = loop_server;
    loop_server->driver_data = loop_client;
    // Only a complete pair is pending: the server must never pick up a side without a record.
    loop_connect_pending = 1;
    return loop_client;
}

vsocket_t *Loop_CheckNewConnections(void) {
    if (!loop_connect_pending)
        return nullptr;
    loop_connect_pending = 0;
    // The client may have closed its side before the server came to look.
    if (!loop_client || !loop_server)
        return nullptr;
    Loop_ClearSide(loop_client);
    Loop_ClearSide(loop_server);
    return loop_server;
}

int Loop_GetMessage(vsocket_t *sock) {
    if (sock->receive_length == 0)
        return 0;
    const byte *frame = sock->receive_buffer;
    int         type = frame[0];
    int         length = frame[1] | frame[2] << 8;
    SZ_Reset(&net_message);
    SZ_Append(&net_message, frame + LOOP_FRAME_HEADER, length);

    int taken = Loop_AlignLength(length + LOOP_FRAME_HEADER);
    sock->receive_length -= taken;
    memmove(sock->receive_buffer, sock->receive_buffer + taken, sock->receive_length);

    // The peer's reliable message has arrived: it may send the next one.
    vsocket_t *peer = Loop_PeerOf(sock);
    if (type == LOOP_RELIABLE && peer)
        peer->can_send = 1;
    return type;
}

int Loop_SendMessage(vsocket_t *sock, sizebuf_t *data) {
    vsocket_t *peer = Loop_PeerOf(sock);
    if (!peer)
        return -1;
    if (!Loop_Fits(peer, data))
        Sys_Error("Loop_SendMessage: overflow\n");
    Loop_AppendFrame(peer, LOOP_RELIABLE, data);
    sock->can_send = 0;
    return 1;
}

int Loop_SendUnreliableMessage(vsocket_t *sock, sizebuf_t *data) {
    vsocket_t *peer = Loop_PeerOf(sock);
    if (!peer)
        return -1;
    if (!Loop_Fits(peer, data))
        return 0;
    Loop_AppendFrame(peer, LOOP_UNRELIABLE, data);
    return 1;
}

int Loop_CanSendMessage(vsocket_t *sock) {
    if (!Loop_PeerOf(sock))
        return 0;
    return sock->can_send;
}

int Loop_CanSendUnreliableMessage(vsocket_t *sock) {
    return 1;
}

// The other side keeps its record and drains what is queued; its sends now fail.
void Loop_Close(vsocket_t *sock) {
    vsocket_t *peer = Loop_PeerOf(sock);
    if (peer)
        peer->driver_data = nullptr;
    sock->driver_data = nullptr;
    Loop_ClearSide(sock);
    if (sock == loop_client)
        loop_client = nullptr;
    else if (sock == loop_server)
        loop_server = nullptr;
}

void Loop_Shutdown(void) {
}
