// pak_write.h: pack files ("PACK"): a 12-byte header, the files' data in the order given and
// then the directory of 64-byte entries (name[56], offset, length; little-endian).
#pragma once

#include "tools/tools.h"

#define TOOL_PAK_HEADER      12
#define TOOL_PAK_ENTRY       64
#define TOOL_PAK_NAME        56
#define TOOL_PAK_MAX_NAME    55     // the 56th byte is always a terminator to the reader
#define TOOL_PAK_MAX_FILES   5000

typedef struct {
    std::string name;                // relative path with '/', 1 to 55 characters
    bytes_t     data;
} pak_entry_t;

// Lays the entries out as a pack. False with a message for a name of no or more than 55
// characters, more than 5000 entries or a pack past 2 GB. Duplicate names are kept.
bool Pak_Write(const std::vector<pak_entry_t> &entries, bytes_t &out, std::string &error);

// Reads a pack back, checking every range with 64-bit sums; false with a message.
bool Pak_Read(const bytes_t &bytes, std::vector<pak_entry_t> &entries, std::string &error);

//==== Broken variants ==========================================================================
// Each damages one thing of a pack that Pak_Write made. Entry 0 is the first directory entry.

typedef enum {
    PAK_BREAK_SHORT_HEADER,          // cut to 11 bytes
    PAK_BREAK_MAGIC,                 // "PACC"
    PAK_BREAK_DIR_IN_HEADER,         // directory offset 8, inside the header
    PAK_BREAK_DIR_EMPTY,             // directory length 0
    PAK_BREAK_DIR_PAST_END,          // file cut by one byte: the directory's last byte is gone
    PAK_BREAK_DIR_WRAP,              // directory offset 2^32 - length + 12: the 32-bit sum wraps
    PAK_BREAK_TOO_MANY,              // 5001 entries, the added ones empty
    PAK_BREAK_FILE_NEGATIVE,         // entry 0 offset -1
    PAK_BREAK_FILE_PAST_END,         // entry 0 one byte longer than the data area can hold
    PAK_BREAK_FILE_LENGTH_NEGATIVE,  // entry 0 length -1
    PAK_BREAK_FILE_IN_HEADER,        // entry 0 at offset 4, length 1
    PAK_BREAK_FILE_IN_DIR,           // entry 0 at the directory's offset, length 1
    PAK_BREAK_NAME_FULL,             // entry 0's name fills all 56 bytes (valid: read as 55)
    PAK_BREAK_COUNT
} pak_break_t;

extern const char *const pak_break_names[PAK_BREAK_COUNT];   // "short-header", ...

// False with a message when the bytes are no pack of Pak_Write's layout (directory last,
// at least one entry) or the variant is out of range.
bool Pak_Break(bytes_t &bytes, int kind, std::string &error);
