// wad_write.h: WAD2 archives such as "gfx.wad": a 12-byte header ("WAD2", lump count,
// directory offset), the lumps and a directory of 32-byte entries (offset, disk size, size,
// type, compression, pad, name[16]; little-endian).
#pragma once

#include "tools/tools.h"

#define TOOL_WAD_HEADER      12
#define TOOL_WAD_ENTRY       32
#define TOOL_WAD_NAME        16
#define TOOL_WAD_PICTURE     0x42   // 'B': width, height, then the pixels (a ".lmp" picture)
#define TOOL_WAD_RAW         0x44   // 'D': plain data such as "conchars"; carried, not read

typedef struct {
    std::string name;                // 1 to 16 characters; lower case is what readers match
    int         type;                // TOOL_WAD_PICTURE, TOOL_WAD_RAW or any byte
    bytes_t     data;
} wad_lump_t;

// A picture lump of width x height palette indices (rows top to bottom). A size that does not
// match the pixels gives an empty lump, which Wad_Write refuses.
wad_lump_t Wad_PictureLump(const std::string &name, int width, int height,
                           const bytes_t &pixels);

// Lays the lumps out: header, each lump on a 4-byte boundary (readers take the picture
// header's ints in place), then the directory, also aligned. False with a message for a
// name of no or more than 16 characters or an archive past 2 GB.
bool Wad_Write(const std::vector<wad_lump_t> &lumps, bytes_t &out, std::string &error);

// Reads an archive back, every range checked in 64 bits; false with a message.
bool Wad_Read(const bytes_t &bytes, std::vector<wad_lump_t> &lumps, std::string &error);

//==== Broken variants ==========================================================================
// Each damages one thing of an archive that Wad_Write made; lump 0 is the first entry.

typedef enum {
    WAD_BREAK_SHORT_HEADER,          // cut to 8 bytes
    WAD_BREAK_MAGIC,                 // "WAD3"
    WAD_BREAK_COUNT_NEGATIVE,        // lump count -1
    WAD_BREAK_COUNT_PAST_END,        // one lump more than the directory holds
    WAD_BREAK_COUNT_WRAP,            // lump count + 2^27: count x 32 wraps 32 bits to the real size
    WAD_BREAK_DIR_PAST_END,          // directory offset at the file's end
    WAD_BREAK_DIR_NEGATIVE,          // directory offset -1
    WAD_BREAK_LUMP_PAST_END,         // lump 0 starts 1 byte before the file's end
    WAD_BREAK_LUMP_NEGATIVE,         // lump 0 offset -1
    WAD_BREAK_PIC_HUGE,              // the first picture 2^30 wide, over the drawing limit
    WAD_BREAK_PIC_PAST_END,          // the first picture one row taller than the file holds
    WAD_BREAK_PIC_WRAP,              // the first picture 65536 x 65536: 32-bit product is 0
    WAD_BREAK_COUNT
} wad_break_t;

extern const char *const wad_break_names[WAD_BREAK_COUNT];   // "short-header", ...

// False with a message when the bytes are no archive of Wad_Write's layout (directory last,
// at least one lump, a picture lump for the picture variants) or the variant is out of range.
bool Wad_Break(bytes_t &bytes, int kind, std::string &error);
