// vid.h: the window and its GL context: the video mode list and the choice from the command
// line, mode setting, activation, window messages into key and mouse events, the palette as
// RGBA words, the display's gamma ramp, and the GL extension probes (vid_main.cpp).
#pragma once

#include <stdint.h>

#include "core/common.h"
#include "core/cvar.h"

//==== Limits and types ========================================================================

#define MAX_VID_MODES       600
#define VID_MODE_DESC       20      // description characters, terminator included

#define VID_MODE_WINDOWED   0       // vidmode_t.type
#define VID_MODE_FULLSCREEN 2

#define VID_STATE_WINDOWED    0     // vid_modestate
#define VID_STATE_FULLSCREEN  2
#define VID_STATE_UNSET       3     // before the first VID_SetMode

typedef struct {
    int  type;                      // VID_MODE_WINDOWED or VID_MODE_FULLSCREEN
    int  width, height;             // pixels; the width is halved for halfscreen
    int  modenum;                   // always 0
    int  dib;                       // always 1
    int  fullscreen;                // 0 for the windowed entry (entry 0), else 1
    int  bpp;                       // bits per pixel; 0 for the windowed entry
    int  halfscreen;                // the width was halved for the aspect
    char description[VID_MODE_DESC];    // "%dx%d" windowed, "%dx%dx%d" fullscreen
} vidmode_t;

// What the window code asks of the window system: the platform's display in the program, a
// fixed list and a recording stand-in in tests. Every entry must be set.
typedef struct {
    // The n-th display setting (0 upward): 1 with its size and bits, 0 past the end.
    int  (*DisplayMode)(int n, int *width, int *height, int *bpp);
    // Whether a full-screen switch to exactly this size and depth would succeed.
    int  (*TestMode)(int width, int height, int bpp);
    void (*DesktopSize)(int *width, int *height);
    // The display's gamma ramp: 1, or 0 when there is no hardware gamma.
    int  (*GetGammaRamp)(uint16_t ramp[3][256]);
    int  (*SetGammaRamp)(const uint16_t ramp[3][256]);
    // The display mode fullscreen windows take: 1, or 0 when the display refuses it.
    int  (*ChangeDisplayMode)(int width, int height, int bpp);
    // The window with its current GL context: 1, or 0 when refused (reason: Sys_VideoError).
    int  (*CreateWindow)(const char *title, int width, int height, int fullscreen,
                         int borderless);
} vid_display_t;

// glMultiTexCoord2f's shape (GLenum, GLfloat, GLfloat) without the GL header, which only the
// renderer's files include.
typedef void (*gl_mtexcoord_fn_t)(unsigned int unit, float s, float t);

//==== State ===================================================================================
// Defined and written in vid_main.cpp; the main loop, the mouse code and the texture manager
// read them.

extern vidmode_t vid_modes[MAX_VID_MODES];
extern int       vid_nummodes;
extern int       vid_modenum;       // the mode in use; -1 before the first VID_SetMode
extern int       vid_default_mode;
extern int       vid_window_only;   // "-window"
extern int       vid_use_desktop;   // "-current"
extern int       vid_modestate;     // VID_STATE_*
extern int       vid_initialized;
extern int       vid_can_alt_tab;
extern int       vid_was_suspended;
extern int       vid_sound_active;
extern int       vid_full_sbar;     // the status bar is redrawn every frame
extern int       vid_window_x, vid_window_y, vid_window_width, vid_window_height;
extern int       vid_window_rect[4];        // left, top, right, bottom
extern int       vid_window_center_x, vid_window_center_y;
extern int       vid_mouse_grabbed_windowed;
extern const vid_display_t *vid_display;    // the platform's display unless a test set one

extern const char       *gl_vendor, *gl_renderer, *gl_version, *gl_extensions;
extern gl_mtexcoord_fn_t gl_mtexcoord_fn;   // null without multitexture
// gl_bind_texture_fn, gl_select_texture_fn, gl_mtexable, gl_tmu0, gl_tmu1 and
// vid_rgba_palette are declared with the texture manager (render/gl_texture.h).

extern float    vid_gamma;          // 1.0 unless "-gamma"
extern int      vid_hardware_gamma_off;
extern int      vid_gamma_available;
extern int      vid_gamma_applied;
extern uint16_t vid_saved_ramp[3][256];     // red, green, blue rows
extern uint16_t vid_ramp[3][256];

extern cvar_t vid_mode, _windowed_mouse, ztrick;

//==== Start-up, modes and shutdown ============================================================

// Once at start-up unless dedicated, with the host's 768-byte palette, which "-gamma" changes
// in place. Ends with the window open, a current GL context and GL in its base state. A mode
// the command line names but the list lacks is fatal; a GL context that cannot be had is
// fatal with the platform's reason.
void VID_InitVideo(byte *palette);
// Sets mode n (fatal outside the list). A fullscreen mode the system refuses falls back to a
// 640 x 480 window with a message. Returns 1.
int  VID_SetMode(int n, const byte *palette);
void VID_ShutdownWindow(void);      // from the engine's shutdown; nothing without a window

// The mode list's steps, exposed so that tests can run them over a list of their own.
void VID_InitWindowed(void);        // entry 0 from "-width" and "-height"
void VID_InitFullscreenModes(void); // entries from vid_display, then the four small sizes
// The mode "-window", "-mode", "-current", "-width", "-height", "-bpp" and "-force" ask for;
// fatal as the start-up is when there is none.
int  VID_ChooseMode(void);
// The console size from "-conwidth" and "-conheight" into vid.conwidth / vid.conheight.
void VID_ChooseConsoleSize(void);
// Lowers the console size to the mode's and makes it the 2-D screen's size.
void VID_FitConsole(int width, int height);

//==== Frames ==================================================================================

// The frame's viewport: always the whole window.
void GL_BeginFrame(int *x, int *y, int *width, int *height);
// Swaps (unless skipped), keeps the windowed mouse capture in step with `_windowed_mouse`
// and the key destination, and redraws the status bar when `vid_full_sbar`.
void GL_EndFrame(void);
// GL strings and extension probes, then GL's base state; needs a current context.
void GL_InitState(void);
// Whether name stands in the extension string as a whole word (also as the last one).
int  GL_HasExtension(const char *extensions, const char *name);

//==== Window messages and activation ==========================================================

// The procedure the platform hands every window message (platform/sys_video.h's shapes).
long VID_WindowProc(int message, uint32_t wparam, int32_t lparam);
void VID_ActivateApp(int active, int minimized);
void VID_ResetInputStates(void);    // every key up, key and mouse states cleared
void VID_UpdateWindowRect(void);
void VID_CenterWindow(int width, int height);
// The key number of a key message's long parameter (set-1 scan code in bits 16 to 23); 0
// for codes of 128 and above and for keys without a number.
int  VID_MapScanCode(int32_t lparam);
// The key of a wheel message's word parameter: MWHEELUP above 0, MWHEELDOWN otherwise.
int  VID_MapWheel(uint32_t wparam);
void VID_ReleaseInput(void);        // from Sys_Error: the mouse is let go

//==== Palette and gamma =======================================================================

// vid_rgba_palette from 768 bytes of palette; entry 255 becomes transparent.
void VID_BuildRgbaPalette(const byte *palette);
// "-gamma" g: hardware gamma off and every palette byte through the curve of g.
void VID_ApplyPaletteGamma(byte *palette);
void VID_Gamma_Init(void);
// The ramp from the console variable `gamma` (the view code's), put on the display.
void VID_Gamma_Update(void);
// The ramp of one gamma value into all three rows.
void VID_Gamma_BuildRamp(float gamma, uint16_t ramp[3][256]);
void VID_Gamma_SetGamma(void);
void VID_Gamma_Restore(void);

//==== Mode names, commands and hooks ==========================================================

int              VID_ModeCount(void);
const vidmode_t *VID_GetMode(int n);        // the "Bad mode" entry outside the list
const char      *VID_ModeName(int n);       // null outside the list
const char      *VID_ModeDescription(int n);

// The menus' video page (vid_menu.cpp): the fullscreen modes, the current one in white, and
// how to choose one on the command line; ESCAPE goes back to the options page.
void VID_DrawModesMenu(void);
void VID_ModesMenuKey(int key);

// Hooks of the system layer, the client and the menus that do nothing on this platform.
void VID_NotifyPause(void);
int  VID_ReleaseLockState(void);            // 0
void VID_RestoreLockState(int state);
void VID_LockFrame(void);
void VID_UnlockFrame(void);

//==== Console commands ========================================================================

void VID_NumModes_f(void);          // vid_nummodes
void VID_DescribeCurrentMode_f(void);   // vid_describecurrentmode
void VID_DescribeMode_f(void);      // vid_describemode n
void VID_DescribeModes_f(void);     // vid_describemodes
