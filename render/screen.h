// screen.h: the screen update: one frame of 3-D view and 2-D layer, the view rectangle and
// field of view, the console slide, the loading plaque and the suspension of updates while a
// level loads, the centre message, and screenshots (scr_main.cpp).
#pragma once

#include "core/common.h"
#include "core/cvar.h"

//==== Limits and records ======================================================================

#define SCR_CENTER_TEXT      1024   // the centre message: 1023 characters and the terminator
#define SCR_LOAD_TIMEOUT     60     // seconds a suspension waits for the end of a load
#define SCR_SHOT_NAMES       100    // "vorth00.tga" .. "vorth99.tga"
#define SCR_TGA_HEADER       18

typedef struct {
    int x, y, width, height;
} vrect_t;

typedef struct {
    int x, y;                       // top left on the 2-D screen
    int c;                          // character code
} scr_glyph_t;

// The view of the frame: the screen update writes the rectangle and the fields of view, the
// view code the eye's origin and angles.
typedef struct {
    vrect_t vrect;
    float   fov_x, fov_y;           // degrees
    float   view_origin[3];
    float   viewangles[3];
} viewdef_t;

//==== State ===================================================================================
// Defined and written in scr_main.cpp; printing and the keys read the flags.

extern viewdef_t viewdef;
extern int    scr_initialized;
extern vrect_t scr_view_rect;           // copy of viewdef.vrect from the last recompute
extern float  scr_console_height;       // lines of the 2-D screen the console covers now
extern float  scr_console_target;       // and where it slides to
extern int    scr_con_forced;           // the console covers the whole screen (no level)
extern int    scr_draw_loading;         // the frame being drawn shows the loading plaque
extern int    scr_disabled_for_loading; // screen updates suspended (loads, mode changes)
extern double scr_disabled_time;        // host real time the suspension began
extern float  scr_loading_timeout;      // seconds the suspension lasts without an end
extern char   scr_center_text[SCR_CENTER_TEXT];
extern float  scr_centertime_off;       // seconds the centre message still shows
extern float  scr_centertime_start;     // client time the centre message arrived
extern int    scr_center_lines;
extern int    scr_clear_console;        // frames since the console was drawn, up to numpages
extern int    scr_clear_notify;         // frames since notify lines were drawn, likewise
extern int    scr_frame_x, scr_frame_y, scr_frame_width, scr_frame_height;  // the viewport
extern float  scr_last_fov, scr_last_viewsize;
extern int    scr_turtle_count;         // slow frames in a row

extern cvar_t scr_fov;                  // "fov"
extern cvar_t scr_viewsize;             // "viewsize"
extern cvar_t scr_conspeed;
extern cvar_t scr_showedicts;
extern cvar_t scr_showram;              // "showram"
extern cvar_t scr_showturtle;           // "showturtle"
extern cvar_t scr_showpause;            // "showpause"
extern cvar_t scr_centertime;
extern cvar_t scr_printspeed;
extern cvar_t gl_triplebuffer;

//==== Entry points ============================================================================

// At start-up after Draw_Init: the variables and commands, and the WAD icons.
void  SCR_InitScreen(void);
// One whole frame, ending in the buffer swap. Draws nothing while drawing is blocked, while a
// load suspends updates, or before the screen and the console are initialised.
void  SCR_RefreshScreen(void);

// Stops all sounds; when fully signed on, shows the loading plaque once and suspends screen
// updates until SCR_EndLoading or the timeout.
void  SCR_BeginLoading(void);
void  SCR_EndLoading(void);             // screen updates resume
void  SCR_SetLoadingTimeout(float seconds);

// Shows text (at most 1023 characters kept) in the middle of the screen for `scr_centertime`
// seconds, and logs it to the console.
void  SCR_SetCenterMessage(const char *text);

// Where the characters of a centre message go: lines of at most 40 characters, centred, 8
// apart from 35 % down the screen (from line 48 for more than 4 lines), while they fit; at
// most allowance + 1 characters. Fills at most max_glyphs and returns how many it filled.
int   SCR_LayoutCenterMessage(const char *text, int lines, int allowance, scr_glyph_t *glyphs,
                              int max_glyphs);

// Slides scr_console_height toward where the console should be this frame (all the way down
// while there is no level) at `scr_conspeed` lines a second; counts the frames since the
// console and the notify lines were drawn.
void  SCR_SlideConsole(void);

// The view rectangle, status-bar lines and fields of view from `viewsize` and `fov`, which it
// clamps into 30..120 and 10..170.
void  SCR_ComputeViewRect(void);
// The vertical field of view that matches fov_x over a width x height view. A fov_x outside
// 1..179 is fatal.
float SCR_VerticalFov(float fov_x, float width, float height);

//==== Console commands ========================================================================

void  SCR_ScreenShot_f(void);           // "screenshot"
void  SCR_SizeUp_f(void);               // "sizeup"
void  SCR_SizeDown_f(void);             // "sizedown"

//==== Tests ===================================================================================

// Forgets the screen's state, the WAD icons and the screenshot buffer (tests, before a fresh
// memory block or GL context). Registrations are the console variables' own to forget.
void  SCR_ResetState(void);
