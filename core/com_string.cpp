// com_string.cpp: memory and zero-terminated string helpers, path pieces, byte order, circular
// list links and the CRC-16 of the game-program loader. Owns only the extension buffer.
#include <string.h>

#include "core/common.h"

//==== Limits ==================================================================================

#define MAX_EXTENSION     7         // characters COM_ExtensionOf keeps
#define NOCASE_COMPARE_N  99999

//==== State ===================================================================================

static char com_extension[MAX_EXTENSION + 1];

//==== Helpers =================================================================================

static bool COM_IsWordAligned(const void *p) {
    return ((uintptr_t)p & 3) == 0;
}

static char COM_FoldUpper(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

//==== Memory ==================================================================================

void COM_MemFill(void *dest, int value, int count) {
    byte *out = (byte *)dest;
    if (count <= 0)
        return;
    if (COM_IsWordAligned(out) && (count & 3) == 0) {
        uint32_t word = (byte)value * 0x01010101u;
        for (int i = 0; i < count; i += 4)
            memcpy(out + i, &word, 4);
        return;
    }
    for (int i = 0; i < count; i++)
        out[i] = (byte)value;
}

// Forward, one unit loaded before it is stored, so a copy to a lower address that overlaps its
// source (text shifted left in place) is sound.
void COM_MemCopy(void *dest, const void *src, int count) {
    byte       *out = (byte *)dest;
    const byte *in = (const byte *)src;
    if (count <= 0)
        return;
    if (COM_IsWordAligned(out) && COM_IsWordAligned(in) && (count & 3) == 0) {
        for (int i = 0; i < count; i += 4) {
            uint32_t word;
            memcpy(&word, in + i, 4);
            memcpy(out + i, &word, 4);
        }
        return;
    }
    for (int i = 0; i < count; i++)
        out[i] = in[i];
}

//==== Strings =================================================================================

void COM_StrCopy(char *dest, const char *src) {
    while ((*dest++ = *src++))
        ;
}

// Always terminated and never more than n + 1 bytes written, also when src has exactly n
// characters: callers size dest for the text they allow plus the zero.
void COM_StrCopyN(char *dest, const char *src, int n) {
    if (n < 0)
        return;
    int i = 0;
    for (; i < n && src[i]; i++)
        dest[i] = src[i];
    dest[i] = 0;
}

int COM_StrLength(const char *s) {
    int length = 0;
    while (s[length])
        length++;
    return length;
}

char *COM_StrFindLast(const char *s, int c) {
    const char *found = nullptr;
    for (; *s; s++) {
        if (*s == (char)c)
            found = s;
    }
    return (char *)found;
}

void COM_StrAppend(char *dest, const char *src) {
    COM_StrCopy(dest + COM_StrLength(dest), src);
}

int COM_StrCompare(const char *a, const char *b) {
    for (;; a++, b++) {
        if (*a != *b)
            return -1;
        if (!*a)
            return 0;
    }
}

int COM_StrCompareN(const char *a, const char *b, int n) {
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i])
            return -1;
        if (!a[i])
            return 0;
    }
    return 0;
}

int COM_StrCompareNoCaseN(const char *a, const char *b, int n) {
    for (int i = 0; i < n; i++) {
        if (a[i] != b[i] && COM_FoldUpper(a[i]) != COM_FoldUpper(b[i]))
            return -1;
        if (!a[i])
            return 0;
    }
    return 0;
}

int COM_StrCompareNoCase(const char *a, const char *b) {
    return COM_StrCompareNoCaseN(a, b, NOCASE_COMPARE_N);
}

//==== Paths ===================================================================================

const char *COM_PathTail(const char *path) {
    const char *slash = COM_StrFindLast(path, '/');
    return slash ? slash + 1 : path;
}

void COM_DropExtension(const char *in, char *out) {
    while (*in && *in != '.')
        *out++ = *in++;
    *out = 0;
}

const char *COM_ExtensionOf(const char *path) {
    while (*path && *path != '.')
        path++;
    if (!*path)
        return "";
    COM_StrCopyN(com_extension, path + 1, MAX_EXTENSION);
    return com_extension;
}

// The name that memory blocks and messages carry for a loaded file: "progs/player.mdl" gives
// "player". Names too short to tell apart give "?model?".
void COM_BaseNameOf(const char *path, char *out) {
    int length = COM_StrLength(path);
    int dot = length ? length - 1 : 0;
    while (dot > 0 && path[dot] != '.')
        dot--;
    int start = dot;
    while (start > 0 && path[start] != '/' && path[start] != '\\')
        start--;
    if (dot - start < 2) {
        COM_StrCopy(out, "?model?");
        return;
    }
    if (path[start] == '/' || path[start] == '\\')
        start++;
    int count = dot - start;
    if (count > MAX_BASENAME - 1)
        count = MAX_BASENAME - 1;
    COM_MemCopy(out, path + start, count);
    out[count] = 0;
}

// Only the last component counts: "maps.old/e1m1" still gets the extension. The scan stops at
// the first character, so an empty path simply gets the extension.
void COM_AddDefaultExtension(char *path, const char *extension) {
    for (int i = COM_StrLength(path); i > 0 && path[i - 1] != '/'; i--) {
        if (path[i - 1] == '.')
            return;
    }
    COM_StrAppend(path, extension);
}

//==== Byte order ==============================================================================

int COM_SwapLong(int value) {
    uint32_t v = (uint32_t)value;
    return (int)((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
}

//==== Circular lists ==========================================================================

void COM_LinkClear(listnode_t *node) {
    node->prev = node;
    node->next = node;
}

void COM_LinkRemove(listnode_t *node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
}

void COM_LinkInsertBefore(listnode_t *node, listnode_t *before) {
    node->next = before;
    node->prev = before->prev;
    node->prev->next = node;
    before->prev = node;
}

void COM_LinkInsertAfter(listnode_t *node, listnode_t *after) {
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
}

//==== CRC-16/CCITT-FALSE ======================================================================

#define CRC_POLYNOMIAL 0x1021

typedef struct {
    unsigned short entries[256];
} crc_table_t;

static constexpr crc_table_t COM_BuildCrcTable(void) {
    crc_table_t table = {};
    for (int i = 0; i < 256; i++) {
        unsigned crc = (unsigned)i << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 0x8000 ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1;
        table.entries[i] = (unsigned short)crc;
    }
    return table;
}

static constexpr crc_table_t com_crc_table = COM_BuildCrcTable();

void COM_CrcInit(unsigned short *crc) {
    *crc = 0xFFFF;
}

void COM_CrcAddByte(unsigned short *crc, byte value) {
    *crc = (unsigned short)((*crc << 8) ^ com_crc_table.entries[(*crc >> 8) ^ value]);
}

unsigned short COM_CrcValue(unsigned short crc) {
    return crc;
}
