// key_e2e_test.cpp: the whole client in this process on the sample game, in a window of SDL's
// offscreen driver: SDL key events pushed into the queue go through the window procedure and
// the key handler; the console key opens and closes the console, and a key bound to
// "+forward" moves the player on the sample level until it is released.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "host/host.h"
#include "net/net.h"
#include "net/protocol.h"
#include "progs/progs.h"
#include "render/screen.h"
#include "server/server.h"
#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

namespace {

#define KEY_E2E_MEMORY (64 * 1024 * 1024)
#define KEY_E2E_STEP   0.02         // seconds of one frame: below the default frame cap

std::vector<char>         key_e2e_memory;
std::vector<std::string>  key_e2e_arg_text;
std::vector<const char *> key_e2e_args;
double                    key_e2e_clock = 1000.0;

// The host as the program starts it, with a client and a window; false when it failed.
bool StartClient(const std::string &base) {
    Test_CatchFatal();
    key_e2e_arg_text = {"", "-basedir", base, "-nolan", "-window", "-width", "320",
                        "-height", "240"};
    key_e2e_args.clear();
    for (const auto &arg : key_e2e_arg_text)
        key_e2e_args.push_back(arg.c_str());
    COM_SetupArgs((int)key_e2e_args.size(), key_e2e_args.data());
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    PR_ResetState();
    key_e2e_memory.assign(KEY_E2E_MEMORY, 0);
    sys_test_clock = &key_e2e_clock;

    hostparms_t parms = {};
    parms.basedir = base.c_str();
    parms.argc = (int)key_e2e_args.size();
    parms.argv = key_e2e_args.data();
    parms.membase = key_e2e_memory.data();
    parms.memsize = KEY_E2E_MEMORY;
    host_initialized = 0;
    try {
        Host_Init(&parms);
    } catch (const sys_fatal_t &fatal) {
        ADD_FAILURE() << "Host_Init: " << fatal.message << "\n" << Test_TakeConsole();
        return false;
    }
    return true;
}

void RunFrames(int count) {
    for (int i = 0; i < count; i++) {
        key_e2e_clock += KEY_E2E_STEP;
        Host_RunFrame((float)KEY_E2E_STEP);
    }
}

// A key as the window system reports it: into SDL's queue, read by the next frame's pump.
void PushKey(SDL_Scancode scancode, bool down) {
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void TapKey(SDL_Scancode scancode) {
    PushKey(scancode, true);
    RunFrames(1);
    PushKey(scancode, false);
    RunFrames(1);
}

const float *PlayerOrigin(void) {
    return svstatic.clients[0].edict->v.origin;
}

float Distance(const float *a, const float *b) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

}  // namespace

TEST(KeyE2E, TheConsoleKeyAndAForwardKeyDriveTheGame) {
    std::string base = E2E_SampleGameScratch();
    if (base.empty())
        GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why;
    if (!GLTest_OpenWindow(64, 64, &why))
        GTEST_SKIP() << why;
    GLTest_CloseWindow();
    ASSERT_TRUE(StartClient(base));

    // The first frame runs the start-up script, which binds the sample game's keys.
    RunFrames(2);
    std::string startup = Test_TakeConsole();
    EXPECT_NE(startup.find("execing default.cfg"), std::string::npos) << startup;
    EXPECT_EQ(startup.find("Unknown command"), std::string::npos) << startup;
    ASSERT_NE(key_binding_text['`'], nullptr);
    EXPECT_STREQ(key_binding_text['`'], "toggleconsole");
    ASSERT_NE(key_binding_text['w'], nullptr);
    EXPECT_STREQ(key_binding_text['w'], "+forward");

    // Typed on the console: the console line through the window, then the level.
    key_dest = KEYDEST_CONSOLE;
    for (SDL_Scancode key : {SDL_SCANCODE_M, SDL_SCANCODE_A, SDL_SCANCODE_P, SDL_SCANCODE_SPACE,
                             SDL_SCANCODE_K, SDL_SCANCODE_E, SDL_SCANCODE_L, SDL_SCANCODE_1,
                             SDL_SCANCODE_M, SDL_SCANCODE_4})
        TapKey(key);
    EXPECT_STREQ(console_lines[console_edit_index] + 1, "map kel1m4");
    // A copy of the screen to look at: the typed line under the console's text.
    GLTest_WritePng(GLTest_PictureDir() + "/key_e2e_console.png", GLTest_ReadPixels(320, 240),
                    320, 240);
    TapKey(SDL_SCANCODE_RETURN);
    for (int i = 0; i < 500 && clstatic.signon != SIGNON_STAGES; i++)
        RunFrames(1);
    ASSERT_EQ(clstatic.signon, SIGNON_STAGES) << Test_TakeConsole();
    ASSERT_TRUE(sv.active);
    EXPECT_EQ(key_dest, KEYDEST_GAME);

    // The console key opens the console over the game and closes it again.
    TapKey(SDL_SCANCODE_GRAVE);
    EXPECT_EQ(key_dest, KEYDEST_CONSOLE);
    TapKey(SDL_SCANCODE_GRAVE);
    EXPECT_EQ(key_dest, KEYDEST_GAME);

    // The player stands on the floor of the entry hall, facing along +x.
    RunFrames(50);
    float start[3];
    memcpy(start, PlayerOrigin(), sizeof(start));

    PushKey(SDL_SCANCODE_W, true);
    RunFrames(25);
    EXPECT_EQ(btn_forward.state & 1, 1);
    float moved[3];
    memcpy(moved, PlayerOrigin(), sizeof(moved));
    EXPECT_GT(moved[0] - start[0], 32.0f) << "half a second of walking forward";
    EXPECT_LT(fabsf(moved[1] - start[1]), 1.0f);

    PushKey(SDL_SCANCODE_W, false);
    RunFrames(50);
    EXPECT_EQ(btn_forward.state & 1, 0);
    float stopped[3];
    memcpy(stopped, PlayerOrigin(), sizeof(stopped));
    RunFrames(25);
    EXPECT_LT(Distance(stopped, PlayerOrigin()), 0.5f) << "the release stops the player";
    EXPECT_GT(stopped[0], moved[0] - 0.5f);

    Host_ShutdownEngine();
    sys_test_clock = nullptr;
    // The shutdown saved the bindings into the scratch game directory.
    std::string config = base + "/kelvane/config.cfg";
    FILE *file = fopen(config.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char text[8192] = {};
    size_t got = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    std::string saved(text, got);
    EXPECT_NE(saved.find("bind \"w\" \"+forward\"\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.rfind("bind \"", 0), 0u) << "the bindings come before the variables";
}
