// msg_read.cpp: the readers of the one received message, net_message, and its reading state.
// The network layer fills net_message; the parsers of clients and servers call these readers.
#include <string.h>

#include "core/msg.h"

//==== State ===================================================================================

// The storage lives here from the start, so every reader has its bounds before the network
// is up; the network layer names the buffer and may lay its own storage over it.
static byte net_message_storage[MAX_NET_MESSAGE];

sizebuf_t net_message = {0, 0, net_message_storage, MAX_NET_MESSAGE, 0, nullptr};
int       net_read_count;
int       net_bad_read;

static char net_string[MAX_NET_STRING];

//==== Helpers =================================================================================

// Takes count bytes from the read position, or flags the read and returns null when fewer
// remain. Tested against maxsize too: a cursize beyond the storage must not widen the reach.
static const byte *NET_Take(int count) {
    int end = net_message.cursize < net_message.maxsize ? net_message.cursize
                                                        : net_message.maxsize;
    if (net_read_count < 0 || net_read_count > end - count) {
        net_bad_read = 1;
        return nullptr;
    }
    const byte *bytes = net_message.data + net_read_count;
    net_read_count += count;
    return bytes;
}

//==== Entry points ============================================================================

void NET_BeginReading(void) {
    net_read_count = 0;
    net_bad_read = 0;
}

int NET_ReadChar(void) {
    const byte *bytes = NET_Take(1);
    if (!bytes)
        return -1;
    return (signed char)bytes[0];
}

int NET_ReadByte(void) {
    const byte *bytes = NET_Take(1);
    if (!bytes)
        return -1;
    return bytes[0];
}

int NET_ReadShort(void) {
    const byte *bytes = NET_Take(2);
    if (!bytes)
        return -1;
    return (short)(bytes[0] | (bytes[1] << 8));
}

int NET_ReadLong(void) {
    const byte *bytes = NET_Take(4);
    if (!bytes)
        return -1;
    unsigned int u = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | ((unsigned int)bytes[3] << 24);
    return (int)u;
}

// Bounds-tested like the other readers: an unchecked read at the end would hand out stale
// bytes of an older message, or bytes past the storage.
float NET_ReadFloat(void) {
    const byte *bytes = NET_Take(4);
    if (!bytes)
        return 0;
    unsigned int u = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | ((unsigned int)bytes[3] << 24);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The character is read signed, so a byte 255 ends the text as -1 does at the end, but it is
// consumed and leaves the flag clear.
char *NET_ReadString(void) {
    int length = 0;
    for (;;) {
        int c = NET_ReadChar();
        if (c == -1 || c == 0)
            break;
        if (length < MAX_NET_STRING - 1)
            net_string[length++] = (char)c;
    }
    net_string[length] = 0;
    return net_string;
}

float NET_ReadCoord(void) {
    return (float)NET_ReadShort() * 0.125f;
}

float NET_ReadAngle(void) {
    return (float)NET_ReadChar() * (360.0f / 256.0f);
}
