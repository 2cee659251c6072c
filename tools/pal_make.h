// pal_make.h: the sample game's palette ("gfx/palette.lmp", 256 RGB triples) and the colour
// map made from it ("gfx/colormap.lmp", 64 light levels of 256 palette indices).
//
// The palette is 16 rows of 16 colours (row r holds indices 16r .. 16r + 15):
//   rows 0-7 run from dark to bright with the index, rows 8-13 from bright to dark: the
//   player colour translation copies a row from 128 on in reverse, so a shirt or pants range
//   keeps its shading whichever row it takes.
//   0 greys (index 0 black, 15 white)   1 rust: the shirt range   2 slate blue   3 moss green
//   4 brick red   5 sand   6 embers to yellow: the pants range and the explosion ramps
//   7 teal   8 lilac   9 stone   10 steel   11 olive   12 skin   13 deep water blue
//   224-254 glow at full brightness whatever the light: 224-231 flame, 232-239 lamp yellow to
//   white, 240-243 blue, 244-246 red (eyes), 247-250 green, 251 dim blue-grey (the default
//   clear colour), 252-254 pale; 255 is transparent wherever a picture is drawn.
#pragma once

#include "tools/tools.h"

#define TOOL_PAL_BYTES          768
#define TOOL_PAL_FULLBRIGHT     224     // first of the colours that light does not change
#define TOOL_PAL_TRANSPARENT    255
#define TOOL_PAL_LEVELS         64      // rows of the colour map
#define TOOL_PAL_NORMAL_LEVEL   32      // the row that maps every colour to itself
#define TOOL_COLORMAP_BYTES     (TOOL_PAL_LEVELS * 256)

// The palette described above, 768 bytes.
bytes_t Pal_MakePalette(void);

// The colour map of a 768-byte palette: row l shows colour c lit by (64 - l) / 32, so row 0
// is twice as bright, row 32 unchanged and row 63 nearly black. Each lit colour becomes the
// nearest colour below the glowing ones (squared RGB distance; c itself on a tie, then the
// lowest index), so light never turns a surface into a glow; colours from 224 on map to
// themselves in every row. Empty when the palette is not 768 bytes.
bytes_t Pal_MakeColourMap(const bytes_t &palette);

// The index in first .. last whose colour lies nearest to (r, g, b); the lowest on a tie.
int Pal_Nearest(const bytes_t &palette, int r, int g, int b, int first, int last);

//==== Broken variants ==========================================================================
// For both files: the host loads them whole, so only their length can be wrong.

typedef enum {
    PAL_BREAK_SHORT,                 // the last byte gone
    PAL_BREAK_EMPTY,                 // no bytes at all
    PAL_BREAK_COUNT
} pal_break_t;

extern const char *const pal_break_names[PAL_BREAK_COUNT];   // "short", "empty"

bool Pal_Break(bytes_t &bytes, int kind, std::string &error);
