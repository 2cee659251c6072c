// spr_write.h: sprites ("KASP", versions 1 and 32): a 36-byte header, then the frames, each a
// type word and one picture or a timed group of pictures; 1 byte per pixel (palette indices,
// 255 transparent) in version 1, 4 (RGBA) in version 32; little-endian.
#pragma once

#include "tools/tools.h"

#define TOOL_SPR_HEADER      36
#define TOOL_SPR_PICTURE     16     // origin x, origin y, width, height
#define TOOL_SPR_VERSION_8   1
#define TOOL_SPR_VERSION_32  32

typedef struct {
    int     origin_x = 0;            // x of the left edge from the sprite's origin
    int     origin_y = 0;            // y of the top edge (up is positive)
    int     width = 0, height = 0;
    bytes_t pixels;                  // width x height x (1 or 4) bytes, rows top to bottom
} spr_picture_t;

typedef struct {
    bool                       group = false;   // type word 1: count, intervals, pictures
    std::vector<float>         intervals;       // a group's, one per picture
    std::vector<spr_picture_t> pictures;        // exactly one for a single frame
} spr_frame_t;

typedef struct {
    int   version = TOOL_SPR_VERSION_8;   // 32 stores 4 bytes a pixel, every other 1
    int   type = 0;                       // orientation kind, for the drawing code
    float bounding_radius = 0;
    int   width = -1, height = -1;        // -1: the widest and the tallest picture's
    float beam_length = 0;
    int   sync_type = 0;
    std::vector<spr_frame_t> frames;      // the header's count is this vector's size
} spr_sprite_t;

// Lays the sprite out in file order. The loader's rules (intervals above 0, at least one
// frame) are not enforced, so tests can write what the loader refuses; only the layout is:
// false with a message for pixels that do not match a picture's size, a negative size, a
// single frame with other than one picture, a group whose intervals do not match its
// pictures, or a sprite past 2 GB.
bool Spr_Write(const spr_sprite_t &sprite, bytes_t &out, std::string &error);

// A small valid sprite that every variant below applies to, of the given version: a single
// 4 x 2 frame and a group of a 4 x 2 and a 2 x 3 picture (intervals 0.1 and 0.25).
spr_sprite_t Spr_MakeSample(int version);

//==== Broken variants ==========================================================================
// Each damages one thing of a sprite that Spr_Write made. "The first group" is the first frame
// whose type word is not 0; "the last picture" ends the file.

typedef enum {
    SPR_BREAK_SHORT_HEADER,          // cut to 35 bytes
    SPR_BREAK_NO_FRAME_TYPE,         // cut to 39 bytes: the header whole, frame 0's type not
    SPR_BREAK_MAGIC,                 // "KASX"
    SPR_BREAK_VERSION,               // 2
    SPR_BREAK_FRAMES_ZERO,           // frame count 0
    SPR_BREAK_FRAMES_NEGATIVE,       // frame count -1
    SPR_BREAK_FRAMES_PAST_END,       // frame count + 1: the extra frame's type word is outside
    SPR_BREAK_PICTURE_PAST_END,      // the last picture one row taller than its pixels
    SPR_BREAK_PICTURE_NEGATIVE,      // the last picture's width -1
    SPR_BREAK_PICTURE_WRAP,          // the last picture 65536 x 65536: the 32-bit product is 0
    SPR_BREAK_PICTURE_WRAP_RGBA,     // the last picture 16384 x 65536: x 4 bytes wraps to 0
    SPR_BREAK_PICTURE_HUGE,          // the last picture 2^31 - 1 square: x 4 bytes passes 2^63
    SPR_BREAK_TRUNCATE,              // the last byte gone
    SPR_BREAK_FRAME_TYPE,            // the first group's type 2 (a warning, still a group)
    SPR_BREAK_GROUP_NEGATIVE,        // the first group's count -1
    SPR_BREAK_GROUP_HUGE,            // ... count 2^30: its intervals run far past the end
    SPR_BREAK_INTERVAL_ZERO,         // the first group's second interval 0 (the first for one)
    SPR_BREAK_INTERVAL_NEGATIVE,     // ... first interval -1
    SPR_BREAK_INTERVAL_NAN,          // ... first interval a NaN: fails every comparison
    SPR_BREAK_COUNT
} spr_break_t;

extern const char *const spr_break_names[SPR_BREAK_COUNT];   // "short-header", ...

// False with a message when the bytes are no sprite of Spr_Write's layout, lack a group for
// the group variants or the variant is out of range.
bool Spr_Break(bytes_t &bytes, int kind, std::string &error);
