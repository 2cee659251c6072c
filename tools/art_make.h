// art_make.h: the sample game's drawn pictures: a canvas of palette indices with a few
// drawing helpers, big lettering from the console font's glyphs, and the named pictures of
// the menus and the status bar ("kvtool art NAME"), all in the palette of pal_make.h.
#pragma once

#include "tools/tools.h"

#define TOOL_ART_CLEAR       255    // see-through wherever a picture is drawn
#define TOOL_ART_SHADOW      1      // near black; 0 would be the palette's black, also fine
#define TOOL_ART_ADVANCE     6      // glyph columns 1-5 and one blank, at scale 1
#define TOOL_ART_PAGE_W      320    // help pages fill the menu space
#define TOOL_ART_PAGE_H      200

typedef struct {
    int     width = 0, height = 0;
    bytes_t pixels;                  // rows top to bottom
} art_canvas_t;

//==== Canvas ===================================================================================

// A canvas of one colour.
art_canvas_t Art_Canvas(int width, int height, int colour);
// Every drawing helper clips to the canvas, so a caller's shape may reach past its edges.
void Art_Plot(art_canvas_t &c, int x, int y, int colour);
void Art_Fill(art_canvas_t &c, int x, int y, int w, int h, int colour);
// A frame one pixel wide: light on the top and left, dark on the bottom and right.
void Art_Bevel(art_canvas_t &c, int x, int y, int w, int h, int light, int dark);
// A disc of radius r (in pixels) around (cx, cy), centres on half pixels allowed.
void Art_Disc(art_canvas_t &c, float cx, float cy, float r, int colour);

// The colour of shade level 0 (darkest) to 15 (brightest) of palette row 0-13, whichever way
// the row runs (rows 0-7 brighten with the index, rows 8-13 darken).
int Art_Shade(int row, int level);

//==== Lettering ================================================================================

// Width in pixels of text at scale (each glyph 5 columns, 1 blank between glyphs).
int Art_TextWidth(const std::string &text, int scale);
// Draws text with its top left at (x, y): each glyph pixel becomes scale x scale, shaded down
// the glyph from bright to dark along palette row ink_row, over a shadow that falls half a
// glyph pixel (at least one pixel) down and right.
// dim darkens every shade by that many levels (0 none), for choices that are not offered.
void Art_Text(art_canvas_t &c, int x, int y, const std::string &text, int scale, int ink_row,
              int dim = 0);

typedef struct {
    int  width = 0, height = 0;      // 0: as wide (or tall) as the lines need plus the margins
    int  scale = 2;
    int  step = 0;                   // pixels from one line's top to the next; 0: 10 x scale
    int  left = 4, top = 2;          // where the first line starts
    bool centre = false;             // each line centred across the width instead of at left
    int  ink_row = 5;                // palette row of the letters (5 sand)
    int  dim = 0;                    // shade levels taken off the letters
    int  back = TOOL_ART_CLEAR;      // the background colour
    bool rule = false;               // a line under the text, as the page titles have
} art_banner_t;

// Lines of big letters; false with a message when a line does not fit the given size.
bool Art_Banner(const art_banner_t &options, const std::vector<std::string> &lines,
                art_canvas_t &out, std::string &error);

// A help page of TOOL_ART_PAGE_W x TOOL_ART_PAGE_H from its text: the first line is the title
// (big letters, centred), every further line a line of small text; lines starting with '#'
// are comments. False with a message for an empty text or lines that do not fit.
bool Art_Page(const std::string &text, art_canvas_t &out, std::string &error);

//==== Named pictures ===========================================================================

// The drawn picture of that name ("menudot1", "box_tl", "num_3", "face_p2", ...); false with
// a message for a name that has none. Art_Names lists them all, for tests and the usage text.
bool Art_Draw(const std::string &name, art_canvas_t &out, std::string &error);
std::vector<std::string> Art_Names(void);

// The status bar's share of the names (art_sbar.cpp); Art_Draw asks it for names of its own.
bool Art_DrawSbar(const std::string &name, art_canvas_t &out);
void Art_SbarNames(std::vector<std::string> &names);
