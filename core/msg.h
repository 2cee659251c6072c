// msg.h: fixed-capacity message buffers, the writers of the wire types and the readers of the
// one received message, net_message. Everything little-endian and byte-aligned.
#pragma once

#include "core/common.h"

#define MAX_NET_STRING   2048       // NET_ReadString keeps 2047 characters
#define MAX_NET_MESSAGE  65536      // storage of net_message

typedef struct {
    int         allowoverflow;      // 0: running out of room is fatal; 1: emptied and flagged
    int         overflowed;         // set when emptied for lack of room; cleared by the owner
    byte       *data;
    int         maxsize;
    int         cursize;            // the next write goes to data + cursize
    const char *name;               // printed in overflow messages; null prints "Unknown"
} sizebuf_t;

//==== Buffers =================================================================================

// Storage on the low hunk under "sizebuf", at least 256 bytes (fatal when the hunk is full);
// sets maxsize and empties the buffer. allowoverflow, overflowed and name stay the caller's.
void  SZ_Create(sizebuf_t *buf, int size);
void  SZ_Reset(sizebuf_t *buf);                 // empties; the overflowed flag stays
void  SZ_Release(sizebuf_t *buf);               // the same as SZ_Reset
// Reserves length bytes at the end. Without allowoverflow a write that does not fit is fatal;
// with it the buffer is emptied first, flagged and reported (a write larger than the whole
// buffer, or a negative length, is fatal either way).
void *SZ_GetSpace(sizebuf_t *buf, int length);
void  SZ_Append(sizebuf_t *buf, const void *data, int length);
// Appends text and its terminator; a terminator at the end of the buffer is overwritten, so
// successive texts join into one.
void  SZ_AppendText(sizebuf_t *buf, const char *text);

// Each writer reserves through SZ_GetSpace and shares its overflow rules; none checks range.
void SZ_WriteChar(sizebuf_t *buf, int c);       // low 8 bits
void SZ_WriteByte(sizebuf_t *buf, int c);       // low 8 bits
void SZ_WriteShort(sizebuf_t *buf, int c);      // low 16 bits
void SZ_WriteLong(sizebuf_t *buf, int c);
void SZ_WriteFloat(sizebuf_t *buf, float f);
void SZ_WriteString(sizebuf_t *buf, const char *s);    // null is sent as the empty string
// 1/8 unit, wrapping outside -4096..4095.875; NaN is sent as 0, beyond the int range of the
// scaled value the saturated integer's low bits are sent.
void SZ_WriteCoord(sizebuf_t *buf, float f);
// 360/256 degrees from the whole degrees; NaN is sent as 0, beyond the int range the
// saturated degrees are used.
void SZ_WriteAngle(sizebuf_t *buf, float f);

//==== Reading net_message =====================================================================

extern sizebuf_t net_message;       // the received message; MAX_NET_MESSAGE bytes of storage
extern int       net_read_count;    // the next byte to read
extern int       net_bad_read;      // a read went past cursize; parsers test it after reading

void  NET_BeginReading(void);        // whoever parses a new message calls it first
// Past the end each reader returns -1 (the scaled -1 for coord and angle), sets net_bad_read
// and leaves net_read_count where it was.
int   NET_ReadChar(void);
int   NET_ReadByte(void);
int   NET_ReadShort(void);
int   NET_ReadLong(void);
float NET_ReadFloat(void);           // 0 and net_bad_read past the end
// Up to a 0 or a byte 255 (both consumed) or the end; the first 2047 characters are kept.
// Static buffer until the next call.
char *NET_ReadString(void);
float NET_ReadCoord(void);
float NET_ReadAngle(void);
