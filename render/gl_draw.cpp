// gl_draw.cpp: the 2-D layer: the font page, WAD and ".lmp" pictures and their cache, the two
// scrap pages of small pictures, and every flat drawing call of the screen, console and menus.
// Uploads and binds are the texture manager's (gl_texture.cpp); the console text is con_draw.cpp's.
#include "render/draw.h"

#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/wad.h"
#include "render/gl_texture.h"
#include "render/render.h"
#include "render/vid.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define DRAW_FONT_SIDE        128   // the "conchars" lump: 128 x 128, no header
#define DRAW_FONT_PAGE_HEIGHT 256   // each character row followed by an empty band
#define DRAW_CHAR_SIZE        8
#define DRAW_TILE_SIDE        64    // the back tile repeats every 64 pixels
#define DRAW_CONBACK_PATH     "gfx/conback.lmp"
#define DRAW_MENUPLYR_PATH    "gfx/menuplyr.lmp"
#define DRAW_MENUPLYR_NORMAL  (256 * 256)   // a larger player picture is worth a warning
#define DRAW_CLIP_WARN_SECONDS 5.0f
#define DRAW_MESSAGE_BYTES    256

typedef struct {
    const lumpinfo_t *lump;         // the directory entry it was made from
    pic_t             pic;
} wadpic_t;

//==== State ===================================================================================

cachepic_t menu_cachepics[MAX_CACHED_PICS];
int        menu_numcachepics;
byte       scrap_pixels[SCRAP_PAGES][SCRAP_SIDE * SCRAP_SIDE];
int        scrap_column_heights[SCRAP_PAGES][SCRAP_SIDE];
int        scrap_dirty;
int        scrap_texnum_base;
int        draw_char_texture;
pic_t     *draw_conback;
pic_t     *draw_backtile;
pic_t     *draw_disc;
int        draw_translate_texture;
byte      *draw_menuplyr_pixels;
int        draw_menuplyr_width, draw_menuplyr_height;
int        draw_smooth_font = 1;

// WAD pictures get records of their own instead of having their GL part written over the
// lump: a lump may lie misaligned, may be too small for the GL part, and may be asked for
// twice, which would upload the GL part as pixels.
static wadpic_t draw_wad_pics[MAX_WAD_PICS];
static int      draw_num_wad_pics;
static pic_t    draw_conback_pic;
static int      draw_small_pic_warned;      // the small-picture warning comes once a run
static float    draw_clip_warn_time;
static int      draw_menuplyr_size;         // bytes of the kept player pixels' buffer
static byte    *draw_translate_buffer;
static int      draw_translate_size;
static byte     draw_font_page[DRAW_FONT_SIDE * DRAW_FONT_PAGE_HEIGHT];

//==== Static helpers ==========================================================================

static int32_t Draw_ReadInt(const byte *p) {
    int32_t value;
    COM_MemCopy(&value, p, 4);
    return value;
}

static int Draw_ClampToInt(int64_t value) {
    return value > 0x7fffffff ? 0x7fffffff : (int)value;
}

// 1 when the size is sound, else 0 with the message for the caller's error exit: the sides
// must be positive and below the limit, and the pixels must lie inside the bytes available.
static int Draw_CheckPicSize(const char *caller, const char *name, const byte *data,
                             int64_t available, char message[DRAW_MESSAGE_BYTES]) {
    int32_t width = available >= DRAW_PIC_HEADER ? Draw_ReadInt(data) : 0;
    int32_t height = available >= DRAW_PIC_HEADER ? Draw_ReadInt(data + 4) : 0;
    if (width <= 0 || height <= 0 || width > DRAW_PIC_MAX_SIDE || height > DRAW_PIC_MAX_SIDE) {
        COM_Format(caller, message, DRAW_MESSAGE_BYTES - 1,
                   "%s: invalid dimensions (%dx%d) for '%s'", caller, (int)width, (int)height,
                   name);
        return 0;
    }
    int64_t need = DRAW_PIC_HEADER + (int64_t)width * height;
    if (need > available) {
        COM_Format(caller, message, DRAW_MESSAGE_BYTES - 1,
                   "%s: pixels is outside file (%d, max = %d) in %s", caller,
                   Draw_ClampToInt(need), Draw_ClampToInt(available), name);
        return 0;
    }
    return 1;
}

static void Draw_Quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                      float t1) {
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
}

static int Draw_CharVisible(int y, int c) {
    return (c & 127) != ' ' && y >= -(DRAW_CHAR_SIZE - 1);
}

// One character's quad, inside a begin/end pair of quads.
static void Draw_CharQuad(int x, int y, int c) {
    int   column = c & 15, row = (c >> 4) & 15;
    float s = column / 16.0f, t = row / 16.0f;
    Draw_Quad((float)x, (float)y, (float)(x + DRAW_CHAR_SIZE), (float)(y + DRAW_CHAR_SIZE), s, t,
              s + 1.0f / 16, t + 1.0f / 32);
}

static void Draw_PicQuad(int x, int y, const pic_t *pic) {
    glBegin(GL_QUADS);
    Draw_Quad((float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), pic->gl.sl,
              pic->gl.tl, pic->gl.sh, pic->gl.th);
    glEnd();
}

static void Draw_SetWholeTexture(glpic_t *gl, int texnum) {
    gl->texnum = texnum;
    gl->sl = 0;
    gl->tl = 0;
    gl->sh = 1;
    gl->th = 1;
}

// The 128 x 128 font with its 0s made transparent, each character row followed by an empty
// band of 8 lines so that filtering never bleeds a row into the next.
static void Draw_LoadCharset(void) {
    lumpinfo_t *lump = W_GetLumpinfo("conchars");
    if (lump->disk_size < DRAW_FONT_SIDE * DRAW_FONT_SIDE)
        Sys_Error("Draw_LoadCharset: conchars is outside file (%d, max = %d) in gfx.wad",
                  DRAW_FONT_SIDE * DRAW_FONT_SIDE, (int)lump->disk_size);
    const byte *font = (const byte *)W_GetLumpData("conchars");
    COM_MemFill(draw_font_page, 0, sizeof(draw_font_page));
    for (int row = 0; row < 16; row++) {
        for (int line = 0; line < DRAW_CHAR_SIZE; line++) {
            const byte *in = font + (row * DRAW_CHAR_SIZE + line) * DRAW_FONT_SIDE;
            byte       *out = draw_font_page + (row * 16 + line) * DRAW_FONT_SIDE;
            for (int i = 0; i < DRAW_FONT_SIDE; i++)
                out[i] = in[i] ? in[i] : 255;
        }
    }
    draw_char_texture = GL_LoadTexture("charset", DRAW_FONT_SIDE, DRAW_FONT_PAGE_HEIGHT,
                                       draw_font_page, 0, 1, 1, 0);
    Draw_ApplySmoothFont();
}

static void Draw_LoadConback(void) {
    byte *data = COM_LoadToTemp(DRAW_CONBACK_PATH);
    if (!data)
        Sys_Error("Couldn't load %s", DRAW_CONBACK_PATH);
    char message[DRAW_MESSAGE_BYTES];
    if (!Draw_CheckPicSize("Draw_Init", DRAW_CONBACK_PATH, data, com_found_length, message))
        Sys_Error("%s", message);
    int32_t width = Draw_ReadInt(data), height = Draw_ReadInt(data + 4);
    int texnum = GL_LoadTexture("conback", width, height, data + DRAW_PIC_HEADER, 0, 0, 1, 0);
    Draw_SetWholeTexture(&draw_conback_pic.gl, texnum);
    // Stretched over the whole 2-D screen whatever the file's size.
    draw_conback_pic.width = vid.width;
    draw_conback_pic.height = vid.height;
    draw_conback = &draw_conback_pic;
    Hunk_FreeToHighMark();
}

static void Draw_RegisterVars(void) {
    GL_RegisterTextureVars();
    if (gl_renderer && (COM_StrCompareNoCaseN(gl_renderer, "3dfx", 4) == 0 ||
                        strstr(gl_renderer, "Glide")))
        Cvar_Set("gl_max_size", "256");
    Cmd_AddCommand("gl_smoothfont", Draw_SmoothFont_f);
}

// The player picture's pixels outlive the temporary area they were loaded into.
static void Draw_KeepMenuPlayer(const byte *pixels, int width, int height) {
    int bytes = width * height;
    draw_menuplyr_pixels = COM_ScratchAlloc("Draw_CachePic", &draw_menuplyr_pixels,
                                            &draw_menuplyr_size, bytes, DRAW_MENUPLYR_NORMAL,
                                            DRAW_MENUPLYR_PATH);
    COM_MemCopy(draw_menuplyr_pixels, pixels, bytes);
    draw_menuplyr_width = width;
    draw_menuplyr_height = height;
}

// Outside names end the game; the game's own names are part of its data and end the program.
[[noreturn]] __attribute__((format(printf, 2, 3))) static void
Draw_CacheFail(int outside, const char *format, ...) {
    char    text[DRAW_MESSAGE_BYTES];
    va_list args;
    va_start(args, format);
    COM_FormatV("Draw_CachePic", text, DRAW_MESSAGE_BYTES - 1, format, args);
    va_end(args);
    if (outside)
        Host_Error("%s", text);
    Sys_Error("%s", text);
}

// The cache lookup and load shared by the game's own names (fatal) and outside names (the
// game ends). The entry is taken only once the picture is loaded, so a failure leaves none
// half made.
static pic_t *Draw_CacheFrom(const char *given, int outside) {
    // A copy first: the name may sit in va()'s buffer, which the file lookup below writes
    // again, and the entry would then keep the lookup's message instead of the name.
    char path[MAX_CACHED_PIC_PATH + 1];
    COM_StrCopyN(path, given, MAX_CACHED_PIC_PATH);
    for (int i = 0; i < menu_numcachepics; i++) {
        if (!COM_StrCompare(menu_cachepics[i].path, path))
            return &menu_cachepics[i].pic;
    }
    int length = COM_StrLength(given);
    if (length >= MAX_CACHED_PIC_PATH)
        Draw_CacheFail(outside, "Draw_CachePic: path is out of bounds (%d, max = %d) in %s", length,
             MAX_CACHED_PIC_PATH - 1, given);
    if (outside && !COM_IsSafeName(path))
        Draw_CacheFail(outside, "Draw_CachePic: refused name %s", path);
    if (menu_numcachepics == MAX_CACHED_PICS)
        Draw_CacheFail(outside, "menu_numcachepics == MAX_CACHED_PICS (%d)", MAX_CACHED_PICS);

    byte *data = COM_LoadToTemp(path);
    if (!data)
        Draw_CacheFail(outside, "Draw_CachePic: failed to load %s", path);
    char message[DRAW_MESSAGE_BYTES];
    if (!Draw_CheckPicSize("Draw_CachePic", path, data, com_found_length, message))
        Draw_CacheFail(outside, "%s", message);
    int32_t width = Draw_ReadInt(data), height = Draw_ReadInt(data + 4);

    const byte *pixels = data + DRAW_PIC_HEADER;
    if (!COM_StrCompare(path, DRAW_MENUPLYR_PATH))
        Draw_KeepMenuPlayer(pixels, width, height);
    cachepic_t *entry = &menu_cachepics[menu_numcachepics];
    COM_StrCopyN(entry->path, path, MAX_CACHED_PIC_PATH - 1);
    entry->pic.width = width;
    entry->pic.height = height;
    Draw_SetWholeTexture(&entry->pic.gl, GL_LoadPicImage(path, width, height, pixels));
    menu_numcachepics++;
    return &entry->pic;
}

//==== Start-up ================================================================================

void Draw_Init(void) {
    Draw_RegisterVars();
    Draw_LoadCharset();
    Draw_LoadConback();
    draw_translate_texture = gl_next_texnum++;
    scrap_texnum_base = gl_next_texnum;
    gl_next_texnum += SCRAP_PAGES;
    draw_disc = Draw_PicFromWad("disc");
    draw_backtile = Draw_PicFromWad("backtile");
}

void Draw_ResetState(void) {
    menu_numcachepics = 0;
    COM_MemFill(menu_cachepics, 0, sizeof(menu_cachepics));
    COM_MemFill(scrap_pixels, 0, sizeof(scrap_pixels));
    COM_MemFill(scrap_column_heights, 0, sizeof(scrap_column_heights));
    scrap_dirty = 0;
    draw_num_wad_pics = 0;
    draw_small_pic_warned = 0;
    draw_clip_warn_time = 0;
    draw_conback = draw_backtile = draw_disc = 0;
    draw_menuplyr_width = draw_menuplyr_height = 0;
    COM_ScratchFree(draw_menuplyr_pixels);
    draw_menuplyr_pixels = 0;
    draw_menuplyr_size = 0;
    draw_smooth_font = 1;
}

//==== Pictures ================================================================================

pic_t *Draw_PicFromWad(const char *name) {
    lumpinfo_t *lump = W_GetLumpinfo(name);
    for (int i = 0; i < draw_num_wad_pics; i++) {
        if (draw_wad_pics[i].lump == lump)
            return &draw_wad_pics[i].pic;
    }
    if (draw_num_wad_pics == MAX_WAD_PICS)
        Sys_Error("Draw_PicFromWad: pictures is out of bounds (%d, max = %d) in %s",
                  draw_num_wad_pics + 1, MAX_WAD_PICS, name);

    const byte *data = (const byte *)W_GetLumpData(name);
    char        message[DRAW_MESSAGE_BYTES];
    if (!Draw_CheckPicSize("Draw_PicFromWad", name, data, lump->disk_size, message))
        Sys_Error("%s", message);
    int32_t width = Draw_ReadInt(data), height = Draw_ReadInt(data + 4);

    int pixels = width * height;
    if (pixels < DRAW_GLPIC_BYTES && !draw_small_pic_warned) {
        draw_small_pic_warned = 1;
        Con_SafePrintf("\2Draw_PicFromWad: ");
        Con_SafePrintf("image size insufficient (%d, normal min = %d) in '%s'\n", pixels,
                       DRAW_GLPIC_BYTES, name);
    }
    wadpic_t *entry = &draw_wad_pics[draw_num_wad_pics++];
    entry->lump = lump;
    pic_t *pic = &entry->pic;
    pic->width = width;
    pic->height = height;
    const byte *source = data + DRAW_PIC_HEADER;

    if (width > SCRAP_MAX_PIC || height > SCRAP_MAX_PIC) {
        Draw_SetWholeTexture(&pic->gl, GL_LoadPicImage(name, width, height, source));
        return pic;
    }
    int x = 0, y = 0;
    int page = Scrap_AllocBlock(width, height, &x, &y);
    for (int row = 0; row < height; row++)
        COM_MemCopy(scrap_pixels[page] + (y + row) * SCRAP_SIDE + x, source + row * width, width);
    scrap_dirty = 1;
    pic->gl.texnum = scrap_texnum_base + page;
    pic->gl.sl = (x + 0.01f) / SCRAP_SIDE;
    pic->gl.sh = (x + width - 0.01f) / SCRAP_SIDE;
    pic->gl.tl = (y + 0.01f) / SCRAP_SIDE;
    pic->gl.th = (y + height - 0.01f) / SCRAP_SIDE;
    return pic;
}

pic_t *Draw_CachePic(const char *path) {
    return Draw_CacheFrom(path, 0);
}

pic_t *Draw_CacheOutsidePic(const char *path) {
    return Draw_CacheFrom(path, 1);
}

int Scrap_AllocBlock(int w, int h, int *x, int *y) {
    for (int page = 0; page < SCRAP_PAGES; page++) {
        int *heights = scrap_column_heights[page];
        int  best = SCRAP_SIDE;
        // A run never reaches the last column.
        for (int start = 0; start < SCRAP_SIDE - w; start++) {
            int highest = 0, column = 0;
            for (; column < w; column++) {
                if (heights[start + column] >= best)
                    break;
                if (heights[start + column] > highest)
                    highest = heights[start + column];
            }
            if (column < w)
                continue;
            *x = start;
            *y = best = highest;
        }
        if (best + h > SCRAP_SIDE)
            continue;
        for (int column = 0; column < w; column++)
            heights[*x + column] = best + h;
        return page;
    }
    Sys_Error("Scrap_AllocBlock: full");
}

void Scrap_UploadAll(void) {
    for (int page = 0; page < SCRAP_PAGES; page++) {
        GL_BindTexture(scrap_texnum_base + page);
        GL_Upload8(scrap_pixels[page], SCRAP_SIDE, SCRAP_SIDE, 0, 1, va("scrap%d", page));
    }
    scrap_dirty = 0;
}

//==== Drawing =================================================================================

void GL_Begin2D(void) {
    glViewport(scr_frame_x, scr_frame_y, scr_frame_width, scr_frame_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, vid.width, vid.height, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glColor4f(1, 1, 1, 1);
}

void Draw_Char(int x, int y, int c) {
    if (!Draw_CharVisible(y, c))
        return;
    GL_BindTexture(draw_char_texture);
    glBegin(GL_QUADS);
    Draw_CharQuad(x, y, c);
    glEnd();
}

void Draw_String(int x, int y, const char *text) {
    GL_BindTexture(draw_char_texture);
    glBegin(GL_QUADS);
    for (const byte *c = (const byte *)text; *c; c++, x += DRAW_CHAR_SIZE) {
        if (Draw_CharVisible(y, *c))
            Draw_CharQuad(x, y, *c);
    }
    glEnd();
}

void Draw_ColoredString(int x, int y, const char *text) {
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);
    GL_BindTexture(draw_char_texture);
    // Colours may change between the quads of one begin/end pair.
    glBegin(GL_QUADS);
    int drawn = 0;
    for (int i = 0; i < COM_StrLength(text); i++) {
        if (text[i] == '&' && text[i + 1] == 'c') {
            // The three digits must be there; the code also hides the character after them.
            if (i + 4 >= COM_StrLength(text))
                break;
            glColor3f((text[i + 2] - '0') / 9.0f, (text[i + 3] - '0') / 9.0f,
                      (text[i + 4] - '0') / 9.0f);
            i += 6;
        } else if (text[i] == '&' && text[i + 1] == 'r') {
            glColor3f(1, 1, 1);
            i += 3;
        }
        if (i >= COM_StrLength(text))
            break;
        int at = x + DRAW_CHAR_SIZE + DRAW_CHAR_SIZE * drawn++;
        if (Draw_CharVisible(y, (byte)text[i]))
            Draw_CharQuad(at, y, (byte)text[i]);
    }
    glEnd();
    // Back to the base state, so that colours set here tint nothing drawn later.
    glColor3f(1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Draw_Pic(int x, int y, pic_t *pic) {
    if (scrap_dirty)
        Scrap_UploadAll();
    glColor4f(1, 1, 1, 1);
    GL_BindTexture(pic->gl.texnum);
    Draw_PicQuad(x, y, pic);
}

void Draw_PicAlpha(int x, int y, pic_t *pic, float alpha) {
    if (scrap_dirty)
        Scrap_UploadAll();
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, alpha);
    GL_BindTexture(pic->gl.texnum);
    Draw_PicQuad(x, y, pic);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
}

void Draw_TransPic(int x, int y, pic_t *pic) {
    // Game data and servers can place large pictures anywhere, and a console can be as small
    // as 320 x 200: GL clips what lies outside, and the program goes on.
    int64_t right = (int64_t)x + pic->width, bottom = (int64_t)y + pic->height;
    if ((x < 0 || y < 0 || right > vid.width || bottom > vid.height) &&
        COM_Throttle(&draw_clip_warn_time, DRAW_CLIP_WARN_SECONDS)) {
        Con_SafePrintf("\2Draw_TransPic: ");
        Con_SafePrintf("picture %dx%d at (%d, %d) is clipped to the screen (%dx%d)\n",
                       pic->width, pic->height, x, y, vid.width, vid.height);
    }
    Draw_Pic(x, y, pic);
}

void Draw_TransPicTranslate(int x, int y, pic_t *pic, const byte *translation) {
    if (!draw_menuplyr_pixels)
        return;
    const int side = DRAW_TRANSLATE_SIDE;
    uint32_t *image = (uint32_t *)COM_ScratchAlloc("Draw_TransPicTranslate",
                                                   &draw_translate_buffer, &draw_translate_size,
                                                   side * side * 4, 0, "Draw_TransPicTranslate");
    // Sampled within the kept picture's own size, whatever picture gives the screen size.
    for (int i = 0; i < side; i++) {
        const byte *row = draw_menuplyr_pixels + (i * draw_menuplyr_height / side) *
                                                     draw_menuplyr_width;
        for (int j = 0; j < side; j++) {
            byte p = row[j * draw_menuplyr_width / side];
            image[i * side + j] = p == 255 ? 0 : vid_rgba_palette[translation[p]];
        }
    }
    GL_BindTexture(draw_translate_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, gl_alpha_format, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image);
    COM_ScratchFree(draw_translate_buffer);
    draw_translate_buffer = 0;
    draw_translate_size = 0;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    Draw_Quad((float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), 0, 0, 1, 1);
    glEnd();
}

void Draw_ConsoleBack(int lines) {
    int h = vid.height;
    int three_quarters = h * 3 / 4;
    if (lines > three_quarters)
        Draw_Pic(0, lines - h, draw_conback);
    else
        Draw_PicAlpha(0, lines - h, draw_conback, 1.2f * lines / three_quarters);
}

void Draw_TileRect(int x, int y, int w, int h) {
    glColor3f(1, 1, 1);
    GL_BindTexture(draw_backtile->gl.texnum);
    glBegin(GL_QUADS);
    Draw_Quad((float)x, (float)y, (float)(x + w), (float)(y + h), (float)x / DRAW_TILE_SIDE,
              (float)y / DRAW_TILE_SIDE, (float)(x + w) / DRAW_TILE_SIDE,
              (float)(y + h) / DRAW_TILE_SIDE);
    glEnd();
}

void Draw_FillRect(int x, int y, int w, int h, int c) {
    const byte *rgb = host_palette + (c & 255) * 3;
    glDisable(GL_TEXTURE_2D);
    glColor3f(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
    glBegin(GL_QUADS);
    glVertex2f((float)x, (float)y);
    glVertex2f((float)(x + w), (float)y);
    glVertex2f((float)(x + w), (float)(y + h));
    glVertex2f((float)x, (float)(y + h));
    glEnd();
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}

void Draw_DimScreen(void) {
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glColor4f(0, 0, 0, 0.4f);
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f((float)vid.width, 0);
    glVertex2f((float)vid.width, (float)vid.height);
    glVertex2f(0, (float)vid.height);
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    Sbar_Changed();
}

void Draw_ApplySmoothFont(void) {
    GL_BindTexture(draw_char_texture);
    int filter = draw_smooth_font ? GL_LINEAR : GL_NEAREST;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (float)filter);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (float)filter);
}

//==== Console commands ========================================================================

void Draw_SmoothFont_f(void) {
    if (Cmd_ArgCount() < 2) {
        Con_Printf("gl_smoothfont is %d\n", draw_smooth_font);
        return;
    }
    draw_smooth_font = COM_ParseInt(Cmd_Arg(1));
    Draw_ApplySmoothFont();
}
