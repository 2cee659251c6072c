// art_make.cpp: the canvas and lettering of the sample game's drawn pictures, the menus' own
// pieces (plaque, cursor, box tiles, the player figure), and the "banner", "page" and "art"
// subcommands. The status bar's pictures live in art_sbar.cpp.

#include "tools/art_make.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/font_make.h"
#include "tools/img_write.h"

//==== Limits and local types ===================================================================

#define ART_MAX_SIDE        1024    // no picture of ours is larger; a typo should not fill a disk
// Used on both sides: a body line may be 320 - 32 = 288 pixels wide, which is 48 characters (48 *
// 6 - 1 = 287).
#define ART_PAGE_LEFT       16
#define ART_PAGE_BODY_TOP   36
#define ART_PAGE_BODY_STEP  10

// Palette rows (pal_make.h).
#define ART_GREY            0
#define ART_SHIRT           1       // the top colour range, 16-31, swapped by the translation
#define ART_SLATE           2
#define ART_SAND            5
#define ART_PANTS           6       // the bottom colour range, 96-111
#define ART_STONE           9
#define ART_STEEL           10
#define ART_SKIN            12
// A palette index, not a row, so it is used directly with an offset of 0 to 7 and does not go
// through Art_Shade.
#define ART_LAMP            232     // lamp yellow to white, 232-239, glows at any light

typedef void (*art_draw_fn_t)(art_canvas_t &c, int arg);

// One row of the picture table. Art_Draw makes the canvas at this size and clears it before
// calling draw, so the draw functions take their size from the canvas.
typedef struct {
    const char   *name;
    int           width, height;
    art_draw_fn_t draw;
    // Its meaning belongs to the draw function: the lit bead for the menu dots, the edge mask for
    // box tiles, unused elsewhere.
    int           arg;
} art_picture_t;

// Edges of a box tile.
enum { ART_EDGE_TOP = 1, ART_EDGE_BOTTOM = 2, ART_EDGE_LEFT = 4, ART_EDGE_RIGHT = 8 };

//==== Canvas ===================================================================================

art_canvas_t Art_Canvas(int width, int height, int colour) {
    art_canvas_t c;
    c.width = width;
    c.height = height;
    // The cast comes before the multiplication so that the product is computed in size_t, not int.
    // The colour is cut to its low byte.
    c.pixels.assign((size_t)width * height, (uint8_t)colour);
    return c;
}

// The other canvas helpers write their pixels through here, so this one test does the clipping for
// all of them.
void Art_Plot(art_canvas_t &c, int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= c.width || y >= c.height)
        return;
    c.pixels[(size_t)y * c.width + x] = (uint8_t)colour;
}

// Covers x to x + w - 1 and y to y + h - 1. A zero or negative w or h draws nothing.
void Art_Fill(art_canvas_t &c, int x, int y, int w, int h, int colour) {
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            Art_Plot(c, i, j, colour);
}

void Art_Bevel(art_canvas_t &c, int x, int y, int w, int h, int light, int dark) {
    Art_Fill(c, x, y, w, 1, light);
    Art_Fill(c, x, y, 1, h, light);
    // The dark edges come after the light ones and so own the shared corners at the bottom left
    // and top right.
    Art_Fill(c, x, y + h - 1, w, 1, dark);
    Art_Fill(c, x + w - 1, y, 1, h, dark);
}

void Art_Disc(art_canvas_t &c, float cx, float cy, float r, int colour) {
    for (int y = (int)floorf(cy - r); y <= (int)ceilf(cy + r); y++) {
        for (int x = (int)floorf(cx - r); x <= (int)ceilf(cx + r); x++) {
            // A pixel is tested at its centre, hence the half. With cx 8 and r 1.6, on the middle
            // rows, pixel 6 (centre 6.5, distance 1.5) is inside and pixel 5 (distance 2.5) is
            // not.
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r)
                Art_Plot(c, x, y, colour);
        }
    }
}

int Art_Shade(int row, int level) {
    // Callers may compute levels past either end, as the lettering does with a large dim. The row
    // is not checked.
    level = level < 0 ? 0 : level > 15 ? 15 : level;
    // Level 12 of row 5 is 5 * 16 + 12 = 92. Level 12 of row 9, which runs the other way, is 144 +
    // 15 - 12 = 147.
    return row < 8 ? row * 16 + level : row * 16 + 15 - level;
}

//==== Lettering ================================================================================

int Art_TextWidth(const std::string &text, int scale) {
    // Without this an empty text would come out as minus scale, because of the blank column taken
    // off below.
    if (text.empty())
        return 0;
    // The last glyph has no blank after it: 7 letters at scale 2 give (7 * 6 - 1) * 2 = 82. Bytes
    // are counted, so a multi-byte character counts as several glyphs.
    return ((int)text.size() * TOOL_ART_ADVANCE - 1) * scale;
}

void Art_Text(art_canvas_t &c, int x, int y, const std::string &text, int scale, int ink_row,
              int dim) {
    // Half the scale rounded down, but at least 1: scales 1, 2 and 3 give 1, scale 4 gives 2.
    int shadow = scale > 1 ? scale / 2 : 1;
    // The shadow of every glyph first, so a neighbour's shadow never covers ink.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t n = 0; n < text.size(); n++) {
            uint8_t rows[8];
            // The cast keeps bytes above 127 from turning negative where char is signed.
            Font_GlyphRows((uint8_t)text[n], rows);
            int gx = x + (int)n * TOOL_ART_ADVANCE * scale;
            for (int r = 0; r < 8; r++) {
                for (int col = 1; col <= 5; col++) {
                    // The top bit is column 0. Columns 0, 6 and 7 are not looked at, which matches
                    // the advance of 6.
                    if (!(rows[r] & (0x80 >> col)))
                        continue;
                    // Column 1 lands exactly on gx, so the text starts flush at x with no blank
                    // column before it.
                    int px = gx + (col - 1) * scale, py = y + r * scale;
                    if (pass == 0) {
                        Art_Fill(c, px + shadow, py + shadow, scale, scale, TOOL_ART_SHADOW);
                        continue;
                    }
                    for (int sy = 0; sy < scale; sy++) {
                        // r * scale + sy is the row within the enlarged glyph. At scale 2 with dim
                        // 0 the level falls from 15 on row 0 to 15 - 13 * 8 / 14 = 8 on row 13,
                        // the end of the seventh glyph row. A dim that takes it below 0 is clamped
                        // in Art_Shade.
                        int level = 15 - dim - (r * scale + sy) * 8 / (7 * scale);
                        Art_Fill(c, px, py + sy, scale, 1, Art_Shade(ink_row, level));
                    }
                }
            }
        }
    }
}

// Works out the size, checks it, and only then assigns out, so a refused banner leaves the
// caller's canvas as it was.
bool Art_Banner(const art_banner_t &o, const std::vector<std::string> &lines, art_canvas_t &out,
                std::string &error) {
    if (lines.empty() || o.scale < 1 || o.scale > 8) {
        error = "a banner needs at least one line and a scale of 1 to 8";
        return false;
    }
    int step = o.step > 0 ? o.step : 10 * o.scale;
    int widest = 0;
    for (const std::string &line : lines)
        widest = std::max(widest, Art_TextWidth(line, o.scale));
    int rule_height = o.rule ? 4 : 0;
    int width = o.width > 0 ? o.width : widest + 2 * o.left;
    // The top margin is used again below the text. One line with the default options takes 2 + 16
    // + 2 = 20 rows, or 24 with the rule.
    int height = o.height > 0 ? o.height
                              : o.top + step * ((int)lines.size() - 1) + 8 * o.scale +
                                    rule_height + o.top;
    // Checked before the canvas is allocated, and for computed sizes as well as given ones, since
    // many or long lines can also pass the limit.
    if (width > ART_MAX_SIDE || height > ART_MAX_SIDE) {
        error = "a banner of " + std::to_string(width) + " x " + std::to_string(height) +
                ", max = " + std::to_string(ART_MAX_SIDE);
        return false;
    }
    // Counts seven glyph rows of the last line, not eight. A given height may therefore leave out
    // the eighth row and the shadow, which are then clipped.
    int bottom = o.top + step * ((int)lines.size() - 1) + 7 * o.scale + rule_height;
    // Centred lines ignore the left margin, so they need just their own width. Otherwise the
    // margin counts on the left, but none is required on the right.
    if ((o.centre ? widest : o.left + widest) > width || bottom > height) {
        error = "the lines do not fit " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    out = Art_Canvas(width, height, o.back);
    for (size_t i = 0; i < lines.size(); i++) {
        // Each line is centred by its own width, not as a block with the widest.
        int x = o.centre ? (width - Art_TextWidth(lines[i], o.scale)) / 2 : o.left;
        Art_Text(out, x, o.top + step * (int)i, lines[i], o.scale, o.ink_row, o.dim);
    }
    if (o.rule) {
        // The rule takes the last two of the four rows reserved for it, leaving two free above.
        // One default line gives bottom = 2 + 14 + 4 = 20, so the rule lies on rows 18 and 19.
        int y = bottom - 2;
        Art_Fill(out, 0, y, width, 1, Art_Shade(o.ink_row, 12));
        Art_Fill(out, 0, y + 1, width, 1, Art_Shade(o.ink_row, 5));
    }
    return true;
}

// Collects the lines first and checks every limit before assigning out, so a refused page leaves
// the canvas untouched.
bool Art_Page(const std::string &text, art_canvas_t &out, std::string &error) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Lets a page saved with CRLF line ends work; getline removes just the newline, and the
        // carriage return would count as a glyph.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Dropped before anything is counted, so comments may stand above the title and take no
        // room on the page.
        if (!line.empty() && line[0] == '#')
            continue;
        // Blank lines are kept: one in the body leaves a gap of a full step, and one at the very
        // start becomes an empty title.
        lines.push_back(line);
    }
    if (lines.empty()) {
        error = "a page needs a title line";
        return false;
    }
    // (200 - 36 - 4) / 10 = 16 lines. The last starts at row 36 + 150 = 186 and its glyphs end at
    // row 193, clear of the inner frame on row 197.
    int body_lines = (TOOL_ART_PAGE_H - ART_PAGE_BODY_TOP - 4) / ART_PAGE_BODY_STEP;
    if ((int)lines.size() - 1 > body_lines) {
        error = "a page of " + std::to_string(lines.size() - 1) + " lines, max = " +
                std::to_string(body_lines);
        return false;
    }
    // At scale 2 this allows 25 characters: (25 * 6 - 1) * 2 = 298 of the 304 pixels.
    if (Art_TextWidth(lines[0], 2) > TOOL_ART_PAGE_W - 16) {
        error = "the title \"" + lines[0] + "\" is too wide";
        return false;
    }
    for (size_t i = 1; i < lines.size(); i++) {
        if (Art_TextWidth(lines[i], 1) > TOOL_ART_PAGE_W - 2 * ART_PAGE_LEFT) {
            // The number counts the kept lines with the title as 1; comment lines are not
            // included.
            error = "line " + std::to_string(i + 1) + " is too wide";
            return false;
        }
    }
    out = Art_Canvas(TOOL_ART_PAGE_W, TOOL_ART_PAGE_H, Art_Shade(ART_SLATE, 2));
    Art_Bevel(out, 0, 0, TOOL_ART_PAGE_W, TOOL_ART_PAGE_H, Art_Shade(ART_STONE, 11),
              Art_Shade(ART_STONE, 3));
    // Light and dark are swapped against the outer frame, so the border looks raised at the
    // outside and sunken within.
    Art_Bevel(out, 2, 2, TOOL_ART_PAGE_W - 4, TOOL_ART_PAGE_H - 4, Art_Shade(ART_STONE, 3),
              Art_Shade(ART_STONE, 11));
    Art_Text(out, (TOOL_ART_PAGE_W - Art_TextWidth(lines[0], 2)) / 2, 8, lines[0], 2, ART_SAND);
    // The title's glyphs end at row 23 and their shadow at row 24, so row 28 is free for this rule
    // before the body starts at 36.
    Art_Fill(out, 8, 28, TOOL_ART_PAGE_W - 16, 1, Art_Shade(ART_SAND, 10));
    for (size_t i = 1; i < lines.size(); i++)
        Art_Text(out, ART_PAGE_LEFT, ART_PAGE_BODY_TOP + ART_PAGE_BODY_STEP * ((int)i - 1),
                 lines[i], 1, ART_GREY);
    return true;
}

//==== Menu pieces ==============================================================================

// The upright plaque left of every main page: a stone slab with the game's name down it.
static void Art_DrawPlaque(art_canvas_t &c, int) {
    Art_Fill(c, 0, 0, c.width, c.height, Art_Shade(ART_STONE, 5));
    Art_Bevel(c, 0, 0, c.width, c.height, Art_Shade(ART_STONE, 12), Art_Shade(ART_STONE, 1));
    Art_Bevel(c, 2, 2, c.width - 4, c.height - 4, Art_Shade(ART_STONE, 2),
              Art_Shade(ART_STONE, 10));
    static const char name[] = "KELVANE";
    // The terminating zero is taken off the count. A letter at scale 2 has 14 rows above its
    // eighth glyph row, so a step of 18 leaves 4 between letters.
    int count = (int)sizeof(name) - 1, step = 18;
    // Centres the whole column: seven letters take 18 * 6 + 14 = 122 rows, so on the 144-row
    // plaque the first starts at 11.
    int top = (c.height - (step * (count - 1) + 14)) / 2;
    // Glyphs share one advance, so the width of "K" centres any letter.
    for (int i = 0; i < count; i++)
        Art_Text(c, (c.width - Art_TextWidth("K", 2)) / 2, top + step * i, std::string(1, name[i]),
                 2, ART_SAND);
}

// Six beads on a ring, one lit; the lit bead goes round once in the six pictures.
static void Art_DrawMenuDot(art_canvas_t &c, int frame) {
    const float pi = 3.14159265f;
    for (int i = 0; i < 6; i++) {
        // Starts at the top and goes clockwise in steps of 60 degrees. Bead 1 is at 30 degrees,
        // about (12.3, 5.5); the sine is subtracted because rows count downwards.
        float a = pi / 2 - i * pi / 3;
        float x = 8 + 5 * cosf(a), y = 8 - 5 * sinf(a);
        bool lit = i == frame;
        // Neighbouring centres are 5 pixels apart, more than 2.6 + 1.6, so a later bead does not
        // paint over the lit one.
        Art_Disc(c, x, y, lit ? 2.6f : 1.6f, lit ? ART_LAMP + 4 : Art_Shade(ART_STEEL, 7));
        if (lit)
            Art_Plot(c, (int)x, (int)y, ART_LAMP + 7);
    }
}

// One tile of the text boxes: a dark slate ground and, on the named edges, a stone rim of
// two pixels (bright outside, dark inside).
static void Art_DrawBoxTile(art_canvas_t &c, int edges) {
    // The ground goes down first over the whole canvas and the rims on top of it; an edge mask of
    // 0 leaves the plain ground.
    Art_Fill(c, 0, 0, c.width, c.height, Art_Shade(ART_SLATE, 2));
    int outer = Art_Shade(ART_STONE, 11), inner = Art_Shade(ART_STONE, 4);
    if (edges & ART_EDGE_TOP) {
        Art_Fill(c, 0, 0, c.width, 1, outer);
        Art_Fill(c, 0, 1, c.width, 1, inner);
    }
    if (edges & ART_EDGE_BOTTOM) {
        // Here and on the right the dark line is the outermost and the bright one lies inside it,
        // so every rim runs from bright to dark going down or to the right.
        Art_Fill(c, 0, c.height - 1, c.width, 1, inner);
        Art_Fill(c, 0, c.height - 2, c.width, 1, outer);
    }
    if (edges & ART_EDGE_LEFT) {
        Art_Fill(c, 0, 0, 1, c.height, outer);
        // With a top edge the dark column starts one row lower, so that it does not cut into the
        // bright top row at the corner.
        Art_Fill(c, 1, (edges & ART_EDGE_TOP) ? 1 : 0, 1, c.height, inner);
    }
    if (edges & ART_EDGE_RIGHT) {
        Art_Fill(c, c.width - 1, 0, 1, c.height, inner);
        Art_Fill(c, c.width - 2, 0, 1, c.height, outer);
    }
}

// The frame behind the player figure of the setup page: the box's ground and rim, bigger.
// Its top 8 rows stay see-through: the setup page draws it at y 64, over the last row of
// the name's text box, and the figure 8 lower.
static void Art_DrawBigBox(art_canvas_t &c, int) {
    // Art_DrawBoxTile paints its whole canvas, so the box is drawn on one of its own, 8 rows
    // shorter, and copied in below the rows that stay clear.
    art_canvas_t frame = Art_Canvas(c.width, c.height - 8, TOOL_ART_CLEAR);
    Art_DrawBoxTile(frame, ART_EDGE_TOP | ART_EDGE_BOTTOM | ART_EDGE_LEFT | ART_EDGE_RIGHT);
    Art_Bevel(frame, 4, 4, frame.width - 8, frame.height - 8, Art_Shade(ART_STONE, 3),
              Art_Shade(ART_STONE, 9));
    // A plain copy without clipping: it needs both canvases equally wide and the frame exactly 8
    // rows shorter. At 72 x 72 it writes from index 576, and the frame's 64 * 72 = 4608 pixels end
    // exactly at 5184.
    std::copy(frame.pixels.begin(), frame.pixels.end(), c.pixels.begin() + 8 * c.width);
}

// Shading across a body part: bright on the left, dark on the right.
static int Art_Across(int row, int x, int left, int width) {
    // Runs from level 13 at the left edge to 5 at the right: for a width of 20 the last column
    // gives 13 - 8 * 19 / 19 = 5. A width of 1 would otherwise divide by zero.
    return Art_Shade(row, 13 - 8 * (x - left) / (width > 1 ? width - 1 : 1));
}

static void Art_FillShaded(art_canvas_t &c, int x, int y, int w, int h, int row) {
    for (int i = x; i < x + w; i++)
        Art_Fill(c, i, y, 1, h, Art_Across(row, i, x, w));
}

// The player seen from the front, for the setup page: the shirt in palette row 1 and the
// trousers in row 6, the two ranges the player colour translation replaces; nothing else of
// the figure uses those rows.
static void Art_DrawMenuPlayer(art_canvas_t &c, int) {
    int boot = Art_Shade(ART_GREY, 4), belt = Art_Shade(ART_GREY, 2);
    // Later parts overlap earlier ones, so the order of these calls matters. The body reaches row
    // 34, where the belt then covers its last row.
    Art_FillShaded(c, 14, 16, 20, 19, ART_SHIRT);      // body
    Art_FillShaded(c, 8, 17, 6, 16, ART_SHIRT);        // arms
    Art_FillShaded(c, 34, 17, 6, 16, ART_SHIRT);
    // The arms end at row 32, so the hands join them without a gap.
    Art_FillShaded(c, 8, 33, 6, 4, ART_SKIN);          // hands
    Art_FillShaded(c, 34, 33, 6, 4, ART_SKIN);
    Art_Fill(c, 14, 34, 20, 2, belt);
    Art_Fill(c, 22, 34, 4, 2, Art_Shade(ART_SAND, 12));
    Art_FillShaded(c, 15, 36, 8, 16, ART_PANTS);       // legs
    Art_FillShaded(c, 25, 36, 8, 16, ART_PANTS);
    // The boots follow straight after the legs and fill rows 52 to 55, the last of the 56-row
    // picture.
    Art_Fill(c, 14, 52, 9, 4, boot);
    Art_Fill(c, 25, 52, 9, 4, boot);
    Art_FillShaded(c, 21, 13, 6, 3, ART_SKIN);         // neck
    // A disc of radius 6 around (24, 8), done by hand because Art_Disc takes a single colour and
    // this one is shaded by column. It covers part of the neck's top row.
    for (int y = 2; y < 14; y++)                       // head, lit from the left
        for (int x = 17; x < 31; x++) {
            float dx = x + 0.5f - 24, dy = y + 0.5f - 8;
            // The leftmost pixels (dx -5.5) get level 12 and the rightmost (dx 5.5) get 12 - 11 /
            // 2 = 7.
            if (dx * dx + dy * dy <= 36)
                Art_Plot(c, x, y, Art_Shade(ART_SKIN, 12 - (int)(dx + 6) / 2));
        }
    // As wide as the head at its widest, columns 18 to 29, and not clipped to the round outline,
    // so the hair has square corners.
    Art_Fill(c, 18, 2, 12, 3, Art_Shade(ART_SAND, 4)); // hair
    Art_Fill(c, 21, 7, 2, 2, TOOL_ART_SHADOW);         // eyes
    Art_Fill(c, 26, 7, 2, 2, TOOL_ART_SHADOW);
    Art_Fill(c, 22, 11, 4, 1, Art_Shade(ART_SKIN, 3));
}

//==== State ====================================================================================

static const art_picture_t art_pictures[] = {
    {"vplaque",  32, 144, Art_DrawPlaque,     0},
    {"menudot1", 16, 16,  Art_DrawMenuDot,    0},
    {"menudot2", 16, 16,  Art_DrawMenuDot,    1},
    {"menudot3", 16, 16,  Art_DrawMenuDot,    2},
    {"menudot4", 16, 16,  Art_DrawMenuDot,    3},
    {"menudot5", 16, 16,  Art_DrawMenuDot,    4},
    {"menudot6", 16, 16,  Art_DrawMenuDot,    5},
    // The left and right columns are 8 wide, the middle ones 16: a text box steps two
    // characters per middle column.
    {"box_tl",   8,  8,   Art_DrawBoxTile,    ART_EDGE_TOP | ART_EDGE_LEFT},
    {"box_ml",   8,  8,   Art_DrawBoxTile,    ART_EDGE_LEFT},
    {"box_bl",   8,  8,   Art_DrawBoxTile,    ART_EDGE_BOTTOM | ART_EDGE_LEFT},
    {"box_tm",   16, 8,   Art_DrawBoxTile,    ART_EDGE_TOP},
    {"box_mm",   16, 8,   Art_DrawBoxTile,    0},
    {"box_mm2",  16, 8,   Art_DrawBoxTile,    0},
    {"box_bm",   16, 8,   Art_DrawBoxTile,    ART_EDGE_BOTTOM},
    {"box_tr",   8,  8,   Art_DrawBoxTile,    ART_EDGE_TOP | ART_EDGE_RIGHT},
    {"box_mr",   8,  8,   Art_DrawBoxTile,    ART_EDGE_RIGHT},
    {"box_br",   8,  8,   Art_DrawBoxTile,    ART_EDGE_BOTTOM | ART_EDGE_RIGHT},
    // The setup page draws the figure 12 right of and 8 below the frame's corner.
    {"bigbox",   72, 72,  Art_DrawBigBox,     0},
    {"menuplyr", 48, 56,  Art_DrawMenuPlayer, 0},
};

//==== Entry points =============================================================================

bool Art_Draw(const std::string &name, art_canvas_t &out, std::string &error) {
    // Names must match exactly, and this table is searched before the status bar's, so it wins if
    // both hold the same name.
    for (const art_picture_t &p : art_pictures) {
        if (name != p.name)
            continue;
        // Starts from a see-through canvas, so whatever the draw function leaves alone stays
        // transparent; the big box relies on this for its top rows.
        out = Art_Canvas(p.width, p.height, TOOL_ART_CLEAR);
        p.draw(out, p.arg);
        return true;
    }
    if (Art_DrawSbar(name, out))
        return true;
    error = "no picture named \"" + name + "\"";
    return false;
}

std::vector<std::string> Art_Names(void) {
    std::vector<std::string> names;
    for (const art_picture_t &p : art_pictures)
        names.push_back(p.name);
    // Appends to the list, so the menu pieces come first and the status bar's names after them.
    Art_SbarNames(names);
    return names;
}

//==== Subcommands ==============================================================================

static int Art_Finish(const char *command, const char *path, const art_canvas_t &c,
                      const char *break_name) {
    // The shared end of the three subcommands: encodes the canvas and returns the exit status. If
    // encoding fails, its message goes to Tool_Finish and the break step is not reached.
    bytes_t out;
    std::string error;
    if (!Img_WriteLmp(c.width, c.height, c.pixels, out, error))
        return Tool_Finish(command, path, out, error);
    return Tool_FinishWithBreak(command, path, break_name, lmp_break_names, LMP_BREAK_COUNT,
                                Img_BreakLmp, out);
}

static bool Art_IntArgument(int argc, char **argv, int &i, int &value) {
    long long v;
    // The test for a following word comes first, so argv is not read past its end. On failure
    // neither i nor value changes.
    if (i + 1 >= argc || !Tool_ParseInt(argv[i + 1], v) || v < 0 || v > ART_MAX_SIDE)
        return false;
    value = (int)v;
    // Moves i onto the word just used, so the caller's loop goes on after it and two calls in a
    // row read a pair such as W H.
    i++;
    return true;
}

int Banner_Main(int argc, char **argv) {
    const char *out_path = nullptr, *break_name = nullptr;
    art_banner_t options;
    std::vector<std::string> lines;
    bool ok = true;
    // Options may stand anywhere. The first word that is not taken as one is the output path and
    // every later one a line of text; a bad number ends the loop and leads to the usage text.
    for (int i = 1; i < argc && ok; i++) {
        std::string word = argv[i];
        if (word == "--break" && i + 1 < argc)
            break_name = argv[++i];
        else if (word == "--size")
            ok = Art_IntArgument(argc, argv, i, options.width) &&
                 Art_IntArgument(argc, argv, i, options.height);
        else if (word == "--at")
            ok = Art_IntArgument(argc, argv, i, options.left) &&
                 Art_IntArgument(argc, argv, i, options.top);
        else if (word == "--scale")
            ok = Art_IntArgument(argc, argv, i, options.scale);
        else if (word == "--step")
            ok = Art_IntArgument(argc, argv, i, options.step);
        else if (word == "--ink")
            ok = Art_IntArgument(argc, argv, i, options.ink_row) && options.ink_row < 14;
        else if (word == "--back")
            ok = Art_IntArgument(argc, argv, i, options.back) && options.back < 256;
        else if (word == "--dim")
            ok = Art_IntArgument(argc, argv, i, options.dim) && options.dim < 16;
        else if (word == "--centre")
            options.centre = true;
        else if (word == "--rule")
            options.rule = true;
        else if (!out_path)
            out_path = argv[i];
        else
            lines.push_back(word);
    }
    // Wrong usage returns 2, while a banner that cannot be made returns 1 below.
    if (!ok || !out_path || lines.empty()) {
        fprintf(stderr, "usage: kvtool banner OUT.lmp [--size W H] [--scale N] [--step PIXELS]"
                        " [--at X Y] [--centre]\n"
                        "         [--ink ROW] [--dim LEVELS] [--back INDEX] [--rule]"
                        " [--break VARIANT] LINE...\n"
                        "  big letters from the console font, one LINE per row\n");
        return 2;
    }
    art_canvas_t c;
    std::string error;
    if (!Art_Banner(options, lines, c, error)) {
        fprintf(stderr, "kvtool banner: %s: %s\n", out_path, error.c_str());
        return 1;
    }
    return Art_Finish("banner", out_path, c, break_name);
}

int Page_Main(int argc, char **argv) {
    const char *paths[2], *break_name;
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool page OUT.lmp PAGE.txt [--break VARIANT]\n"
                        "  a 320 x 200 help page: the first line its title, then its text\n");
        return 2;
    }
    bytes_t text;
    art_canvas_t c;
    std::string error;
    // The page is laid out only if the file could be read; both steps report through the same
    // error string.
    if (!Tool_ReadFile(paths[1], text, error) ||
        !Art_Page(std::string(text.begin(), text.end()), c, error)) {
        fprintf(stderr, "kvtool page: %s: %s\n", paths[1], error.c_str());
        return 1;
    }
    return Art_Finish("page", paths[0], c, break_name);
}

int Art_Main(int argc, char **argv) {
    const char *paths[2], *break_name;
    if (!Tool_PathArguments(argc, argv, 2, paths, &break_name)) {
        fprintf(stderr, "usage: kvtool art OUT.lmp NAME [--break VARIANT]\n"
                        "  one of the sample game's drawn pictures; NAME is one of:\n");
        // Taken from the same tables that Art_Draw searches, so a picture added to either table
        // shows up here by itself.
        for (const std::string &name : Art_Names())
            fprintf(stderr, " %s", name.c_str());
        fprintf(stderr, "\n");
        return 2;
    }
    art_canvas_t c;
    std::string error;
    // The second word is a picture's name, not a path, in spite of the array it comes from.
    if (!Art_Draw(paths[1], c, error)) {
        fprintf(stderr, "kvtool art: %s\n", error.c_str());
        return 1;
    }
    return Art_Finish("art", paths[0], c, break_name);
}
