// menu_options_e2e_test.cpp: the whole client in this process on the sample game, in a window
// of SDL's offscreen driver: keys pushed into SDL's queue walk the options and key-binding
// pages, change a setting and bind a key; the host's "quit" asks first while the game has the
// keys, and "n" goes back to the game.
#include <stdlib.h>

#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "host/host.h"
#include "progs/progs.h"
#include "tests/e2e/e2e_engine.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

#define OPTIONS_E2E_MEMORY (64 * 1024 * 1024)
#define OPTIONS_E2E_STEP   0.02     // seconds of one frame: below the default frame cap
#define OPTIONS_E2E_WIDTH  640
#define OPTIONS_E2E_HEIGHT 480

std::vector<char>         options_e2e_memory;
std::vector<std::string>  options_e2e_arg_text;
std::vector<const char *> options_e2e_args;
double                    options_e2e_clock = 1000.0;

// The host as the program starts it, with a client and a window; false when it failed.
bool StartClient(const std::string &base) {
    Test_CatchFatal();
    options_e2e_arg_text = {"", "-basedir", base, "-nolan", "-window", "-width", "640",
                            "-height", "480"};
    options_e2e_args.clear();
    for (const auto &arg : options_e2e_arg_text)
        options_e2e_args.push_back(arg.c_str());
    COM_SetupArgs((int)options_e2e_args.size(), options_e2e_args.data());
    Con_ResetState();
    Cmd_ResetState();
    Cvar_ResetState();
    PR_ResetState();
    options_e2e_memory.assign(OPTIONS_E2E_MEMORY, 0);
    sys_test_clock = &options_e2e_clock;

    hostparms_t parms = {};
    parms.basedir = base.c_str();
    parms.argc = (int)options_e2e_args.size();
    parms.argv = options_e2e_args.data();
    parms.membase = options_e2e_memory.data();
    parms.memsize = OPTIONS_E2E_MEMORY;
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
        options_e2e_clock += OPTIONS_E2E_STEP;
        Host_RunFrame((float)OPTIONS_E2E_STEP);
    }
}

// A key as the window system reports it, pressed and released over two frames.
void TapKey(SDL_Scancode scancode) {
    for (bool down : {true, false}) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        RunFrames(1);
    }
}

void TapKeys(SDL_Scancode scancode, int times) {
    for (int i = 0; i < times; i++)
        TapKey(scancode);
}

void SaveScreen(const char *name) {
    GLTest_WritePng(GLTest_PictureDir() + "/" + name,
                    GLTest_ReadPixels(OPTIONS_E2E_WIDTH, OPTIONS_E2E_HEIGHT), OPTIONS_E2E_WIDTH,
                    OPTIONS_E2E_HEIGHT);
}

}  // namespace

TEST(MenuOptionsE2E, KeysWalkTheOptionsBindAKeyAndQuitAsksFirst) {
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
    RunFrames(2);
    Test_TakeConsole();

    Cbuf_AddText("menu_options\n");
    RunFrames(1);
    ASSERT_EQ(key_dest, KEYDEST_MENU);
    ASSERT_EQ(menu_state, MENU_OPTIONS);
    // Screen size is the fourth row; one step right is 10 more, up to 120.
    float size = Cvar_Value("viewsize");
    TapKeys(SDL_SCANCODE_DOWN, 3);
    TapKey(SDL_SCANCODE_RIGHT);
    EXPECT_FLOAT_EQ(Cvar_Value("viewsize"), size + 10 > 120 ? 120 : size + 10);
    RunFrames(1);
    SaveScreen("menu_options_e2e_options.png");

    // Customize controls, then ENTER and the key to bind to "attack"; the bind line runs
    // with the next frame's commands.
    TapKeys(SDL_SCANCODE_UP, 3);
    TapKey(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state, MENU_KEYS);
    TapKey(SDL_SCANCODE_RETURN);
    TapKey(SDL_SCANCODE_K);
    RunFrames(1);
    ASSERT_NE(key_binding_text['k'], nullptr);
    EXPECT_STREQ(key_binding_text['k'], "+attack");
    SaveScreen("menu_options_e2e_keys.png");

    // ESCAPE walks back: options, main menu, out.
    TapKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    TapKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MAIN);
    TapKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(menu_state, MENU_NONE);

    // "quit" while the game has the keys asks; "n" goes back to the game.
    Cbuf_AddText("quit\n");
    RunFrames(2);
    ASSERT_EQ(menu_state, MENU_QUIT);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    SaveScreen("menu_options_e2e_quit.png");
    TapKey(SDL_SCANCODE_N);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(menu_state, MENU_NONE);

    Host_ShutdownEngine();
    sys_test_clock = nullptr;
}
