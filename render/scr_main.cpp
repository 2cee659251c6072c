// scr_main.cpp: the screen update: one frame from the 3-D view to the buffer swap, the view
// rectangle, the console slide, the loading plaque, the centre message, the icons and
// screenshots. The 3-D view, status bar, menus and overlays draw themselves when called here.
#include "render/screen.h"

#include <math.h>

#include "client/client.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "render/draw.h"
#include "render/gl_local.h"
#include "render/vid.h"
#include "server/server.h"
#include "sound/sound.h"
#include "ui/keys.h"
#include "ui/ui.h"

//==== Limits ==================================================================================

#define SCR_VIEWSIZE_MIN     30
#define SCR_VIEWSIZE_MAX     120
#define SCR_FOV_MIN          10
#define SCR_FOV_MAX          170
#define SCR_MIN_VIEW_WIDTH   96
#define SCR_CENTER_LINE      40     // characters of a centre-message line at most
#define SCR_CENTER_UNLIMITED 9999
#define SCR_NET_SILENCE      0.3    // seconds without a server message before the net icon
#define SCR_SLOW_FRAME       0.1    // a frame this long counts towards the turtle
#define SCR_SLOW_FRAMES      3      // slow frames in a row before the turtle shows
#define SCR_PLAQUE_LIFT      48     // the pause and loading plaques sit this far above centre
#define SCR_MAX_EXTRA_PAGES  1000   // gl_triplebuffer beyond this counts as this
#define SCR_TGA_MAX_SIDE     65535  // the header's 16-bit sides
#define SCR_SHOT_NAME        "vorth00.tga"
#define SCR_SHOT_DIGITS      5      // index of the tens digit in the name

//==== State ===================================================================================

viewdef_t viewdef;
int       scr_initialized;
vrect_t   scr_view_rect;
float     scr_console_height;
float     scr_console_target;
int       scr_con_forced;
int       scr_draw_loading;
int       scr_disabled_for_loading;
double    scr_disabled_time;
float     scr_loading_timeout;
char      scr_center_text[SCR_CENTER_TEXT];
float     scr_centertime_off;
float     scr_centertime_start;
int       scr_center_lines;
int       scr_clear_console;
int       scr_clear_notify;
int       scr_frame_x, scr_frame_y, scr_frame_width, scr_frame_height;
float     scr_last_fov, scr_last_viewsize;
int       scr_turtle_count;

cvar_t scr_fov = {"fov", "90"};
cvar_t scr_viewsize = {"viewsize", "100", 1};
cvar_t scr_conspeed = {"scr_conspeed", "5000"};
cvar_t scr_showedicts = {"scr_showedicts", "0"};
cvar_t scr_showram = {"showram", "1"};
cvar_t scr_showturtle = {"showturtle", "0"};
cvar_t scr_showpause = {"showpause", "1"};
cvar_t scr_centertime = {"scr_centertime", "2"};
cvar_t scr_printspeed = {"scr_printspeed", "8"};
cvar_t gl_triplebuffer = {"gl_triplebuffer", "1", 1};

static pic_t *scr_ram_pic;
static pic_t *scr_net_pic;
static pic_t *scr_turtle_pic;
// Set while a frame is being drawn: a print from inside the frame (a warning, "load failed.",
// the r_speeds line) must not start a second frame inside the first.
static int    scr_refreshing;
static scr_glyph_t scr_center_glyphs[SCR_CENTER_TEXT];  // the text has fewer characters
static byte  *scr_shot_buffer;
static int    scr_shot_size;

//==== View rectangle ==========================================================================

float SCR_VerticalFov(float fov_x, float width, float height) {
    if (fov_x < 1 || fov_x > 179)
        Sys_Error("Bad fov: %f", fov_x);
    double x = width / tan(fov_x / 360.0 * M_PI);
    return (float)(atan(height / x) * 360.0 / M_PI);
}

void SCR_ComputeViewRect(void) {
    vid.recalc = 0;
    Sbar_Changed();

    if (scr_viewsize.value < SCR_VIEWSIZE_MIN)
        Cvar_Set("viewsize", "30");
    if (scr_viewsize.value > SCR_VIEWSIZE_MAX)
        Cvar_Set("viewsize", "120");
    if (scr_fov.value < SCR_FOV_MIN)
        Cvar_Set("fov", "10");
    if (scr_fov.value > SCR_FOV_MAX)
        Cvar_Set("fov", "170");

    float size = cl.intermission ? SCR_VIEWSIZE_MAX : scr_viewsize.value;
    vid.sbar_lines = size >= 120 ? 0 : size >= 110 ? 24 : 48;
    int full = scr_viewsize.value >= 100 || cl.intermission;
    if (full) {
        size = 100;
        if (cl.intermission)
            vid.sbar_lines = 0;
    } else {
        size = scr_viewsize.value;
    }
    float scale = size / 100;

    vrect_t *r = &viewdef.vrect;
    r->width = COM_FloatToInt(vid.width * scale);
    if (r->width < SCR_MIN_VIEW_WIDTH) {
        // A width of 0 would give an infinite scale; the conversion below keeps it finite.
        scale = (float)SCR_MIN_VIEW_WIDTH / r->width;
        r->width = SCR_MIN_VIEW_WIDTH;
    }
    r->height = COM_FloatToInt(vid.height * scale);
    if (r->height > vid.height - vid.sbar_lines)
        r->height = vid.height - vid.sbar_lines;
    if (r->height > vid.height)
        r->height = vid.height;
    r->x = (vid.width - r->width) / 2;
    r->y = full ? 0 : (vid.height - vid.sbar_lines - r->height) / 2;

    viewdef.fov_x = scr_fov.value;
    viewdef.fov_y = SCR_VerticalFov(viewdef.fov_x, (float)r->width, (float)r->height);
    scr_view_rect = *r;
}

//==== Console slide and borders ===============================================================

void SCR_SlideConsole(void) {
    Con_FitToWidth();
    if (scr_draw_loading)
        return;

    scr_con_forced = !cl.worldmodel || clstatic.signon != SIGNON_STAGES;
    if (scr_con_forced) {
        scr_console_target = (float)vid.height;
        scr_console_height = scr_console_target;
    } else {
        scr_console_target = key_dest == KEYDEST_CONSOLE ? (float)(vid.height / 2) : 0;
    }

    float step = (float)(scr_conspeed.value * host_frame_seconds);
    if (scr_console_height < scr_console_target) {
        scr_console_height += step;
        if (scr_console_height > scr_console_target)
            scr_console_height = scr_console_target;
    } else if (scr_console_height > scr_console_target) {
        scr_console_height -= step;
        if (scr_console_height < scr_console_target)
            scr_console_height = scr_console_target;
    }

    // Each buffer of the swap chain has to be drawn over once after the console goes up. The
    // counters stop where the comparisons stop changing, so a long run cannot overflow them.
    if (scr_clear_console < vid.numpages) {
        scr_clear_console++;
        Sbar_Changed();
    } else if (scr_clear_notify >= vid.numpages) {
        con_state.notify_lines = 0;
    } else {
        scr_clear_notify++;
    }
}

static void SCR_ClearBorders(void) {
    const vrect_t *r = &scr_view_rect;
    int            bottom = vid.height - vid.sbar_lines;
    if (r->x > 0) {
        Draw_TileRect(0, 0, r->x, bottom);
        Draw_TileRect(r->x + r->width, 0, vid.width - r->x - r->width, bottom);
    }
    if (r->y > 0) {
        Draw_TileRect(r->x, 0, r->width, r->y);
        Draw_TileRect(r->x, r->y + r->height, r->width, bottom - r->y - r->height);
    }
}

static void SCR_DrawConsole(void) {
    if (scr_console_height) {
        Con_DrawFull(COM_FloatToInt(scr_console_height), 1);
        scr_clear_console = 0;
        return;
    }
    if (key_dest == KEYDEST_GAME || key_dest == KEYDEST_MESSAGE)
        Con_DrawNotifyLines();
}

//==== Centre message ==========================================================================

int SCR_LayoutCenterMessage(const char *text, int lines, int allowance, scr_glyph_t *glyphs,
                            int max_glyphs) {
    int         count = 0;
    int         y = lines <= 4 ? COM_FloatToInt(vid.height * 0.35) : 48;
    const char *line = text;
    while (y + 8 <= vid.height) {
        int length = 0;
        while (length < SCR_CENTER_LINE && line[length] && line[length] != '\n')
            length++;
        int x = (vid.width - 8 * length) / 2;
        for (int i = 0; i < length; i++, x += 8) {
            if (count == max_glyphs)
                return count;
            glyphs[count++] = {x, y, (byte)line[i]};
            if (--allowance < 0)
                return count;
        }
        y += 8;
        // What lies beyond the line's 40 characters is not shown.
        while (*line && *line != '\n')
            line++;
        if (!*line)
            return count;
        line++;
    }
    return count;
}

static void SCR_DrawCenterMessage(void) {
    int allowance = SCR_CENTER_UNLIMITED;
    if (cl.intermission)
        allowance = COM_FloatToInt(scr_printspeed.value * (cl.time - scr_centertime_start));
    int count = SCR_LayoutCenterMessage(scr_center_text, scr_center_lines, allowance,
                                        scr_center_glyphs, SCR_CENTER_TEXT);
    for (int i = 0; i < count; i++)
        Draw_Char(scr_center_glyphs[i].x, scr_center_glyphs[i].y, scr_center_glyphs[i].c);
}

static void SCR_CheckCenterMessage(void) {
    scr_centertime_off -= (float)host_frame_seconds;
    if (scr_centertime_off <= 0 && !cl.intermission)
        return;
    if (key_dest != KEYDEST_GAME)
        return;
    SCR_DrawCenterMessage();
}

//==== Icons and plaques =======================================================================

static void SCR_DrawIcons(void) {
    int x = scr_view_rect.x, y = scr_view_rect.y;
    if (scr_showram.value && r_cache_thrash)
        Draw_Pic(x + 32, y, scr_ram_pic);
    if (host_real_seconds - cl.last_received_message >= SCR_NET_SILENCE &&
        !clstatic.demo_playing)
        Draw_Pic(x + 64, y, scr_net_pic);
    if (scr_showturtle.value) {
        if (host_frame_seconds < SCR_SLOW_FRAME)
            scr_turtle_count = 0;
        else if (scr_turtle_count < SCR_SLOW_FRAMES)
            scr_turtle_count++;
        if (scr_turtle_count >= SCR_SLOW_FRAMES)
            Draw_Pic(x, y, scr_turtle_pic);
    }
}

// The pause and loading plaques: centred across, centred above the status bar's room.
static void SCR_DrawPlaque(const char *path) {
    pic_t *pic = Draw_CachePic(path);
    Draw_Pic((vid.width - pic->width) / 2, (vid.height - SCR_PLAQUE_LIFT - pic->height) / 2, pic);
}

static void SCR_DrawEdictCount(void) {
    if (!scr_showedicts.value)
        return;
    char text[64];
    if (sv.active)
        COM_Format("SCR_DrawEdictCount", text, sizeof(text) - 1, "%d (%d) Edicts",
                   sv.edicts_in_use, sv.num_edicts);
    else
        COM_Format("SCR_DrawEdictCount", text, sizeof(text) - 1, "%d Edicts", cl.entity_count);
    Draw_String(vid.width - 8 * COM_StrLength(text), vid.height - 8, text);
}

static void SCR_Draw2D(void) {
    if (scr_draw_loading) {
        SCR_DrawPlaque("gfx/loading.lmp");
        Sbar_Draw();
        return;
    }
    if (cl.intermission == 1 && key_dest == KEYDEST_GAME) {
        Sbar_IntermissionOverlay();
        return;
    }
    if (cl.intermission == 2 && key_dest == KEYDEST_GAME) {
        Sbar_FinaleOverlay();
        SCR_CheckCenterMessage();
        return;
    }

    if (Cvar_Value("crosshair"))
        Draw_Char(scr_view_rect.x + scr_view_rect.width / 2,
                  scr_view_rect.y + scr_view_rect.height / 2, '+');
    SCR_DrawIcons();
    if (scr_showpause.value && cl.paused)
        SCR_DrawPlaque("gfx/pause.lmp");
    SCR_CheckCenterMessage();
    Sbar_Draw();
    SCR_DrawEdictCount();
    SCR_DrawConsole();
    Overlay_DrawAll();
    Menu_Draw();
}

//==== Start-up and the frame ==================================================================

void SCR_InitScreen(void) {
    Cvar_RegisterVariable(&scr_fov);
    Cvar_RegisterVariable(&scr_viewsize);
    Cvar_RegisterVariable(&scr_conspeed);
    Cvar_RegisterVariable(&scr_showedicts);
    Cvar_RegisterVariable(&scr_showram);
    Cvar_RegisterVariable(&scr_showturtle);
    Cvar_RegisterVariable(&scr_showpause);
    Cvar_RegisterVariable(&scr_centertime);
    Cvar_RegisterVariable(&scr_printspeed);
    Cvar_RegisterVariable(&gl_triplebuffer);
    Cmd_AddCommand("screenshot", SCR_ScreenShot_f);
    Cmd_AddCommand("sizeup", SCR_SizeUp_f);
    Cmd_AddCommand("sizedown", SCR_SizeDown_f);

    scr_ram_pic = Draw_PicFromWad("ram");
    scr_net_pic = Draw_PicFromWad("net");
    scr_turtle_pic = Draw_PicFromWad("turtle");
    scr_initialized = 1;
}

// One frame from the viewport to the swap, unless a load suspends updates or the screen and
// the console are not up yet.
static void SCR_DrawFrame(void) {
    double speeds_start = -1;
    if (Cvar_Value("r_speeds")) {
        speeds_start = Sys_Seconds();
        r_world_polygon_count = 0;
        r_entity_polygon_count = 0;
    }
    // Limited so that no value of the variable overflows the sum.
    int extra_pages = COM_FloatToInt(gl_triplebuffer.value);
    vid.numpages = 2 + (extra_pages > SCR_MAX_EXTRA_PAGES ? SCR_MAX_EXTRA_PAGES : extra_pages);

    if (scr_disabled_for_loading) {
        if (host_real_seconds - scr_disabled_time <= scr_loading_timeout)
            return;
        scr_disabled_for_loading = 0;
        if (scr_loading_timeout == SCR_LOAD_TIMEOUT)
            Con_Printf("load failed.\n");
    }
    if (!scr_initialized || !con_state.initialized)
        return;

    GL_BeginFrame(&scr_frame_x, &scr_frame_y, &scr_frame_width, &scr_frame_height);
    if (scr_fov.value != scr_last_fov) {
        scr_last_fov = scr_fov.value;
        vid.recalc = 1;
    }
    if (scr_viewsize.value != scr_last_viewsize) {
        scr_last_viewsize = scr_viewsize.value;
        vid.recalc = 1;
    }
    if (vid.recalc)
        SCR_ComputeViewRect();
    SCR_SlideConsole();
    V_RenderScene();

    GL_Begin2D();
    SCR_ClearBorders();
    SCR_Draw2D();
    V_RefreshPalette();

    if (Cvar_Value("gl_finish"))
        glFinish();
    if (speeds_start >= 0)
        Con_Printf("%3i ms  %4i wpoly %4i epoly\n",
                   COM_FloatToInt((Sys_Seconds() - speeds_start) * 1000), r_world_polygon_count,
                   r_entity_polygon_count);
    GL_EndFrame();
}

void SCR_RefreshScreen(void) {
    if (vid.block_drawing || scr_refreshing)
        return;
    // An error exit out of the frame must not leave the screen believing it is still drawing.
    scr_refreshing = 1;
    try {
        SCR_DrawFrame();
    } catch (...) {
        scr_refreshing = 0;
        throw;
    }
    scr_refreshing = 0;
}

//==== Loading plaque and centre message =======================================================

void SCR_SetLoadingTimeout(float seconds) {
    scr_loading_timeout = seconds;
}

void SCR_BeginLoading(void) {
    S_StopAll(1);
    if (clstatic.state != CA_CONNECTED || clstatic.signon != SIGNON_STAGES)
        return;

    Con_ResetNotify();
    scr_centertime_off = 0;
    scr_console_height = 0;
    scr_draw_loading = 1;
    Sbar_Changed();
    SCR_RefreshScreen();
    scr_draw_loading = 0;

    scr_disabled_for_loading = 1;
    scr_disabled_time = host_real_seconds;
    SCR_SetLoadingTimeout(SCR_LOAD_TIMEOUT);
}

void SCR_EndLoading(void) {
    scr_disabled_for_loading = 0;
    Con_ResetNotify();
}

void SCR_SetCenterMessage(const char *text) {
    Con_LogCentered(text);
    COM_StrCopyN(scr_center_text, text, SCR_CENTER_TEXT - 1);
    scr_centertime_off = scr_centertime.value;
    scr_centertime_start = (float)cl.time;

    scr_center_lines = 1;
    for (const char *c = scr_center_text; *c; c++)
        if (*c == '\n')
            scr_center_lines++;
}

//==== Console commands ========================================================================

void SCR_SizeUp_f(void) {
    Cvar_SetFloat("viewsize", scr_viewsize.value + 10);
    vid.recalc = 1;
}

void SCR_SizeDown_f(void) {
    Cvar_SetFloat("viewsize", scr_viewsize.value - 10);
    vid.recalc = 1;
}

// The first of "vorth00.tga" .. "vorth99.tga" that is not in the game directory, or 0.
static int SCR_FreeShotName(char *name) {
    COM_StrCopy(name, SCR_SHOT_NAME);
    for (int n = 0; n < SCR_SHOT_NAMES; n++) {
        name[SCR_SHOT_DIGITS] = (char)('0' + n / 10);
        name[SCR_SHOT_DIGITS + 1] = (char)('0' + n % 10);
        char path[MAX_OSPATH];
        if (COM_Format("SCR_ScreenShot_f", path, MAX_OSPATH - 1, "%s/%s", com_gamedir, name) < 0)
            return 0;
        if (Sys_FileExists(path) == -1)
            return 1;
    }
    return 0;
}

void SCR_ScreenShot_f(void) {
    char name[sizeof(SCR_SHOT_NAME)];
    if (!SCR_FreeShotName(name)) {
        Con_Printf("SCR_ScreenShot_f: Couldn't create a PCX file\n");
        return;
    }

    int       width = scr_frame_width > 0 ? scr_frame_width : 0;
    int       height = scr_frame_height > 0 ? scr_frame_height : 0;
    long long length = SCR_TGA_HEADER + 3LL * width * height;
    if (width > SCR_TGA_MAX_SIDE || height > SCR_TGA_MAX_SIDE || length > 0x7fffffff) {
        Con_Printf("SCR_ScreenShot_f: %d x %d is too large\n", width, height);
        return;
    }
    byte *buffer = COM_ScratchAlloc("SCR_ScreenShot_f", &scr_shot_buffer, &scr_shot_size,
                                    (int)length, 0, "screenshot");
    COM_MemFill(buffer, 0, SCR_TGA_HEADER);
    buffer[2] = 2;                  // uncompressed true colour
    buffer[12] = (byte)(width & 255);
    buffer[13] = (byte)(width >> 8);
    buffer[14] = (byte)(height & 255);
    buffer[15] = (byte)(height >> 8);
    buffer[16] = 24;                // bits per pixel; byte 17 of 0 keeps rows bottom to top

    byte *pixels = buffer + SCR_TGA_HEADER;
    if (width && height) {
        // Rows of 3 x width bytes are packed: the default of 4 would pad each row and run
        // past the buffer's end for widths that are not a multiple of 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(scr_frame_x, scr_frame_y, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }
    for (long long i = 0; i < 3LL * width * height; i += 3) {
        byte red = pixels[i];
        pixels[i] = pixels[i + 2];
        pixels[i + 2] = red;
    }

    int written = COM_WriteFile(name, buffer, (int)length);
    COM_ScratchFree(scr_shot_buffer);
    scr_shot_buffer = nullptr;
    scr_shot_size = 0;
    if (written)
        Con_Printf("Wrote %s\n", name);
}

//==== Tests ===================================================================================

void SCR_ResetState(void) {
    viewdef = viewdef_t{};
    scr_initialized = 0;
    scr_view_rect = vrect_t{};
    scr_console_height = scr_console_target = 0;
    scr_con_forced = 0;
    scr_draw_loading = 0;
    scr_disabled_for_loading = 0;
    scr_disabled_time = 0;
    scr_loading_timeout = 0;
    scr_center_text[0] = 0;
    scr_centertime_off = scr_centertime_start = 0;
    scr_center_lines = 0;
    scr_clear_console = scr_clear_notify = 0;
    scr_frame_x = scr_frame_y = scr_frame_width = scr_frame_height = 0;
    scr_last_fov = scr_last_viewsize = 0;
    scr_turtle_count = 0;
    scr_ram_pic = scr_net_pic = scr_turtle_pic = nullptr;
    scr_refreshing = 0;
    COM_ScratchFree(scr_shot_buffer);
    scr_shot_buffer = nullptr;
    scr_shot_size = 0;
}
