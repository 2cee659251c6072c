// sys_video.h: the window, its OpenGL context, the display's modes and gamma ramp, and the
// window's messages, over SDL2. The window code of the renderer is its one user; the window
// messages reach it through the procedure it registers, in the shape the window code expects
// (a message number, a word parameter and a long parameter).
#pragma once

#include <stdint.h>

#include "core/common.h"

//==== Window messages =========================================================================
// The long parameter of a key message holds the PC set-1 scan code in bits 16 to 23 and the
// extended-key flag in bit 24; mouse messages carry the button bits (1 left, 2 right, 4
// middle) in the word parameter; the wheel carries its signed delta (120 a notch, up
// positive) in the high 16 bits of the word parameter; a move carries x in the low and y in
// the high 16 bits of the long parameter; an activation carries the active flag in the low
// and the minimised flag in the high 16 bits of the word parameter.

enum {
    SYS_MSG_CREATE = 1,
    SYS_MSG_DESTROY,
    SYS_MSG_MOVE,
    SYS_MSG_SIZE,
    SYS_MSG_ACTIVATE,
    SYS_MSG_KILLFOCUS,
    SYS_MSG_CLOSE,
    SYS_MSG_KEYDOWN,
    SYS_MSG_KEYUP,
    SYS_MSG_SYSKEYDOWN,
    SYS_MSG_SYSKEYUP,
    SYS_MSG_SYSCHAR,
    SYS_MSG_MOUSEMOVE,
    SYS_MSG_LBUTTONDOWN,
    SYS_MSG_LBUTTONUP,
    SYS_MSG_RBUTTONDOWN,
    SYS_MSG_RBUTTONUP,
    SYS_MSG_MBUTTONDOWN,
    SYS_MSG_MBUTTONUP,
    SYS_MSG_MOUSEWHEEL,
};

typedef long (*sys_window_proc_t)(int message, uint32_t wparam, int32_t lparam);

//==== Limits and types ========================================================================

typedef struct {
    int width, height;
    int bpp;                        // bits per pixel
} sys_display_mode_t;

//==== Video subsystem =========================================================================

// Starts SDL's video; 0 when there is no display (the reason is in Sys_VideoError).
int         Sys_VideoInit(void);
void        Sys_VideoShutdown(void);
const char *Sys_VideoError(void);   // the last failure's text from the platform
// The desktop's size; 0 x 0 before Sys_VideoInit.
void        Sys_DesktopSize(int *width, int *height);
// The n-th of the display's modes (0 upward): 1, or 0 past the end. The desktop's own mode
// comes first, then the modes the display lists, then the usual sizes 640 x 480, 800 x 600
// and 1024 x 768 at the desktop's depth where they fit (a window system that lists no modes
// still offers them; one that cannot show them refuses at window creation).
int         Sys_DisplayMode(int n, sys_display_mode_t *mode);
// Whether the display can be switched to exactly this mode: a listed mode, or any size up to
// the desktop's at the desktop's depth.
int         Sys_TestDisplayMode(int width, int height, int bpp);

//==== The window and its GL context ===========================================================

// The procedure that receives every window message; registered once, before the window.
void  Sys_RegisterWindowProc(sys_window_proc_t proc);
// The display mode a fullscreen window switches to (0 x 0: the window's size); applied at
// once to a fullscreen window that exists. 1, or 0 when the display refuses it.
int   Sys_ChangeDisplayMode(int width, int height, int bpp);
// Creates the one window with a double-buffered RGBA context (24 colour bits, 32 depth bits
// asked for) of the compatibility profile, made current. Fullscreen takes the display in the
// mode of Sys_ChangeDisplayMode (a mode of the desktop's size needs no switch); a display
// that gives the window another size than asked counts as a refusal. Borderless draws no
// frame. 0 on failure (see Sys_VideoError).
int   Sys_CreateWindow(const char *title, int width, int height, int fullscreen,
                       int borderless);
void  Sys_DestroyWindow(void);      // context and window; nothing when there is none
int   Sys_HasWindow(void);
// Moves the window; its procedure gets the move message before this returns.
void  Sys_MoveWindow(int x, int y);
void  Sys_ShowWindow(int minimized);
void  Sys_RaiseWindow(void);
// Puts the display back into the desktop's mode (fullscreen windows only) or the window's.
void  Sys_RestoreDesktopMode(void);
void  Sys_SetWindowMode(void);
void  Sys_SwapBuffers(void);
// The address of a GL entry point, or null when the driver lacks it.
void *Sys_GLProcAddress(const char *name);

//==== Gamma ===================================================================================

// The display's ramp (red, green, blue rows) for the window: 1, or 0 when the driver gives
// none or cannot put one back (no window, or a driver without hardware gamma).
int   Sys_GetGammaRamp(uint16_t ramp[3][256]);
int   Sys_SetGammaRamp(const uint16_t ramp[3][256]);   // 1, or 0 when refused

//==== Mouse and message boxes =================================================================

void  Sys_GrabMouse(int grab);      // confine the pointer to the window and report motion
void  Sys_ShowCursor(int show);
// A yes/no question over the window; 1 for yes. Without a window, or where no box can be
// shown, it answers yes.
int   Sys_AskYesNo(const char *title, const char *text);
// An error box over the window; nothing without one.
void  Sys_ShowErrorBox(const char *title, const char *text);

//==== Scan codes ==============================================================================

// The PC set-1 scan code of an SDL scan code (0 for none) and whether it is an extended key
// (the grey keys beside the keypad); exposed for tests.
int   Sys_PcScanCode(int sdl_scancode, int *extended);

//==== Messages ================================================================================

// Hands every pending window-system event to the window procedure as window messages;
// vid_skip_swap is cleared for each. Returns 1 when the program was asked to quit (a signal
// or the session ending; closing the window is a close message instead).
int   Sys_DispatchVideoEvents(void);
// Waits until an event is pending or the time runs out; 0 at once without video.
int   Sys_WaitVideoEvent(int milliseconds);
