// sys_video.cpp: the window, its GL context, display modes, the gamma ramp and the window's
// messages over SDL2. What the window code does with them is the renderer's.
#include "platform/sys_video.h"

#include <SDL2/SDL.h>

#include "core/common.h"

//==== State ===================================================================================

static int               sys_video_started;
static SDL_Window       *sys_window;
static SDL_GLContext     sys_gl_context;
static sys_window_proc_t sys_window_proc;
static char              sys_video_error[256];

//==== Helpers =================================================================================

static void Sys_KeepVideoError(const char *what) {
    COM_Format("Sys_KeepVideoError", sys_video_error, sizeof(sys_video_error) - 1, "%s: %s",
               what, SDL_GetError());
}

//==== Video subsystem =========================================================================

int Sys_VideoInit(void) {
    if (sys_video_started)
        return 1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Sys_KeepVideoError("SDL_InitSubSystem");
        return 0;
    }
    sys_video_started = 1;
    return 1;
}

void Sys_VideoShutdown(void) {
    Sys_DestroyWindow();
    if (sys_video_started)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sys_video_started = 0;
}

const char *Sys_VideoError(void) {
    return sys_video_error;
}

void Sys_DesktopSize(int *width, int *height) {
    SDL_DisplayMode mode;
    if (!sys_video_started || SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        *width = *height = 0;
        return;
    }
    *width = mode.w;
    *height = mode.h;
}

//==== The window and its GL context ===========================================================

void Sys_RegisterWindowProc(sys_window_proc_t proc) {
    sys_window_proc = proc;
}

int Sys_CreateWindow(const char *title, int width, int height, int fullscreen,
                     int borderless) {
    if (!Sys_VideoInit())
        return 0;
    Sys_DestroyWindow();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 32);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    if (borderless)
        flags |= SDL_WINDOW_BORDERLESS;
    sys_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, flags);
    if (!sys_window) {
        // Not every driver gives 32 depth bits; 24 serve the renderer as well.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        sys_window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      width, height, flags);
    }
    if (!sys_window) {
        Sys_KeepVideoError("SDL_CreateWindow");
        return 0;
    }
    sys_gl_context = SDL_GL_CreateContext(sys_window);
    if (!sys_gl_context) {
        Sys_KeepVideoError("SDL_GL_CreateContext");
        SDL_DestroyWindow(sys_window);
        sys_window = nullptr;
        return 0;
    }
    if (SDL_GL_MakeCurrent(sys_window, sys_gl_context) != 0) {
        Sys_KeepVideoError("SDL_GL_MakeCurrent");
        Sys_DestroyWindow();
        return 0;
    }
    if (sys_window_proc)
        sys_window_proc(SYS_MSG_CREATE, 0, 0);
    return 1;
}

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
}

int Sys_HasWindow(void) {
    return sys_window != nullptr;
}

void Sys_SwapBuffers(void) {
    if (sys_window)
        SDL_GL_SwapWindow(sys_window);
}

void *Sys_GLProcAddress(const char *name) {
    return sys_video_started ? SDL_GL_GetProcAddress(name) : nullptr;
}
