// sys_net.h: the datagram sockets the LAN drivers run on: non-blocking UDP over IPv4, the
// machine's name and addresses, and a probe for IPX sockets. An IPv4 address is its dotted
// value with the first byte highest (192.168.1.20 is 0xC0A80114); ports are in host order.
#pragma once

#include <stdint.h>

#define SYS_NET_LOOPBACK   0x7F000001u      // 127.0.0.1

// A non-blocking UDP socket, not yet bound; -1 when the system refuses one.
int  Sys_NetUdpSocket(void);
int  Sys_NetBind(int sock, uint32_t address, int port);     // 0, or -1
int  Sys_NetEnableBroadcast(int sock);                      // 0, or -1
void Sys_NetClose(int sock);                                // nothing for -1

// One datagram into buffer, its sender into *address and *port: its length. 0 when nothing
// usable was taken but more may wait (an empty datagram, a refusal an earlier send drew, a
// signal); SYS_NET_NONE when none waits; -1 for every other error. A datagram longer than
// length is cut to it.
#define SYS_NET_NONE       (-2)
int  Sys_NetReceive(int sock, void *buffer, int length, uint32_t *address, int *port);
int  Sys_NetPending(int sock);              // 1 when a datagram waits, without taking it
// The bytes sent, 0 when the socket would block, -1 for every other error.
int  Sys_NetSend(int sock, const void *data, int length, uint32_t address, int port);
int  Sys_NetSocketName(int sock, uint32_t *address, int *port);     // 0, or -1

// The machine's name, terminated within size; -1 when it cannot be read.
int  Sys_NetHostName(char *name, int size);
// The first IPv4 address of a host name; -1 when the name is not found. Blocks while the
// system's resolver works.
int  Sys_NetResolve(const char *name, uint32_t *address);
// The first IPv4 address of an interface that is up and is not a loopback one; -1 when the
// machine has none.
int  Sys_NetInterfaceAddress(uint32_t *address);

// 1 when the system offers IPX datagram sockets.
int  Sys_NetIpxAvailable(void);
