// net_main.cpp: the network front end: the pool of connection records, the driver table and
// the dispatch of every connection call to its driver, poll procedures, the server search and
// the network's console commands. The drivers themselves live in net_loop.cpp and later files.
#include <string.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/mem.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "server/server.h"

//==== Limits and tables =======================================================================

#define NET_SEARCH_RESEND    0.5    // a search sends its second query when younger than this
#define NET_SEARCH_REPEAT    0.75   // delay of the second query
#define NET_SEARCH_COLLECT   0.1    // between two collecting passes
#define NET_SEARCH_LENGTH    1.5    // seconds a search runs
#define NET_MAX_PORT         65534

// The rows in the order they are searched and connected: the loopback first, so "local"
// never leaves the process. NET_Init copies them into net_drivers.
static const net_driver_t net_driver_rows[] = {
    {"Loopback", 0, Loop_Init, Loop_Listen, Loop_SearchForHosts, Loop_Connect,
     Loop_CheckNewConnections, Loop_GetMessage, Loop_SendMessage, Loop_SendUnreliableMessage,
     Loop_CanSendMessage, Loop_CanSendUnreliableMessage, Loop_Close, Loop_Shutdown, 0},
    {"Datagram", 0, Datagram_Init, Datagram_Listen, Datagram_SearchForHosts, Datagram_Connect,
     Datagram_CheckNewConnections, Datagram_GetMessage, Datagram_SendMessage,
     Datagram_SendUnreliableMessage, Datagram_CanSendMessage, Datagram_CanSendUnreliableMessage,
     Datagram_Close, Datagram_Shutdown, 0},
};

#define NET_DRIVER_ROWS (int)(sizeof(net_driver_rows) / sizeof(net_driver_rows[0]))
static_assert(NET_DRIVER_ROWS <= NET_MAX_DRIVERS, "more driver rows than places");

//==== State ===================================================================================

net_driver_t  net_drivers[NET_MAX_DRIVERS];
int           net_driver_count = NET_DRIVER_ROWS;
int           net_current_driver;
double        net_time;
vsocket_t    *net_active_sockets;
vsocket_t    *net_free_sockets;
int           net_connected_clients;
int           net_listening;
int           net_port = NET_DEFAULT_PORT;
int           net_default_port = NET_DEFAULT_PORT;
slist_entry_t net_server_list[NET_SERVER_LIST];
int           net_server_count;
int           net_search_active;
int           net_search_silent;
int           net_search_local = 1;
int           messages_sent, messages_received;
int           unreliable_messages_sent, unreliable_messages_received;

cvar_t net_messagetimeout = {"net_messagetimeout", "300"};
cvar_t hostname = {"hostname", "UNNAMED"};

// Kept only so that "config.cfg" carries them from one run to the next.
static cvar_t net_config_variables[] = {
    {"_config_com_port", "0x3f8", 1},
    {"_config_com_irq", "4", 1},
    {"_config_com_baud", "57600", 1},
    {"_config_com_modem", "1", 1},
    {"_config_modem_dialtype", "T", 1},
    {"_config_modem_clear", "ATZ", 1},
    {"_config_modem_init", "", 1},
    {"_config_modem_hangup", "AT H", 1},
};

static net_poll_t *net_poll_list;            // earliest next_time first
static double      net_search_start;         // Sys_Seconds when the search began
static int         net_search_printed;       // entries of net_server_list already printed

static void NET_SlistSend(void *arg);
static void NET_SlistPoll(void *arg);
static net_poll_t net_slist_send_poll = {nullptr, 0, NET_SlistSend, nullptr};
static net_poll_t net_slist_collect_poll = {nullptr, 0, NET_SlistPoll, nullptr};

//==== Helpers =================================================================================

static net_driver_t *NET_DriverOf(const vsocket_t *sock) {
    return &net_drivers[sock->driver];
}

static bool NET_IsLoopback(const vsocket_t *sock) {
    return sock->driver == NET_DRIVER_LOOPBACK;
}

// Takes a poll record off the list; nothing when it is not waiting.
static void NET_UnlinkPoll(net_poll_t *poll) {
    for (net_poll_t **link = &net_poll_list; *link; link = &(*link)->next) {
        if (*link == poll) {
            *link = poll->next;
            poll->next = nullptr;
            return;
        }
    }
}

static void NET_PrintSlistHeader(void) {
    Con_Printf("Server          Map             Users\n");
    Con_Printf("--------------- --------------- -----\n");
    net_search_printed = 0;
}

// The entries found since the last call.
static void NET_PrintSlist(void) {
    int count = net_server_count < NET_SERVER_LIST ? net_server_count : NET_SERVER_LIST;
    for (; net_search_printed < count; net_search_printed++) {
        const slist_entry_t *entry = &net_server_list[net_search_printed];
        if (entry->maxusers)
            Con_Printf("%-15.15s %-15.15s %2u/%2u\n", entry->name, entry->map,
                       (unsigned)entry->users, (unsigned)entry->maxusers);
        else
            Con_Printf("%-15.15s %-15.15s\n", entry->name, entry->map);
    }
}

static void NET_PrintSlistTrailer(void) {
    if (net_server_count)
        Con_Printf("== end list ==\n\n");
    else
        Con_Printf("No Vorth servers found.\n\n");
}

// The address to connect to for a name of the server list, or null when no entry has it.
static const char *NET_FindListedHost(const char *host) {
    for (int i = 0; i < net_server_count && i < NET_SERVER_LIST; i++)
        if (COM_StrCompareNoCase(host, net_server_list[i].name) == 0)
            return net_server_list[i].cname;
    return nullptr;
}

static void NET_RegisterLocals(void);

//==== Pool ====================================================================================

// Hands records to the drivers. The server's client count bounds the records in use, so a
// full server refuses a connection before it reaches the slots.
vsocket_t *NET_NewVSocket(void) {
    vsocket_t *sock = net_free_sockets;
    if (!sock)
        return nullptr;
    if (net_connected_clients >= svstatic.maxclients)
        return nullptr;

    net_free_sockets = sock->next;
    sock->next = net_active_sockets;
    net_active_sockets = sock;

    sock->disconnected = 0;
    sock->connect_time = net_time;
    sock->last_message_time = net_time;
    COM_StrCopy(sock->address, "UNSET ADDRESS");
    sock->driver = net_current_driver;
    sock->socket = 0;
    sock->driver_data = nullptr;
    sock->can_send = 1;
    sock->send_next = 0;
    sock->ack_sequence = 0;
    sock->send_sequence = 0;
    sock->unreliable_send_sequence = 0;
    sock->receive_sequence = 0;
    sock->unreliable_receive_sequence = 0;
    sock->send_length = 0;
    sock->receive_length = 0;
    return sock;
}

void NET_FreeVSocket(vsocket_t *sock) {
    vsocket_t **link = &net_active_sockets;
    while (*link && *link != sock)
        link = &(*link)->next;
    if (!*link)
        Sys_Error("NET_FreeVSocket: not active\n");

    *link = sock->next;
    sock->next = net_free_sockets;
    net_free_sockets = sock;
    sock->disconnected = 1;
}

// One record per client slot, and one more for the local client unless dedicated.
static void NET_AllocatePool(void) {
    net_active_sockets = nullptr;
    net_free_sockets = nullptr;
    int count = svstatic.client_slot_limit;
    if (clstatic.state != CA_DEDICATED)
        count++;
    for (int i = 0; i < count; i++) {
        vsocket_t *sock = (vsocket_t *)Hunk_Alloc((int)sizeof(vsocket_t), "vsocket");
        sock->disconnected = 1;
        sock->next = net_free_sockets;
        net_free_sockets = sock;
    }
}

//==== Life cycle ==============================================================================

void NET_SetTime(void) {
    net_time = Sys_Seconds();
}

// The whole network state starts here, so an engine laid out anew (tests) starts clean too.
static void NET_ResetState(void) {
    for (int i = 0; i < NET_MAX_DRIVERS; i++)
        net_drivers[i] = i < NET_DRIVER_ROWS ? net_driver_rows[i] : net_driver_t{};
    net_driver_count = NET_DRIVER_ROWS;
    net_current_driver = 0;
    net_connected_clients = 0;
    net_listening = 0;
    net_default_port = NET_DEFAULT_PORT;
    net_poll_list = nullptr;
    net_server_count = 0;
    net_search_active = 0;
    net_search_silent = 0;
    net_search_local = 1;
    net_search_printed = 0;
    messages_sent = messages_received = 0;
    unreliable_messages_sent = unreliable_messages_received = 0;
}

void NET_Init(void) {
    NET_ResetState();
    // The host's start-up has opened "vorth.vcr" for "-playback" or "-record"; the open file
    // decides, so a recorded command line that lacks or adds a switch cannot mix a replay
    // with the real network or write records into the file being played.
    if (VCR_IsPlaying()) {
        net_driver_count = 1;
        net_drivers[NET_DRIVER_LOOPBACK].Init = VCR_Init;
    }
    net_recording = VCR_IsRecording() && COM_CheckParm("-record");

    static const char *const port_switches[] = {"-port", "-udpport", "-ipxport"};
    for (const char *name : port_switches) {
        int parm = COM_CheckParm(name);
        if (!parm)
            continue;
        if (parm >= com_arg_count - 1)
            Sys_Error("NET_Init: you must specify a number after -port");
        net_default_port = COM_ParseInt(com_arg_vector[parm + 1]);
        break;
    }
    net_port = net_default_port;

    net_listening = COM_CheckParm("-listen") || clstatic.state == CA_DEDICATED;

    NET_AllocatePool();
    // net_message keeps the static storage it was born with: every reader has its bounds
    // before the network comes up.
    net_message.name = "NET_Init";

    NET_RegisterLocals();

    for (int i = 0; i < net_driver_count; i++) {
        net_driver_t *driver = &net_drivers[i];
        net_current_driver = i;
        int control = driver->Init();
        if (control == -1)
            continue;
        driver->initialized = 1;
        driver->control_socket = control;
        if (net_listening)
            driver->Listen(1);
    }
    if (*wipx_local_addr_text)
        Con_DPrintf("IPX address %s\n", wipx_local_addr_text);
    if (*wins_local_addr_text)
        Con_DPrintf("TCP/IP address %s\n", wins_local_addr_text);
}

void NET_Shutdown(void) {
    NET_SetTime();
    while (net_active_sockets)
        NET_Close(net_active_sockets);
    for (int i = 0; i < net_driver_count; i++) {
        if (!net_drivers[i].initialized)
            continue;
        net_current_driver = i;
        net_drivers[i].Shutdown();
        net_drivers[i].initialized = 0;
    }
    if (net_vcr_file != -1) {
        Con_Printf("Closing vcrfile.\n");
        VCR_CloseFile();
    }
}

// Equal times run in the order they were scheduled: the record goes behind every record due
// no later than it. A record scheduled while it waits is moved, never linked twice, which
// would make the list a ring that NET_Poll could not leave.
void NET_SchedulePoll(net_poll_t *poll, double delay) {
    NET_UnlinkPoll(poll);
    poll->next_time = Sys_Seconds() + delay;
    net_poll_t **link = &net_poll_list;
    while (*link && (*link)->next_time <= poll->next_time)
        link = &(*link)->next;
    poll->next = *link;
    *link = poll;
}

void NET_Poll(void) {
    NET_SetTime();
    while (net_poll_list && net_poll_list->next_time <= net_time) {
        net_poll_t *poll = net_poll_list;
        net_poll_list = poll->next;
        poll->next = nullptr;
        poll->procedure(poll->arg);       // may schedule itself again
    }
}

//==== Connections =============================================================================

vsocket_t *NET_Connect(const char *host) {
    NET_SetTime();
    if (host && !*host)
        host = nullptr;

    int rows = net_driver_count;
    const char *listed = host ? NET_FindListedHost(host) : nullptr;
    if (host && COM_StrCompareNoCase(host, "local") == 0) {
        rows = 1;                           // the local game never goes out on the wire
    } else if (listed) {
        host = listed;
    } else {
        net_search_silent = host ? 1 : 0;
        NET_Slist_f();
        while (net_search_active)
            NET_Poll();

        if (!host) {
            if (net_server_count != 1)
                return nullptr;
            host = net_server_list[0].cname;
            Con_Printf("Connecting to...\n%s @ %s\n\n", net_server_list[0].name, host);
        } else if ((listed = NET_FindListedHost(host)) != nullptr) {
            host = listed;
        }
    }

    for (int i = 0; i < rows; i++) {
        net_current_driver = i;
        if (!net_drivers[i].initialized)
            continue;
        vsocket_t *sock = net_drivers[i].Connect(host);
        if (sock)
            return sock;
    }

    if (host) {
        Con_Printf("\n");
        NET_PrintSlistHeader();
        NET_PrintSlist();
        NET_PrintSlistTrailer();
    }
    return nullptr;
}

vsocket_t *NET_CheckNewConnections(void) {
    NET_SetTime();
    for (int i = 0; i < net_driver_count; i++) {
        net_current_driver = i;
        if (!net_drivers[i].initialized)
            continue;
        if (i != NET_DRIVER_LOOPBACK && !net_listening)
            continue;
        vsocket_t *sock = net_drivers[i].CheckNewConnections();
        if (!sock)
            continue;
        if (net_recording)
            VCR_RecordNewConnection(sock);
        return sock;
    }
    if (net_recording)
        VCR_RecordNewConnection(nullptr);
    return nullptr;
}

int NET_GetMessage(vsocket_t *sock) {
    NET_SetTime();
    if (!sock)
        return -1;
    if (sock->disconnected) {
        Con_Printf("NET_GetMessage: disconnected socket\n");
        return -1;
    }

    int result = NET_DriverOf(sock)->GetMessage(sock);
    if (!NET_IsLoopback(sock)) {
        if (result == 0 && net_time - sock->last_message_time > net_messagetimeout.value) {
            NET_Close(sock);
            return -1;
        }
        if (result > 0) {
            sock->last_message_time = net_time;
            if (result == 1)
                messages_received++;
            else if (result == 2)
                unreliable_messages_received++;
        }
    }
    if (net_recording)
        VCR_RecordGetMessage(sock, result);
    return result;
}

// Both sends: the same refusals (and the same text for a freed record), then the driver's
// operation; a send of 1 on a link that is not the loopback is counted.
static int NET_Send(vsocket_t *sock, sizebuf_t *data, int reliable) {
    NET_SetTime();
    if (!sock)
        return -1;
    if (sock->disconnected) {
        Con_Printf("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    const net_driver_t *driver = NET_DriverOf(sock);
    int result = reliable ? driver->SendMessage(sock, data)
                          : driver->SendUnreliableMessage(sock, data);
    if (result == 1 && !NET_IsLoopback(sock))
        (reliable ? messages_sent : unreliable_messages_sent)++;
    if (net_recording)
        VCR_RecordResult(VCR_OP_SEND, sock, result);
    return result;
}

int NET_SendMessage(vsocket_t *sock, sizebuf_t *data) {
    return NET_Send(sock, data, 1);
}

int NET_SendUnreliableMessage(vsocket_t *sock, sizebuf_t *data) {
    return NET_Send(sock, data, 0);
}

int NET_CanSendMessage(vsocket_t *sock) {
    NET_SetTime();
    if (!sock || sock->disconnected)
        return 0;
    int result = NET_DriverOf(sock)->CanSendMessage(sock);
    if (net_recording)
        VCR_RecordResult(VCR_OP_CANSEND, sock, result);
    return result;
}

void NET_Close(vsocket_t *sock) {
    if (!sock || sock->disconnected)
        return;
    NET_SetTime();
    NET_DriverOf(sock)->Close(sock);
    NET_FreeVSocket(sock);
}

//==== Sending to every client =================================================================

int NET_SendToAll(sizebuf_t *data, double seconds) {
    return NET_SendToAllSkipLocal(data, seconds, 0);
}

// The local client gets the message at once (the loopback never loses it); remote ones wait
// until their link is free, get it, and count as done once it is acknowledged.
int NET_SendToAllSkipLocal(sizebuf_t *data, double seconds, int skip_local) {
    enum { SEND_DONE, SEND_WAIT_TO_SEND, SEND_WAIT_FOR_ACK };
    int state[MAX_SCOREBOARD];

    int slots = svstatic.clients ? svstatic.maxclients : 0;
    if (slots > svstatic.client_slot_limit)
        slots = svstatic.client_slot_limit;
    if (slots > MAX_SCOREBOARD)
        slots = MAX_SCOREBOARD;

    int pending = 0;
    for (int i = 0; i < slots; i++) {
        state[i] = SEND_DONE;
        const svclient_t *client = &svstatic.clients[i];
        vsocket_t        *sock = client->client_connection;
        if (!sock || !client->active)
            continue;
        if (NET_IsLoopback(sock)) {
            if (!skip_local)
                NET_SendMessage(sock, data);
            continue;
        }
        state[i] = SEND_WAIT_TO_SEND;
        pending++;
    }

    double start = Sys_Seconds();
    while (pending) {
        pending = 0;
        for (int i = 0; i < slots; i++) {
            if (state[i] == SEND_DONE)
                continue;
            pending++;
            vsocket_t *sock = svstatic.clients[i].client_connection;
            if (!NET_CanSendMessage(sock)) {
                NET_GetMessage(sock);       // takes in the acknowledgements
                continue;
            }
            if (state[i] == SEND_WAIT_TO_SEND) {
                NET_SendMessage(sock, data);
                state[i] = SEND_WAIT_FOR_ACK;
            } else {
                state[i] = SEND_DONE;
            }
        }
        if (Sys_Seconds() - start > seconds)
            break;
    }
    return pending;
}

//==== Server search ===========================================================================

// The drivers a search asks: every initialized one, the loopback only for a local search.
static void NET_SearchDrivers(int transmit) {
    for (int i = 0; i < net_driver_count; i++) {
        if (i == NET_DRIVER_LOOPBACK && !net_search_local)
            continue;
        if (!net_drivers[i].initialized)
            continue;
        net_current_driver = i;
        net_drivers[i].SearchForHosts(transmit);
    }
}

// Queries go out at the start and once more 0.75 s later, for answers lost on the way.
static void NET_SlistSend(void *arg) {
    NET_SearchDrivers(1);
    if (Sys_Seconds() - net_search_start < NET_SEARCH_RESEND)
        NET_SchedulePoll(&net_slist_send_poll, NET_SEARCH_REPEAT);
}

static void NET_SlistPoll(void *arg) {
    NET_SearchDrivers(0);
    if (!net_search_silent)
        NET_PrintSlist();

    if (Sys_Seconds() - net_search_start < NET_SEARCH_LENGTH) {
        NET_SchedulePoll(&net_slist_collect_poll, NET_SEARCH_COLLECT);
        return;
    }
    if (!net_search_silent)
        NET_PrintSlistTrailer();
    net_search_active = 0;
    net_search_silent = 0;
    net_search_local = 1;
}

void NET_Slist_f(void) {
    if (net_search_active)
        return;
    if (!net_search_silent) {
        Con_Printf("Looking for Vorth servers...\n");
        NET_PrintSlistHeader();
    }
    net_search_active = 1;
    net_search_start = Sys_Seconds();
    net_server_count = 0;
    NET_SchedulePoll(&net_slist_send_poll, 0.0);
    NET_SchedulePoll(&net_slist_collect_poll, NET_SEARCH_COLLECT);
}

//==== Console commands ========================================================================

static void NET_Listen_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Printf("\"listen\" is \"%u\"\n", (unsigned)net_listening);
        return;
    }
    net_listening = COM_ParseInt(Cmd_Arg(1)) ? 1 : 0;
    for (int i = 0; i < net_driver_count; i++) {
        if (!net_drivers[i].initialized)
            continue;
        net_current_driver = i;
        net_drivers[i].Listen(net_listening);
    }
}

static void NET_MaxPlayers_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Printf("\"maxplayers\" is \"%u\"\n", (unsigned)svstatic.maxclients);
        return;
    }
    if (sv.active) {
        Con_Printf("maxplayers can not be changed while a server is running.\n");
        return;
    }

    int count = COM_ParseInt(Cmd_Arg(1));
    if (count < 1)
        count = 1;
    if (count > svstatic.client_slot_limit) {
        count = svstatic.client_slot_limit;
        Con_Printf("\"maxplayers\" set to \"%u\"\n", (unsigned)count);
    }
    // A game of one is never offered on the LAN; a game of more must be.
    if (count == 1 && net_listening)
        Cbuf_AddText("listen 0\n");
    if (count > 1 && !net_listening)
        Cbuf_AddText("listen 1\n");

    svstatic.maxclients = count;
    Cvar_Set("deathmatch", count == 1 ? "0" : "1");
}

static void NET_Port_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Printf("\"port\" is \"%u\"\n", (unsigned)net_port);
        return;
    }
    int port = COM_ParseInt(Cmd_Arg(1));
    if (port < 1 || port > NET_MAX_PORT) {
        Con_Printf("Bad value, must be between 1 and %d\n", NET_MAX_PORT);
        return;
    }
    net_default_port = port;
    net_port = port;
    // The drivers take the new port when they reopen their accept sockets.
    if (net_listening) {
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText("listen 1\n");
    }
}

static void NET_RegisterLocals(void) {
    Cvar_RegisterVariable(&net_messagetimeout);
    Cvar_RegisterVariable(&hostname);
    for (cvar_t &variable : net_config_variables)
        Cvar_RegisterVariable(&variable);

    Cmd_AddCommand("slist", NET_Slist_f);
    Cmd_AddCommand("listen", NET_Listen_f);
    Cmd_AddCommand("maxplayers", NET_MaxPlayers_f);
    Cmd_AddCommand("port", NET_Port_f);
}
