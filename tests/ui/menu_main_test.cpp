// menu_main_test.cpp: the framework's dispatch and "togglemenu", the main menu's layouts
// and keys with the pages they open and the commands they queue, the demo loop around the
// menu, the cinematics list's scrolling; and the pages drawn on real GL.
#include <string>
#include <vector>

#include "tests/ui/menu_fixture.h"
#include "tools/img_write.h"
#include "ui/sbar.h"

namespace {

// "gfx/mainmenu.lmp" of w x h: 240 x 136 is exactly the game's own art (32648 bytes).
std::pair<std::string, bytes_t> MainMenuArt(int w, int h) {
    // 240 x 136 is 32640 pixels, and the 8 bytes before them in the file make 32648. One value
    // fills the picture because these tests depend on its size and not on what it shows.
    return {"gfx/mainmenu.lmp", DrawTest_Lmp(w, h, bytes_t((size_t)w * h, 7))};
}

// Resets both the key destination and the page first, so the main menu opens as it does from play
// and not from another page.
void OpenMainFromGame(void) {
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;
    Menu_Main_f();
}

}  // namespace

//==== Main menu ===============================================================================

TEST(MenuMain, TheMenuArtsSizeChoosesTheLayout) {
    // The layout follows the file's size in bytes, not its shape: 136 x 240 holds as many pixels
    // as 240 x 136 and is accepted, while one row less (32400 pixels) is refused.
    static const struct {
        const char *what;
        int         w, h;               // 0: no file
        int         art;
    } cases[] = {
        {"no picture",              0,   0,   0},
        {"the game's own art",      240, 136, 1},
        {"one row short",           240, 135, 0},
        {"same pixels, other shape", 136, 240, 1},
        {"a byte more",             241, 136, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, bytes_t>> files;
        if (c.w)
            files.push_back(MainMenuArt(c.w, c.h));
        // Menus are started again for each case, over a game directory of its own, because the
        // flag is settled while they start.
        MenuTest_Start(files);
        EXPECT_EQ(menu_art_flag, c.art);
    }
}

TEST(MenuMain, EnterOpensTheItemOfEachLayout) {
    // Rows in order; the keys reach each row from the one before, the last wrapping around.
    static const struct {
        // The main menu keeps its cursor between openings, and each case presses at most one
        // arrow, so a case depends on all those before it with the same layout. The rows cannot be
        // reordered or run alone. For example "up wraps" reaches quit only because the case before
        // it ended on the first row.
        const char *what;
        bool        art;
        int         key;
        menustate_t state;              // after ENTER
    } cases[] = {
        {"plain: single player",   false, 0,           MENU_SINGLEPLAYER},
        {"plain: multiplayer",     false, K_DOWNARROW, MENU_MULTIPLAYER},
        {"plain: options",         false, K_DOWNARROW, MENU_OPTIONS},
        {"plain: help",            false, K_DOWNARROW, MENU_HELP},
        {"plain: quit",            false, K_DOWNARROW, MENU_QUIT},
        {"plain: down wraps",      false, K_DOWNARROW, MENU_SINGLEPLAYER},
        {"plain: up wraps",        false, K_UPARROW,   MENU_QUIT},
        {"both: single player",    true,  0,           MENU_SINGLEPLAYER},
        {"both: cinematics",       true,  K_DOWNARROW, MENU_CINEMATICS},
        {"both: multiplayer",      true,  K_DOWNARROW, MENU_MULTIPLAYER},
        {"both: options",          true,  K_DOWNARROW, MENU_OPTIONS},
        {"both: up to multiplayer",  true,  K_UPARROW,   MENU_MULTIPLAYER},
    };
    bool started_art = false, started = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starting the menus puts the cursor back on the first row, so it is done only when the
        // layout changes. Doing it for each case would break the chain of rows.
        if (!started || started_art != c.art) {
            std::vector<std::pair<std::string, bytes_t>> files;
            if (c.art)
                files.push_back(MainMenuArt(240, 136));
            MenuTest_Start(files);
            started = true;
            started_art = c.art;
        }
        OpenMainFromGame();
        // Key 0 means that no arrow is pressed, as the cursor already stands on the first row
        // after a fresh start.
        if (c.key)
            Menu_Keydown(c.key);
        // Cleared after opening and moving, so that the check below sees the sound of ENTER alone.
        menu_enter_sound = 0;
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(menu_state, c.state);
        EXPECT_EQ(key_dest, KEYDEST_MENU);
        EXPECT_EQ(menu_enter_sound, 1);
        EXPECT_EQ(MenuTest_TakeQueued(), "");
    }
}

TEST(MenuMain, TheClosingDemoRowLeavesTheMenuForTheDemo) {
    static const struct {
        const char *what;
        int         server;
        const char *queued;
    } cases[] = {
        {"disconnected",       0, "playdemo GAMEEND\n"},
        {"a local game first", 1, "disconnect\nplaydemo GAMEEND\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start({MainMenuArt(240, 136)});
        // Set after the start, which clears it. With a local game running, "disconnect" must be
        // queued ahead of the demo.
        sv.active = c.server;
        OpenMainFromGame();
        // From the first row four steps down pass cinematics, multiplayer and options and reach
        // the fifth row, the closing demo.
        MenuTest_PressTimes(K_DOWNARROW, 4);
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        EXPECT_EQ(menu_state, MENU_MAIN) << "the state stays";
        EXPECT_EQ(MenuTest_TakeQueued(), c.queued);
        // The server state is global and outlives the test, so it is put back.
        sv.active = 0;
    }
}

// Opening the main menu from the game saves the demo number and sets it to -1; Escape restores it.
// With 1 saved and no connection, Escape queues demo 1, "beta", and the number moves on to 2. When
// connected, the 1 comes back but nothing is queued.
TEST(MenuMain, EscapePutsBackTheDemoLoop) {
    static const struct {
        const char *what;
        int         loop_index;         // before the menu opened; -1 loop off
        int         state;
        int         playing;
        const char *queued;
        int         index_after;
    } cases[] = {
        {"the loop resumes",        1,  CA_DISCONNECTED, 0, "playdemo beta\n", 2},
        {"connected: not resumed",  1,  CA_CONNECTED,    0, "",                1},
        {"a demo plays: not again", 1,  CA_CONNECTED,    1, "",                1},
        {"the loop was off",        -1, CA_DISCONNECTED, 0, "",                -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        COM_StrCopy(clstatic.demos[0], "alpha");
        COM_StrCopy(clstatic.demos[1], "beta");
        clstatic.demo_index = c.loop_index;
        OpenMainFromGame();
        EXPECT_EQ(clstatic.demo_index, -1) << "the loop stops while the menu is open";
        // Going to a page and back calls Menu_Main_f while the number is already -1. If that
        // second call saved it again, the 1 would be lost and the loop could not resume.
        Menu_SinglePlayer_f();
        Menu_Main_f();                  // reopened from a page: the saved number stays
        // The connection is changed only now, with the menu open, so the decision to resume must
        // rest on the state at the moment of closing.
        clstatic.state = c.state;
        clstatic.demo_playing = c.playing;
        Menu_Keydown(K_ESCAPE);
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        EXPECT_EQ(menu_state, MENU_NONE);
        EXPECT_EQ(MenuTest_TakeQueued(), c.queued);
        EXPECT_EQ(clstatic.demo_index, c.index_after);
        clstatic.state = CA_DISCONNECTED;
        clstatic.demo_playing = 0;
    }
}

//==== Framework ===============================================================================

TEST(MenuMain, ToggleMenuOpensClosesAndReturnsToTheMainMenu) {
    // The connection matters when the console has the keys: over a game the command returns to the
    // game, and without one there is nothing to return to, so the main menu opens. Unlike the quit
    // page's answers, closing here sounds as well.
    static const struct {
        const char *what;
        int         dest;
        menustate_t state;
        int         connection;
        int         dest_after;
        menustate_t state_after;
    } cases[] = {
        {"from the game",              KEYDEST_GAME,    MENU_NONE,    CA_CONNECTED,
         KEYDEST_MENU, MENU_MAIN},
        {"on the main menu: closes",   KEYDEST_MENU,    MENU_MAIN,    CA_CONNECTED,
         KEYDEST_GAME, MENU_NONE},
        {"on a sub-page: main menu",   KEYDEST_MENU,    MENU_LOAD,    CA_CONNECTED,
         KEYDEST_MENU, MENU_MAIN},
        {"console over a game",        KEYDEST_CONSOLE, MENU_NONE,    CA_CONNECTED,
         KEYDEST_GAME, MENU_NONE},
        {"console without a game",     KEYDEST_CONSOLE, MENU_NONE,    CA_DISCONNECTED,
         KEYDEST_MENU, MENU_MAIN},
    };
    // One start serves all the cases, since each sets the destination, page, connection and sound
    // it depends on.
    MenuTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        key_dest = c.dest;
        menu_state = c.state;
        clstatic.state = c.connection;
        menu_enter_sound = 0;
        Cmd_Execute("togglemenu", CMD_FROM_BUFFER);
        EXPECT_EQ(key_dest, c.dest_after);
        EXPECT_EQ(menu_state, c.state_after);
        EXPECT_EQ(menu_enter_sound, 1);
    }
    clstatic.state = CA_DISCONNECTED;
}

TEST(MenuMain, TheCommandsOpenTheirPages) {
    static const struct {
        const char *command;
        menustate_t state;
    } cases[] = {
        {"menu_main", MENU_MAIN},           {"menu_singleplayer", MENU_SINGLEPLAYER},
        {"menu_load", MENU_LOAD},           {"menu_multiplayer", MENU_MULTIPLAYER},
        {"menu_setup", MENU_SETUP},         {"menu_options", MENU_OPTIONS},
        {"menu_keys", MENU_KEYS},           {"menu_video", MENU_VIDEO},
        {"help", MENU_HELP},                {"menu_quit", MENU_QUIT},
    };
    MenuTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // Put back before each command, so that one which opens nothing leaves MENU_NONE and
        // fails, instead of passing on the page of the command before it.
        key_dest = KEYDEST_GAME;
        menu_state = MENU_NONE;
        Cmd_Execute(c.command, CMD_FROM_BUFFER);
        EXPECT_EQ(menu_state, c.state);
        EXPECT_EQ(key_dest, KEYDEST_MENU);
    }
    // The console is read once at the end and so covers all the commands above.
    EXPECT_EQ(Test_TakeConsole().find("Unknown command"), std::string::npos);
}

TEST(MenuMain, KeysOfNoPageDoNothing) {
    MenuTest_Start();
    // Numbers that belong to no page, negative and very large ones among them. The dispatch must
    // ignore the key, without changing the number or queueing a command.
    for (int state : {0, 14, 15, 21, -1, 1000}) {
        SCOPED_TRACE(state);
        menu_state = (menustate_t)state;
        key_dest = KEYDEST_MENU;
        Menu_Keydown(K_ENTER);
        Menu_Keydown(K_ESCAPE);
        EXPECT_EQ((int)menu_state, state);
        EXPECT_EQ(MenuTest_TakeQueued(), "");
    }
    // Later tests must not begin with a page number that does not exist.
    menu_state = MENU_NONE;
}

//==== Cinematics list =========================================================================

TEST(MenuMain, TheCinematicsListScrollsAndWrapsOnlyWhenAllRowsShow) {
    // The demo's number shows where the cursor ended, counting from cin01. At height 200 the list
    // scrolls and stops at both ends: 25 downs give cin26, and 40 stop at cin34. In "scrolls back
    // up" 21 downs reach cin22, then left and two ups, each one row back, give cin19. At height
    // 400 all 34 rows fit, so up from the first gives the last and 34 steps forward come round to
    // the first.
    static const struct {
        const char *what;
        int         height;
        std::vector<int> keys;
        const char *demo;
    } cases[] = {
        {"the first row",                200, {}, "cin01"},
        {"down past the window scrolls", 200, std::vector<int>(25, K_DOWNARROW), "cin26"},
        {"up on the first row stays",    200, {K_UPARROW}, "cin01"},
        {"down stops at the last row",   200, std::vector<int>(40, K_DOWNARROW), "cin34"},
        {"scrolls back up",              200,
         {K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW,
          K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW,
          K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW,
          K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_LEFTARROW, K_UPARROW, K_UPARROW},
         "cin19"},
        {"all rows: up wraps to the last", 400, {K_UPARROW}, "cin34"},
        {"all rows: down wraps to the first", 400, std::vector<int>(34, K_RIGHTARROW), "cin01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        // Must follow MenuTest_Start, which sets the height to 200 itself.
        vid.height = c.height;
        OpenMainFromGame();
        Menu_Cinematics_Enter();
        EXPECT_EQ(menu_state, MENU_CINEMATICS);
        for (int key : c.keys)
            Menu_Keydown(key);
        Menu_Keydown(K_ENTER);
        // Playing a cinematic clears the page, whereas the closing demo row of the main menu
        // leaves it at MENU_MAIN.
        EXPECT_EQ(menu_state, MENU_NONE);
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        EXPECT_EQ(MenuTest_TakeQueued(), std::string("playdemo ") + c.demo + "\n");
    }
}

TEST(MenuMain, TheCinematicsCursorStaysInTheListWhenTheScreenShrinks) {
    MenuTest_Start();
    vid.height = 400;                   // all 34 rows show
    Menu_Cinematics_Enter();
    MenuTest_PressTimes(K_UPARROW, 1);  // the last row
    // Escape leaves the list with the cursor still on row 34, and that position is what the next
    // opening has to bring back into range.
    Menu_Keydown(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MAIN);

    vid.height = 120;                   // 9 rows show
    Menu_Cinematics_Enter();
    // Of the 9 visible rows the last is cin09, so the old position beyond the window is pulled
    // back to it.
    Menu_Keydown(K_ENTER);
    std::string queued = MenuTest_TakeQueued();
    EXPECT_EQ(queued, "playdemo cin09\n") << "the cursor is kept on the last visible row";

    vid.height = 40;                    // less than one row: one row still shows
    Menu_Cinematics_Enter();
    // From the first row 33 steps reach the last, so 50 are enough wherever the cursor starts.
    // They also take the one-row window through the list without running past its end.
    MenuTest_PressTimes(K_DOWNARROW, 50);
    Menu_Keydown(K_ENTER);
    EXPECT_EQ(MenuTest_TakeQueued(), "playdemo cin34\n");
}

//==== On real GL ==============================================================================

class MenuMainGL : public ::testing::Test {
protected:
    // The same list makes the game files and gives the expected pixels, so the two cannot drift
    // apart. Each test gets its own copy, because the fixture is built anew for each test.
    std::vector<menu_test_pic_t> pics = MenuTest_Pictures();
    // The skip in Start leaves only Start, so tests return on their own when this is still false,
    // and TearDown has no window to close then.
    bool opened = false;

    void Start(int width, int height) {
        std::string why;
        if (!DrawTest_Start(width, height, MenuTest_Data(pics), &why))
            GTEST_SKIP() << why;
        opened = true;
        MenuTest_StartMenus();
        // Comes after MenuTest_StartMenus, which sets 320 x 200. In the other order a 400 x 240
        // window would be laid out as if it were smaller.
        vid.width = width;
        vid.height = height;
        scr_console_height = 0;
    }
    void TearDown() override {
        if (opened)
            GLTest_CloseWindow();
    }
    const menu_test_pic_t &Pic(const std::string &path) {
        for (const auto &p : pics)
            if (p.path == path)
                return p;
        // Being static, this outlives the call and starts as zeros. Its width and height of 0 make
        // MenuTest_CompareRect visit no pixel, so the test goes on with just the failure reported
        // here.
        static menu_test_pic_t none;
        ADD_FAILURE() << "no fixture picture " << path;
        return none;
    }
};

TEST_F(MenuMainGL, TheMainMenuShowsItsTitlePictureCentred) {
    Start(400, 240);
    if (!opened)
        return;
    host_real_seconds = 0.25;           // the second cursor frame
    Menu_Main_f();
    // A value other than 0, so that the check after drawing proves that Menu_Draw reset it.
    sbar_redraw_count = 5;
    Menu_Draw();
    EXPECT_EQ(menu_enter_sound, 0) << "the enter sound is played once, after drawing";
    EXPECT_EQ(sbar_redraw_count, 0) << "what lies under the page is drawn in full again";
    std::vector<uint8_t> screen = GLTest_ReadPixels(400, 240);
    GLTest_WritePng(GLTest_PictureDir() + "/menu_main.png", screen, 400, 240);
    // The menu space is centred: x + (400 - 320) / 2; the title is opaque.
    const menu_test_pic_t &title = Pic("gfx/ttl_main.lmp");
    // The title is 128 wide, so its left edge is expected at 40 + 96 = 136, four pixels from the
    // top.
    EXPECT_EQ(MenuTest_CompareRect(screen, 400, 40 + (320 - title.width) / 2, 4, title), 0);
}

TEST_F(MenuMainGL, TheCinematicsListAndAMissingPicture) {
    Start(320, 200);
    if (!opened)
        return;
    Menu_Cinematics_Enter();
    MenuTest_PressTimes(K_DOWNARROW, 3);
    // The list is only saved as a picture to look at; no pixel of it is compared here.
    Menu_Draw();
    GLTest_WritePng(GLTest_PictureDir() + "/menu_cinematics.png", GLTest_ReadPixels(320, 200),
                    320, 200);
    // The single-player page with its item picture gone: drawn without it, one warning.
    Test_TakeConsole();
    // Asked twice on purpose: both calls give null, and the exact text below allows a single
    // warning. The console was emptied just before, so messages from drawing the list do not
    // count.
    EXPECT_EQ(Menu_CachePic("gfx/none.lmp"), nullptr);
    EXPECT_EQ(Menu_CachePic("gfx/none.lmp"), nullptr);
    EXPECT_EQ(Test_TakeConsole(), "Menu_CachePic: no picture gfx/none.lmp\n");
}

// Game data without a single menu picture: every page still draws its texts, and each missing
// path is reported once.
TEST(MenuMainGLBare, EveryPageDrawsWithoutItsPictures) {
    std::string why;
    // This skip stands in the test itself and ends it at once, so no flag for the window is needed
    // here.
    if (!DrawTest_Start(320, 200, draw_test_data_t{}, &why))
        GTEST_SKIP() << why;
    MenuTest_StartMenus();
    scr_console_height = 0;
    static const struct {
        const char *what;
        void (*open)(void);
    } pages[] = {
        {"main", Menu_Main_f},              {"cinematics", Menu_Cinematics_Enter},
        {"single player", Menu_SinglePlayer_f}, {"load", Menu_Load_f},
        {"multiplayer", Menu_MultiPlayer_f}, {"setup", Menu_Setup_f},
        {"network choice", Menu_Net_f},     {"LAN page", Menu_LanConfig_f},
        {"new-game options", Menu_GameOptions_f}, {"server list", Menu_ServerList_f},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.what);
        p.open();
        // Turns a fatal error into a sys_fatal_t exception, so that a page which fails is reported
        // by name and the remaining pages are still tried.
        Test_CatchFatal();
        try {
            // The second drawing meets the same missing pictures again, which is where a repeated
            // warning would show.
            Menu_Draw();
            Menu_Draw();
        } catch (const sys_fatal_t &fatal) {
            ADD_FAILURE() << fatal.message;
        }
    }
    GLTest_WritePng(GLTest_PictureDir() + "/menu_bare_pages.png",
                    GLTest_ReadPixels(320, 200), 320, 200);
    std::string printed = Test_TakeConsole();
    // One path is checked on behalf of the others. The second search starts just after the first
    // match, so finding nothing there means the warning was printed once over all the pages and
    // both drawings.
    const std::string warning = "Menu_CachePic: no picture gfx/p_multi.lmp\n";
    size_t first = printed.find(warning);
    EXPECT_NE(first, std::string::npos) << printed;
    EXPECT_EQ(printed.find(warning, first + warning.size()), std::string::npos) << "once";
    // There is no fixture with a TearDown here, so the test closes the window itself. The checks
    // above are all EXPECT, which do not return early, so this line is reached even when one
    // fails.
    GLTest_CloseWindow();
}
