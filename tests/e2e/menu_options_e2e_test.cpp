// menu_options_e2e_test.cpp: the whole client in this process on the sample game, in a window
// of SDL's offscreen driver: keys pushed into SDL's queue walk the options and key-binding
// pages, change a setting and bind a key; the host's "quit" asks first while the game has the
// keys, and "n" goes back to the game.
#include <string>

#include <SDL2/SDL.h>

#include "core/cmd.h"
#include "core/cvar.h"
#include "tests/e2e/e2e_client.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"

TEST(MenuOptionsE2E, KeysWalkTheOptionsBindAKeyAndQuitAsksFirst) {
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;
    std::string base = E2E_SampleGameScratch();
    ASSERT_TRUE(E2E_StartClient(base, 640, 480));
    E2E_RunFrames(2);
    Test_TakeConsole();

    Cbuf_AddText("menu_options\n");
    E2E_RunFrames(1);
    ASSERT_EQ(key_dest, KEYDEST_MENU);
    ASSERT_EQ(menu_state, MENU_OPTIONS);
    // Screen size is the fourth row; one step right is 10 more, up to 120.
    float size = Cvar_Value("viewsize");
    E2E_TapKey(SDL_SCANCODE_DOWN, 3);
    E2E_TapKey(SDL_SCANCODE_RIGHT);
    EXPECT_FLOAT_EQ(Cvar_Value("viewsize"), size + 10 > 120 ? 120 : size + 10);
    E2E_RunFrames(1);
    E2E_SaveScreen("menu_options_e2e_options.png");

    // Customize controls, then ENTER and the key to bind to "attack"; the bind line runs
    // with the next frame's commands.
    E2E_TapKey(SDL_SCANCODE_UP, 3);
    E2E_TapKey(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state, MENU_KEYS);
    E2E_TapKey(SDL_SCANCODE_RETURN);
    E2E_TapKey(SDL_SCANCODE_K);
    E2E_RunFrames(1);
    ASSERT_NE(key_binding_text['k'], nullptr);
    EXPECT_STREQ(key_binding_text['k'], "+attack");
    E2E_SaveScreen("menu_options_e2e_keys.png");

    // ESCAPE walks back: options, main menu, out.
    E2E_TapKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    E2E_TapKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MAIN);
    E2E_TapKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(menu_state, MENU_NONE);

    // "quit" while the game has the keys asks; "n" goes back to the game.
    Cbuf_AddText("quit\n");
    E2E_RunFrames(2);
    ASSERT_EQ(menu_state, MENU_QUIT);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    E2E_SaveScreen("menu_options_e2e_quit.png");
    E2E_TapKey(SDL_SCANCODE_N);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(menu_state, MENU_NONE);

    E2E_StopClient();
}
