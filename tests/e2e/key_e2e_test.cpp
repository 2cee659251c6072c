// key_e2e_test.cpp: the whole client in this process on the sample game, in a window of SDL's
// offscreen driver: SDL key events pushed into the queue go through the window procedure and
// the key handler; the console key opens and closes the console, and a key bound to
// "+forward" moves the player on the sample level until it is released.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <SDL2/SDL.h>

#include "client/client.h"
#include "core/console.h"
#include "server/server.h"
#include "tests/e2e/e2e_client.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

TEST(KeyE2E, TheConsoleKeyAndAForwardKeyDriveTheGame) {
    std::string why;
    if (!E2E_CanOpenWindow(&why))
        GTEST_SKIP() << why;
    std::string base = E2E_SampleGameScratch();
    ASSERT_TRUE(E2E_StartClient(base));

    // The first frame runs the start-up script, which binds the sample game's keys.
    E2E_RunFrames(2);
    std::string startup = Test_TakeConsole();
    EXPECT_NE(startup.find("execing default.cfg"), std::string::npos) << startup;
    EXPECT_EQ(startup.find("Unknown command"), std::string::npos) << startup;
    ASSERT_NE(key_binding_text['`'], nullptr);
    EXPECT_STREQ(key_binding_text['`'], "toggleconsole");
    ASSERT_NE(key_binding_text['w'], nullptr);
    EXPECT_STREQ(key_binding_text['w'], "+forward");

    // Typed on the console: the console line through the window, then the level.
    key_dest = KEYDEST_CONSOLE;
    E2E_TapKeys({SDL_SCANCODE_M, SDL_SCANCODE_A, SDL_SCANCODE_P, SDL_SCANCODE_SPACE, SDL_SCANCODE_K,
                 SDL_SCANCODE_E, SDL_SCANCODE_L, SDL_SCANCODE_1, SDL_SCANCODE_M, SDL_SCANCODE_4});
    EXPECT_STREQ(console_lines[console_edit_index] + 1, "map kel1m4");
    // A copy of the screen to look at: the typed line under the console's text.
    E2E_SaveScreen("key_e2e_console.png");
    E2E_TapKey(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(E2E_WaitForLevel()) << Test_TakeConsole();
    EXPECT_EQ(key_dest, KEYDEST_GAME);

    // The console key opens the console over the game and closes it again.
    E2E_TapKey(SDL_SCANCODE_GRAVE);
    EXPECT_EQ(key_dest, KEYDEST_CONSOLE);
    E2E_TapKey(SDL_SCANCODE_GRAVE);
    EXPECT_EQ(key_dest, KEYDEST_GAME);

    // The player stands on the floor of the entry hall, facing along +x.
    E2E_RunFrames(50);
    float start[3];
    memcpy(start, E2E_PlayerOrigin(), sizeof(start));

    E2E_PushKey(SDL_SCANCODE_W, true);
    E2E_RunFrames(25);
    EXPECT_EQ(btn_forward.state & 1, 1);
    float moved[3];
    memcpy(moved, E2E_PlayerOrigin(), sizeof(moved));
    EXPECT_GT(moved[0] - start[0], 32.0f) << "half a second of walking forward";
    EXPECT_LT(fabsf(moved[1] - start[1]), 1.0f);

    E2E_PushKey(SDL_SCANCODE_W, false);
    E2E_RunFrames(50);
    EXPECT_EQ(btn_forward.state & 1, 0);
    float stopped[3];
    memcpy(stopped, E2E_PlayerOrigin(), sizeof(stopped));
    E2E_RunFrames(25);
    EXPECT_LT(E2E_Distance(stopped, E2E_PlayerOrigin()), 0.5f) << "the release stops the player";
    EXPECT_GT(stopped[0], moved[0] - 0.5f);

    E2E_StopClient();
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
