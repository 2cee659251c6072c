// sys_net.cpp: BSD sockets behind sys_net.h: non-blocking UDP over IPv4, the host name, name
// lookup and interface addresses. Owns no state; the LAN drivers keep every handle.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sys_net.h"

//==== Helpers =================================================================================

static struct sockaddr_in Sys_NetMakeAddress(uint32_t address, int port) {
    struct sockaddr_in in = {};
    in.sin_family = AF_INET;
    // Only the low 16 bits of port are kept. Port 0 in a bind lets the system choose one, which
    // Sys_NetSocketName can then read back.
    in.sin_port = htons((uint16_t)port);
    in.sin_addr.s_addr = htonl(address);
    return in;
}

// The inverse of Sys_NetMakeAddress. Either output may be null: the name and interface lookups
// have no port to report.
static void Sys_NetTakeAddress(const struct sockaddr_in *in, uint32_t *address, int *port) {
    if (address)
        *address = ntohl(in->sin_addr.s_addr);
    if (port)
        *port = ntohs(in->sin_port);
}

static bool Sys_NetWouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Errors after which the socket is still good: it would block, a signal came, or (on reads)
// the peer refused an earlier datagram.
static bool Sys_NetTransient(int error, bool reading) {
    if (Sys_NetWouldBlock(error) || error == EINTR)
        return true;
    return reading && error == ECONNREFUSED;
}

//==== Sockets =================================================================================

int Sys_NetUdpSocket(void) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0)
        return -1;
    int flags = fcntl(sock, F_GETFL, 0);
    // The flags are read first so that O_NONBLOCK is added to them instead of replacing them. If
    // either step fails the socket is closed, since a blocking one could stall Sys_NetReceive.
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        close(sock);
        return -1;
    }
    return sock;
}

int Sys_NetBind(int sock, uint32_t address, int port) {
    struct sockaddr_in in = Sys_NetMakeAddress(address, port);
    return bind(sock, (struct sockaddr *)&in, sizeof(in)) == 0 ? 0 : -1;
}

int Sys_NetEnableBroadcast(int sock) {
    int on = 1;
    return setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0 ? 0 : -1;
}

void Sys_NetClose(int sock) {
    if (sock >= 0)
        close(sock);
}

int Sys_NetReceive(int sock, void *buffer, int length, uint32_t *address, int *port) {
    struct sockaddr_in from = {};
    // In and out: it must hold the room in from before the call, and the system writes back the
    // size used.
    socklen_t          from_length = sizeof(from);
    ssize_t got = recvfrom(sock, buffer, (size_t)length, 0, (struct sockaddr *)&from,
                           &from_length);
    if (got < 0) {
        int error = errno;
        // Tested before the transient errors, which include it: an empty queue must give
        // SYS_NET_NONE and not 0, or a caller draining the socket would never learn that it is
        // empty.
        if (Sys_NetWouldBlock(error))
            return SYS_NET_NONE;
        return Sys_NetTransient(error, true) ? 0 : -1;
    }
    Sys_NetTakeAddress(&from, address, port);
    return (int)got;
}

int Sys_NetPending(int sock) {
    char probe[4096];
    // MSG_PEEK leaves the datagram queued for Sys_NetReceive. An empty datagram peeks as 0 bytes
    // and still counts as waiting; an error of any kind gives 0.
    return recv(sock, probe, sizeof(probe), MSG_PEEK) >= 0 ? 1 : 0;
}

int Sys_NetSend(int sock, const void *data, int length, uint32_t address, int port) {
    struct sockaddr_in to = Sys_NetMakeAddress(address, port);
    ssize_t sent = sendto(sock, data, (size_t)length, 0, (struct sockaddr *)&to, sizeof(to));
    // After a 0 the datagram was not sent and nothing here keeps it, so a caller that needs it
    // delivered must send it again.
    if (sent < 0)
        return Sys_NetTransient(errno, false) ? 0 : -1;
    return (int)sent;
}

int Sys_NetSocketName(int sock, uint32_t *address, int *port) {
    struct sockaddr_in in = {};
    socklen_t          length = sizeof(in);
    if (getsockname(sock, (struct sockaddr *)&in, &length) != 0 || in.sin_family != AF_INET)
        return -1;
    Sys_NetTakeAddress(&in, address, port);
    return 0;
}

//==== Names and addresses =====================================================================

int Sys_NetHostName(char *name, int size) {
    // The size test comes first because a size of 0 would put the terminator below in front of the
    // buffer.
    if (size < 1 || gethostname(name, (size_t)size) != 0)
        return -1;
    name[size - 1] = 0;         // a name that filled the buffer comes without a terminator
    return 0;
}

int Sys_NetResolve(const char *name, uint32_t *address) {
    struct addrinfo hints = {}, *found = nullptr;
    // With AF_INET alone asked for, each result holds a sockaddr_in, which the cast below relies
    // on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (!name || !*name || getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return -1;
    Sys_NetTakeAddress((const struct sockaddr_in *)found->ai_addr, address, nullptr);
    // The address was copied out above, so nothing points into the list when it is freed.
    freeaddrinfo(found);
    return 0;
}

int Sys_NetInterfaceAddress(uint32_t *address) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return -1;
    int result = -1;
    for (struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        uint32_t value;
        Sys_NetTakeAddress((const struct sockaddr_in *)entry->ifa_addr, &value, nullptr);
        // Catches a 127.x.x.x address on an interface not flagged as loopback: 0x7F000001 >> 24 is
        // 127.
        if ((value >> 24) == 127)
            continue;
        *address = value;
        result = 0;
        break;
    }
    // The loop leaves by break, not return, so the list is freed on success too. When no entry
    // fits, *address stays untouched.
    freeifaddrs(list);
    return result;
}

int Sys_NetIpxAvailable(void) {
    // Creating the socket is the whole test: a system without the IPX family refuses it here.
    int sock = socket(AF_IPX, SOCK_DGRAM, 0);
    if (sock < 0)
        return 0;
    close(sock);
    return 1;
}
