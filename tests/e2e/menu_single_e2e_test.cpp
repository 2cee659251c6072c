// menu_single_e2e_test.cpp: the whole client in this process on the sample game, in a window of
// SDL's offscreen driver, driven through the menus by pushed SDL key events only: a new game
// from the main menu, a save in slot 0, a walk, the load that puts the player back, and the
// quit page's "y", which ends the program.
#include <math.h>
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
#include "progs/progs.h"
#include "render/screen.h"
#include "server/server.h"
#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

#define MENU_E2E_MEMORY (64 * 1024 * 1024)
#define MENU_E2E_STEP   0.02        // seconds of one frame: below the default frame cap

std::vector<char>         menu_e2e_memory;
std::vector<std::string>  menu_e2e_arg_text;
std::vector<const char *> menu_e2e_args;
double                    menu_e2e_clock = 1000.0;

bool StartClient(const std::string &base) {
    Test_CatchFatal();
    menu_e2e_arg_text = {"", "-basedir", base, "-nolan", "-window", "-width", "320",
                         "-height", "240"};
    menu_e2e_args.clear();
    for (const auto &arg : menu_e2e_arg_text)
        menu_e2e_args.push_back(arg.c_str());
    COM_SetupArgs((int)menu_e2e_args.size(), menu_e2e_args.data());
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    PR_ResetState();
    menu_e2e_memory.assign(MENU_E2E_MEMORY, 0);
    sys_test_clock = &menu_e2e_clock;

    hostparms_t parms = {};
    parms.basedir = base.c_str();
    parms.argc = (int)menu_e2e_args.size();
    parms.argv = menu_e2e_args.data();
    parms.membase = menu_e2e_memory.data();
    parms.memsize = MENU_E2E_MEMORY;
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
        menu_e2e_clock += MENU_E2E_STEP;
        Host_RunFrame((float)MENU_E2E_STEP);
    }
}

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

void TapKeys(std::initializer_list<SDL_Scancode> keys) {
    for (SDL_Scancode key : keys)
        TapKey(key);
}

// Frames until the level runs and the client is fully signed on; false after 500.
bool WaitForLevel(void) {
    for (int i = 0; i < 500; i++) {
        if (sv.active && clstatic.signon == SIGNON_STAGES)
            return true;
        RunFrames(1);
    }
    return false;
}

const float *PlayerOrigin(void) {
    return svstatic.clients[0].edict->v.origin;
}

float Distance(const float *a, const float *b) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

void Screenshot(const std::string &name) {
    GLTest_WritePng(GLTest_PictureDir() + "/" + name + ".png", GLTest_ReadPixels(320, 240),
                    320, 240);
}

}  // namespace

TEST(MenuSingleE2E, NewGameSaveLoadAndQuitFromTheMenus) {
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;
    std::string base = E2E_SampleGameScratch();
    ASSERT_TRUE(StartClient(base));
    RunFrames(2);
    Test_TakeConsole();

    // No level yet: the console covers the screen; ESCAPE brings up the main menu.
    TapKey(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(key_dest, KEYDEST_MENU);
    ASSERT_EQ(menu_state, MENU_MAIN);
    RunFrames(1);
    Screenshot("menu_single_e2e_main");

    // Single player, new game.
    TapKey(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state, MENU_SINGLEPLAYER);
    Screenshot("menu_single_e2e_single");
    TapKey(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(WaitForLevel()) << Test_TakeConsole();
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(svstatic.maxclients, 1);
    RunFrames(25);

    // The save page through the main menu and the single-player page; slot 0.
    TapKey(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(menu_state, MENU_MAIN);
    TapKeys({SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    ASSERT_EQ(menu_state, MENU_SAVE);
    Screenshot("menu_single_e2e_save");
    TapKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    RunFrames(2);
    std::string save = base + "/kelvane/s0.sav";
    struct stat info;
    ASSERT_EQ(stat(save.c_str(), &info), 0) << Test_TakeConsole();
    float saved[3];
    memcpy(saved, PlayerOrigin(), sizeof(saved));

    // Walk away from the saved place.
    PushKey(SDL_SCANCODE_W, true);
    RunFrames(25);
    PushKey(SDL_SCANCODE_W, false);
    RunFrames(25);
    ASSERT_GT(Distance(saved, PlayerOrigin()), 32.0f);

    // The load page lists the save in slot 0; loading it puts the player back.
    TapKey(SDL_SCANCODE_ESCAPE);
    TapKeys({SDL_SCANCODE_RETURN, SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    ASSERT_EQ(menu_state, MENU_LOAD);
    EXPECT_EQ(menu_slot_loadable[0], 1);
    EXPECT_STRNE(menu_slot_comments[0], "--- UNUSED SLOT ---");
    Screenshot("menu_single_e2e_load");
    TapKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state, MENU_NONE);
    ASSERT_TRUE(WaitForLevel()) << Test_TakeConsole();
    RunFrames(2);
    EXPECT_LT(Distance(saved, PlayerOrigin()), 1.0f);

    // Quit: up from the first row of the main menu wraps to "quit"; "y" ends the program.
    TapKey(SDL_SCANCODE_ESCAPE);
    TapKeys({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    ASSERT_EQ(menu_state, MENU_QUIT);
    RunFrames(1);
    Screenshot("menu_single_e2e_quit");
    // The GL driver runs threads: a plain fork would leave the child's exit waiting on threads
    // it does not have, so the child runs the test again from the start in a new process.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(TapKey(SDL_SCANCODE_Y), ::testing::ExitedWithCode(0), "");

    Host_ShutdownEngine();
    sys_test_clock = nullptr;
}
