// sys_video.cpp: the window, its GL context, display modes, the gamma ramp, the mouse, message
// boxes and the window system's events as window messages, over SDL2. What the window code
// does with them is the renderer's.
#include "platform/sys_video.h"

#include <SDL2/SDL.h>

#include "core/common.h"
#include "core/sys.h"

//==== State ===================================================================================

#define SYS_USUAL_SIZES  3          // sizes offered as fullscreen candidates after the lists

// Set by Sys_VideoInit and cleared by Sys_VideoShutdown; functions that need SDL's video subsystem
// but no window test it first.
static int               sys_video_started;
static SDL_Window       *sys_window;
// Lives within sys_window's lifetime: created after the window and deleted before it.
static SDL_GLContext     sys_gl_context;
// Null until Sys_RegisterWindowProc is called; messages sent before that are dropped.
static sys_window_proc_t sys_window_proc;
// Holds the latest failure only. Success does not clear it, so it means something only right after
// a call has failed.
static char              sys_video_error[256];
static int               sys_window_fullscreen;     // the window was made fullscreen
// Outlives the window: Sys_ChangeDisplayMode may fill it before a window exists, and only
// Sys_VideoShutdown empties it.
static SDL_DisplayMode   sys_fullscreen_mode;       // what a fullscreen window switches to
// This and the minimized flag follow SDL's events and are kept apart, because Sys_SendActivation
// needs both to tell whether the window is active.
static int               sys_window_focused;        // the window system gave it the keys
static int               sys_window_minimized;

// Width and height pairs. Sys_DisplayMode leaves out those that do not fit on the desktop.
static const int sys_usual_sizes[SYS_USUAL_SIZES][2] = {{640, 480}, {800, 600}, {1024, 768}};

//==== Scan codes ==============================================================================
// SDL names keys by their USB usage; the window code's table is indexed by the PC's set-1
// codes, with the extended flag for the keys that share a code with a keypad key.

#define SYS_EXTENDED 0x100

// Each entry packs code and flag into one number: right Ctrl is 0x1D | 0x100 = 0x11D, which
// Sys_PcScanCode splits into code 0x1D and extended 1. Left Ctrl is plain 0x1D, so the flag alone
// tells the two apart.
static const struct {
    int sdl;
    int pc;                         // set-1 code, SYS_EXTENDED for an E0-prefixed key
} sys_scan_codes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},            {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},                 {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},                 {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},                 {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},                 {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},                 {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},            {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},               {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},                 {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},                 {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},                 {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},                 {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},                 {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},      {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},             {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},                 {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},                 {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},                 {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},                 {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},         {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},             {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},         {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},                 {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},                 {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},                 {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},             {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},             {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},       {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},             {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},                {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},                {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},                {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},                {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},                {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45},             {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},              {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},              {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},              {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},              {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},              {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},              {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},         {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},               {SDL_SCANCODE_F12, 0x58},
    // The grey keys: the codes of their keypad twins with the extended flag.
    {SDL_SCANCODE_KP_ENTER, 0x1C | SYS_EXTENDED},   {SDL_SCANCODE_RCTRL, 0x1D | SYS_EXTENDED},
    {SDL_SCANCODE_KP_DIVIDE, 0x35 | SYS_EXTENDED},  {SDL_SCANCODE_PRINTSCREEN, 0x37 | SYS_EXTENDED},
    {SDL_SCANCODE_RALT, 0x38 | SYS_EXTENDED},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45 | SYS_EXTENDED},
    {SDL_SCANCODE_HOME, 0x47 | SYS_EXTENDED},       {SDL_SCANCODE_UP, 0x48 | SYS_EXTENDED},
    {SDL_SCANCODE_PAGEUP, 0x49 | SYS_EXTENDED},     {SDL_SCANCODE_LEFT, 0x4B | SYS_EXTENDED},
    {SDL_SCANCODE_RIGHT, 0x4D | SYS_EXTENDED},      {SDL_SCANCODE_END, 0x4F | SYS_EXTENDED},
    {SDL_SCANCODE_DOWN, 0x50 | SYS_EXTENDED},       {SDL_SCANCODE_PAGEDOWN, 0x51 | SYS_EXTENDED},
    {SDL_SCANCODE_INSERT, 0x52 | SYS_EXTENDED},     {SDL_SCANCODE_DELETE, 0x53 | SYS_EXTENDED},
    {SDL_SCANCODE_LGUI, 0x5B | SYS_EXTENDED},       {SDL_SCANCODE_RGUI, 0x5C | SYS_EXTENDED},
    {SDL_SCANCODE_APPLICATION, 0x5D | SYS_EXTENDED},
};

// Searches the table from the top and takes the first match. A key that is not in it gives code 0
// with extended 0, and *extended is written in both cases.
int Sys_PcScanCode(int sdl_scancode, int *extended) {
    for (const auto &entry : sys_scan_codes) {
        if (entry.sdl != sdl_scancode)
            continue;
        *extended = (entry.pc & SYS_EXTENDED) != 0;
        return entry.pc & 0xFF;
    }
    *extended = 0;
    return 0;
}

//==== Helpers =================================================================================

static void Sys_KeepVideoError(const char *what) {
    // SDL keeps a single error text that later SDL calls may replace, so callers come here before
    // they clean up with Sys_DestroyWindow.
    const char *reason = SDL_GetError();
    COM_Format("Sys_KeepVideoError", sys_video_error, sizeof(sys_video_error) - 1, "%s: %s",
               what, reason[0] ? reason : "not supported by this video driver");
}

// The window procedure runs at once, inside this call, not from a queue. State it may look at has
// to be updated before the message is sent.
static void Sys_SendMessage(int message, uint32_t wparam, int32_t lparam) {
    if (sys_window_proc)
        sys_window_proc(message, wparam, lparam);
}

// Low word first. The masks keep negative values as 16-bit two's complement: low -5 and high 10
// give 0x000AFFFB, so a reader of coordinates must sign-extend each half.
static uint32_t Sys_PackWords(int low, int high) {
    return (uint32_t)(low & 0xFFFF) | ((uint32_t)(high & 0xFFFF) << 16);
}

// Reads display 0 only, as do the mode lists below. After a 0 the contents of *mode mean nothing.
static int Sys_DesktopMode(SDL_DisplayMode *mode) {
    return sys_video_started && SDL_GetDesktopDisplayMode(0, mode) == 0 && mode->w > 0 &&
           mode->h > 0;
}

// A listed mode the driver really has: some drivers list a single empty entry.
static int Sys_ListedMode(int n, SDL_DisplayMode *mode) {
    return SDL_GetDisplayMode(0, n, mode) == 0 && mode->w > 0 && mode->h > 0 &&
           SDL_BITSPERPIXEL(mode->format) > 0;
}

//==== Video subsystem =========================================================================

int Sys_VideoInit(void) {
    // Makes repeated calls harmless, so Sys_CreateWindow and Sys_ChangeDisplayMode can each call
    // this without knowing which comes first.
    if (sys_video_started)
        return 1;
    // Closing the window asks the player first; the window code decides, not SDL. A
    // fullscreen window that loses the keys is minimised by the window code too.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Sys_KeepVideoError("SDL_InitSubSystem");
        return 0;
    }
    sys_video_started = 1;
    return 1;
}

void Sys_VideoShutdown(void) {
    // The window and context have to go while the subsystem that made them still runs. The
    // remembered mode goes too, since it can carry driver data from that subsystem.
    Sys_DestroyWindow();
    sys_fullscreen_mode = {};
    if (sys_video_started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sys_video_started = 0;
}

const char *Sys_VideoError(void) {
    // Points at the static buffer, so the text changes with the next failure; it is empty until
    // the first one.
    return sys_video_error;
}

void Sys_DesktopSize(int *width, int *height) {
    SDL_DisplayMode mode;
    if (!Sys_DesktopMode(&mode)) {
        *width = *height = 0;
        return;
    }
    *width = mode.w;
    *height = mode.h;
}

// Numbers the candidates without gaps: 0 is the desktop, then come the usable listed modes, then
// the usual sizes that fit. With two listed modes on a 1920x1080 desktop, 1 and 2 are those, 3 to
// 5 are the usual sizes and 6 returns 0, which ends a caller's enumeration. A size both listed and
// usual appears twice.
int Sys_DisplayMode(int n, sys_display_mode_t *out) {
    SDL_DisplayMode desktop;
    if (n < 0 || !Sys_DesktopMode(&desktop))
        return 0;
    if (n == 0) {
        *out = {desktop.w, desktop.h, (int)SDL_BITSPERPIXEL(desktop.format)};
        return 1;
    }
    // From here n is the number of candidates still to pass over. It is lowered only for usable
    // ones and carries on from the listed modes into the usual sizes.
    n--;
    // SDL returns a negative number on failure; the loop then does not run and the usual sizes
    // follow directly.
    int listed = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < listed; i++) {
        SDL_DisplayMode mode;
        if (!Sys_ListedMode(i, &mode))
            continue;
        if (n-- == 0) {
            *out = {mode.w, mode.h, (int)SDL_BITSPERPIXEL(mode.format)};
            return 1;
        }
    }
    for (const auto &size : sys_usual_sizes) {
        if (size[0] > desktop.w || size[1] > desktop.h)
            continue;
        if (n-- == 0) {
            *out = {size[0], size[1], (int)SDL_BITSPERPIXEL(desktop.format)};
            return 1;
        }
    }
    return 0;
}

int Sys_TestDisplayMode(int width, int height, int bpp) {
    SDL_DisplayMode desktop;
    if (!Sys_DesktopMode(&desktop) || width <= 0 || height <= 0)
        return 0;
    // Any size that fits on the desktop passes at the desktop's own depth, listed or not. A larger
    // size or another depth needs a listed mode that matches width, height and depth exactly.
    if (width <= desktop.w && height <= desktop.h && bpp == (int)SDL_BITSPERPIXEL(desktop.format))
        return 1;
    int listed = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < listed; i++) {
        SDL_DisplayMode mode;
        if (Sys_ListedMode(i, &mode) && mode.w == width && mode.h == height &&
            (int)SDL_BITSPERPIXEL(mode.format) == bpp)
            return 1;
    }
    return 0;
}

//==== The window and its GL context ===========================================================

void Sys_RegisterWindowProc(sys_window_proc_t proc) {
    sys_window_proc = proc;
}

// The listed mode closest to the one asked for, at its depth where one has it.
static void Sys_FindDisplayMode(int width, int height, int bpp, SDL_DisplayMode *mode) {
    // Starts from the desktop's mode with the size replaced, and swaps in a listed mode only when
    // size and depth both match; the first such entry wins. So there is always a result, even for
    // a size the display lacks. A bpp of 0 matches no listed mode and so keeps the desktop's
    // depth.
    SDL_DisplayMode desktop = {};
    Sys_DesktopMode(&desktop);
    *mode = desktop;
    mode->w = width;
    mode->h = height;
    mode->driverdata = nullptr;     // the desktop's belongs to its own size
    int listed = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < listed; i++) {
        SDL_DisplayMode candidate;
        if (Sys_ListedMode(i, &candidate) && candidate.w == width && candidate.h == height &&
            (int)SDL_BITSPERPIXEL(candidate.format) == bpp) {
            *mode = candidate;
            return;
        }
    }
}

// Takes the display in the remembered mode; the desktop's size needs no switch.
static int Sys_EnterFullscreen(void) {
    SDL_DisplayMode desktop = {};
    Sys_DesktopMode(&desktop);
    Uint32 kind = SDL_WINDOW_FULLSCREEN;
    // The desktop kind covers the screen without a mode switch, so here the remembered depth and
    // refresh rate are not applied.
    if (sys_fullscreen_mode.w == desktop.w && sys_fullscreen_mode.h == desktop.h)
        kind = SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (SDL_SetWindowDisplayMode(sys_window, &sys_fullscreen_mode) != 0)
        return 0;
    return SDL_SetWindowFullscreen(sys_window, kind) == 0;
}

// Without a fullscreen window this only remembers the mode, and the next fullscreen
// Sys_CreateWindow of the same size uses it. With one, the switch happens at once, and a refusal
// returns 0 with the new mode still remembered.
int Sys_ChangeDisplayMode(int width, int height, int bpp) {
    if (!Sys_VideoInit())
        return 0;
    Sys_FindDisplayMode(width, height, bpp, &sys_fullscreen_mode);
    if (!sys_window || !sys_window_fullscreen)
        return 1;
    if (!Sys_EnterFullscreen()) {
        Sys_KeepVideoError("SDL_SetWindowDisplayMode");
        return 0;
    }
    return 1;
}

static SDL_Window *Sys_NewWindow(const char *title, int width, int height, Uint32 flags) {
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both. The compatibility profile keeps the old fixed-function calls available.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 32);
    SDL_Window *window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          width, height, flags);
    if (window)
        return window;
    // Not every driver gives 32 depth bits; 24 serve the renderer as well.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                            height, flags);
}

// A fullscreen window whose display could not take the size leaves the picture in a corner
// of a bigger screen; the caller gets a refusal instead.
static int Sys_CheckFullscreenSize(int width, int height) {
    // The size is asked back in pixels and must match exactly. SDL reports no error in this case,
    // so the message is written here and not through Sys_KeepVideoError.
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sys_window, &w, &h);
    if (w == width && h == height)
        return 1;
    COM_Format("Sys_CheckFullscreenSize", sys_video_error, sizeof(sys_video_error) - 1,
               "the display gave %dx%d for a fullscreen mode of %dx%d", w, h, width, height);
    return 0;
}

int Sys_CreateWindow(const char *title, int width, int height, int fullscreen,
                     int borderless) {
    if (!Sys_VideoInit())
        return 0;
    // There is one window at a time, and the old one goes before the new one is tried: after a
    // failure below there is no window at all.
    Sys_DestroyWindow();
    // Created hidden so that nothing shows until the mode is entered and the context is current.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (borderless)
        flags |= SDL_WINDOW_BORDERLESS;
    sys_window = Sys_NewWindow(title, width, height, flags);
    if (!sys_window) {
        Sys_KeepVideoError("SDL_CreateWindow");
        return 0;
    }
    // Set before the steps that can fail; Sys_DestroyWindow puts it back to 0 on each failing
    // path.
    sys_window_fullscreen = fullscreen;
    if (fullscreen) {
        // The depth comes from Sys_ChangeDisplayMode; a size it was not told takes the
        // desktop's depth.
        if (sys_fullscreen_mode.w != width || sys_fullscreen_mode.h != height)
            Sys_FindDisplayMode(width, height, 0, &sys_fullscreen_mode);
        if (!Sys_EnterFullscreen()) {
            Sys_KeepVideoError("SDL_SetWindowFullscreen");
            Sys_DestroyWindow();
            return 0;
        }
    }
    sys_gl_context = SDL_GL_CreateContext(sys_window);
    if (!sys_gl_context) {
        // The reason is saved before the window is destroyed, as that makes further SDL calls.
        Sys_KeepVideoError("SDL_GL_CreateContext");
        Sys_DestroyWindow();
        return 0;
    }
    if (SDL_GL_MakeCurrent(sys_window, sys_gl_context) != 0) {
        Sys_KeepVideoError("SDL_GL_MakeCurrent");
        Sys_DestroyWindow();
        return 0;
    }
    SDL_ShowWindow(sys_window);
    // SDL can report success at every step and still give another size, so the result is measured
    // after the window is shown, and a mismatch undoes the whole creation.
    if (fullscreen && !Sys_CheckFullscreenSize(width, height)) {
        Sys_DestroyWindow();
        return 0;
    }
    // These still describe the previous window. The new one's state arrives with its own events,
    // or through Sys_RaiseWindow.
    sys_window_focused = 0;
    sys_window_minimized = 0;
    // Sent last, so the procedure finds the window shown and its context current. A failed
    // creation sends no message.
    Sys_SendMessage(SYS_MSG_CREATE, 0, 0);
    return 1;
}

// Tests each handle by itself, so it also cleans up a window whose context was never made, and
// does nothing when there is neither. The context is released and deleted first because it was
// made for that window. No message is sent.
void Sys_DestroyWindow(void) {
    if (sys_gl_context) {
        SDL_GL_MakeCurrent(sys_window, nullptr);
        SDL_GL_DeleteContext(sys_gl_context);
        sys_gl_context = nullptr;
    }
    if (sys_window) {
        SDL_DestroyWindow(sys_window);
        sys_window = nullptr;
    }
    sys_window_fullscreen = 0;
}

int Sys_HasWindow(void) {
    return sys_window != nullptr;
}

void Sys_MoveWindow(int x, int y) {
    if (!sys_window)
        return;
    SDL_SetWindowPosition(sys_window, x, y);
    // Sent at once so the procedure knows the position when this returns; a move event that SDL
    // queues as well brings a second message later.
    Sys_SendMessage(SYS_MSG_MOVE, 0, (int32_t)Sys_PackWords(x, y));
}

void Sys_ShowWindow(int minimized) {
    if (!sys_window)
        return;
    if (minimized) {
        // The minimized flag is not touched here: it changes when Sys_DispatchVideoEvents handles
        // SDL's own event.
        SDL_MinimizeWindow(sys_window);
        return;
    }
    // Both calls are needed: the first brings back a hidden window, the second a minimised one.
    SDL_ShowWindow(sys_window);
    SDL_RestoreWindow(sys_window);
}

// Window systems without focus (the offscreen driver) never say the window is active; one
// that gives the window the keys at once says so through the activation message.
void Sys_RaiseWindow(void) {
    if (!sys_window)
        return;
    SDL_RaiseWindow(sys_window);
    if (!sys_window_focused && (SDL_GetWindowFlags(sys_window) & SDL_WINDOW_INPUT_FOCUS)) {
        // Set before the message so that another raise does not announce the same focus again.
        sys_window_focused = 1;
        Sys_SendMessage(SYS_MSG_ACTIVATE, Sys_PackWords(1, 0), 0);
    }
}

void Sys_RestoreDesktopMode(void) {
    if (!sys_window || !sys_window_fullscreen)
        return;
    // The fullscreen flag stays set although the window leaves the mode: Sys_SetWindowMode relies
    // on it to know that it should go back.
    SDL_SetWindowFullscreen(sys_window, 0);
}

void Sys_SetWindowMode(void) {
    // Takes the display again in sys_fullscreen_mode, so the window returns to the mode last
    // remembered. A refusal is not reported.
    if (sys_window && sys_window_fullscreen)
        Sys_EnterFullscreen();
}

void Sys_SwapBuffers(void) {
    if (sys_window)
        SDL_GL_SwapWindow(sys_window);
}

void *Sys_GLProcAddress(const char *name) {
    return sys_video_started ? SDL_GL_GetProcAddress(name) : nullptr;
}

//==== Gamma, mouse and message boxes ==========================================================

int Sys_GetGammaRamp(uint16_t ramp[3][256]) {
    // The three rows are red, green and blue. The result is 1 only if the ramp can be read and
    // also written back.
    if (!sys_window || SDL_GetWindowGammaRamp(sys_window, ramp[0], ramp[1], ramp[2]) != 0)
        return 0;
    // Some drivers report a ramp they cannot set: putting it back tells.
    return Sys_SetGammaRamp(ramp);
}

int Sys_SetGammaRamp(const uint16_t ramp[3][256]) {
    return sys_window && SDL_SetWindowGammaRamp(sys_window, ramp[0], ramp[1], ramp[2]) == 0;
}

void Sys_GrabMouse(int grab) {
    if (!sys_window)
        return;
    // Grabbing keeps the pointer inside the window, and relative mode hides it and reports
    // movement without stopping at the edges. Both are switched together so that releasing undoes
    // the two.
    SDL_SetWindowGrab(sys_window, grab ? SDL_TRUE : SDL_FALSE);
    SDL_SetRelativeMouseMode(grab ? SDL_TRUE : SDL_FALSE);
}

void Sys_ShowCursor(int show) {
    if (sys_video_started)
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

int Sys_AskYesNo(const char *title, const char *text) {
    // With no window there is nobody to ask and the answer counts as yes, as it does when the box
    // cannot be shown. Callers must be ready to go ahead without a real answer.
    if (!sys_window)
        return 1;
    static const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, sys_window, title, text, 2, buttons,
                              nullptr};
    int answer = 1;
    if (SDL_ShowMessageBox(&box, &answer) != 0)
        return 1;
    // Only the Yes button returns 1; Escape picks button 0, which is No.
    return answer == 1;
}

void Sys_ShowErrorBox(const char *title, const char *text) {
    if (sys_window)
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, sys_window);
}

//==== Events ==================================================================================

static void Sys_SendActivation(void) {
    // The low word says active and the high word minimised, and a minimised window never counts as
    // active. Focused and visible gives 0x00000001; minimised gives 0x00010000, whether or not it
    // has the focus.
    Sys_SendMessage(SYS_MSG_ACTIVATE,
                    Sys_PackWords(sys_window_focused && !sys_window_minimized,
                                  sys_window_minimized),
                    0);
}

// Each case that changes a flag does so before it sends, because the activation message is built
// from the flags.
static void Sys_WindowEvent(const SDL_WindowEvent &event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
        Sys_SendMessage(SYS_MSG_MOVE, 0, (int32_t)Sys_PackWords(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        Sys_SendMessage(SYS_MSG_SIZE, 0, (int32_t)Sys_PackWords(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        sys_window_focused = 1;
        Sys_SendActivation();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        sys_window_focused = 0;
        Sys_SendActivation();
        // Follows the activation message, so the procedure already knows the window is inactive
        // when it hears that the keys are gone.
        Sys_SendMessage(SYS_MSG_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        sys_window_minimized = 1;
        Sys_SendActivation();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        sys_window_minimized = 0;
        Sys_SendActivation();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // Only passes the wish on; the window stays until something calls Sys_DestroyWindow.
        Sys_SendMessage(SYS_MSG_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

static void Sys_KeyEvent(const SDL_KeyboardEvent &event) {
    int extended;
    // A key outside the table is still sent, with code 0. Auto-repeat is not marked either: a held
    // key arrives as further key-down messages.
    int code = Sys_PcScanCode(event.keysym.scancode, &extended);
    // The code sits in bits 16 to 23 and the extended flag in bit 24: W gives 0x00110000 and right
    // Ctrl 0x011D0000.
    int32_t lparam = (int32_t)(((uint32_t)code << 16) | ((uint32_t)extended << 24));
    // Either Alt key selects the SYS variants, judged anew for each event. A key pressed alone and
    // released with Alt down therefore arrives as KEYDOWN and then SYSKEYUP.
    int alt = (event.keysym.mod & KMOD_ALT) != 0;
    if (event.type == SDL_KEYDOWN)
        Sys_SendMessage(alt ? SYS_MSG_SYSKEYDOWN : SYS_MSG_KEYDOWN, 0, lparam);
    else
        Sys_SendMessage(alt ? SYS_MSG_SYSKEYUP : SYS_MSG_KEYUP, 0, lparam);
}

// The button bits of the word parameter: 1 left, 2 right, 4 middle.
static uint32_t Sys_MouseButtonBits(void) {
    // This is SDL's current state, not the state at the event being handled, so it may already
    // include changes still queued. SDL's bit order differs from the message's: right is 4 there
    // and becomes 2 here.
    Uint32   state = SDL_GetMouseState(nullptr, nullptr);
    uint32_t bits = 0;
    if (state & SDL_BUTTON_LMASK)
        bits |= 1;
    if (state & SDL_BUTTON_RMASK)
        bits |= 2;
    if (state & SDL_BUTTON_MMASK)
        bits |= 4;
    return bits;
}

static void Sys_MouseButtonEvent(const SDL_MouseButtonEvent &event) {
    static const struct { int button, down, up; } messages[] = {
        {SDL_BUTTON_LEFT, SYS_MSG_LBUTTONDOWN, SYS_MSG_LBUTTONUP},
        {SDL_BUTTON_RIGHT, SYS_MSG_RBUTTONDOWN, SYS_MSG_RBUTTONUP},
        {SDL_BUTTON_MIDDLE, SYS_MSG_MBUTTONDOWN, SYS_MSG_MBUTTONUP},
    };
    // Other buttons, such as side buttons, match no row and send nothing.
    for (const auto &m : messages)
        if (m.button == event.button)
            Sys_SendMessage(event.type == SDL_MOUSEBUTTONDOWN ? m.down : m.up,
                            Sys_MouseButtonBits(), 0);
}

static void Sys_WheelEvent(const SDL_MouseWheelEvent &event) {
    int delta = event.y;
    // SDL flips the sign when the system reverses scrolling; turning it back makes the same wheel
    // movement give the same sign under both settings.
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED)
        delta = -delta;
    if (delta == 0)
        return;                     // sideways scrolling has no key
    // One notch is 120 in the high word: a step of 1 gives 0x00780000 and a step of -1 gives
    // 0xFF880000. The low word, which holds buttons in other mouse messages, is 0.
    Sys_SendMessage(SYS_MSG_MOUSEWHEEL, Sys_PackWords(0, delta * 120), 0);
}

// Drains SDL's queue, with each message handled before the next event is taken. Returns 1 as soon
// as SDL asks to quit, which leaves later events queued for the next call, and 0 once the queue is
// empty.
int Sys_DispatchVideoEvents(void) {
    if (!sys_video_started)
        return 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // Cleared for every event taken, even of a type the switch ignores.
        vid_skip_swap = 0;
        switch (event.type) {
        case SDL_QUIT:
            return 1;
        case SDL_WINDOWEVENT:
            Sys_WindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            Sys_KeyEvent(event.key);
            break;
        case SDL_MOUSEMOTION:
            // Carries the buttons but no position, so the procedure has to get the position
            // elsewhere.
            Sys_SendMessage(SYS_MSG_MOUSEMOVE, Sys_MouseButtonBits(), 0);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            Sys_MouseButtonEvent(event.button);
            break;
        case SDL_MOUSEWHEEL:
            Sys_WheelEvent(event.wheel);
            break;
        default:
            break;
        }
    }
    return 0;
}

// Returns 1 when an event is waiting and 0 when the time ran out. Without the video subsystem it
// returns 0 at once and does not sleep, so a loop cannot count on it for pacing.
int Sys_WaitVideoEvent(int milliseconds) {
    if (!sys_video_started)
        return 0;
    // The null pointer leaves the event in the queue, where Sys_DispatchVideoEvents will find it.
    return SDL_WaitEventTimeout(nullptr, milliseconds);
}
