// msg_buf.cpp: message buffers and the writers of the wire types. Reading net_message is in
// msg_read.cpp; the message set built from these types belongs to its senders.
#include <string.h>

#include "core/console.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"

//==== Limits ==================================================================================

#define MIN_SIZEBUF   256           // SZ_Create raises smaller requests to this

//==== Helpers =================================================================================

static const char *SZ_NameOf(const sizebuf_t *buf) {
    return buf->name ? buf->name : "Unknown";
}

//==== Buffers =================================================================================

void SZ_Create(sizebuf_t *buf, int size) {
    if (size < MIN_SIZEBUF)
        size = MIN_SIZEBUF;
    buf->data = (byte *)Hunk_Alloc(size, "sizebuf");
    buf->maxsize = size;
    buf->cursize = 0;
}

void SZ_Reset(sizebuf_t *buf) {
    buf->cursize = 0;
}

void SZ_Release(sizebuf_t *buf) {
    buf->cursize = 0;
}

void *SZ_GetSpace(sizebuf_t *buf, int length) {
    // A negative length would move the write position back over data already handed out.
    if (length < 0)
        Sys_Error("%s: SZ_GetSpace: negative length %d", SZ_NameOf(buf), length);
    // Summed in 64 bits: cursize plus a large request can wrap an int.
    long long reach = (long long)buf->cursize + length;
    if (reach > buf->maxsize) {
        if (!buf->allowoverflow)
            Sys_Error("%s: SZ_GetSpace: overflow without allowoverflow set (%lld, max = %d)",
                      SZ_NameOf(buf), reach, buf->maxsize);
        if (length > buf->maxsize)
            Sys_Error("%s: SZ_GetSpace: %i is > full buffer size %d", SZ_NameOf(buf), length,
                      buf->maxsize);
        buf->overflowed = 1;
        Con_Printf("%s: SZ_GetSpace: overflow (%lld, max = %d)\n", SZ_NameOf(buf), reach,
                   buf->maxsize);
        buf->cursize = 0;
    }
    byte *space = buf->data + buf->cursize;
    buf->cursize += length;
    return space;
}

void SZ_Append(sizebuf_t *buf, const void *data, int length) {
    void *space = SZ_GetSpace(buf, length);
    if (length > 0)
        memcpy(space, data, length);
}

void SZ_AppendText(sizebuf_t *buf, const char *text) {
    int length = (int)strlen(text) + 1;
    if (buf->cursize == 0 || buf->data[buf->cursize - 1] != 0) {
        SZ_Append(buf, text, length);
        return;
    }
    // Joining: the text's first byte goes over the old terminator.
    byte *space = (byte *)SZ_GetSpace(buf, length - 1);
    if (space != buf->data) {
        memcpy(space - 1, text, length);
        return;
    }
    // An overflow emptied the buffer, so the old terminator is gone: writing one byte before
    // the space would land outside the storage. The text starts the buffer and takes one
    // byte more for its own terminator, which is dropped only when the text alone fills it.
    memcpy(space, text, length - 1);
    if (buf->cursize < buf->maxsize)
        *(byte *)SZ_GetSpace(buf, 1) = 0;
}

//==== Writers =================================================================================

void SZ_WriteChar(sizebuf_t *buf, int c) {
    byte *space = (byte *)SZ_GetSpace(buf, 1);
    space[0] = (byte)(c & 0xff);
}

void SZ_WriteByte(sizebuf_t *buf, int c) {
    byte *space = (byte *)SZ_GetSpace(buf, 1);
    space[0] = (byte)(c & 0xff);
}

void SZ_WriteShort(sizebuf_t *buf, int c) {
    byte *space = (byte *)SZ_GetSpace(buf, 2);
    space[0] = (byte)(c & 0xff);
    space[1] = (byte)((c >> 8) & 0xff);
}

void SZ_WriteLong(sizebuf_t *buf, int c) {
    byte *space = (byte *)SZ_GetSpace(buf, 4);
    unsigned int u = (unsigned int)c;
    space[0] = (byte)(u & 0xff);
    space[1] = (byte)((u >> 8) & 0xff);
    space[2] = (byte)((u >> 16) & 0xff);
    space[3] = (byte)(u >> 24);
}

// The float's bits go out as an integer, so the wire stays little-endian whatever the host.
void SZ_WriteFloat(sizebuf_t *buf, float f) {
    static_assert(sizeof(float) == 4, "wire floats are IEEE single precision");
    unsigned int bits;
    memcpy(&bits, &f, 4);
    SZ_WriteLong(buf, (int)bits);
}

void SZ_WriteString(sizebuf_t *buf, const char *s) {
    if (!s)
        s = "";
    SZ_Append(buf, s, (int)strlen(s) + 1);
}

// Scaled in double, where times 8 is exact for every float; the int range then covers
// coordinates up to 2.6e8, far past anything the wire can tell apart.
void SZ_WriteCoord(sizebuf_t *buf, float f) {
    SZ_WriteShort(buf, COM_FloatToInt((double)f * 8.0));
}

// Whole degrees first, then the grid: times 256 is done in 64 bits, where a plain int would
// overflow from 8.4 million degrees on.
void SZ_WriteAngle(sizebuf_t *buf, float f) {
    long long degrees = COM_FloatToInt(f);
    SZ_WriteByte(buf, (int)((degrees * 256 / 360) & 0xff));
}
