// draw.h: the 2-D layer: characters of the 8 x 8 font page, coloured strings, WAD and ".lmp"
// pictures (small WAD pictures share two scrap textures), tiles, fills, the console background,
// the dimmed screen and the colour-translated player picture (gl_draw.cpp); and the drawing of
// the console text, its edit line and the notify lines (con_draw.cpp).
// Coordinates are the 2-D screen's vid.width x vid.height virtual pixels, origin top left.
#pragma once

#include "core/common.h"

//==== Limits and records ======================================================================

#define MAX_CACHED_PICS     128
#define MAX_CACHED_PIC_PATH 64      // path characters, terminator included
#define MAX_WAD_PICS        256     // distinct WAD pictures handed out by Draw_PicFromWad
#define DRAW_PIC_HEADER     8       // width and height in front of a picture's pixels
#define DRAW_GLPIC_BYTES    20      // texnum and four coordinates over the first pixel bytes
#define SCRAP_PAGES         2
#define SCRAP_SIDE          256
#define SCRAP_MAX_PIC       63      // a WAD picture up to this wide and high goes to the scrap
#define DRAW_TRANSLATE_SIDE 64      // the translated player picture's texture
#define DRAW_PIC_MAX_SIDE   1073741823   // a larger side can only come from a damaged file

// The GL part of a loaded picture.
typedef struct {
    int   texnum;
    float sl, tl, sh, th;           // texture coordinates: left, top, right, bottom
} glpic_t;
static_assert(sizeof(glpic_t) == DRAW_GLPIC_BYTES, "GL part of a picture");

// A loaded picture: the width and height of its file header and, where the file's first
// pixels were, the GL part. Menus and the status bar read width and height.
typedef struct {
    int32_t width, height;
    glpic_t gl;
} pic_t;
static_assert(sizeof(pic_t) == DRAW_PIC_HEADER + DRAW_GLPIC_BYTES, "loaded picture");

typedef struct {
    char  path[MAX_CACHED_PIC_PATH];
    pic_t pic;
} cachepic_t;

//==== State (gl_draw.cpp) =====================================================================

extern cachepic_t menu_cachepics[MAX_CACHED_PICS];  // entries stay for the whole run
extern int        menu_numcachepics;
extern byte       scrap_pixels[SCRAP_PAGES][SCRAP_SIDE * SCRAP_SIDE];
extern int        scrap_column_heights[SCRAP_PAGES][SCRAP_SIDE];
extern int        scrap_dirty;
extern int        scrap_texnum_base;    // page 0's texture number; page 1 has the next one
extern int        draw_char_texture;
extern pic_t     *draw_conback;
extern pic_t     *draw_backtile;
extern pic_t     *draw_disc;
extern int        draw_translate_texture;
// The pixels of "gfx/menuplyr.lmp", copied out of the temporary area when it is cached;
// null until then. Draw_TransPicTranslate samples them within their own size.
extern byte      *draw_menuplyr_pixels;
extern int        draw_menuplyr_width, draw_menuplyr_height;
extern int        draw_smooth_font;     // 1 at start

//==== Start-up ================================================================================

// After the video start-up, not in the dedicated server: the texture manager's variables,
// gl_smoothfont, the font page, the console background ("gfx/conback.lmp"; missing is fatal),
// the translation and scrap texture numbers, and the WAD pictures "disc" and "backtile".
void   Draw_Init(void);

//==== Pictures ================================================================================

// The picture of a WAD lump, uploaded on the first request and the same record afterwards.
// A size that is not positive, beyond DRAW_PIC_MAX_SIDE or larger than the lump is fatal
// (game data); so is a full scrap.
pic_t *Draw_PicFromWad(const char *name);
// The cached picture of a ".lmp" file of the game's own (menus, screen): missing, damaged or
// one path too many is fatal.
pic_t *Draw_CachePic(const char *path);
// The same for a name that came from a server or a demo: a name the file system refuses, a
// missing or damaged file, or a full cache ends the game (Host_Error), not the program.
pic_t *Draw_CacheOutsidePic(const char *path);

// Page (0 or 1) of a free w x h block, its corner in *x, *y; both pages full is fatal.
int    Scrap_AllocBlock(int w, int h, int *x, int *y);
void   Scrap_UploadAll(void);       // both pages; clears scrap_dirty

//==== Drawing =================================================================================
// All between GL_Begin2D and the frame's end.

void   GL_Begin2D(void);            // orthographic 2-D screen over the frame's viewport

void   Draw_Char(int x, int y, int c);
void   Draw_String(int x, int y, const char *text);
// "&cRGB?" (digits 0-9 in ninths) sets the colour and "&r?" white again; each code also
// hides the character after it. The first character is drawn at x + 8.
void   Draw_ColoredString(int x, int y, const char *text);

void   Draw_Pic(int x, int y, pic_t *pic);
void   Draw_PicAlpha(int x, int y, pic_t *pic, float alpha);
// Draw_Pic; a picture that does not fit the screen is clipped, with a throttled warning.
void   Draw_TransPic(int x, int y, pic_t *pic);
// The player picture "gfx/menuplyr.lmp" through a 256-byte colour table, at pic's size.
// Nothing until that picture has been cached.
void   Draw_TransPicTranslate(int x, int y, pic_t *pic, const byte *translation);

void   Draw_ConsoleBack(int lines); // the background's bottom edge at lines; see-through above
void   Draw_TileRect(int x, int y, int w, int h);
void   Draw_FillRect(int x, int y, int w, int h, int c);   // c: host palette index
void   Draw_DimScreen(void);

void   Draw_SmoothFont_f(void);     // "gl_smoothfont"
void   Draw_ApplySmoothFont(void);  // the font page's filters from draw_smooth_font

//==== Console drawing (con_draw.cpp) ==========================================================

// The console down to lines of the 2-D screen: background, text, the edit line when
// draw_input is set, and the version line. Nothing below 1 line.
void   Con_DrawFull(int lines, int draw_input);
// The last lines printed within `con_notifytime`, and the chat line while it has the keys.
void   Con_DrawNotifyLines(void);
// The console's input line, cut to the line width; nothing unless the console has the keys
// or is forced down.
void   Con_DrawEditLine(void);

//==== Tests ===================================================================================

// Forgets the cached and WAD pictures, the scrap and the kept player pixels: for a fresh
// GL context.
void   Draw_ResetState(void);
