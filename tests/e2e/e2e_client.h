// e2e_client.h: the whole client in this test program's process on the sample game, in a window
// of SDL's offscreen driver: the host started as the program starts it, frames at a fixed step
// on the test clock, keys pushed into SDL's queue, and copies of the screen. One client per
// test program: the host starts once per process.
#pragma once

#include <math.h>

#include <initializer_list>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "host/host.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "server/server.h"
#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"

inline constexpr int    E2E_CLIENT_MEMORY = 64 * 1024 * 1024;
inline constexpr double E2E_FRAME_STEP = 0.02;  // seconds of one frame: below the default cap

inline std::vector<char>         e2e_client_memory;
inline std::vector<std::string>  e2e_client_arg_text;
inline std::vector<const char *> e2e_client_args;
inline double                    e2e_client_clock;   // the engine's clock while the client runs
inline int                       e2e_client_width;   // the window the client was started with
inline int                       e2e_client_height;

// The host as the program starts it, with a client and a window of width x height, its clock
// starting at clock seconds; false (and a failure with the console's text) when it failed.
inline bool E2E_StartClient(const std::string &base, int width = 320, int height = 240,
                            double clock = 1000.0) {
    Test_CatchFatal();
    e2e_client_width = width;
    e2e_client_height = height;
    e2e_client_arg_text = {"", "-basedir", base, "-nolan", "-window", "-width",
                           std::to_string(width), "-height", std::to_string(height)};
    e2e_client_args.clear();
    for (const auto &arg : e2e_client_arg_text)
        e2e_client_args.push_back(arg.c_str());
    COM_SetupArgs((int)e2e_client_args.size(), e2e_client_args.data());
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    PR_ResetState();
    e2e_client_memory.assign(E2E_CLIENT_MEMORY, 0);
    e2e_client_clock = clock;
    sys_test_clock = &e2e_client_clock;

    hostparms_t parms = {};
    parms.basedir = base.c_str();
    parms.argc = (int)e2e_client_args.size();
    parms.argv = e2e_client_args.data();
    parms.membase = e2e_client_memory.data();
    parms.memsize = E2E_CLIENT_MEMORY;
    host_initialized = 0;
    try {
        Host_Init(&parms);
    } catch (const sys_fatal_t &fatal) {
        ADD_FAILURE() << "Host_Init: " << fatal.message << "\n" << Test_TakeConsole();
        return false;
    }
    return true;
}

// The engine shut down as the program's exit does it; the clock goes back to the system's.
inline void E2E_StopClient(void) {
    Host_ShutdownEngine();
    sys_test_clock = nullptr;
}

inline void E2E_RunFrames(int count) {
    for (int i = 0; i < count; i++) {
        e2e_client_clock += E2E_FRAME_STEP;
        Host_RunFrame((float)E2E_FRAME_STEP);
    }
}

// Frames until the level runs and the client is fully signed on; false after 500.
inline bool E2E_WaitForLevel(void) {
    for (int i = 0; i < 500; i++) {
        if (sv.active && clstatic.signon == SIGNON_STAGES)
            return true;
        E2E_RunFrames(1);
    }
    return false;
}

// A key as the window system reports it: into SDL's queue, read by the next frame's pump.
inline void E2E_PushKey(SDL_Scancode scancode, bool down) {
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// A key pressed and released over two frames, times times.
inline void E2E_TapKey(SDL_Scancode scancode, int times = 1) {
    for (int i = 0; i < times; i++) {
        E2E_PushKey(scancode, true);
        E2E_RunFrames(1);
        E2E_PushKey(scancode, false);
        E2E_RunFrames(1);
    }
}

inline void E2E_TapKeys(std::initializer_list<SDL_Scancode> keys) {
    for (SDL_Scancode key : keys)
        E2E_TapKey(key);
}

// A copy of the whole window, into the test pictures as file (a PNG name).
inline void E2E_SaveScreen(const std::string &file) {
    GLTest_WritePng(GLTest_PictureDir() + "/" + file,
                    GLTest_ReadPixels(e2e_client_width, e2e_client_height), e2e_client_width,
                    e2e_client_height);
}

inline const float *E2E_PlayerOrigin(void) {
    return svstatic.clients[0].edict->v.origin;
}

inline float E2E_Distance(const float *a, const float *b) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}
