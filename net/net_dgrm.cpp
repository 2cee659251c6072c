// net_dgrm.cpp: the datagram driver, row 1 of the net driver table: reliable and unreliable
// messages over the LAN drivers' datagrams (net_lan.h), the connection control requests
// (connect, server, player and rule queries), the server search, and the commands "net_stats",
// "ban", "test" and "test2". The front end (net_main.cpp) owns the records and the clock.
// Sections: limits, state, packet helpers, sending, receiving, serving control requests,
// connecting, searching, commands, driver life cycle.
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/msg.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "progs/progs.h"
#include "server/server.h"
#include "ui/keys.h"
#include "ui/menu.h"

//==== Limits ==================================================================================

// Game packet: a big-endian word of flags (upper 16 bits) and total length (lower 16), a
// big-endian sequence number, the payload. Control packet: the word, a code, the payload.
#define PKT_LENGTH_MASK      0x0000FFFFu
#define PKT_DATA             0x00010000u
#define PKT_ACK              0x00020000u
#define PKT_EOM              0x00080000u
#define PKT_UNRELIABLE       0x00100000u
#define PKT_CONTROL          0x80000000u
#define PKT_HEADER           8
#define PKT_CONTROL_HEADER   4
#define PKT_MAX_LENGTH       65535

#define CTRL_REQ_CONNECT     1
#define CTRL_REQ_SERVER_INFO 2
#define CTRL_REQ_PLAYER_INFO 3
#define CTRL_REQ_RULE_INFO   4
#define CTRL_REP_ACCEPT      129
#define CTRL_REP_REJECT      130
#define CTRL_REP_SERVER_INFO 131
#define CTRL_REP_PLAYER_INFO 132
#define CTRL_REP_RULE_INFO   133

#define CONTROL_PROTOCOL_VERSION 3
#define DGRM_GAME_NAME       "VORTH"

// A fragment and its header fit one UDP datagram, whatever net_maxdatagram says.
#define DGRM_MAX_FRAGMENT    (NET_LAN_MAX_DATAGRAM - PKT_HEADER)
#define DGRM_RESEND_TIME     1.0        // seconds before an unacknowledged fragment goes again
// A connection whose peer sends nothing at all in this time is closed: the peer of a spoofed
// connect request never answers, and would otherwise hold a client slot for
// net_messagetimeout seconds. A real peer acknowledges the server info at once.
#define DGRM_FIRST_CONTACT   15.0
#define DGRM_DUPLICATE_TIME  2.0        // a repeated connect request this young gets its answer
#define DGRM_CONNECT_TRIES   3
#define DGRM_CONNECT_WAIT    2.5
#define DGRM_MAX_REPLY_TEXT  1023       // a reply's texts always fit one datagram
#define DGRM_MENU_REASON     31
#define DGRM_QUERY_TEXT      255        // names and values the query commands print
#define DGRM_PLAYER_POLLS    20
#define DGRM_PLAYER_POLL     0.1
#define DGRM_RULE_POLL       0.05
#define DGRM_RULE_SILENCE    40         // empty rule polls (2 s) before the query gives up
#define DGRM_QUERY_PLAYERS   64
#define DGRM_SLIST_TEXT      15         // characters of a server-list name or map
#define DGRM_RENAME_LIMIT    1024       // a name clash is resolved in far fewer steps
// A reader serves one socket for at most NET_LAN_READ_PACKETS datagrams or this long, and
// leaves the rest for the next frame: junk must neither hold the frame nor, served one packet
// a frame, queue ahead of real requests until the system drops them.
#define DGRM_READ_SECONDS    0.002

//==== State ===================================================================================

net_landriver_t net_landrivers[NET_MAX_LANDRIVERS] = {
    {"Winsock TCPIP", 0, 0, WINS_Init, WINS_Shutdown, WINS_Listen, WINS_OpenSocket,
     WINS_CloseSocket, WINS_Connect, WINS_CheckNewConnections, WINS_Read, WINS_Write,
     WINS_Broadcast, WINS_AddrToString, WINS_StringToAddr, WINS_GetSocketAddr,
     WINS_GetNameFromAddr, WINS_GetAddrFromName, WINS_AddrCompare, WINS_GetSocketPort,
     WINS_SetSocketPort},
    {"Winsock IPX", 0, 0, WIPX_Init, WIPX_Shutdown, WIPX_Listen, WIPX_OpenSocket,
     WIPX_CloseSocket, WIPX_Connect, WIPX_CheckNewConnections, WIPX_Read, WIPX_Write,
     WIPX_Broadcast, WIPX_AddrToString, WIPX_StringToAddr, WIPX_GetSocketAddr,
     WIPX_GetNameFromAddr, WIPX_GetAddrFromName, WIPX_AddrCompare, WIPX_GetSocketPort,
     WIPX_SetSocketPort},
};
int net_landriver_count = NET_MAX_LANDRIVERS;

int      packetsSent, packetsReSent, packetsReceived, receivedDuplicateCount, shortPacketCount,
    droppedDatagrams;
uint32_t ban_address, ban_mask = 0xFFFFFFFFu;

static byte dgrm_packet[PKT_HEADER + PKT_MAX_LENGTH];  // every game packet built or read
static int  datagram_driver_index;

typedef struct {
    int           running;
    int           lan_driver;
    int           socket;
    int           polls_left;           // "test": polls until it ends; "test2": empty polls
    net_lanaddr_t addr;                 // "test2" asks for each next rule here
} dgrm_query_t;

typedef struct {
    int    packets_left;
    double deadline;                    // Sys_Seconds
} dgrm_budget_t;

static void Datagram_PlayerInfoPoll(void *arg);
static void Datagram_RuleInfoPoll(void *arg);
static dgrm_query_t dgrm_player_query, dgrm_rule_query;
static net_poll_t   dgrm_player_poll = {nullptr, 0, Datagram_PlayerInfoPoll, nullptr};
static net_poll_t   dgrm_rule_poll = {nullptr, 0, Datagram_RuleInfoPoll, nullptr};

//==== Packet helpers ==========================================================================

static void Datagram_PutWord(byte *out, uint32_t value) {
    out[0] = (byte)(value >> 24);
    out[1] = (byte)(value >> 16);
    out[2] = (byte)(value >> 8);
    out[3] = (byte)value;
}

static uint32_t Datagram_GetWord(const byte *in) {
    return (uint32_t)in[0] << 24 | (uint32_t)in[1] << 16 | (uint32_t)in[2] << 8 | in[3];
}

static net_landriver_t *Datagram_LanOf(const vsocket_t *sock) {
    return &net_landrivers[sock->lan_driver];
}

static dgrm_budget_t Datagram_StartBudget(void) {
    return {NET_LAN_READ_PACKETS, Sys_Seconds() + DGRM_READ_SECONDS};
}

// Takes one datagram's share of the budget; false once it is spent.
static bool Datagram_Spend(dgrm_budget_t *budget) {
    if (budget->packets_left <= 0 || Sys_Seconds() > budget->deadline)
        return false;
    budget->packets_left--;
    return true;
}

// A control packet in net_message (cursize bytes received) that may be read from its code on.
static bool Datagram_IsControlPacket(void) {
    if (net_message.cursize < PKT_CONTROL_HEADER)
        return false;
    uint32_t word = Datagram_GetWord(net_message.data);
    if (word == 0xFFFFFFFFu || (word & ~PKT_LENGTH_MASK) != PKT_CONTROL)
        return false;
    return (int)(word & PKT_LENGTH_MASK) == net_message.cursize;
}

// Positions the reader on the code of the control packet in net_message.
static int Datagram_ReadControlCode(void) {
    NET_BeginReading();
    net_read_count = PKT_CONTROL_HEADER;
    return NET_ReadByte();
}

// Control packets are built in net_message: the word first (filled in at the end), the code.
static void Datagram_BeginControl(int code) {
    SZ_Reset(&net_message);
    SZ_WriteLong(&net_message, 0);
    SZ_WriteByte(&net_message, code);
}

static void Datagram_EndControl(void) {
    Datagram_PutWord(net_message.data,
                     PKT_CONTROL | ((uint32_t)net_message.cursize & PKT_LENGTH_MASK));
}

// Sends the control packet in net_message and empties it again.
static void Datagram_SendControl(net_landriver_t *lan, int socket, const net_lanaddr_t *addr) {
    Datagram_EndControl();
    lan->Write(socket, net_message.data, net_message.cursize, addr);
    SZ_Reset(&net_message);
}

// Texts in replies are cut so that a reply always fits one datagram, however long a cvar
// value has grown.
static void Datagram_WriteReplyText(const char *text) {
    char cut[DGRM_MAX_REPLY_TEXT + 1];
    COM_StrCopyN(cut, text ? text : "", DGRM_MAX_REPLY_TEXT);
    SZ_WriteString(&net_message, cut);
}

// The next string of net_message, cut to max characters, into out (max + 1 bytes).
static void Datagram_ReadText(char *out, int max) {
    COM_StrCopyN(out, NET_ReadString(), max);
}

//==== Sending =================================================================================

// The fragment net_maxdatagram allows, never more than one datagram carries.
static int Datagram_FragmentLength(int remaining) {
    int limit = net_maxdatagram;
    if (limit > DGRM_MAX_FRAGMENT || limit < 1)
        limit = DGRM_MAX_FRAGMENT;
    return remaining < limit ? remaining : limit;
}

// Writes the front send_fragment bytes of send_buffer as a data packet of the sequence.
static int Datagram_WriteFragment(vsocket_t *sock, uint32_t sequence) {
    int      length = sock->send_fragment;
    uint32_t flags = PKT_DATA;
    if (length == sock->send_length)
        flags |= PKT_EOM;
    Datagram_PutWord(dgrm_packet, flags | (uint32_t)(length + PKT_HEADER));
    Datagram_PutWord(dgrm_packet + 4, sequence);
    memcpy(dgrm_packet + PKT_HEADER, sock->send_buffer, length);

    sock->can_send = 0;
    if (Datagram_LanOf(sock)->Write(sock->socket, dgrm_packet, length + PKT_HEADER,
                                    &sock->addr) == -1)
        return -1;
    sock->last_send_time = net_time;
    return 1;
}

// The fragment size is kept with the connection: the acknowledgement must remove what was
// sent, even when net_maxdatagram changes while the fragment travels.
static int Datagram_SendNextFragment(vsocket_t *sock) {
    sock->send_fragment = Datagram_FragmentLength(sock->send_length);
    sock->send_next = 0;
    if (Datagram_WriteFragment(sock, sock->send_sequence++) == -1)
        return -1;
    packetsSent++;
    return 1;
}

static int Datagram_ResendFragment(vsocket_t *sock) {
    sock->send_next = 0;
    if (Datagram_WriteFragment(sock, sock->send_sequence - 1) == -1)
        return -1;
    packetsReSent++;
    return 1;
}

int Datagram_SendMessage(vsocket_t *sock, sizebuf_t *data) {
    if (data->cursize < 0 || data->cursize > NET_SOCKET_BUFFER)
        Sys_Error("Datagram_SendMessage: message too long (%d, max = %d)", data->cursize,
                  NET_SOCKET_BUFFER);
    memcpy(sock->send_buffer, data->data, data->cursize);
    sock->send_length = data->cursize;
    return Datagram_SendNextFragment(sock);
}

// An unreliable message is one datagram; one too long for that is dropped, not sent to fail.
int Datagram_SendUnreliableMessage(vsocket_t *sock, sizebuf_t *data) {
    int length = data->cursize + PKT_HEADER;
    if (data->cursize < 0 || length > NET_LAN_MAX_DATAGRAM) {
        Con_DPrintf("Datagram_SendUnreliableMessage: message too long (%d, max = %d)\n",
                    data->cursize, NET_LAN_MAX_DATAGRAM - PKT_HEADER);
        return 0;
    }
    Datagram_PutWord(dgrm_packet, PKT_UNRELIABLE | (uint32_t)length);
    Datagram_PutWord(dgrm_packet + 4, sock->unreliable_send_sequence++);
    memcpy(dgrm_packet + PKT_HEADER, data->data, data->cursize);
    if (Datagram_LanOf(sock)->Write(sock->socket, dgrm_packet, length, &sock->addr) == -1)
        return -1;
    packetsSent++;
    return 1;
}

int Datagram_CanSendMessage(vsocket_t *sock) {
    if (sock->send_next)
        Datagram_SendNextFragment(sock);
    return sock->can_send;
}

int Datagram_CanSendUnreliableMessage(vsocket_t *sock) {
    return 1;
}

//==== Receiving ===============================================================================

// Every valid packet from the peer moves one of these counters on.
static bool Datagram_PeerSilent(const vsocket_t *sock) {
    return sock->receive_sequence == 0 && sock->unreliable_receive_sequence == 0 &&
           sock->ack_sequence == 0;
}

// Result 2 with the payload in net_message, or 0 for a stale datagram.
static int Datagram_TakeUnreliable(vsocket_t *sock, uint32_t sequence, const byte *payload,
                                   int length) {
    if (sequence < sock->unreliable_receive_sequence) {
        Con_DPrintf("Got a stale datagram\n");
        return 0;
    }
    if (sequence != sock->unreliable_receive_sequence) {
        uint32_t count = sequence - sock->unreliable_receive_sequence;
        droppedDatagrams = (int)((uint32_t)droppedDatagrams + count);
        Con_DPrintf("Dropped %u datagram(s)\n", count);
    }
    sock->unreliable_receive_sequence = sequence + 1;
    SZ_Reset(&net_message);
    SZ_Append(&net_message, payload, length);
    return 2;
}

static void Datagram_TakeAck(vsocket_t *sock, uint32_t sequence) {
    if (sequence != sock->send_sequence - 1) {
        Con_DPrintf("Stale ACK received\n");
        return;
    }
    if (sequence != sock->ack_sequence) {
        Con_DPrintf("Duplicate ACK received\n");
        return;
    }
    sock->ack_sequence++;
    if (sock->ack_sequence != sock->send_sequence)
        Con_DPrintf("ack sequencing error\n");

    sock->send_length -= sock->send_fragment;
    if (sock->send_length > 0) {
        memmove(sock->send_buffer, sock->send_buffer + sock->send_fragment, sock->send_length);
        sock->send_next = 1;
        return;
    }
    sock->send_length = 0;
    sock->can_send = 1;
}

// 1 with the whole message in net_message, 0 while fragments are missing, -1 when the
// message grows past what the buffers hold (the connection is given up, nothing is written).
static int Datagram_TakeData(vsocket_t *sock, uint32_t flags, uint32_t sequence,
                             const byte *payload, int length, const net_lanaddr_t *from) {
    byte ack[PKT_HEADER];
    Datagram_PutWord(ack, PKT_ACK | PKT_HEADER);
    Datagram_PutWord(ack + 4, sequence);
    Datagram_LanOf(sock)->Write(sock->socket, ack, PKT_HEADER, from);

    if (sequence != sock->receive_sequence) {
        receivedDuplicateCount++;
        return 0;
    }
    int limit = NET_SOCKET_BUFFER < net_message.maxsize ? NET_SOCKET_BUFFER : net_message.maxsize;
    if (sock->receive_length + length > limit) {
        Con_Printf("Datagram_GetMessage: reliable message too long (%d, max = %d)\n",
                   sock->receive_length + length, limit);
        sock->receive_length = 0;
        return -1;
    }
    sock->receive_sequence++;
    if (!(flags & PKT_EOM)) {
        memcpy(sock->receive_buffer + sock->receive_length, payload, length);
        sock->receive_length += length;
        return 0;
    }
    SZ_Reset(&net_message);
    SZ_Append(&net_message, sock->receive_buffer, sock->receive_length);
    SZ_Append(&net_message, payload, length);
    sock->receive_length = 0;
    return 1;
}

// Only these flag words are game packets; an ACK carries no payload.
static bool Datagram_KnownPacket(uint32_t flags, int length) {
    if (flags == PKT_ACK)
        return length == PKT_HEADER;
    return flags == PKT_UNRELIABLE || flags == PKT_DATA || flags == (PKT_DATA | PKT_EOM);
}

int Datagram_GetMessage(vsocket_t *sock) {
    if (!sock->can_send && net_time - sock->last_send_time > DGRM_RESEND_TIME)
        Datagram_ResendFragment(sock);
    if (Datagram_PeerSilent(sock) && net_time - sock->last_message_time > DGRM_FIRST_CONTACT) {
        Con_DPrintf("Datagram_GetMessage: nothing from %s, connection closed\n", sock->address);
        return -1;
    }

    // Junk, a stranger's packets among it, is dropped and reading goes on, so a flood does not
    // stall the peer's packets behind it; the budget keeps it from holding the frame.
    net_landriver_t *lan = Datagram_LanOf(sock);
    int              result = 0;
    dgrm_budget_t    budget = Datagram_StartBudget();
    while (Datagram_Spend(&budget)) {
        net_lanaddr_t from;
        int length = lan->Read(sock->socket, dgrm_packet, (int)sizeof(dgrm_packet), &from);
        if (length == 0)
            break;
        if (length == -1) {
            Con_Printf("Read error\n");
            return -1;
        }
        if (lan->AddrCompare(&from, &sock->addr) != 0) {
            Con_DPrintf("Forged packet received\n");
            continue;
        }
        if (length < PKT_HEADER) {
            shortPacketCount++;
            continue;
        }
        uint32_t word = Datagram_GetWord(dgrm_packet);
        uint32_t flags = word & ~PKT_LENGTH_MASK;
        if (flags & PKT_CONTROL)
            continue;
        if ((int)(word & PKT_LENGTH_MASK) != length || !Datagram_KnownPacket(flags, length)) {
            shortPacketCount++;
            continue;
        }
        uint32_t    sequence = Datagram_GetWord(dgrm_packet + 4);
        const byte *payload = dgrm_packet + PKT_HEADER;
        int         payload_length = length - PKT_HEADER;
        packetsReceived++;

        if (flags == PKT_UNRELIABLE) {
            result = Datagram_TakeUnreliable(sock, sequence, payload, payload_length);
            break;
        }
        if (flags == PKT_ACK) {
            Datagram_TakeAck(sock, sequence);
            continue;
        }
        result = Datagram_TakeData(sock, flags, sequence, payload, payload_length, &from);
        if (result != 0)
            break;
    }
    if (result == -1)
        return -1;
    if (sock->send_next)
        Datagram_SendNextFragment(sock);
    return result;
}

//==== Serving control requests ================================================================

static void Datagram_Reject(net_landriver_t *lan, int socket, const net_lanaddr_t *addr,
                            const char *reason) {
    Datagram_BeginControl(CTRL_REP_REJECT);
    SZ_WriteString(&net_message, reason);
    Datagram_SendControl(lan, socket, addr);
}

static void Datagram_ServerInfoReply(net_landriver_t *lan, int accept,
                                     const net_lanaddr_t *from) {
    if (COM_StrCompare(NET_ReadString(), DGRM_GAME_NAME) != 0)
        return;
    net_lanaddr_t own;
    lan->GetSocketAddr(accept, &own);
    Datagram_BeginControl(CTRL_REP_SERVER_INFO);
    Datagram_WriteReplyText(lan->AddrToString(&own));
    Datagram_WriteReplyText(hostname.string);
    Datagram_WriteReplyText(sv.name);
    SZ_WriteByte(&net_message, net_connected_clients);
    SZ_WriteByte(&net_message, svstatic.maxclients);
    SZ_WriteByte(&net_message, CONTROL_PROTOCOL_VERSION);
    Datagram_SendControl(lan, accept, from);
}

// The slot of the number-th active client (from 0), or null.
static svclient_t *Datagram_ActiveSlot(int number) {
    if (!svstatic.clients || number < 0)
        return nullptr;
    int slots = svstatic.maxclients < svstatic.client_slot_limit ? svstatic.maxclients
                                                                 : svstatic.client_slot_limit;
    for (int i = 0; i < slots; i++) {
        if (!svstatic.clients[i].active)
            continue;
        if (number-- == 0)
            return &svstatic.clients[i];
    }
    return nullptr;
}

static void Datagram_PlayerInfoReply(net_landriver_t *lan, int accept,
                                     const net_lanaddr_t *from) {
    int number = NET_ReadByte();
    if (net_bad_read)
        return;
    svclient_t *client = Datagram_ActiveSlot(number);
    if (!client)
        return;
    const vsocket_t *connection = client->client_connection;
    Datagram_BeginControl(CTRL_REP_PLAYER_INFO);
    SZ_WriteByte(&net_message, number);
    Datagram_WriteReplyText(client->name);
    SZ_WriteLong(&net_message, client->colors);
    SZ_WriteLong(&net_message, client->edict ? COM_FloatToInt(client->edict->v.frags) : 0);
    SZ_WriteLong(&net_message, connection ? COM_FloatToInt(net_time - connection->connect_time)
                                          : 0);
    Datagram_WriteReplyText(connection ? connection->address : "");
    Datagram_SendControl(lan, accept, from);
}

static void Datagram_RuleInfoReply(net_landriver_t *lan, int accept,
                                   const net_lanaddr_t *from) {
    char previous[MAX_NET_STRING];
    Datagram_ReadText(previous, MAX_NET_STRING - 1);
    cvar_t *var = cvar_list;
    if (previous[0]) {
        var = Cvar_Find(previous);
        if (!var)
            return;
        var = var->next;
    }
    while (var && !var->server)
        var = var->next;

    Datagram_BeginControl(CTRL_REP_RULE_INFO);
    if (var) {
        Datagram_WriteReplyText(var->name);
        Datagram_WriteReplyText(var->string);
    }
    Datagram_SendControl(lan, accept, from);
}

// The port of the connection socket the peer is to talk to.
static int Datagram_SocketPort(net_landriver_t *lan, int socket) {
    net_lanaddr_t own;
    lan->GetSocketAddr(socket, &own);
    return lan->GetSocketPort(&own);
}

static void Datagram_Accept(net_landriver_t *lan, int accept, const net_lanaddr_t *to,
                            int port) {
    Datagram_BeginControl(CTRL_REP_ACCEPT);
    SZ_WriteLong(&net_message, port);
    Datagram_SendControl(lan, accept, to);
}

// A request repeated while its answer travelled gets the same connection again.
static bool Datagram_AnswerDuplicate(net_landriver_t *lan, int lan_index, int accept,
                                     const net_lanaddr_t *from) {
    for (vsocket_t *s = net_active_sockets; s; s = s->next) {
        if (s->driver != datagram_driver_index || s->lan_driver != lan_index)
            continue;
        if (lan->AddrCompare(from, &s->addr) != 0)
            continue;
        if (net_time - s->connect_time >= DGRM_DUPLICATE_TIME)
            continue;
        Datagram_Accept(lan, accept, from, Datagram_SocketPort(lan, s->socket));
        return true;
    }
    return false;
}

static vsocket_t *Datagram_ConnectRequest(net_landriver_t *lan, int lan_index, int accept,
                                          const net_lanaddr_t *from) {
    if (COM_StrCompare(NET_ReadString(), DGRM_GAME_NAME) != 0)
        return nullptr;
    if (NET_ReadByte() != CONTROL_PROTOCOL_VERSION) {
        Datagram_Reject(lan, accept, from, "Incompatible version.\n");
        return nullptr;
    }
    uint32_t sender;
    if (NET_LanInetValue(from, &sender) && (sender & ban_mask) == ban_address) {
        Datagram_Reject(lan, accept, from, "You have been banned.\n");
        return nullptr;
    }
    if (Datagram_AnswerDuplicate(lan, lan_index, accept, from))
        return nullptr;

    vsocket_t *sock = NET_NewVSocket();
    if (!sock) {
        Datagram_Reject(lan, accept, from, "Server is full.\n");
        return nullptr;
    }
    int socket = lan->OpenSocket(0);
    if (socket == -1) {
        NET_FreeVSocket(sock);
        return nullptr;
    }
    if (lan->Connect(socket, from) == -1) {
        lan->CloseSocket(socket);
        NET_FreeVSocket(sock);
        return nullptr;
    }
    sock->socket = socket;
    sock->lan_driver = lan_index;
    sock->addr = *from;
    COM_StrCopyN(sock->address, lan->AddrToString(from), NET_ADDRESS_TEXT - 1);
    Datagram_Accept(lan, accept, from, Datagram_SocketPort(lan, socket));
    return sock;
}

// Serves the control request waiting on the accept socket; a new connection when it was one.
static vsocket_t *Datagram_ServeRequest(net_landriver_t *lan, int lan_index, int accept) {
    net_lanaddr_t from;
    SZ_Reset(&net_message);
    int length = lan->Read(accept, net_message.data, net_message.maxsize, &from);
    if (length < PKT_CONTROL_HEADER)
        return nullptr;
    net_message.cursize = length;
    if (!Datagram_IsControlPacket()) {
        SZ_Reset(&net_message);
        return nullptr;
    }

    vsocket_t *sock = nullptr;
    switch (Datagram_ReadControlCode()) {
    case CTRL_REQ_SERVER_INFO:
        Datagram_ServerInfoReply(lan, accept, &from);
        break;
    case CTRL_REQ_PLAYER_INFO:
        Datagram_PlayerInfoReply(lan, accept, &from);
        break;
    case CTRL_REQ_RULE_INFO:
        Datagram_RuleInfoReply(lan, accept, &from);
        break;
    case CTRL_REQ_CONNECT:
        sock = Datagram_ConnectRequest(lan, lan_index, accept, &from);
        break;
    default:
        break;
    }
    SZ_Reset(&net_message);
    return sock;
}

// Serves every waiting control request of the LAN driver, within the budget, until one makes
// a new connection: junk is dropped as it comes, so it does not queue ahead of real requests.
static vsocket_t *Datagram_CheckDriver(int lan_index) {
    net_landriver_t *lan = &net_landrivers[lan_index];
    dgrm_budget_t    budget = Datagram_StartBudget();
    while (Datagram_Spend(&budget)) {
        int accept = lan->CheckNewConnections();
        if (accept == -1)
            return nullptr;
        vsocket_t *sock = Datagram_ServeRequest(lan, lan_index, accept);
        if (sock)
            return sock;
    }
    return nullptr;
}

vsocket_t *Datagram_CheckNewConnections(void) {
    for (int i = 0; i < net_landriver_count; i++) {
        if (!net_landrivers[i].initialized)
            continue;
        vsocket_t *sock = Datagram_CheckDriver(i);
        if (sock)
            return sock;
    }
    return nullptr;
}

//==== Connecting ==============================================================================

// Waits for a control packet from exactly addr: its length, 0 after the wait, or -1 after a
// read error. Naps between reads, so the wait gives the machine back (and moves a test clock).
static int Datagram_AwaitControl(net_landriver_t *lan, int socket, const net_lanaddr_t *addr) {
    NET_SetTime();
    double start = net_time;
    while (net_time - start < DGRM_CONNECT_WAIT) {
        net_lanaddr_t from;
        SZ_Reset(&net_message);
        int length = lan->Read(socket, net_message.data, net_message.maxsize, &from);
        if (length == -1)
            return -1;
        if (length == 0) {
            Sys_Nap();
            NET_SetTime();
            continue;
        }
        net_message.cursize = length;
        if (lan->AddrCompare(&from, addr) == 0 && Datagram_IsControlPacket())
            return length;
        NET_SetTime();
    }
    SZ_Reset(&net_message);
    return 0;
}

// The reason of a failed connection, or null on success (the record then talks to the port
// the server gave).
static const char *Datagram_Handshake(net_landriver_t *lan, vsocket_t *sock,
                                      const net_lanaddr_t *sendaddr) {
    // The console refreshes the screen with each line while the client is not signed on, so
    // "trying..." and "still trying..." show before each wait.
    Con_Printf("trying...\n");
    int answer = 0;
    for (int attempt = 0; attempt < DGRM_CONNECT_TRIES && answer == 0; attempt++) {
        Datagram_BeginControl(CTRL_REQ_CONNECT);
        SZ_WriteString(&net_message, DGRM_GAME_NAME);
        SZ_WriteByte(&net_message, CONTROL_PROTOCOL_VERSION);
        Datagram_SendControl(lan, sock->socket, sendaddr);
        answer = Datagram_AwaitControl(lan, sock->socket, sendaddr);
        if (answer == 0)
            Con_Printf("still trying...\n");
    }
    if (answer == 0)
        return "No Response";
    if (answer == -1)
        return "Network Error";

    int code = Datagram_ReadControlCode();
    if (code == CTRL_REP_REJECT) {
        const char *reason = NET_ReadString();
        Con_Printf("%s", reason);
        COM_StrCopyN(menu_return_reason, reason, DGRM_MENU_REASON);
        return "";
    }
    if (code != CTRL_REP_ACCEPT)
        return "Bad Response";
    int port = NET_ReadLong();
    if (net_bad_read || port < 1 || port > 65535)
        return "Bad Response";

    sock->addr = *sendaddr;
    lan->SetSocketPort(&sock->addr, port);
    lan->GetNameFromAddr(sendaddr, sock->address);
    Con_Printf("Connection accepted\n");
    NET_SetTime();
    sock->last_message_time = net_time;
    if (lan->Connect(sock->socket, &sock->addr) == -1)
        return "Connect to Game failed";
    return nullptr;
}

static vsocket_t *Datagram_ConnectDriver(const char *host, int lan_index) {
    net_landriver_t *lan = &net_landrivers[lan_index];
    net_lanaddr_t    sendaddr;
    if (lan->GetAddrFromName(host, &sendaddr) == -1)
        return nullptr;
    int socket = lan->OpenSocket(0);
    if (socket == -1)
        return nullptr;
    vsocket_t *sock = NET_NewVSocket();
    if (!sock) {
        lan->CloseSocket(socket);
        return nullptr;
    }
    sock->socket = socket;
    sock->lan_driver = lan_index;

    const char *reason = "";
    if (lan->Connect(socket, &sendaddr) != -1)
        reason = Datagram_Handshake(lan, sock, &sendaddr);
    SZ_Reset(&net_message);
    if (!reason) {
        menu_return_on_error = 0;
        return sock;
    }
    if (*reason) {
        Con_Printf("%s\n", reason);
        COM_StrCopyN(menu_return_reason, reason, DGRM_MENU_REASON);
    }
    // The page that queued the connect opens again and shows the reason.
    if (menu_return_on_error) {
        key_dest = KEYDEST_MENU;
        menu_state = menu_return_state;
        menu_return_on_error = 0;
    }
    NET_FreeVSocket(sock);
    lan->CloseSocket(socket);
    return nullptr;
}

vsocket_t *Datagram_Connect(const char *host) {
    if (!host)
        return nullptr;
    for (int i = 0; i < net_landriver_count; i++) {
        if (!net_landrivers[i].initialized)
            continue;
        vsocket_t *sock = Datagram_ConnectDriver(host, i);
        if (sock)
            return sock;
    }
    return nullptr;
}

//==== Searching ===============================================================================

// Makes a clashing name differ: a short name ending above '8' grows a '0', any other has its
// last character raised. An empty name has no last character and grows the '0'.
static void Datagram_RenameClash(char *name) {
    int length = COM_StrLength(name);
    if (length == 0 || (length < DGRM_SLIST_TEXT && (byte)name[length - 1] > '8')) {
        name[length] = '0';
        name[length + 1] = 0;
        return;
    }
    name[length - 1] = (char)((byte)name[length - 1] + 1);
}

static bool Datagram_NameTaken(const char *name, int except) {
    for (int i = 0; i < net_server_count; i++)
        if (i != except && COM_StrCompareNoCase(name, net_server_list[i].name) == 0)
            return true;
    return false;
}

// Takes one server-info reply from net_message into the list, unless its server is there.
static void Datagram_AddServer(net_landriver_t *lan, int lan_index) {
    char address[NET_ADDRESS_TEXT], name[MAX_NET_STRING], map[DGRM_SLIST_TEXT + 1];
    Datagram_ReadText(address, NET_ADDRESS_TEXT - 1);
    Datagram_ReadText(name, MAX_NET_STRING - 1);
    Datagram_ReadText(map, DGRM_SLIST_TEXT);
    int users = NET_ReadByte();
    int maxusers = NET_ReadByte();
    int version = NET_ReadByte();
    if (net_bad_read)
        return;

    net_lanaddr_t peer;
    if (lan->GetAddrFromName(address, &peer) == -1)
        return;
    for (int i = 0; i < net_server_count; i++)
        if (lan->AddrCompare(&peer, &net_server_list[i].addr) == 0)
            return;

    slist_entry_t *entry = &net_server_list[net_server_count];
    memset(entry, 0, sizeof(*entry));
    if (version != CONTROL_PROTOCOL_VERSION) {
        entry->name[0] = '*';
        COM_StrCopyN(entry->name + 1, name, DGRM_SLIST_TEXT - 1);
    } else {
        COM_StrCopyN(entry->name, name, DGRM_SLIST_TEXT);
    }
    COM_StrCopyN(entry->map, map, DGRM_SLIST_TEXT);
    entry->users = users;
    entry->maxusers = maxusers;
    entry->addr = peer;
    entry->driver = net_current_driver;
    entry->lan_driver = lan_index;
    COM_StrCopyN(entry->cname, lan->AddrToString(&peer), (int)sizeof(entry->cname) - 1);

    for (int step = 0; step < DGRM_RENAME_LIMIT && Datagram_NameTaken(entry->name, -1); step++)
        Datagram_RenameClash(entry->name);
    net_server_count++;
}

static void Datagram_SearchDriver(int lan_index, int transmit) {
    net_landriver_t *lan = &net_landrivers[lan_index];
    net_lanaddr_t    own;
    lan->GetSocketAddr(lan->control_socket, &own);
    if (transmit) {
        Datagram_BeginControl(CTRL_REQ_SERVER_INFO);
        SZ_WriteString(&net_message, DGRM_GAME_NAME);
        SZ_WriteByte(&net_message, CONTROL_PROTOCOL_VERSION);
        Datagram_EndControl();
        lan->Broadcast(lan->control_socket, net_message.data, net_message.cursize);
        SZ_Reset(&net_message);
    }

    dgrm_budget_t budget = Datagram_StartBudget();
    while (Datagram_Spend(&budget)) {
        net_lanaddr_t from;
        SZ_Reset(&net_message);
        int length = lan->Read(lan->control_socket, net_message.data, net_message.maxsize,
                               &from);
        if (length <= 0)
            break;
        net_message.cursize = length;
        if (length < PKT_CONTROL_HEADER || lan->AddrCompare(&from, &own) != -1)
            continue;
        if (net_server_count >= NET_SERVER_LIST || !Datagram_IsControlPacket())
            continue;
        if (Datagram_ReadControlCode() != CTRL_REP_SERVER_INFO)
            continue;
        Datagram_AddServer(lan, lan_index);
    }
    SZ_Reset(&net_message);
}

void Datagram_SearchForHosts(int transmit) {
    for (int i = 0; i < net_landriver_count; i++) {
        if (net_server_count >= NET_SERVER_LIST)
            return;
        if (net_landrivers[i].initialized)
            Datagram_SearchDriver(i, transmit);
    }
}

//==== Console commands ========================================================================

static void Datagram_PrintSocketStats(const vsocket_t *s) {
    Con_Printf("canSend = %4u   \n", (unsigned)s->can_send);
    Con_Printf("sendSeq = %4u   ", (unsigned)s->send_sequence);
    Con_Printf("recvSeq = %4u   \n", (unsigned)s->receive_sequence);
    Con_Printf("\n");
}

static void Datagram_Stats_f(void) {
    if (Cmd_ArgCount() == 1) {
        Con_Printf("unreliable messages sent   = %i\n", unreliable_messages_sent);
        Con_Printf("unreliable messages recv   = %i\n", unreliable_messages_received);
        Con_Printf("reliable messages sent     = %i\n", messages_sent);
        Con_Printf("reliable messages received = %i\n", messages_received);
        Con_Printf("packetsSent                = %i\n", packetsSent);
        Con_Printf("packetsReSent              = %i\n", packetsReSent);
        Con_Printf("packetsReceived            = %i\n", packetsReceived);
        Con_Printf("receivedDuplicateCount     = %i\n", receivedDuplicateCount);
        Con_Printf("shortPacketCount           = %i\n", shortPacketCount);
        Con_Printf("droppedDatagrams           = %i\n", droppedDatagrams);
        return;
    }
    const char      *which = Cmd_Arg(1);
    bool             all = COM_StrCompare(which, "*") == 0;
    vsocket_t *const lists[] = {net_active_sockets, net_free_sockets};
    for (vsocket_t *list : lists) {
        for (vsocket_t *s = list; s; s = s->next) {
            if (all) {
                Datagram_PrintSocketStats(s);
                continue;
            }
            if (COM_StrCompareNoCase(s->address, which) == 0) {
                Datagram_PrintSocketStats(s);
                return;
            }
        }
    }
}

static const char *Datagram_DottedText(uint32_t value) {
    static char text[2][16];
    static int  which;
    which ^= 1;
    COM_Format("Datagram_DottedText", text[which], 15, "%u.%u.%u.%u", value >> 24,
               (value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff);
    return text[which];
}

// An address text that is not a dotted address bans the address that matches no sender.
static uint32_t Datagram_BanValue(const char *text) {
    uint32_t value;
    return NET_LanParseDotted(text, &value) == 0 ? value : 0xFFFFFFFFu;
}

static void Datagram_Ban_f(void) {
    void (*print)(const char *format, ...) = Con_Printf;
    if (cmd_origin == CMD_FROM_BUFFER) {
        if (!sv.active) {
            Cmd_SendToServer();
            return;
        }
    } else {
        // Clients carry no privileged flag: outside a deathmatch game every client may ban.
        bool privileged = pr_sysvars && pr_sysvars->deathmatch == 0;
        if (deathmatch.value != 0 && !privileged)
            return;
        print = SV_ClientPrintf;
    }

    switch (Cmd_ArgCount()) {
    case 1:
        if (ban_address)
            print("Banning %s [%s]\n", Datagram_DottedText(ban_address),
                  Datagram_DottedText(ban_mask));
        else
            print("Banning not active\n");
        break;
    case 2:
        ban_address = COM_StrCompareNoCase(Cmd_Arg(1), "off") == 0 ? 0
                                                                   : Datagram_BanValue(Cmd_Arg(1));
        ban_mask = 0xFFFFFFFFu;
        break;
    case 3:
        ban_address = Datagram_BanValue(Cmd_Arg(1));
        ban_mask = Datagram_BanValue(Cmd_Arg(2));
        break;
    default:
        print("BAN ip_address [mask]\n");
        break;
    }
}

// The LAN driver, address and player count a query of host goes to: a listed server of this
// driver, else the first LAN driver that resolves the name. False when none does.
static bool Datagram_QueryTarget(const char *host, int *lan_index, net_lanaddr_t *addr,
                                 int *players) {
    for (int i = 0; i < net_server_count && i < NET_SERVER_LIST; i++) {
        const slist_entry_t *entry = &net_server_list[i];
        if (COM_StrCompareNoCase(host, entry->name) != 0)
            continue;
        if (entry->driver != datagram_driver_index)
            break;
        *lan_index = entry->lan_driver;
        *addr = entry->addr;
        *players = entry->maxusers;
        return true;
    }
    for (int i = 0; i < net_landriver_count; i++) {
        if (!net_landrivers[i].initialized)
            continue;
        if (net_landrivers[i].GetAddrFromName(host, addr) == -1)
            continue;
        *lan_index = i;
        *players = DGRM_QUERY_PLAYERS;
        return true;
    }
    return false;
}

// Opens the query's socket; false (and the query stays off) when the target or the socket
// is missing.
static bool Datagram_StartQuery(dgrm_query_t *query, int *players) {
    if (query->running || Cmd_ArgCount() < 2)
        return false;
    int lan_index;
    if (!Datagram_QueryTarget(Cmd_Arg(1), &lan_index, &query->addr, players))
        return false;
    int socket = net_landrivers[lan_index].OpenSocket(0);
    if (socket == -1)
        return false;
    query->running = 1;
    query->lan_driver = lan_index;
    query->socket = socket;
    return true;
}

static void Datagram_EndQuery(dgrm_query_t *query) {
    net_landrivers[query->lan_driver].CloseSocket(query->socket);
    query->running = 0;
}

// Reads the next control packet of a query into net_message: true when one arrived.
static bool Datagram_ReadQueryReply(const dgrm_query_t *query) {
    net_lanaddr_t from;
    SZ_Reset(&net_message);
    int length = net_landrivers[query->lan_driver].Read(query->socket, net_message.data,
                                                        net_message.maxsize, &from);
    if (length < PKT_CONTROL_HEADER) {
        SZ_Reset(&net_message);
        return false;
    }
    net_message.cursize = length;
    return true;
}

static void Datagram_PrintPlayerInfo(void) {
    NET_ReadByte();                               // the player number asked for
    char name[DGRM_QUERY_TEXT + 1], address[DGRM_QUERY_TEXT + 1];
    Datagram_ReadText(name, DGRM_QUERY_TEXT);
    unsigned colors = (unsigned)NET_ReadLong();
    int      frags = NET_ReadLong();
    unsigned seconds = (unsigned)NET_ReadLong();
    Datagram_ReadText(address, DGRM_QUERY_TEXT);
    if (net_bad_read)
        return;
    Con_Printf("%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", name, frags, colors >> 4,
               colors & 0x0f, seconds / 60, address);
}

// Another kind of reply is a peer's error, not ours: it is reported and the query goes on.
static void Datagram_PlayerInfoPoll(void *arg) {
    dgrm_query_t *query = &dgrm_player_query;
    dgrm_budget_t budget = Datagram_StartBudget();
    while (Datagram_Spend(&budget) && Datagram_ReadQueryReply(query)) {
        if (!Datagram_IsControlPacket())
            break;
        if (Datagram_ReadControlCode() != CTRL_REP_PLAYER_INFO) {
            Con_Printf("Unexpected repsonse to Player Info request\n");
            continue;
        }
        Datagram_PrintPlayerInfo();
    }
    SZ_Reset(&net_message);
    if (--query->polls_left > 0) {
        NET_SchedulePoll(&dgrm_player_poll, DGRM_PLAYER_POLL);
        return;
    }
    Datagram_EndQuery(query);
}

static void Datagram_Test_f(void) {
    dgrm_query_t *query = &dgrm_player_query;
    int           players;
    if (!Datagram_StartQuery(query, &players))
        return;
    query->polls_left = DGRM_PLAYER_POLLS;
    net_landriver_t *lan = &net_landrivers[query->lan_driver];
    for (int n = 0; n < players; n++) {
        Datagram_BeginControl(CTRL_REQ_PLAYER_INFO);
        SZ_WriteByte(&net_message, n);
        Datagram_SendControl(lan, query->socket, &query->addr);
    }
    NET_SchedulePoll(&dgrm_player_poll, DGRM_PLAYER_POLL);
}

static void Datagram_AskRule(const dgrm_query_t *query, const char *previous) {
    Datagram_BeginControl(CTRL_REQ_RULE_INFO);
    SZ_WriteString(&net_message, previous);
    Datagram_SendControl(&net_landrivers[query->lan_driver], query->socket, &query->addr);
}

// A server that never answers ends the query after DGRM_RULE_SILENCE empty polls.
static void Datagram_RuleInfoPoll(void *arg) {
    dgrm_query_t *query = &dgrm_rule_query;
    if (!Datagram_ReadQueryReply(query)) {
        if (--query->polls_left > 0) {
            NET_SchedulePoll(&dgrm_rule_poll, DGRM_RULE_POLL);
            return;
        }
        Con_Printf("No response to Rule Info request\n");
        Datagram_EndQuery(query);
        return;
    }
    if (!Datagram_IsControlPacket() || Datagram_ReadControlCode() != CTRL_REP_RULE_INFO) {
        SZ_Reset(&net_message);
        Con_Printf("Unexpected repsonse to Rule Info request\n");
        Datagram_EndQuery(query);
        return;
    }
    char name[DGRM_QUERY_TEXT + 1], value[DGRM_QUERY_TEXT + 1];
    Datagram_ReadText(name, DGRM_QUERY_TEXT);
    Datagram_ReadText(value, DGRM_QUERY_TEXT);
    SZ_Reset(&net_message);
    if (!name[0]) {
        Datagram_EndQuery(query);
        return;
    }
    Con_Printf("%-16.16s  %-16.16s\n", name, value);
    query->polls_left = DGRM_RULE_SILENCE;
    Datagram_AskRule(query, name);
    NET_SchedulePoll(&dgrm_rule_poll, DGRM_RULE_POLL);
}

static void Datagram_Test2_f(void) {
    dgrm_query_t *query = &dgrm_rule_query;
    int           players;
    if (!Datagram_StartQuery(query, &players))
        return;
    query->polls_left = DGRM_RULE_SILENCE;
    Datagram_AskRule(query, "");
    NET_SchedulePoll(&dgrm_rule_poll, DGRM_RULE_POLL);
}

//==== Driver life cycle =======================================================================

// The whole state starts here, so an engine laid out anew (tests) starts clean too.
static void Datagram_ResetState(void) {
    packetsSent = packetsReSent = packetsReceived = 0;
    receivedDuplicateCount = shortPacketCount = droppedDatagrams = 0;
    ban_address = 0;
    ban_mask = 0xFFFFFFFFu;
    dgrm_player_query = {};
    dgrm_rule_query = {};
}

int Datagram_Init(void) {
    datagram_driver_index = net_current_driver;
    Datagram_ResetState();
    Cmd_AddCommand("net_stats", Datagram_Stats_f);
    if (COM_CheckParm("-nolan"))
        return -1;

    for (int i = 0; i < net_landriver_count; i++) {
        net_landriver_t *lan = &net_landrivers[i];
        lan->initialized = 0;
        int control = lan->Init();
        if (control == -1)
            continue;
        lan->initialized = 1;
        lan->control_socket = control;
    }
    Cmd_AddCommand("ban", Datagram_Ban_f);
    Cmd_AddCommand("test", Datagram_Test_f);
    Cmd_AddCommand("test2", Datagram_Test2_f);
    return 0;
}

void Datagram_Listen(int on) {
    for (int i = 0; i < net_landriver_count; i++)
        if (net_landrivers[i].initialized)
            net_landrivers[i].Listen(on);
}

void Datagram_Close(vsocket_t *sock) {
    Datagram_LanOf(sock)->CloseSocket(sock->socket);
}

void Datagram_Shutdown(void) {
    for (int i = 0; i < net_landriver_count; i++) {
        if (!net_landrivers[i].initialized)
            continue;
        net_landrivers[i].Shutdown();
        net_landrivers[i].initialized = 0;
    }
}
