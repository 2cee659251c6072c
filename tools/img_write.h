// img_write.h: picture files: ".lmp" pictures (and the WAD picture lumps of the same layout),
// TGA (types 2 and 10, 24 and 32 bit) and 8-bit PCX; the text form of the sample game's
// pictures. Every writer takes rows top to bottom.
#pragma once

#include "tools/tools.h"

#define TOOL_LMP_HEADER      8      // int32 width, int32 height, then the palette indices
#define TOOL_TGA_HEADER      18
#define TOOL_PCX_HEADER      128
#define TOOL_PCX_TRAILER     769    // marker byte 12 and a 768-byte RGB palette

//==== Pictures (".lmp") =========================================================================

// width x height palette indices; false with a message for a negative size or a pixel
// count that does not match.
bool Img_WriteLmp(int width, int height, const bytes_t &pixels, bytes_t &out,
                  std::string &error);
// Reads one back, checking the size against the data in 64 bits.
bool Img_ReadLmp(const bytes_t &bytes, int &width, int &height, bytes_t &pixels,
                 std::string &error);

// The text form of a picture, for the sample game's sources:
//   # a comment line
//   size WIDTH HEIGHT
//   colour C INDEX        (one line per character C used; INDEX a palette index 0-255)
//   pixels                (then HEIGHT lines of exactly WIDTH legend characters)
// False with "line N: ..." in error.
bool Img_ParseTextPicture(const std::string &text, int &width, int &height, bytes_t &pixels,
                          std::string &error);

//==== TGA ========================================================================================

typedef struct {
    int         bits = 32;           // 24 (alpha dropped) or 32
    bool        rle = false;         // type 10 instead of type 2
    bool        top_down = false;    // descriptor bit 5: the first stored row is the top one
    std::string id;                  // image identifier, at most 255 bytes
} tga_options_t;

// width x height RGBA pixels (1 to 65535 each). Run-length packets are greedy: two or more
// equal pixels make a run, others a raw packet, at most 128 pixels each, and packets run on
// across row ends.
bool Img_WriteTga(int width, int height, const bytes_t &rgba, const tga_options_t &options,
                  bytes_t &out, std::string &error);

// A soft round puff of smoke, size x size RGBA (2 to 1024): light grey, opaque in the middle
// and fading to clear at the rim as (1 - d^2)^2 of the distance d from the centre over the
// radius, with a fixed grain of at most 1/8 of the alpha, so every run makes the same puff.
bytes_t Img_SmokePuff(int size);

//==== PCX ========================================================================================

// width x height palette indices (1 to 65535 each) with a 768-byte palette: version 5,
// 8 bits, one plane, runs of at most 63 that stop at each row's end. Bytes per line is the
// width itself, odd or not: the engine's reader takes width pixels per row and would read a
// pad byte as the next row's first pixel.
bool Img_WritePcx(int width, int height, const bytes_t &pixels, const bytes_t &palette,
                  bytes_t &out, std::string &error);

//==== Broken variants ==========================================================================

typedef enum {
    LMP_BREAK_SHORT_HEADER,          // cut to 7 bytes
    LMP_BREAK_NEGATIVE,              // width -1
    LMP_BREAK_PAST_END,              // one row more than the rest of the file holds
    LMP_BREAK_WRAP,                  // 65536 x 65536: the 32-bit product is 0
    LMP_BREAK_HUGE,                  // 2^30 wide, over the 2-D drawing's limit
    LMP_BREAK_COUNT
} lmp_break_t;

typedef enum {
    TGA_BREAK_SHORT_HEADER,          // cut to 17 bytes
    TGA_BREAK_TYPE,                  // image type 1 (colour-mapped)
    TGA_BREAK_COLORMAP,              // colour-map type 1
    TGA_BREAK_BPP,                   // pixel size 16
    TGA_BREAK_TRUNCATE,              // the last byte gone: the last row or packet is short
    TGA_BREAK_ID_LENGTH,             // identifier length 255: the last pixels lie past the end
    TGA_BREAK_WIDER,                 // width + 1: the rows run past the data
    TGA_BREAK_RLE_OVERRUN,           // type 10: the last packet a run of 128, past the image
    TGA_BREAK_COUNT
} tga_break_t;

typedef enum {
    PCX_BREAK_SHORT_HEADER,          // cut to 127 bytes
    PCX_BREAK_MANUFACTURER,          // 11
    PCX_BREAK_VERSION,               // 4
    PCX_BREAK_ENCODING,              // 0
    PCX_BREAK_BPP,                   // 4 bits per pixel
    PCX_BREAK_PLANES,                // 3 planes
    PCX_BREAK_MARKER,                // palette marker 0 (a warning; the byte counts as data)
    PCX_BREAK_SHORT_DATA,            // the last data byte gone: decoding runs out of data
    PCX_BREAK_RUN_OVERRUN,           // the last code a run of 63: past the image and its slack
    PCX_BREAK_COUNT
} pcx_break_t;

extern const char *const lmp_break_names[LMP_BREAK_COUNT];
extern const char *const tga_break_names[TGA_BREAK_COUNT];
extern const char *const pcx_break_names[PCX_BREAK_COUNT];

// Each damages a file of its writer; false with a message when the bytes are not one or lack
// what the variant needs (a run-length TGA, a last code with room to grow).
bool Img_BreakLmp(bytes_t &bytes, int kind, std::string &error);
bool Img_BreakTga(bytes_t &bytes, int kind, std::string &error);
bool Img_BreakPcx(bytes_t &bytes, int kind, std::string &error);
// The size variants of a picture that starts at offset inside bytes (a WAD picture lump);
// LMP_BREAK_SHORT_HEADER is refused there.
bool Img_BreakPictureAt(bytes_t &bytes, size_t offset, int kind, std::string &error);
