// dz_write.h: Dzip archives (".dz"): a 12-byte header ("DZ", major and minor version,
// directory offset, entry count), the zlib-compressed data and the directory of 24-byte
// (version 1) or 32-byte (version 2) records, each followed by its zero-terminated name.
// Version 1 holds one zlib stream of all entries' data, version 2 one stream per entry.
#pragma once

#include "tools/tools.h"

#define TOOL_DZIP_HEADER       12
#define TOOL_DZIP_RECORD_V1    24
#define TOOL_DZIP_RECORD_V2    32
#define TOOL_DZIP_BUFFER       32768   // the reader's work buffer: one demo block must fit
#define TOOL_DZIP_RAW_BLOCK    0xFF    // demo block code: int32 n, then n bytes copied as they are

// Entry types.
#define TOOL_DZIP_DATA         0      // stored data; 2 and 4 are read the same way
#define TOOL_DZIP_DEMO         1      // a demo in the compact form; 5 and 6 are read the same way
#define TOOL_DZIP_PACK         3      // a pack file whose members follow it in the directory

typedef struct {
    std::string name;                // written with its terminating zero
    int         type = TOOL_DZIP_DATA;
    bytes_t     data;                // as the reader inflates it; a demo's in the compact form
    int         pack = 0;            // a pack's member count; not 0 in its members
    uint32_t    dos_time = 0;        // DOS date (high 16 bits) and time; version 2 only
    int64_t     crc = -1;            // -1: the CRC-32 of data
} dzip_entry_t;

typedef struct {
    int major = 2;                   // 1 or 2
    int minor = 0;                   // only printed by the reader
    int level = -1;                  // zlib level: 0 stores (hand-checkable bytes), 1 to 9,
                                     // -1 zlib's default
    std::vector<dzip_entry_t> entries;
} dzip_archive_t;

// Header, data, directory. Version 1's positions count from 12, the first byte of the
// uncompressed stream; version 2's offsets are file offsets of each entry's stream and its
// uncompressed size is the last directory word. False with a message for a version other
// than 1 and 2, a minor above 255, a level outside -1..9, a name of no or more than 65534
// bytes (the length word counts the terminator), a pack field outside 0..65535, an archive
// past 2 GB or a zlib failure.
bool Dzip_Write(const dzip_archive_t &archive, bytes_t &out, std::string &error);

// The compact form of a demo file in its plainest encoding: the text line, then every record
// as one raw block (0xFF, int32 n, the n bytes of the record). A record that would not fit the
// reader's work buffer (with the line, on the first block) is split over several raw blocks;
// bytes after the last whole record go into one more. False with a message when the demo has
// no line feed.
bool Dzip_CompactDemo(const bytes_t &demo, bytes_t &compact, std::string &error);

// The compact form with the message encodings: each record of a protocol-15 game whose
// messages are all known becomes one compact block (angles and time as deltas, client data
// against the one before, baselines, sounds and pictures in their compact forms, the other
// messages and the fast updates copied); any other record, and one too long for the reader's
// buffers, goes as raw blocks as above. compact_records, when not null, counts the compact
// blocks. False as Dzip_CompactDemo.
bool Dzip_CompactDemoMessages(const bytes_t &demo, bytes_t &compact, int *compact_records,
                              std::string &error);

// A demo entry of type 1: the compact form (with the message encodings when messages is set)
// as data and the CRC-32 of the demo itself, since the demo is what the reader writes out.
bool Dzip_DemoEntry(const std::string &name, const bytes_t &demo, dzip_entry_t &entry,
                    std::string &error, bool messages = false);

//==== Broken variants ==========================================================================
// Each damages one thing of an archive that Dzip_Write made; entry 0 is the first directory
// record, the last entry the last one.

typedef enum {
    DZIP_BREAK_SHORT_HEADER,         // cut to 11 bytes
    DZIP_BREAK_MAGIC_SWAPPED,        // "ZD"
    DZIP_BREAK_VERSION,              // major version 3
    DZIP_BREAK_DIR_PAST_END,         // directory offset at the file's end
    DZIP_BREAK_DIR_NEGATIVE,         // directory offset -1
    DZIP_BREAK_DIR_IN_HEADER,        // directory offset 4: inside the header
    DZIP_BREAK_COUNT_PAST_END,       // entry count + 1: a record past the directory's end
    DZIP_BREAK_COUNT_NEGATIVE,       // entry count -1
    DZIP_BREAK_COUNT_ZERO,           // entry count 0: no entry to choose
    DZIP_BREAK_NAME_PAST_END,        // entry 0's name length 65535
    DZIP_BREAK_NAME_EMPTY,           // entry 0's name length 0: no terminator is read
    DZIP_BREAK_NAME_UNTERMINATED,    // entry 0's terminator replaced by 'x'
    DZIP_BREAK_TYPE,                 // entry 0's type 7
    DZIP_BREAK_TYPE_NEGATIVE,        // entry 0's type -1
    DZIP_BREAK_DATA_PAST_END,        // entry 0's data offset at the file's end (version 2)
    DZIP_BREAK_CSIZE_PAST_END,       // entry 0's compressed size 1 past the file's end (v2)
    DZIP_BREAK_SIZE_OVER,            // the last entry's size 1 more than its data inflates to
    DZIP_BREAK_SIZE_NEGATIVE,        // the last entry's size -1
    DZIP_BREAK_STREAM_HEADER,        // entry 0's zlib header fails its check: inflate refuses
    DZIP_BREAK_STREAM_CUT,           // entry 0's stream cut to half: the input runs out early
                                     // (v2: its compressed size; v1: bytes removed, dir moved)
    DZIP_BREAK_TRUNCATE,             // the last byte gone: the last name runs past the end
    DZIP_BREAK_COUNT
} dzip_break_t;

extern const char *const dzip_break_names[DZIP_BREAK_COUNT];   // "short-header", ...

// False with a message when the bytes are no archive of Dzip_Write's layout (directory last,
// at least one entry), the variant does not apply to its version or is out of range.
bool Dzip_Break(bytes_t &bytes, int kind, std::string &error);
