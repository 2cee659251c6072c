// font_make.h: the console font "conchars": a page of 128 x 128 palette indices holding 256
// characters of 8 x 8 (character c at column (c % 16) x 8, row (c / 16) x 8), index 0 where
// nothing is drawn. Drawn by our own glyph table in font_make.cpp.
//
// Characters 32-126 are ASCII; 128-255 repeat 0-127 in the second colour, except 128-131.
// Specials: 10 and 11 the text cursor's two phases (empty, block), 12 and 13 the menu cursor's
// (large and small arrow), 16 and 17 the brackets around a player's frag box, 18-27 the digits
// in the second colour, 29-31 the console bar's left end, middle and right end, 128-131 the
// slider's left end, groove, right end and handle.
#pragma once

#include "tools/tools.h"

#define TOOL_FONT_SIDE      128     // the page is square
#define TOOL_FONT_BYTES     (TOOL_FONT_SIDE * TOOL_FONT_SIDE)

// The page, 16384 bytes. Glyph pixels take grey (first set) or sand (second set) from the
// palette of pal_make.h, shaded from top to bottom, with a dark shadow one pixel down right.
bytes_t Font_MakeConchars(void);

// The first set's ink of one character, one byte per row, bit 7 the leftmost column; for tests
// and previews. Characters without a glyph are all zero.
void Font_GlyphRows(int c, uint8_t rows[8]);
