// vid_main.cpp: the window and its GL context: the mode list and the choice from the command
// line, mode setting, activation, window messages into key and mouse events, the palette,
// gamma, the GL probes and base state. The platform (platform/sys_video.h) does the window
// system's side; the menus' video page is vid_menu.cpp.
// Sections: limits, state, the platform's display, mode list, windows, GL probes and base
// state, start-up, frames, activation and window messages, palette and gamma, shutdown, mode
// names, hooks, console commands.
#include "render/vid.h"

#include <math.h>
#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/host_state.h"
#include "model/model.h"
#include "platform/sys_video.h"
#include "render/gl_texture.h"
#include "render/render.h"
#include "render/screen.h"
#include "sound/sound.h"
#include "ui/keys.h"
#include "ui/menu.h"
#include "ui/ui.h"

//==== Limits and local types ==================================================================

#define VID_MIN_WIDTH        320
#define VID_MIN_HEIGHT       240
#define VID_DEFAULT_WIDTH    640
#define VID_MAX_SIDE         10000      // display settings beyond this are not believed
// Enumerated modes with fewer bits per pixel are skipped by VID_InitFullscreenModes, which keeps
// paletted 8-bit modes out of the list.
#define VID_MIN_BPP          15
#define VID_FALLBACK_WIDTH   640        // the window a refused mode falls back to
#define VID_FALLBACK_HEIGHT  480
#define VID_MIN_CONWIDTH     320
#define VID_MIN_CONHEIGHT    200
#define VID_SETTLE_NAPS      100        // ms the window system gets after a mode change

static const char vid_window_title[] = "Kelvane";

//==== State ===================================================================================

viddef_t vid;

// Entry 0 is the window and the fullscreen modes follow from 1, so the searches below can return 0
// for "not found".
vidmode_t vid_modes[MAX_VID_MODES];
int       vid_nummodes;
// Stays -1 until VID_SetMode has finished; that is outside the list, so describing it then prints
// "Bad mode".
int       vid_modenum = -1;
int       vid_default_mode;
// Set by "-window" or after a refused mode; from then on VID_SetMode accepts entry 0 and nothing
// else.
int       vid_window_only;
// Set by "-current": the display keeps its mode, and mode names are built from entry 1's size
// instead of the stored descriptions.
int       vid_use_desktop;
int       vid_modestate = VID_STATE_UNSET;
int       vid_initialized;
int       vid_can_alt_tab;
// Records that a deactivation gave the desktop its mode back, so that the next activation knows it
// has to enter the game's mode again.
int       vid_was_suspended;
// Makes S_DeviceBlock and S_DeviceUnblock alternate even when several activation messages of the
// same kind arrive in a row.
int       vid_sound_active;
int       vid_full_sbar;
int       vid_window_x, vid_window_y, vid_window_width, vid_window_height;
// Left, top, right, bottom; the last two are position plus size, one past the final pixel.
int       vid_window_rect[4];
int       vid_window_center_x, vid_window_center_y;
// Remembers that _windowed_mouse was on at an earlier frame, so switching it off releases the
// mouse once and not at every frame.
int       vid_mouse_grabbed_windowed;

const char       *gl_vendor = "", *gl_renderer = "", *gl_version = "", *gl_extensions = "";
gl_bind_texture_fn_t   gl_bind_texture_fn;
gl_select_texture_fn_t gl_select_texture_fn;
gl_mtexcoord_fn_t      gl_mtexcoord_fn;
int                    gl_mtexable;
int                    gl_tmu0, gl_tmu1;
// Red sits in the lowest byte, then green, blue and alpha; entry 255 has alpha 0.
unsigned int           vid_rgba_palette[256];

// The exponent that "-gamma" bakes into the palette; the ramp functions take theirs from the
// "gamma" variable instead.
float    vid_gamma = 1.0f;
int      vid_hardware_gamma_off;
int      vid_gamma_available;
// Set while a ramp from VID_Gamma_SetGamma is in force, so that VID_Gamma_Restore knows whether
// there is anything to undo.
int      vid_gamma_applied;
uint16_t vid_saved_ramp[3][256];
uint16_t vid_ramp[3][256];

static vidmode_t vid_bad_mode;
static int       vid_mouse_captured;    // what this file last asked of the mouse code
static char      vid_mode_text[64];     // the text VID_ModeName / VID_ModeDescription return

cvar_t vid_mode = {"vid_mode", "0"};
cvar_t vid_wait = {"vid_wait", "0"};
cvar_t vid_nopageflip = {"vid_nopageflip", "0", 1};
cvar_t _vid_wait_override = {"_vid_wait_override", "0", 1};
cvar_t _vid_default_mode = {"_vid_default_mode", "0", 1};
cvar_t _vid_default_mode_win = {"_vid_default_mode_win", "3", 1};
cvar_t vid_config_x = {"vid_config_x", "800", 1};
cvar_t vid_config_y = {"vid_config_y", "600", 1};
cvar_t vid_stretch_by_2 = {"vid_stretch_by_2", "1", 1};
cvar_t _windowed_mouse = {"_windowed_mouse", "1", 1};
cvar_t ztrick = {"ztrick", "0"};

static cvar_t *vid_variables[] = {
    &vid_mode, &vid_wait, &vid_nopageflip, &_vid_wait_override, &_vid_default_mode,
    &_vid_default_mode_win, &vid_config_x, &vid_config_y, &vid_stretch_by_2, &_windowed_mouse,
    &ztrick,
};

// PC set-1 scan code -> key number; the keypad shares the grey keys' codes.
static const byte vid_scan_to_key[128] = {
    0, K_ESCAPE, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', K_BACKSPACE,
    K_TAB,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', K_ENTER, K_CTRL, 'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', K_SHIFT, '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', K_SHIFT, '*', K_ALT, ' ', K_CAPSLOCK, K_F1, K_F2, K_F3, K_F4,
    K_F5,
    K_F6, K_F7, K_F8, K_F9, K_F10, K_PAUSE, 0, K_HOME, K_UPARROW, K_PGUP, '-', K_LEFTARROW, '5',
    K_RIGHTARROW, '+', K_END,
    K_DOWNARROW, K_PGDN, K_INS, K_DEL, 0, 0, 0, K_F11, K_F12,
};

//==== The platform's display ==================================================================

static int VID_PlatformMode(int n, int *width, int *height, int *bpp) {
    sys_display_mode_t mode;
    if (!Sys_DisplayMode(n, &mode))
        return 0;
    *width = mode.width;
    *height = mode.height;
    *bpp = mode.bpp;
    return 1;
}

static const vid_display_t vid_platform_display = {
    VID_PlatformMode, Sys_TestDisplayMode, Sys_DesktopSize, Sys_GetGammaRamp, Sys_SetGammaRamp,
    Sys_ChangeDisplayMode, Sys_CreateWindow,
};

// Mode queries, mode changes, window creation and the gamma ramp go through this table, so another
// one can be put in its place; moving, showing and raising the window call the platform directly.
const vid_display_t *vid_display = &vid_platform_display;

//==== Mode list ===============================================================================

static int VID_ParmInt(const char *name, int fallback) {
    const char *value = COM_ParmValue(name);
    return value ? COM_ParseInt(value) : fallback;
}

// The description is a stored copy of the size, so this must run again after any change to an
// entry, as VID_FallBackToWindow does. A window reads like "640x480", a fullscreen mode like
// "640x480x32".
static void VID_Describe(vidmode_t *mode) {
    if (mode->type == VID_MODE_WINDOWED)
        COM_Format("VID_Describe", mode->description, VID_MODE_DESC - 1, "%dx%d", mode->width,
                   mode->height);
    else
        COM_Format("VID_Describe", mode->description, VID_MODE_DESC - 1, "%dx%dx%d",
                   mode->width, mode->height, mode->bpp);
}

static int VID_FindFullscreen(int width, int height, int bpp) {
    for (int i = 1; i < vid_nummodes; i++)
        if (vid_modes[i].width == width && vid_modes[i].height == height &&
            vid_modes[i].bpp == bpp)
            return i;
    return 0;
}

// Appends a fullscreen entry unless the list is full or holds the same size and depth.
static int VID_AddFullscreen(int width, int height, int bpp, int adjust_aspect) {
    // The new entry is built in the slot just past the end of the list, so a full list has to be
    // turned away before anything is written.
    if (vid_nummodes >= MAX_VID_MODES)
        return 0;
    vidmode_t *mode = &vid_modes[vid_nummodes];
    *mode = {};
    mode->type = VID_MODE_FULLSCREEN;
    mode->width = width;
    mode->height = height;
    mode->dib = 1;
    mode->fullscreen = 1;
    mode->bpp = bpp;
    // A display of two screens side by side draws on the left one.
    if (adjust_aspect && mode->width > mode->height * 2) {
        // A 2560x720 display passes the test (2560 > 1440) and is listed as 1280x720;
        // VID_CreateFullscreenMode doubles the width again. A 1920x1080 display does not pass
        // (1920 < 2160).
        mode->width >>= 1;
        mode->halfscreen = 1;
    }
    VID_Describe(mode);
    // The count has not grown yet, so the search cannot find the new entry itself. It compares the
    // halved width, so a split mode is dropped if a plain one of that size is already listed.
    if (VID_FindFullscreen(mode->width, mode->height, mode->bpp))
        return 0;
    vid_nummodes++;
    return 1;
}

// Starts the list afresh with the window as its one entry, so it has to run before
// VID_InitFullscreenModes appends to it.
void VID_InitWindowed(void) {
    vidmode_t *mode = &vid_modes[0];
    *mode = {};
    mode->type = VID_MODE_WINDOWED;
    mode->width = VID_ParmInt("-width", VID_DEFAULT_WIDTH);
    if (mode->width < VID_MIN_WIDTH)
        mode->width = VID_MIN_WIDTH;
    if (mode->width > VID_MAX_SIDE)
        mode->width = VID_MAX_SIDE;
    // The fallback height keeps 4:3 and is worked out from the width after clamping: "-width 800"
    // gives 600, and "-width 100" becomes 320 and gives 240.
    mode->height = VID_ParmInt("-height", mode->width * 240 / 320);
    if (mode->height < VID_MIN_HEIGHT)
        mode->height = VID_MIN_HEIGHT;
    if (mode->height > VID_MAX_SIDE)
        mode->height = VID_MAX_SIDE;
    mode->dib = 1;
    VID_Describe(mode);
    vid_nummodes = 1;
}

void VID_InitFullscreenModes(void) {
    // Kept to tell at the end whether either pass below added a mode.
    int before = vid_nummodes;
    int adjust = !COM_CheckParm("-noadjustaspect");
    int width, height, bpp;
    for (int n = 0; vid_display->DisplayMode(n, &width, &height, &bpp); n++) {
        // Unusable entries and those past a full list are passed over; the loop itself ends when
        // the display has no mode number n.
        if (bpp < VID_MIN_BPP || width <= 0 || height <= 0 || width > VID_MAX_SIDE ||
            height > VID_MAX_SIDE || vid_nummodes >= MAX_VID_MODES)
            continue;
        if (vid_display->TestMode(width, height, bpp))
            VID_AddFullscreen(width, height, bpp, adjust);
    }

    // These sizes are tested directly and need not be enumerated; one that the first pass already
    // added is dropped as a duplicate.
    static const int small_sizes[4][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
    static const int small_depths[3] = {16, 32, 24};
    for (int depth : small_depths)
        for (const auto &size : small_sizes)
            if (vid_display->TestMode(size[0], size[1], depth))
                VID_AddFullscreen(size[0], size[1], depth, 0);

    if (vid_nummodes == before)
        Con_SafePrintf("No fullscreen DIB modes found\n");
}

// The first fullscreen entry of that width and depth (and height when given); 0 for none.
static int VID_SearchMode(int width, int height, int bpp) {
    // A negative height matches any, so with several modes of the same width and depth the one
    // listed first wins.
    for (int i = 1; i < vid_nummodes; i++)
        if (vid_modes[i].width == width && vid_modes[i].bpp == bpp &&
            (height < 0 || vid_modes[i].height == height))
            return i;
    return 0;
}

// Picks the entry VID_SetMode will use. The switches rank "-window", "-mode", "-current", and then
// the search by width, height and depth. The mode list must be built first.
int VID_ChooseMode(void) {
    if (COM_CheckParm("-window")) {
        vid_window_only = 1;
        return 0;
    }
    // A count of 1 means that just the window is listed. "-window" is tested earlier so that a
    // display without fullscreen modes can still run in a window.
    if (vid_nummodes == 1)
        Sys_Error("No RGB fullscreen modes available");
    // The number is handed on as given; VID_SetMode does the range check and stops on a bad one.
    if (COM_CheckParm("-mode"))
        return VID_ParmInt("-mode", 0);
    // Entry 1 exists, since a list holding the window alone has been ruled out above. It takes
    // over the desktop's size, which VID_SetMode and VID_DesktopName then read from it.
    if (COM_CheckParm("-current")) {
        vid_display->DesktopSize(&vid_modes[1].width, &vid_modes[1].height);
        vid_use_desktop = 1;
        return 1;
    }

    int width = VID_ParmInt("-width", VID_DEFAULT_WIDTH);
    int given_bpp = COM_CheckParm("-bpp") != 0;
    int bpp = VID_ParmInt("-bpp", 15);
    // -1 stands for "any height" in VID_SearchMode.
    int height = COM_CheckParm("-height") ? VID_ParmInt("-height", 0) : -1;
    if (COM_CheckParm("-force")) {
        // Without "-height" the forced mode gets the windowed default's shape.
        int forced_height = height >= 0 ? height : width * 3 / 4;
        // The mode is added without asking the display whether it can do it. If it is already
        // listed nothing is added, and the search below finds the existing entry.
        VID_AddFullscreen(width, forced_height, bpp, 0);
    }
    // Without "-bpp" the depths are tried in the order 15, 16, 32, 24, and failing at 24 is fatal.
    // With "-bpp" a single failed search ends it, so a depth the player asked for is not replaced
    // by another.
    for (;;) {
        int mode = VID_SearchMode(width, height, bpp);
        if (mode)
            return mode;
        if (given_bpp || bpp == 24)
            Sys_Error("Specified video mode not available");
        bpp = bpp == 15 ? 16 : bpp == 16 ? 32 : 24;
    }
}

void VID_ChooseConsoleSize(void) {
    // The mask rounds down to a multiple of 8, so 645 becomes 640; the minimum of 320 is a
    // multiple of 8 itself.
    vid.conwidth = VID_ParmInt("-conwidth", 640) & 0xFFF8;
    if (vid.conwidth < VID_MIN_CONWIDTH)
        vid.conwidth = VID_MIN_CONWIDTH;
    // The default height is 3/4 of the final width, 480 for 640; "-conheight" overrides it, and
    // the minimum applies either way.
    vid.conheight = vid.conwidth * 3 / 4;
    vid.conheight = VID_ParmInt("-conheight", vid.conheight);
    if (vid.conheight < VID_MIN_CONHEIGHT)
        vid.conheight = VID_MIN_CONHEIGHT;
}

// Shrinks the console to the mode and does not enlarge it: 640x480 on a 512x384 mode becomes
// 512x384, while on 1024x768 it stays 640x480. The reduced size is stored in conwidth and
// conheight, so it also holds for a later, larger mode.
void VID_FitConsole(int width, int height) {
    if (vid.conheight > height)
        vid.conheight = height;
    if (vid.conwidth > width)
        vid.conwidth = width;
    vid.width = vid.conwidth;
    vid.height = vid.conheight;
    vid.numpages = 2;
}

//==== Windows =================================================================================

static void VID_CaptureMouse(int capture) {
    // Mouse and cursor are switched together, and the result is recorded so that GL_EndFrame can
    // act on changes alone.
    if (capture) {
        Input_ActivateMouse();
        Input_HideCursor();
    } else {
        Input_DeactivateMouse();
        Input_ShowCursor();
    }
    vid_mouse_captured = capture;
}

static int VID_CreateWindowedMode(const vidmode_t *mode) {
    int desktop_width, desktop_height;
    vid_display->DesktopSize(&desktop_width, &desktop_height);
    // A window as large as the desktop is created without a border, since a frame would push its
    // drawing area off the screen.
    int borderless = mode->width == desktop_width && mode->height == desktop_height;
    if (!vid_display->CreateWindow(vid_window_title, mode->width, mode->height, 0, borderless))
        return 0;
    // The window is placed before it is shown, so it does not appear in one spot and then jump.
    VID_CenterWindow(mode->width, mode->height);
    Sys_ShowWindow(0);
    vid_modestate = VID_STATE_WINDOWED;
    VID_FitConsole(mode->width, mode->height);
    return 1;
}

static int VID_CreateFullscreenMode(const vidmode_t *mode) {
    // A halfscreen mode takes a display twice its width and draws on the left half of it.
    int display_width = mode->halfscreen ? mode->width * 2 : mode->width;
    // With "-current" the display is already in the wanted mode and is left alone.
    if (!vid_use_desktop)
        vid_display->ChangeDisplayMode(display_width, mode->height, mode->bpp);
    // Set before the window is created, so an activation message that arrives during creation
    // already takes the fullscreen branch of VID_ActivateApp. If creation fails, the fallback
    // window sets the state again.
    vid_modestate = VID_STATE_FULLSCREEN;
    if (!vid_display->CreateWindow(vid_window_title, display_width, mode->height, 1, 1))
        return 0;
    Sys_ShowWindow(0);
    VID_FitConsole(mode->width, mode->height);
    // VID_SetMode builds the window rectangle from this position; a leftover one from a window
    // would shift the mouse's centre and clip area.
    vid_window_x = vid_window_y = 0;
    return 1;
}

static int VID_CreateModeWindow(const vidmode_t *mode) {
    if (mode->type == VID_MODE_WINDOWED) {
        // In a window the mouse is taken when the player wants it and the game, not the console or
        // a menu, has the keys. It is taken after the window exists, but let go before the window
        // is created.
        int capture = _windowed_mouse.value != 0 && key_dest == KEYDEST_GAME;
        if (!capture)
            VID_CaptureMouse(0);
        if (!VID_CreateWindowedMode(mode))
            return 0;
        if (capture)
            VID_CaptureMouse(1);
        return 1;
    }
    if (mode->type != VID_MODE_FULLSCREEN)
        Sys_Error("VID_SetMode: Bad mode type in modelist");
    if (!VID_CreateFullscreenMode(mode))
        return 0;
    VID_CaptureMouse(1);
    return 1;
}

// A mode the system refuses leaves the player a 640 x 480 window instead of no picture; a
// window that cannot be had at all is the end, with the platform's reason.
static int VID_FallBackToWindow(int n) {
    // Printed before entry 0 is rewritten: if the window itself was refused, n is 0 and its old
    // description would be lost.
    Con_SafePrintf("VID_SetMode: mode %s refused (%s); using a %dx%d window\n",
                   vid_modes[n].description, Sys_VideoError(), VID_FALLBACK_WIDTH,
                   VID_FALLBACK_HEIGHT);
    // The list's window entry becomes the fallback for good, so the mode names and sizes reported
    // later match what is on screen.
    vidmode_t *window = &vid_modes[0];
    window->width = VID_FALLBACK_WIDTH;
    window->height = VID_FALLBACK_HEIGHT;
    VID_Describe(window);
    vid_window_only = 1;
    vid_use_desktop = 0;
    if (!VID_CreateModeWindow(window))
        Sys_Error("Could not initialize GL (%s).\n\nTry running with -window.",
                  Sys_VideoError());
    return 0;
}

// Needs a built mode list, and the console size chosen, because creating the window fits the
// console to it. The palette is 256 RGB triples.
int VID_SetMode(int n, const byte *palette) {
    if (vid_window_only ? n != 0 : (n < 1 || n >= vid_nummodes))
        Sys_Error("Bad video mode\n");

    // The old value is saved and put back rather than cleared, so a caller that had already turned
    // drawing off finds it still off.
    int was_disabled = scr_disabled_for_loading;
    scr_disabled_for_loading = 1;
    CDAudio_PauseTrack();
    // A refusal turns n into 0, and all that follows must use this new n for the sizes,
    // vid_modenum and the vid_mode variable.
    if (!VID_CreateModeWindow(&vid_modes[n]))
        n = VID_FallBackToWindow(n);
    vid_window_width = vid_modes[n].width;
    vid_window_height = vid_modes[n].height;
    // Sizes first, then the rectangle: it is computed from them and passed on to the cursor
    // clipping.
    VID_UpdateWindowRect();
    CDAudio_ResumeTrack();
    scr_disabled_for_loading = was_disabled;

    Sys_RaiseWindow();
    VID_BuildRgbaPalette(palette);
    vid_modenum = n;
    Cvar_SetFloat("vid_mode", (float)n);

    // Messages caused by the new window are handled before the pause, and the window is then shown
    // and raised again in case it lost its place in front.
    Sys_PumpMessages();
    for (int i = 0; i < VID_SETTLE_NAPS; i++)
        Sys_Nap();
    Sys_ShowWindow(0);
    Sys_RaiseWindow();
    // A key released while the display was changing may not have been reported here and would
    // otherwise stay held down.
    VID_ResetInputStates();

    Con_SafePrintf("Video mode %s initialized.\n", VID_ModeName(n));
    VID_BuildRgbaPalette(palette);
    vid.recalc = 1;
    return 1;
}

void VID_CenterWindow(int width, int height) {
    int screen_width, screen_height;
    vid_display->DesktopSize(&screen_width, &screen_height);
    // On a 1024x768 desktop a 640x480 window gets margins of 192 and 144; 192 is not above 288, so
    // it stays centred.
    int left = (screen_width - width) / 2;
    int top = (screen_height - height) / 2;
    // Two screens side by side: stay on the first.
    if (left > top * 2)
        left /= 2;
    // A window larger than the desktop has negative margins; clamping keeps its top left corner on
    // the screen.
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    Sys_MoveWindow(left, top);
}

// Has to run whenever the position or size changes, here after a mode change and at each move
// message. The clipping comes last because it depends on the finished rectangle.
void VID_UpdateWindowRect(void) {
    vid_window_rect[0] = vid_window_x;
    vid_window_rect[1] = vid_window_y;
    vid_window_rect[2] = vid_window_x + vid_window_width;
    vid_window_rect[3] = vid_window_y + vid_window_height;
    vid_window_center_x = (vid_window_rect[0] + vid_window_rect[2]) / 2;
    vid_window_center_y = (vid_window_rect[1] + vid_window_rect[3]) / 2;
    Input_ClipCursor();
}

//==== GL probes and base state ================================================================

int GL_HasExtension(const char *extensions, const char *name) {
    if (!extensions || !name || !name[0])
        return 0;
    size_t      length = strlen(name);
    const char *at = extensions;
    // Compares whole words: looking for "GL_EXT_texture" must not succeed on
    // "GL_EXT_texture_object". A partial hit is skipped and the search goes on, since the full
    // name may come later. The start of the string is tested before at[-1] is read.
    while ((at = strstr(at, name)) != nullptr) {
        int starts = at == extensions || at[-1] == ' ';
        int ends = at[length] == ' ' || at[length] == 0;
        if (starts && ends)
            return 1;
        at += length;
    }
    return 0;
}

static const char *GL_String(GLenum name) {
    // glGetString returns null on an error; the empty string lets the printing and the extension
    // searches go on without checks.
    const char *text = (const char *)glGetString(name);
    return text ? text : "";
}

static void GL_ProbeTextureObjects(void) {
    // Whichever way this goes, gl_bind_texture_fn is set on return. "-gl11" chooses the built-in
    // call even where the extension is offered.
    if (GL_HasExtension(gl_extensions, "GL_EXT_texture_object") && !COM_CheckParm("-gl11")) {
        gl_bind_texture_fn = (gl_bind_texture_fn_t)Sys_GLProcAddress("glBindTextureEXT");
        if (!gl_bind_texture_fn)
            Sys_Error("GetProcAddress for BindTextureEXT failed");
        return;
    }
    // GL 1.1 has texture objects of its own; the GL library exports the call.
    gl_bind_texture_fn = glBindTexture;
}

static void GL_ProbeMultitexture(void) {
    // Each early return leaves gl_mtexable at 0, which is how the rest of the program learns that
    // there is one texture unit.
    if (COM_CheckParm("-nomtex")) {
        Con_Printf("WARNING: Multitexture disabled at command line\n");
        return;
    }
    // ARB is preferred and SGIS is the second choice; "-nomtexarb" rules out the first without
    // ruling out the second.
    int arb = !COM_CheckParm("-nomtexarb") && GL_HasExtension(gl_extensions,
                                                              "GL_ARB_multitexture");
    if (!arb && !GL_HasExtension(gl_extensions, "GL_SGIS_multitexture")) {
        Con_Printf("WARNING: Multitexture not supported\n");
        return;
    }
    gl_mtexcoord_fn = (gl_mtexcoord_fn_t)Sys_GLProcAddress(arb ? "glMultiTexCoord2fARB"
                                                               : "glMTexCoord2fSGIS");
    gl_select_texture_fn = (gl_select_texture_fn_t)Sys_GLProcAddress(arb ? "glActiveTextureARB"
                                                                         : "glSelectTextureSGIS");
    // A driver that names the extension but lacks its calls gets one texture unit.
    if (!gl_mtexcoord_fn || !gl_select_texture_fn) {
        gl_mtexcoord_fn = nullptr;
        gl_select_texture_fn = nullptr;
        Con_Printf("WARNING: Multitexture not supported\n");
        return;
    }
    Con_Printf("GL_%s_multitexture extensions found\n", arb ? "ARB" : "SGIS");
    // The two extensions number their units differently, so other code must use gl_tmu0 and
    // gl_tmu1 and not constants.
    gl_tmu0 = arb ? 0x84C0 : 0x835E;
    gl_tmu1 = arb ? 0x84C1 : 0x835F;
    gl_current_unit = gl_tmu0;
    // Set once both calls and both unit numbers are in place, so code that sees it can use them at
    // once.
    gl_mtexable = 1;
}

// Needs a current GL context, which is why VID_InitVideo calls it after VID_SetMode.
void GL_InitState(void) {
    gl_vendor = GL_String(GL_VENDOR);
    Con_Printf("GL_VENDOR: %s\n", gl_vendor);
    gl_renderer = GL_String(GL_RENDERER);
    Con_Printf("GL_RENDERER: %s\n", gl_renderer);
    gl_version = GL_String(GL_VERSION);
    Con_Printf("GL_VERSION: %s\n", gl_version);
    // Must be fetched before the two probes, which search this string.
    gl_extensions = GL_String(GL_EXTENSIONS);
    // A matching renderer has its status bar marked as changed after every frame in GL_EndFrame,
    // the same as with "-fullsbar".
    if (!COM_StrCompareNoCaseN(gl_renderer, "PowerVR", 7))
        vid_full_sbar = 1;

    GL_ProbeTextureObjects();
    GL_ProbeMultitexture();

    glClearColor(1, 0, 0, 0);
    // Front faces are the ones culled; under GL's default winding the visible polygons are
    // therefore those with clockwise vertices.
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    // Pixels with an alpha of 0.666 or less are dropped, so palette entry 255, with its alpha of
    // 0, leaves holes.
    glAlphaFunc(GL_GREATER, 0.666f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_FLAT);
    // These four settings belong to the texture bound at this moment; textures bound later carry
    // their own.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // This sets just the blend formula; blending itself is not enabled here.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

//==== Start-up ================================================================================

void VID_InitVideo(byte *palette) {
    for (cvar_t *variable : vid_variables)
        Cvar_RegisterVariable(variable);
    Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", VID_DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);

    if (!Sys_VideoInit())
        Sys_Error("Couldn't start the video: %s", Sys_VideoError());
    // Registered before a window is created, so that the messages sent during creation reach
    // VID_WindowProc.
    Sys_RegisterWindowProc(VID_WindowProc);
    VID_InitWindowed();
    VID_InitFullscreenModes();
    int mode = VID_ChooseMode();

    // VID_ShutdownWindow does nothing until this is set, so it is set before the display is
    // touched.
    vid_initialized = 1;
    VID_ChooseConsoleSize();
    vid.colormap = host_colour_map;

    // Rewrites the caller's palette in place, ahead of the two uses below. It must run once: a
    // second pass would apply the correction twice.
    VID_ApplyPaletteGamma(palette);
    VID_BuildRgbaPalette(palette);
    VID_SetMode(mode, palette);

    GL_InitState();
    Mod_SetTextures(&gl_model_textures);
    Menu_InstallVideoHooks(VID_DrawModesMenu, VID_ModesMenuKey);
    COM_StrCopy(vid_bad_mode.description, "Bad mode");
    // Up to this point, losing the focus does not give the desktop its mode back.
    vid_can_alt_tab = 1;
    if (COM_CheckParm("-fullsbar"))
        vid_full_sbar = 1;
    // Until this has run VID_Gamma_SetGamma does nothing, so the ramp read here is the one the
    // display had before the game changed it.
    VID_Gamma_Init();
}

//==== Frames ==================================================================================

void GL_BeginFrame(int *x, int *y, int *width, int *height) {
    *x = *y = 0;
    *width = vid_window_width;
    *height = vid_window_height;
}

void GL_EndFrame(void) {
    // The swap is left out when vid_skip_swap is set and drawing is not blocked; in every other
    // case it happens.
    if (!vid_skip_swap || vid.block_drawing)
        Sys_SwapBuffers();

    if (vid_modestate == VID_STATE_WINDOWED) {
        // The variable is checked at each frame, so a change made in the console takes effect
        // without a hook of its own.
        if (_windowed_mouse.value == 0) {
            if (vid_mouse_grabbed_windowed) {
                VID_CaptureMouse(0);
                vid_mouse_grabbed_windowed = 0;
            }
        } else {
            vid_mouse_grabbed_windowed = 1;
            // Without the vid_app_active test, the next frame would take the mouse back from the
            // program the player has just switched to.
            if (key_dest == KEYDEST_GAME && !vid_mouse_captured && vid_app_active)
                VID_CaptureMouse(1);
            else if (vid_mouse_captured && key_dest != KEYDEST_GAME)
                VID_CaptureMouse(0);
        }
    }
    if (vid_full_sbar)
        Sbar_Changed();
}

//==== Activation and window messages ==========================================================

void VID_ActivateApp(int active, int minimized) {
    vid_app_active = active;
    vid_app_minimized = minimized;
    if (!active && vid_sound_active) {
        S_DeviceBlock();
        vid_sound_active = 0;
    } else if (active && !vid_sound_active) {
        S_DeviceUnblock();
        vid_sound_active = 1;
    }

    int windowed_capture = vid_modestate == VID_STATE_WINDOWED && _windowed_mouse.value != 0;
    if (active) {
        if (vid_modestate == VID_STATE_FULLSCREEN) {
            VID_CaptureMouse(1);
            // The mode is entered again only after a deactivation that gave it up; an activation
            // by itself does not switch the display.
            if (vid_can_alt_tab && vid_was_suspended) {
                vid_was_suspended = 0;
                Sys_SetWindowMode();
                Sys_ShowWindow(0);
            }
        } else if (windowed_capture && key_dest == KEYDEST_GAME) {
            VID_CaptureMouse(1);
        }
        // The gamma ramp applies to the whole display, so it is set on the way in and restored on
        // the way out to leave other programs their own colours.
        VID_Gamma_SetGamma();
        return;
    }
    if (vid_modestate == VID_STATE_FULLSCREEN) {
        VID_CaptureMouse(0);
        if (vid_can_alt_tab) {
            Sys_RestoreDesktopMode();
            vid_was_suspended = 1;
        }
    } else if (windowed_capture) {
        VID_CaptureMouse(0);
    }
    VID_Gamma_Restore();
}

void VID_ResetInputStates(void) {
    // Releases that happen while another window has the focus do not arrive here, so every key is
    // released by hand before the key and mouse states are cleared.
    for (int key = 0; key < MAX_KEYS; key++)
        Key_HandleEvent(key, 0);
    Key_ResetStates();
    Input_ClearMouseStates();
}

int VID_MapScanCode(int32_t lparam) {
    // Bits 16 to 23 hold the scan code: 0x001E0001 gives 0x1E, which the table maps to 'a'. The
    // bit above them, which tells grey keys from the keypad, is ignored.
    int code = ((uint32_t)lparam >> 16) & 0xFF;
    // The table covers 128 codes; a larger one gives key 0, as do the gaps in the table.
    if (code >= 128)
        return 0;
    int key = vid_scan_to_key[code];
    if (!key)
        Con_DPrintf("key 0x%02x has no translation\n", code);
    return key;
}

int VID_MapWheel(uint32_t wparam) {
    // The high word is a signed distance: 0x0078 is 120 and means up, 0xFF88 is -120 and means
    // down. Without the cast both would be positive.
    return (int16_t)(wparam >> 16) > 0 ? K_MWHEELUP : K_MWHEELDOWN;
}

// Returns 1 for a message dealt with here and 0 for one that is not.
long VID_WindowProc(int message, uint32_t wparam, int32_t lparam) {
    switch (message) {
    case SYS_MSG_CREATE:
    case SYS_MSG_SIZE:
    case SYS_MSG_SYSCHAR:
        return 1;
    case SYS_MSG_DESTROY:
        // No return follows, so this relies on Sys_Exit not coming back.
        Sys_Exit();
    case SYS_MSG_MOVE:
        // The coordinates are signed 16-bit halves, because a window can lie left of or above the
        // origin: 0xFFF8 means -8.
        vid_window_x = (int16_t)(lparam & 0xFFFF);
        vid_window_y = (int16_t)(((uint32_t)lparam >> 16) & 0xFFFF);
        VID_UpdateWindowRect();
        return 1;
    case SYS_MSG_ACTIVATE:
        // The low word says whether the window is active, the high word whether it is minimized.
        VID_ActivateApp((wparam & 0xFFFF) != 0, (wparam >> 16) != 0);
        VID_ResetInputStates();
        return 1;
    case SYS_MSG_KILLFOCUS:
        if (vid_modestate == VID_STATE_FULLSCREEN)
            Sys_ShowWindow(1);
        return 1;
    case SYS_MSG_CLOSE:
        if (Sys_AskYesNo("Confirm Exit", "Are you sure you want to quit?"))
            Sys_Exit();
        return 1;
    case SYS_MSG_KEYDOWN:
    case SYS_MSG_SYSKEYDOWN:
        Key_HandleEvent(VID_MapScanCode(lparam), 1);
        return 1;
    case SYS_MSG_KEYUP:
    case SYS_MSG_SYSKEYUP:
        Key_HandleEvent(VID_MapScanCode(lparam), 0);
        return 1;
    case SYS_MSG_MOUSEMOVE:
    case SYS_MSG_LBUTTONDOWN:
    case SYS_MSG_LBUTTONUP:
    case SYS_MSG_RBUTTONDOWN:
    case SYS_MSG_RBUTTONUP:
    case SYS_MSG_MBUTTONDOWN:
    case SYS_MSG_MBUTTONUP:
        // The button state comes from wparam's low bits and not from the kind of message, so a
        // plain move brings it up to date too.
        Input_MouseButtons((int)(wparam & 7));
        return 1;
    case SYS_MSG_MOUSEWHEEL:
        // A wheel step has no release of its own, so a press and a release are sent together;
        // otherwise the key would stay down.
        Key_HandleEvent(VID_MapWheel(wparam), 1);
        Key_HandleEvent(VID_MapWheel(wparam), 0);
        return 1;
    default:
        return 0;
    }
}

void VID_ReleaseInput(void) {
    Input_DeactivateMouse();
    // Clearing the record lets GL_EndFrame capture the mouse again when the game next wants it.
    // The cursor is not touched here.
    vid_mouse_captured = 0;
}

//==== Palette and gamma =======================================================================

void VID_BuildRgbaPalette(const byte *palette) {
    for (int i = 0; i < 256; i++) {
        const byte *rgb = palette + i * 3;
        // The colour 10, 20, 30 becomes 0xFF1E140A, which a little-endian machine stores as the
        // bytes R, G, B, A.
        vid_rgba_palette[i] = (unsigned)rgb[0] | (unsigned)rgb[1] << 8 | (unsigned)rgb[2] << 16 |
                              255u << 24;
    }
    // The last entry keeps its colour but gets alpha 0, which makes it the transparent one.
    vid_rgba_palette[255] &= 0x00FFFFFFu;
}

static int VID_GammaByte(double value) {
    int v = COM_FloatToInt(value);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

void VID_ApplyPaletteGamma(byte *palette) {
    const char *value = COM_ParmValue("-gamma");
    if (value) {
        // Correcting the palette switches the hardware ramp off, so the picture is not corrected
        // twice.
        vid_hardware_gamma_off = 1;
        vid_gamma = COM_ParseFloat(value);
        Con_Printf("Hardware gamma disabled\n");
    }
    // Adding 1 maps 0..255 to 1/256..1, so 255 stays 255 with any exponent. An exponent below 1
    // brightens: at 0.5, the value 63 becomes sqrt(64/256) = 0.5, which gives 128.
    for (int i = 0; i < 768; i++)
        palette[i] = (byte)VID_GammaByte(255.0 * pow((palette[i] + 1) / 256.0, vid_gamma) + 0.5);
}

void VID_Gamma_Init(void) {
    if (vid_hardware_gamma_off)
        return;
    if (!vid_display->GetGammaRamp(vid_saved_ramp)) {
        Con_Printf("Hardware gamma unavailable\n");
        return;
    }
    vid_gamma_available = 1;
    // The working ramp starts as a copy of the display's own, so an activation before the first
    // VID_Gamma_Update changes nothing visible.
    memcpy(vid_ramp, vid_saved_ramp, sizeof(vid_ramp));
}

void VID_Gamma_BuildRamp(float gamma, uint16_t ramp[3][256]) {
    for (int i = 0; i < 256; i++) {
        int v = VID_GammaByte(255.0 * pow((i + 0.5) / 255.5, gamma) + 0.5);
        // All three channels get the same curve, and the 8-bit result goes in the high byte: 255
        // becomes 65280.
        ramp[0][i] = ramp[1][i] = ramp[2][i] = (uint16_t)(v << 8);
    }
}

void VID_Gamma_Update(void) {
    if (!vid_gamma_available)
        return;
    VID_Gamma_BuildRamp(Cvar_Value("gamma"), vid_ramp);
    VID_Gamma_SetGamma();
}

void VID_Gamma_SetGamma(void) {
    if (!vid_gamma_available)
        return;
    if (vid_display->SetGammaRamp(vid_ramp))
        vid_gamma_applied = 1;
    else
        Con_Printf("VID_Gamma_SetGamma: failed on SetDeviceGammaRamp\n");
}

void VID_Gamma_Restore(void) {
    if (!vid_gamma_available || !vid_gamma_applied)
        return;
    // The mark is cleared on success alone, so after a failure the next call tries again.
    if (vid_display->SetGammaRamp(vid_saved_ramp))
        vid_gamma_applied = 0;
    else
        Con_Printf("VID_Gamma_Restore: failed on SetDeviceGammaRamp\n");
}

//==== Shutdown ================================================================================

void VID_ShutdownWindow(void) {
    if (!vid_initialized)
        return;
    // Cleared first, so that the deactivation below does not try to give back a display mode that
    // went with the window.
    vid_can_alt_tab = 0;
    VID_Gamma_Restore();
    // The platform lets go of the context, then the window; a fullscreen display goes back to
    // the desktop's mode with it.
    Sys_DestroyWindow();
    // Blocks the sound and lets go of the mouse through the usual path. It also tries the gamma
    // again if the restore above failed.
    VID_ActivateApp(0, 0);
    Sys_VideoShutdown();
    vid_initialized = 0;
}

//==== Mode names ==============================================================================

int VID_ModeCount(void) {
    return vid_nummodes;
}

// Returns the "Bad mode" entry for a number out of range, so the result can be used without a null
// check, unlike that of VID_ModeName.
const vidmode_t *VID_GetMode(int n) {
    if (n < 0 || n >= vid_nummodes)
        return &vid_bad_mode;
    return &vid_modes[n];
}

static const char *VID_DesktopName(void) {
    COM_Format("VID_DesktopName", vid_mode_text, sizeof(vid_mode_text) - 1,
               "Desktop resolution (%dx%d)", vid_modes[1].width, vid_modes[1].height);
    return vid_mode_text;
}

const char *VID_ModeName(int n) {
    if (n < 0 || n >= vid_nummodes)
        return nullptr;
    if (vid_use_desktop)
        return VID_DesktopName();
    return vid_modes[n].description;
}

// The text may lie in the shared vid_mode_text buffer, so it must be used or copied before the
// next call that fills it. Returns null for a number out of range.
const char *VID_ModeDescription(int n) {
    if (n < 0 || n >= vid_nummodes)
        return nullptr;
    const vidmode_t *mode = &vid_modes[n];
    if (mode->type == VID_MODE_FULLSCREEN) {
        if (vid_use_desktop)
            return VID_DesktopName();
        COM_Format("VID_ModeDescription", vid_mode_text, sizeof(vid_mode_text) - 1,
                   "%s fullscreen", mode->description);
        return vid_mode_text;
    }
    // While the game is fullscreen the window's size is left out of its description.
    if (vid_modestate != VID_STATE_WINDOWED)
        return "windowed";
    COM_Format("VID_ModeDescription", vid_mode_text, sizeof(vid_mode_text) - 1, "%s windowed",
               mode->description);
    return vid_mode_text;
}

//==== Hooks that do nothing here ==============================================================

void VID_NotifyPause(void) {}
int  VID_ReleaseLockState(void) { return 0; }
void VID_RestoreLockState(int state) {}
void VID_LockFrame(void) {}
void VID_UnlockFrame(void) {}

//==== Console commands ========================================================================

// A number outside the list prints the out-of-range entry's name rather than nothing.
static void VID_PrintDescription(int n) {
    const char *text = VID_ModeDescription(n);
    Con_Printf("%s\n", text ? text : vid_bad_mode.description);
}

void VID_NumModes_f(void) {
    if (vid_nummodes == 1)
        Con_Printf("%d video mode is available\n", vid_nummodes);
    else
        Con_Printf("%d video modes are available\n", vid_nummodes);
}

void VID_DescribeCurrentMode_f(void) {
    VID_PrintDescription(vid_modenum);
}

void VID_DescribeMode_f(void) {
    // Switched off for the call so that the entry's own size is shown and not the desktop's, then
    // put back, since mode setting and naming depend on it.
    int desktop = vid_use_desktop;
    vid_use_desktop = 0;
    VID_PrintDescription(COM_ParseInt(Cmd_Arg(1)));
    vid_use_desktop = desktop;
}

void VID_DescribeModes_f(void) {
    int desktop = vid_use_desktop;
    vid_use_desktop = 0;
    // Starts at 1, so the window entry is not listed.
    for (int i = 1; i < vid_nummodes; i++)
        Con_Printf("%2d: %s\n", i, VID_ModeDescription(i));
    vid_use_desktop = desktop;
}
