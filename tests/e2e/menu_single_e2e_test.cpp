// menu_single_e2e_test.cpp: the whole client in this process on the sample game, in a window of
// SDL's offscreen driver, driven through the menus by pushed SDL key events only: a new game
// from the main menu, a save in slot 0, a walk, the load that puts the player back, and the
// quit page's "y", which ends the program.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include <SDL2/SDL.h>

#include "client/client.h"
#include "server/server.h"
#include "tests/e2e/e2e_client.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"

TEST(MenuSingleE2E, NewGameSaveLoadAndQuitFromTheMenus) {
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;
    std::string base = E2E_SampleGameScratch();
    ASSERT_TRUE(E2E_StartClient(base));
    E2E_RunFrames(2);
    Test_TakeConsole();

    // No level yet: the console covers the screen; ESCAPE brings up the main menu.
    E2E_TapKey(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(key_dest, KEYDEST_MENU);
    ASSERT_EQ(menu_state, MENU_MAIN);
    E2E_RunFrames(1);
    E2E_SaveScreen("menu_single_e2e_main.png");

    // Single player, new game.
    E2E_TapKey(SDL_SCANCODE_RETURN);
    ASSERT_EQ(menu_state, MENU_SINGLEPLAYER);
    E2E_SaveScreen("menu_single_e2e_single.png");
    E2E_TapKey(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(E2E_WaitForLevel()) << Test_TakeConsole();
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(svstatic.maxclients, 1);
    E2E_RunFrames(25);

    // The save page through the main menu and the single-player page; slot 0.
    E2E_TapKey(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(menu_state, MENU_MAIN);
    E2E_TapKeys({SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
    ASSERT_EQ(menu_state, MENU_SAVE);
    E2E_SaveScreen("menu_single_e2e_save.png");
    E2E_TapKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    E2E_RunFrames(2);
    std::string save = base + "/kelvane/s0.sav";
    struct stat info;
    ASSERT_EQ(stat(save.c_str(), &info), 0) << Test_TakeConsole();
    float saved[3];
    memcpy(saved, E2E_PlayerOrigin(), sizeof(saved));

    // Walk away from the saved place.
    E2E_PushKey(SDL_SCANCODE_W, true);
    E2E_RunFrames(25);
    E2E_PushKey(SDL_SCANCODE_W, false);
    E2E_RunFrames(25);
    ASSERT_GT(E2E_Distance(saved, E2E_PlayerOrigin()), 32.0f);

    // The load page lists the save in slot 0; loading it puts the player back.
    E2E_TapKey(SDL_SCANCODE_ESCAPE);
    E2E_TapKeys({SDL_SCANCODE_RETURN, SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    ASSERT_EQ(menu_state, MENU_LOAD);
    EXPECT_EQ(menu_slot_loadable[0], 1);
    EXPECT_STRNE(menu_slot_comments[0], "--- UNUSED SLOT ---");
    E2E_SaveScreen("menu_single_e2e_load.png");
    E2E_TapKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(menu_state, MENU_NONE);
    ASSERT_TRUE(E2E_WaitForLevel()) << Test_TakeConsole();
    E2E_RunFrames(2);
    EXPECT_LT(E2E_Distance(saved, E2E_PlayerOrigin()), 1.0f);

    // Quit: up from the first row of the main menu wraps to "quit"; "y" ends the program.
    E2E_TapKey(SDL_SCANCODE_ESCAPE);
    E2E_TapKeys({SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});
    ASSERT_EQ(menu_state, MENU_QUIT);
    E2E_RunFrames(1);
    E2E_SaveScreen("menu_single_e2e_quit.png");
    // The GL driver runs threads: a plain fork would leave the child's exit waiting on threads
    // it does not have, so the child runs the test again from the start in a new process.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(E2E_TapKey(SDL_SCANCODE_Y), ::testing::ExitedWithCode(0), "");

    E2E_StopClient();
}
