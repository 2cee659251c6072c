// net_ipx.cpp: the IPX LAN driver ("Winsock IPX"). This system's kernels no longer offer IPX
// sockets, so Init reports that and the row stays off; the address texts and comparisons are
// kept, since the server list and the datagram driver speak in them.
#include <stdio.h>
#include <string.h>

#include "core/common.h"
#include "core/console.h"
#include "net/net.h"
#include "net/net_lan.h"
#include "platform/sys_net.h"

//==== Limits ==================================================================================

#define WIPX_NETWORK  2             // offsets in the LAN address
#define WIPX_NODE     6
#define WIPX_PORT     12

//==== State ===================================================================================

int  ipx_available;
char wipx_local_addr_text[NET_ADDRESS_TEXT];

//==== Helpers =================================================================================

static int WIPX_HexPair(const char *text, byte *out) {
    int value = 0;
    for (int i = 0; i < 2; i++) {
        char c = text[i];
        int  digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    *out = (byte)value;
    return 0;
}

//==== Driver ==================================================================================

int WIPX_Init(void) {
    ipx_available = 0;
    wipx_local_addr_text[0] = 0;
    if (COM_CheckParm("-noipx"))
        return -1;
    if (!Sys_NetIpxAvailable())
        Con_DPrintf("WIPX_Init: this system offers no IPX sockets\n");
    else
        Con_DPrintf("WIPX_Init: IPX sockets are not supported on this platform\n");
    return -1;
}

// The row never comes up (Init always fails), so nothing calls the socket operations; they
// answer as a driver without sockets would.
void WIPX_Shutdown(void) {
    ipx_available = 0;
}

void WIPX_Listen(int on) {
}

int WIPX_OpenSocket(int port) {
    return -1;
}

int WIPX_CloseSocket(int socket) {
    return 0;
}

int WIPX_Connect(int socket, const net_lanaddr_t *addr) {
    return 0;
}

int WIPX_CheckNewConnections(void) {
    return -1;
}

int WIPX_Read(int socket, byte *buffer, int length, net_lanaddr_t *addr) {
    return -1;
}

int WIPX_Write(int socket, const byte *data, int length, const net_lanaddr_t *addr) {
    return -1;
}

int WIPX_Broadcast(int socket, const byte *data, int length) {
    return -1;
}

int WIPX_GetSocketAddr(int socket, net_lanaddr_t *addr) {
    memset(addr, 0, sizeof(*addr));
    addr->data[0] = NET_LAN_FAMILY_IPX;
    return 0;
}

//==== Addresses ===============================================================================

const char *WIPX_AddrToString(const net_lanaddr_t *addr) {
    static char text[NET_ADDRESS_TEXT];
    const byte *n = addr->data + WIPX_NETWORK, *h = addr->data + WIPX_NODE;
    snprintf(text, sizeof(text), "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x:%u", n[0], n[1],
             n[2], n[3], h[0], h[1], h[2], h[3], h[4], h[5], (unsigned)WIPX_GetSocketPort(addr));
    return text;
}

// "nnnnnnnn:hhhhhhhhhhhh:port": network pairs at 0, 2, 4, 6, node pairs from 9 on, the port
// from 22.
int WIPX_StringToAddr(const char *text, net_lanaddr_t *addr) {
    char buffer[32] = {};
    COM_StrCopyN(buffer, text, sizeof(buffer) - 1);
    memset(addr, 0, sizeof(*addr));
    addr->data[0] = NET_LAN_FAMILY_IPX;
    for (int i = 0; i < 4; i++)
        if (WIPX_HexPair(buffer + 2 * i, &addr->data[WIPX_NETWORK + i]) != 0)
            return -1;
    for (int i = 0; i < 6; i++)
        if (WIPX_HexPair(buffer + 9 + 2 * i, &addr->data[WIPX_NODE + i]) != 0)
            return -1;
    unsigned port = 0;
    if (COM_StrLength(buffer) > 22)
        sscanf(buffer + 22, "%u", &port);
    WIPX_SetSocketPort(addr, (int)port);
    return 0;
}

int WIPX_GetNameFromAddr(const net_lanaddr_t *addr, char *name) {
    COM_StrCopyN(name, WIPX_AddrToString(addr), NET_ADDRESS_TEXT - 1);
    return 0;
}

int WIPX_GetAddrFromName(const char *name, net_lanaddr_t *addr) {
    char buffer[32];
    int  length = COM_StrLength(name);
    if (length == 12)
        snprintf(buffer, sizeof(buffer), "00000000:%s:%u", name, (unsigned)net_port);
    else if (length == 21)
        snprintf(buffer, sizeof(buffer), "%s:%u", name, (unsigned)net_port);
    else if (length >= 22 && length <= 27)
        COM_StrCopy(buffer, name);
    else
        return -1;
    return WIPX_StringToAddr(buffer, addr);
}

// A zero network number stands for the local network, so it matches any.
int WIPX_AddrCompare(const net_lanaddr_t *a, const net_lanaddr_t *b) {
    if (a->data[0] != b->data[0] || a->data[1] != b->data[1])
        return -1;
    const byte *na = a->data + WIPX_NETWORK, *nb = b->data + WIPX_NETWORK;
    if (na[0] && nb[0] && memcmp(na, nb, 4) != 0)
        return -1;
    if (memcmp(a->data + WIPX_NODE, b->data + WIPX_NODE, 6) != 0)
        return -1;
    return memcmp(a->data + WIPX_PORT, b->data + WIPX_PORT, 2) != 0 ? 1 : 0;
}

int WIPX_GetSocketPort(const net_lanaddr_t *addr) {
    return addr->data[WIPX_PORT] << 8 | addr->data[WIPX_PORT + 1];
}

int WIPX_SetSocketPort(net_lanaddr_t *addr, int port) {
    addr->data[WIPX_PORT] = (byte)(port >> 8);
    addr->data[WIPX_PORT + 1] = (byte)port;
    return 0;
}
