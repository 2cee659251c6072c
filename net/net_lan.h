// net_lan.h: the LAN drivers under the datagram driver (net_dgrm.cpp): connectionless
// datagram sockets named by small integer handles, peers named by 16-byte LAN addresses.
// Rows, in order: "Winsock TCPIP" (UDP over IPv4, net_udp.cpp) and "Winsock IPX" (net_ipx.cpp).
#pragma once

#include "core/common.h"
#include "net/net.h"

#define NET_MAX_LANDRIVERS    2
#define NET_LAN_UDP           0
#define NET_LAN_IPX           1
#define NET_LAN_MAX_DATAGRAM  65507     // the most one UDP datagram carries over IPv4
#define NET_LAN_HOSTNAME      256       // machine names and partial-address texts
// The most datagrams a reader takes from one socket in one go (a LAN driver's Read dropping
// empty ones, the datagram driver serving a socket); the rest waits for the next frame, so a
// flood cannot hold a frame, and no frame's real traffic comes near it.
#define NET_LAN_READ_PACKETS  1000

// IPv4 LAN address: family 2 (16 bits, host order), port (16 bits, network order), address
// (4 bytes, network order), 8 zero bytes. IPX: family 6, network (4), node (6), port (16 bits,
// network order), 2 spare bytes.
#define NET_LAN_FAMILY_INET   2
#define NET_LAN_FAMILY_IPX    6

typedef struct {
    const char *name;
    int         initialized;
    int         control_socket;
    int         (*Init)(void);                  // the control socket, or -1: the row stays off
    void        (*Shutdown)(void);
    void        (*Listen)(int on);
    int         (*OpenSocket)(int port);        // 0 takes any free port; -1 on failure
    int         (*CloseSocket)(int socket);
    int         (*Connect)(int socket, const net_lanaddr_t *addr);
    int         (*CheckNewConnections)(void);   // the accept socket when a datagram waits, or -1
    // Bytes of one datagram and its sender; 0 when none waits, -1 when the socket failed.
    // Empty datagrams are dropped on the way: they would read as "none waits".
    int         (*Read)(int socket, byte *buffer, int length, net_lanaddr_t *addr);
    int         (*Write)(int socket, const byte *data, int length, const net_lanaddr_t *addr);
    int         (*Broadcast)(int socket, const byte *data, int length);
    const char *(*AddrToString)(const net_lanaddr_t *addr);     // static buffer
    int         (*StringToAddr)(const char *text, net_lanaddr_t *addr);
    int         (*GetSocketAddr)(int socket, net_lanaddr_t *addr);
    int         (*GetNameFromAddr)(const net_lanaddr_t *addr, char *name);  // NET_ADDRESS_TEXT
    int         (*GetAddrFromName)(const char *name, net_lanaddr_t *addr);  // 0, or -1
    // 0 the same address, 1 the same host on another port, -1 another host.
    int         (*AddrCompare)(const net_lanaddr_t *a, const net_lanaddr_t *b);
    int         (*GetSocketPort)(const net_lanaddr_t *addr);
    int         (*SetSocketPort)(net_lanaddr_t *addr, int port);
} net_landriver_t;

// Filled with the rows above at start-up; tests may put their own driver in a row before the
// datagram driver starts.
extern net_landriver_t net_landrivers[NET_MAX_LANDRIVERS];
extern int             net_landriver_count;

//==== UDP driver (net_udp.cpp) ================================================================

extern int      tcpip_available;        // the UDP driver is up
// The address the server gives out (server info, "status"); the sockets are bound to it
// only with "-ip", else to every local address. Dotted value, first byte highest; 0 until
// known.
extern uint32_t wins_local_addr;
extern char     wins_local_addr_text[NET_ADDRESS_TEXT];     // "INADDR_ANY" until known

int         WINS_Init(void);
void        WINS_Shutdown(void);
void        WINS_Listen(int on);
int         WINS_OpenSocket(int port);
int         WINS_CloseSocket(int socket);
int         WINS_Connect(int socket, const net_lanaddr_t *addr);
int         WINS_CheckNewConnections(void);
int         WINS_Read(int socket, byte *buffer, int length, net_lanaddr_t *addr);
int         WINS_Write(int socket, const byte *data, int length, const net_lanaddr_t *addr);
int         WINS_Broadcast(int socket, const byte *data, int length);
const char *WINS_AddrToString(const net_lanaddr_t *addr);
int         WINS_StringToAddr(const char *text, net_lanaddr_t *addr);
int         WINS_GetSocketAddr(int socket, net_lanaddr_t *addr);
int         WINS_GetNameFromAddr(const net_lanaddr_t *addr, char *name);
int         WINS_GetAddrFromName(const char *name, net_lanaddr_t *addr);
int         WINS_AddrCompare(const net_lanaddr_t *a, const net_lanaddr_t *b);
int         WINS_GetSocketPort(const net_lanaddr_t *addr);
int         WINS_SetSocketPort(net_lanaddr_t *addr, int port);

// The local address: what the machine's name resolves to, unless that is a loopback address
// (or nothing) and an interface has a non-loopback one, which LAN peers can reach.
uint32_t WINS_ChooseLocalAddress(int resolved, uint32_t resolved_address, int interface_found,
                                 uint32_t interface_address);
// An IPv4 LAN address from its dotted value and port.
void     NET_LanMakeInet(net_lanaddr_t *addr, uint32_t address, int port);
// 1 and the dotted value when addr is an IPv4 address, else 0.
int      NET_LanInetValue(const net_lanaddr_t *addr, uint32_t *address);
// Exactly four decimal groups of 0 to 255 separated by '.'; 0 and the value, else -1.
int      NET_LanParseDotted(const char *text, uint32_t *address);
// The server name a machine name gives: cut at its first '.' or after 15 characters, unless
// it is made of digits and '.' only (an address), which is taken whole. out has
// NET_LAN_HOSTNAME bytes.
void     NET_LanServerName(const char *machine, char *out);

//==== IPX driver (net_ipx.cpp) ================================================================

extern int  ipx_available;
extern char wipx_local_addr_text[NET_ADDRESS_TEXT];

int         WIPX_Init(void);
void        WIPX_Shutdown(void);
void        WIPX_Listen(int on);
int         WIPX_OpenSocket(int port);
int         WIPX_CloseSocket(int socket);
int         WIPX_Connect(int socket, const net_lanaddr_t *addr);
int         WIPX_CheckNewConnections(void);
int         WIPX_Read(int socket, byte *buffer, int length, net_lanaddr_t *addr);
int         WIPX_Write(int socket, const byte *data, int length, const net_lanaddr_t *addr);
int         WIPX_Broadcast(int socket, const byte *data, int length);
const char *WIPX_AddrToString(const net_lanaddr_t *addr);
int         WIPX_StringToAddr(const char *text, net_lanaddr_t *addr);
int         WIPX_GetSocketAddr(int socket, net_lanaddr_t *addr);
int         WIPX_GetNameFromAddr(const net_lanaddr_t *addr, char *name);
int         WIPX_GetAddrFromName(const char *name, net_lanaddr_t *addr);
int         WIPX_AddrCompare(const net_lanaddr_t *a, const net_lanaddr_t *b);
int         WIPX_GetSocketPort(const net_lanaddr_t *addr);
int         WIPX_SetSocketPort(net_lanaddr_t *addr, int port);

//==== Datagram driver's counters and settings (net_dgrm.cpp) ==================================

// Packets whose header does not hold (too short, a length field that differs from the bytes
// received, an unknown flag combination) are all counted in shortPacketCount.
extern int packetsSent, packetsReSent, packetsReceived, receivedDuplicateCount,
    shortPacketCount, droppedDatagrams;
extern uint32_t ban_address, ban_mask;     // dotted values; 0 and all ones ban nobody
