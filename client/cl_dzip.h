// cl_dzip.h: what the Dzip archive reader (cl_dzip.cpp) and the demo-block decoder
// (cl_dzip_demo.cpp) share. The rest of the client calls only dz_extract_demo (client.h).
#pragma once

#include <stdio.h>

#include "core/common.h"

//==== Limits ==================================================================================

#define DZ_MAGIC            0x5A44      // "DZ" read as a little-endian 16-bit value
#define DZ_VERSION          2           // the newest major version this reader knows
#define DZ_HEADER_BYTES     12
#define DZ_RECORD_V1        24
#define DZ_RECORD_V2        32
#define DZ_WORK_BYTES       32768       // decompressed data at hand; one demo block must fit
#define DZ_OUT_BYTES        32768       // one rebuilt demo record
#define DZ_INPUT_BYTES      16384       // compressed input read at a time
#define DZ_RAW_BLOCK        0xFF        // block code: int32 n, then n bytes copied as they are

// Entry types: 1, 5 and 6 are demos in the compact form; 0, 2 and 4 stored data; 3 a pack
// whose members follow it in the directory. 7 and above are unknown.
#define DZ_TYPE_COUNT       7

//==== Directory ===============================================================================

typedef struct {
    int      offset;        // v2: the data's offset from the archive's start; v1: its position
                            // in the one uncompressed stream (whose first byte is position 12)
    int      size;          // v2: compressed bytes; v1: uncompressed bytes
    int      crc;           // CRC-32 of the data, not verified
    int      name_length;   // bytes of the name, its terminator included
    uint16_t pack;          // a pack's member count; not 0 in its members
    int      unused;
    int      type;          // DZ_TYPE_*, checked when the entry is extracted
    int      dos_time;      // v2 only
    int      real_size;     // v2 only: uncompressed bytes
    char    *name;          // hunk copy, terminated
} dz_entry_t;

//==== State ===================================================================================

// One archive at a time. Whatever is open lives here, so that an extraction cut short by an
// error is closed by the next one.
typedef struct {
    FILE       *archive;        // the stream handed to dz_extract_demo; owned until the end
    FILE       *output;         // the file being written; null when its creation failed
    int64_t     start;          // stream position of the archive's first byte
    int64_t     archive_size;   // bytes from start to the stream's end
    int         major, minor;
    int         dir_offset;
    int         entry_count;
    dz_entry_t *entries;        // on the hunk, above hunk_mark
    int         hunk_mark;      // -1 when nothing is held
    bool        inflating;      // stream below is open
    int64_t     compressed_left;    // compressed bytes of the current stream not yet read
    int64_t     produce_left;       // decompressed bytes still wanted from it
    int         fill;               // bytes in work
} dz_state_t;
extern dz_state_t dz;               // defined and written in cl_dzip.cpp only

//==== Reader (cl_dzip.cpp) ====================================================================

// Appends bytes to the output file when one is open; a short write is fatal.
void dz_output(const void *data, int count);

//==== Demo blocks (cl_dzip_demo.cpp) ==========================================================

// Resets the whole decoder, the current entity states included, for a new demo entry (its
// type is not used by the decoder).
void demx_init(int type);
// Decodes the compact block at the start of block (size bytes at hand, the rest of the entry
// or a full work buffer) into one demo record written with dz_output; on the demo's first
// block the text line is copied first. Returns the bytes consumed, at least 1. A block that
// is malformed or runs past size is fatal.
int  demx_decode_block(const byte *block, int size);
