// net_udp.cpp: the UDP LAN driver ("Winsock TCPIP"): the control, accept and connection sockets,
// the local address, broadcasts, and the texts of IPv4 addresses. The sockets themselves are
// the platform's (platform/sys_net.h); the datagram driver decides what travels on them.
#include <stdio.h>
#include <string.h>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "platform/sys_net.h"

//==== Limits ==================================================================================

#define WINS_ANY_ADDRESS     0u
#define WINS_BROADCAST_VALUE 0xFFFFFFFFu
#define WINS_SERVER_NAME     15         // characters of a machine name the server keeps

//==== State ===================================================================================

int      tcpip_available;
uint32_t wins_local_addr;
char     wins_local_addr_text[NET_ADDRESS_TEXT];

// What every socket is bound to: the "-ip" address alone, else every local address, so the
// server answers on loopback as well as on the address it gives out (wins_local_addr).
static uint32_t      wins_bind_addr;
static int           wins_control_socket = -1;
static int           wins_accept_socket = -1;       // -1 while not listening
// -1 when none: a real socket may be handle 0 once standard input is closed.
static int           wins_broadcast_socket = -1;
static net_lanaddr_t wins_broadcast_addr;

//==== Address helpers =========================================================================

void NET_LanMakeInet(net_lanaddr_t *addr, uint32_t address, int port) {
    memset(addr, 0, sizeof(*addr));
    addr->data[0] = NET_LAN_FAMILY_INET;
    addr->data[2] = (byte)(port >> 8);
    addr->data[3] = (byte)port;
    for (int i = 0; i < 4; i++)
        addr->data[4 + i] = (byte)(address >> (24 - 8 * i));
}

int NET_LanInetValue(const net_lanaddr_t *addr, uint32_t *address) {
    if (addr->data[0] != NET_LAN_FAMILY_INET || addr->data[1] != 0)
        return 0;
    *address = (uint32_t)addr->data[4] << 24 | (uint32_t)addr->data[5] << 16 |
               (uint32_t)addr->data[6] << 8 | addr->data[7];
    return 1;
}

int NET_LanParseDotted(const char *text, uint32_t *address) {
    uint32_t value = 0;
    for (int group = 0; group < 4; group++) {
        if (group > 0 && *text++ != '.')
            return -1;
        int number = 0, digits = 0;
        for (; *text >= '0' && *text <= '9'; text++) {
            if (++digits > 3)
                return -1;
            number = number * 10 + (*text - '0');
        }
        if (digits == 0 || number > 255)
            return -1;
        value = value << 8 | (uint32_t)number;
    }
    if (*text)
        return -1;
    *address = value;
    return 0;
}

void NET_LanServerName(const char *machine, char *out) {
    COM_StrCopyN(out, machine, NET_LAN_HOSTNAME - 1);
    bool numeric = true;
    for (const char *c = out; *c; c++)
        if ((*c < '0' || *c > '9') && *c != '.')
            numeric = false;
    if (numeric)
        return;
    int i = 0;
    while (i < WINS_SERVER_NAME && out[i] && out[i] != '.')
        i++;
    out[i] = 0;
}

uint32_t WINS_ChooseLocalAddress(int resolved, uint32_t resolved_address, int interface_found,
                                 uint32_t interface_address) {
    bool loopback = resolved && (resolved_address >> 24) == 127;
    if ((!resolved || loopback) && interface_found)
        return interface_address;
    return resolved ? resolved_address : WINS_ANY_ADDRESS;
}

static void WINS_SetLocalText(uint32_t address) {
    snprintf(wins_local_addr_text, sizeof(wins_local_addr_text), "%u.%u.%u.%u",
             address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff, address & 0xff);
}

// Before listening and before the first broadcast. Many systems map their own name to a
// loopback address, which no LAN peer reaches; an interface's address is taken then.
static void WINS_GetLocalAddress(void) {
    if (wins_local_addr != WINS_ANY_ADDRESS)
        return;
    char     machine[NET_LAN_HOSTNAME];
    uint32_t resolved = 0, interface_address = 0;
    int      found = Sys_NetHostName(machine, sizeof(machine)) == 0 &&
                Sys_NetResolve(machine, &resolved) == 0;
    int      interface_found = Sys_NetInterfaceAddress(&interface_address) == 0;
    uint32_t chosen = WINS_ChooseLocalAddress(found, resolved, interface_found, interface_address);
    if (chosen == WINS_ANY_ADDRESS)
        return;
    wins_local_addr = chosen;
    WINS_SetLocalText(chosen);
}

// Host part given by the text, the rest from the local address: "5" names 5 on the local
// network, "5:26001" the same with a port.
static int WINS_PartialIPAddress(const char *text, net_lanaddr_t *addr) {
    char buffer[NET_LAN_HOSTNAME];
    COM_StrCopyN(buffer, text, sizeof(buffer) - 1);
    const char *c = buffer;
    if (*c == '.')
        c++;

    uint32_t value = 0, mask = 0;
    while (*c && *c != ':') {
        int number = 0, digits = 0;
        for (; *c >= '0' && *c <= '9'; c++) {
            if (++digits > 3)
                return -1;
            number = number * 10 + (*c - '0');
        }
        if (digits == 0 || number > 255)
            return -1;
        value = value << 8 | (uint32_t)number;
        mask = mask << 8 | 0xff;
        if (*c == '.')
            c++;
        else if (*c && *c != ':')
            return -1;
    }
    int port = *c == ':' ? COM_ParseInt(c + 1) : net_port;
    NET_LanMakeInet(addr, (wins_local_addr & ~mask) | (value & mask), port);
    return 0;
}

//==== Driver ==================================================================================

int WINS_Init(void) {
    // Sockets are part of this system: there is no library to load and nothing to start.
    if (COM_CheckParm("-noudp"))
        return -1;

    char machine[NET_LAN_HOSTNAME];
    if (Sys_NetHostName(machine, sizeof(machine)) != 0) {
        Con_DPrintf("Winsock TCP/IP Initialization failed.\n");
        return -1;
    }
    if (COM_StrCompare(Cvar_String("hostname"), "UNNAMED") == 0) {
        char name[NET_LAN_HOSTNAME];
        NET_LanServerName(machine, name);
        Cvar_Set("hostname", name);
    }

    int parm = COM_CheckParm("-ip");
    if (parm) {
        if (parm >= com_arg_count - 1)
            Sys_Error("NET_Init: you must specify an IP address after -ip");
        const char *text = com_arg_vector[parm + 1];
        if (NET_LanParseDotted(text, &wins_local_addr) != 0)
            Sys_Error("%s is not a valid IP address", text);
        COM_StrCopyN(wins_local_addr_text, text, NET_ADDRESS_TEXT - 1);
    } else {
        wins_local_addr = WINS_ANY_ADDRESS;
        COM_StrCopy(wins_local_addr_text, "INADDR_ANY");
    }
    wins_bind_addr = wins_local_addr;

    wins_accept_socket = -1;
    wins_broadcast_socket = -1;
    wins_control_socket = WINS_OpenSocket(0);
    if (wins_control_socket == -1) {
        Con_Printf("WINS_Init: Unable to open control socket\n");
        return -1;
    }
    // The port in force now: a later "port" command moves the accept socket, not this.
    NET_LanMakeInet(&wins_broadcast_addr, WINS_BROADCAST_VALUE, net_port);

    Con_Printf("Winsock TCP/IP Initialized\n");
    tcpip_available = 1;
    return wins_control_socket;
}

void WINS_Shutdown(void) {
    WINS_Listen(0);
    WINS_CloseSocket(wins_control_socket);
    wins_control_socket = -1;
    tcpip_available = 0;
}

void WINS_Listen(int on) {
    if (on) {
        if (wins_accept_socket != -1)
            return;
        WINS_GetLocalAddress();
        wins_accept_socket = WINS_OpenSocket(net_port);
        if (wins_accept_socket == -1)
            Sys_Error("WINS_Listen: Unable to open accept socket\n");
        return;
    }
    if (wins_accept_socket == -1)
        return;
    WINS_CloseSocket(wins_accept_socket);
    wins_accept_socket = -1;
}

int WINS_OpenSocket(int port) {
    int sock = Sys_NetUdpSocket();
    if (sock == -1)
        return -1;
    if (Sys_NetBind(sock, wins_bind_addr, port) == 0)
        return sock;
    Sys_NetClose(sock);
    net_lanaddr_t addr;
    NET_LanMakeInet(&addr, wins_bind_addr, port);
    Sys_Error("Unable to bind to %s", WINS_AddrToString(&addr));
}

int WINS_CloseSocket(int socket) {
    if (socket == wins_broadcast_socket)
        wins_broadcast_socket = -1;
    Sys_NetClose(socket);
    return 0;
}

int WINS_Connect(int socket, const net_lanaddr_t *addr) {
    return 0;
}

int WINS_CheckNewConnections(void) {
    if (wins_accept_socket == -1)
        return -1;
    return Sys_NetPending(wins_accept_socket) ? wins_accept_socket : -1;
}

// An empty datagram (like a refusal an earlier send drew) carries nothing for anyone and is
// dropped here, so that 0 means that none waits: a stranger's empty packets must not end a
// reader's loop while real ones queue behind them. After NET_LAN_READ_PACKETS of them the
// rest waits for the next call.
int WINS_Read(int socket, byte *buffer, int length, net_lanaddr_t *addr) {
    for (int i = 0; i < NET_LAN_READ_PACKETS; i++) {
        uint32_t address = 0;
        int      port = 0;
        int      got = Sys_NetReceive(socket, buffer, length, &address, &port);
        if (got == SYS_NET_NONE)
            return 0;
        if (got == -1)
            return -1;
        if (got == 0)
            continue;
        NET_LanMakeInet(addr, address, port);
        return got;
    }
    return 0;
}

int WINS_Write(int socket, const byte *data, int length, const net_lanaddr_t *addr) {
    uint32_t address;
    if (!NET_LanInetValue(addr, &address))
        return -1;
    return Sys_NetSend(socket, data, length, address, WINS_GetSocketPort(addr));
}

// One socket only may broadcast, so that replies to a search all come back to it.
int WINS_Broadcast(int socket, const byte *data, int length) {
    if (socket != wins_broadcast_socket) {
        if (wins_broadcast_socket != -1)
            Sys_Error("Attempted to use multiple broadcasts sockets\n");
        WINS_GetLocalAddress();
        if (Sys_NetEnableBroadcast(socket) != 0) {
            Con_Printf("Unable to make socket broadcast capable\n");
            return -1;
        }
        wins_broadcast_socket = socket;
    }
    return WINS_Write(socket, data, length, &wins_broadcast_addr);
}

//==== Addresses ===============================================================================

const char *WINS_AddrToString(const net_lanaddr_t *addr) {
    static char text[NET_ADDRESS_TEXT];
    const byte *a = addr->data + 4;
    snprintf(text, sizeof(text), "%d.%d.%d.%d:%d", a[0], a[1], a[2], a[3],
             WINS_GetSocketPort(addr));
    return text;
}

int WINS_StringToAddr(const char *text, net_lanaddr_t *addr) {
    int a = 0, b = 0, c = 0, d = 0, port = 0;
    sscanf(text, "%d.%d.%d.%d:%d", &a, &b, &c, &d, &port);
    uint32_t value = (uint32_t)(a & 0xff) << 24 | (uint32_t)(b & 0xff) << 16 |
                     (uint32_t)(c & 0xff) << 8 | (uint32_t)(d & 0xff);
    NET_LanMakeInet(addr, value, port);
    return 0;
}

// The system names a socket bound to any address by 0.0.0.0, or by the loopback address; a
// peer needs the address it can reach.
int WINS_GetSocketAddr(int socket, net_lanaddr_t *addr) {
    uint32_t address = 0;
    int      port = 0;
    if (Sys_NetSocketName(socket, &address, &port) != 0) {
        address = 0;
        port = 0;
    }
    if (address == WINS_ANY_ADDRESS || address == SYS_NET_LOOPBACK)
        address = wins_local_addr;
    NET_LanMakeInet(addr, address, port);
    return 0;
}

int WINS_GetNameFromAddr(const net_lanaddr_t *addr, char *name) {
    COM_StrCopyN(name, WINS_AddrToString(addr), NET_ADDRESS_TEXT - 1);
    return 0;
}

int WINS_GetAddrFromName(const char *name, net_lanaddr_t *addr) {
    if (name[0] >= '0' && name[0] <= '9')
        return WINS_PartialIPAddress(name, addr);
    uint32_t address;
    if (Sys_NetResolve(name, &address) != 0)
        return -1;
    NET_LanMakeInet(addr, address, net_port);
    return 0;
}

int WINS_AddrCompare(const net_lanaddr_t *a, const net_lanaddr_t *b) {
    if (a->data[0] != b->data[0] || a->data[1] != b->data[1])
        return -1;
    if (memcmp(a->data + 4, b->data + 4, 4) != 0)
        return -1;
    return memcmp(a->data + 2, b->data + 2, 2) != 0 ? 1 : 0;
}

int WINS_GetSocketPort(const net_lanaddr_t *addr) {
    return addr->data[2] << 8 | addr->data[3];
}

int WINS_SetSocketPort(net_lanaddr_t *addr, int port) {
    addr->data[2] = (byte)(port >> 8);
    addr->data[3] = (byte)port;
    return 0;
}
