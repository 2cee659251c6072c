// menu_single_test.cpp: the single-player page's new game, the save page's conditions, the
// slot scan over good, long and damaged save files, the load and save keys with the commands
// they queue; and the three pages drawn on real GL.
#include <string>
#include <vector>

#include "tests/ui/menu_fixture.h"

namespace {

// Slot 5 becomes com_gamedir + "/s5.sav", with the same "s5" stem that the queued load and save
// commands use. com_gamedir is read at each call, so the fixture must have been started before a
// path is built.
std::string SlotPath(int slot) {
    return std::string(com_gamedir) + "/s" + std::to_string(slot) + ".sav";
}

// Puts the key destination and the menu state back to "in the game" before calling the opener. A
// page that refuses to open therefore leaves MENU_NONE and KEYDEST_GAME behind, not leftovers from
// the row before. The page cursors are not reset here, and several tests count on that.
void OpenFromGame(void (*open)(void)) {
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;
    open();
}

}  // namespace

//==== Single-player page ======================================================================

TEST(MenuSingle, NewGameQueuesTheFirstMapOfTheData) {
    // The queued text is compared whole, so the order of commands counts too: a running local game
    // must be disconnected before maxplayers, and maxplayers must come before map.
    static const struct {
        const char *what;
        bool        art;
        int         server;
        const char *queued;
    } cases[] = {
        {"plain data",            false, 0, "maxplayers 1\nmap start\n"},
        {"the game's menu art",   true,  0, "maxplayers 1\nmap kelstart\n"},
        {"a local game runs",     false, 1, "disconnect\nmaxplayers 1\nmap start\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, bytes_t>> files;
        // Only this row's data holds gfx/mainmenu.lmp, and that turns the expected first map from
        // start to kelstart. The picture is 240 by 136, one byte for each pixel, all of value 3.
        if (c.art)
            files.push_back({"gfx/mainmenu.lmp", DrawTest_Lmp(240, 136, bytes_t(240 * 136, 3))});
        MenuTest_Start(files);
        sv.active = c.server;
        OpenFromGame(Menu_SinglePlayer_f);
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        EXPECT_EQ(menu_state, MENU_SINGLEPLAYER) << "the state stays";
        EXPECT_EQ(MenuTest_TakeQueued(), c.queued);
        // sv is global, so a server left active would leak into later tests.
        sv.active = 0;
    }
}

TEST(MenuSingle, TheCursorWrapsOverThreeItems) {
    // The rows form one walk, because the cursor survives reopening the page. From item 0, three
    // downs give 1 (load), 2 (save) and 0 (new game), then one up from 0 wraps to 2 (save).
    // Changing the order of the rows changes their expected states.
    static const struct {
        const char *what;
        int         key;
        menustate_t state;
    } cases[] = {
        {"down to load",       K_DOWNARROW, MENU_LOAD},
        {"down to save",       K_DOWNARROW, MENU_SAVE},
        {"down wraps to new",  K_DOWNARROW, MENU_SINGLEPLAYER},
        {"up wraps to save",   K_UPARROW,   MENU_SAVE},
    };
    MenuTest_Start();
    sv.active = 1;                      // the save page opens
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFromGame(Menu_SinglePlayer_f);
        Menu_Keydown(c.key);
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(menu_state, c.state);
        // The new game row queues commands; taking them here keeps them out of the next row.
        MenuTest_TakeQueued();
    }
    OpenFromGame(Menu_SinglePlayer_f);
    Menu_Keydown(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MAIN);
    sv.active = 0;
}

//==== Save and load pages =====================================================================

TEST(MenuSingle, TheSavePageOpensOnlyInALocalOnePlayerGame) {
    // Each refused row breaks just one of the three conditions met by the first row, so a failure
    // points at the condition that was missed.
    static const struct {
        const char *what;
        int         server, intermission, slots;
        bool        opens;
    } cases[] = {
        {"local one-player game",  1, 0, 1, true },
        {"disconnected",           0, 0, 1, false},
        {"at an intermission",     1, 1, 1, false},
        {"a multiplayer game",     1, 0, 4, false},
    };
    MenuTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sv.active = c.server;
        cl.intermission = c.intermission;
        svstatic.maxclients = c.slots;
        OpenFromGame(Menu_Save_f);
        EXPECT_EQ(menu_state, c.opens ? MENU_SAVE : MENU_NONE);
        EXPECT_EQ(key_dest, c.opens ? KEYDEST_MENU : KEYDEST_GAME);
    }
    // The last row leaves four client slots set. They go back to one for later tests, and the
    // inactive server is also what the load page check below needs.
    sv.active = 0;
    cl.intermission = 0;
    svstatic.maxclients = 1;
    OpenFromGame(Menu_Load_f);
    EXPECT_EQ(menu_state, MENU_LOAD) << "the load page opens while disconnected";
}

TEST(MenuSingle, TheScanShowsEachSlotsCommentBoundedAndAsText) {
    // A row's index is its slot number, so adding or moving rows changes which file is written.
    // The exists flag tells a missing file from an empty one: both have an empty file string, but
    // the empty file counts as loadable with a blank comment. In the control bytes row the literal
    // is split after \xff because c and d are hex digits and would be read as part of the escape;
    // its length of 10 counts both newlines.
    static const struct {
        const char *what;
        std::string file;               // empty: no file
        bool        exists;
        const char *comment;
    } cases[] = {
        {"no file",             "", false, "--- UNUSED SLOT ---"},
        {"underscores shown as blanks", "5\nEmber_Gate____kills:_3/12\n", true,
         "Ember Gate    kills: 3/12"},
        {"cut to 39 characters", "5\n" + std::string(60, 'x') + "\n", true,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {"an empty file",        "", true, ""},
        {"only a version",       "5\n", true, ""},
        {"control bytes shown as blanks", std::string("5\nab\x01\x7f\xff" "cd\n", 10), true,
         "ab   cd"},
        {"no version line",      "Hello_there\n", true, "Hello there"},
        {"a word longer than the bytes read", "5\n" + std::string(300, 'y'), true,
         "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
    };
    MenuTest_Start();
    // The files must be on disk before the page opens, since the scan happens at opening.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
        if (cases[i].exists)
            Test_WriteFile(SlotPath((int)i), cases[i].file);
    Menu_Load_f();
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_STREQ(menu_slot_comments[i], cases[i].comment);
        EXPECT_EQ(menu_slot_loadable[i], cases[i].exists ? 1 : 0);
    }
    // Slots past the table have no file and must not be loadable.
    for (int i = (int)(sizeof(cases) / sizeof(cases[0])); i < MENU_SAVE_SLOTS; i++)
        EXPECT_EQ(menu_slot_loadable[i], 0) << "slot " << i;
}

TEST(MenuSingle, SlotsAreScannedAgainAtEveryOpening) {
    MenuTest_Start();
    Menu_Load_f();
    EXPECT_EQ(menu_slot_loadable[5], 0);
    // Written after the first scan, so only a fresh scan can find it. The second opening is
    // through the save page, which shows that both pages fill the same slot arrays.
    Test_WriteFile(SlotPath(5), "5\nFrom_the_console\n");
    sv.active = 1;
    Menu_Save_f();
    EXPECT_EQ(menu_slot_loadable[5], 1);
    EXPECT_STREQ(menu_slot_comments[5], "From the console");
    sv.active = 0;
}

TEST(MenuSingle, LoadAndSaveKeysQueueTheirSlot) {
    // Both pages share one cursor, and the rows trace it: 0, down to 1, up twice through 0 to 47,
    // right twice through 0 to 1, still 1 for the first save, up twice to 47, down to 0. An unused
    // slot queues nothing on the load page and keeps it open, while a save is queued whether or
    // not the slot has a file.
    static const struct {
        const char *what;
        bool        save;
        std::vector<int> keys;
        const char *queued;
        menustate_t state;
    } cases[] = {
        {"load an unused slot: nothing", false, {}, "", MENU_LOAD},
        {"load slot 1",                  false, {K_DOWNARROW}, "load s1\n", MENU_NONE},
        {"up wraps to 47: unused",       false, {K_UPARROW, K_UPARROW}, "", MENU_LOAD},
        {"right wraps to 0, then 1",     false, {K_RIGHTARROW, K_RIGHTARROW}, "load s1\n",
         MENU_NONE},
        {"save an unused slot",          true,  {}, "save s1\n", MENU_NONE},
        {"save wraps to 47",             true,  {K_UPARROW, K_UPARROW}, "save s47\n", MENU_NONE},
        {"save wraps to 0",              true,  {K_DOWNARROW}, "save s0\n", MENU_NONE},
    };
    MenuTest_Start();
    // Slot 1 is the only one with a file, so it alone can be loaded.
    Test_WriteFile(SlotPath(1), "5\nSaved\n");
    sv.active = 1;
    Menu_Load_f();                      // the cursor starts on slot 0
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OpenFromGame(c.save ? Menu_Save_f : Menu_Load_f);
        for (int key : c.keys)
            Menu_Keydown(key);
        if (c.save)
            menu_enter_sound = 0;
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(MenuTest_TakeQueued(), c.queued);
        EXPECT_EQ(menu_state, c.state);
        EXPECT_EQ(key_dest, c.state == MENU_NONE ? KEYDEST_GAME : KEYDEST_MENU);
        // Each row goes on from the slot the row before left the shared cursor on.
        if (c.state != MENU_NONE)
            Menu_Keydown(K_ESCAPE);
    }
    OpenFromGame(Menu_Load_f);
    Menu_Keydown(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_SINGLEPLAYER);
    sv.active = 0;
}

//==== On real GL ==============================================================================

TEST(MenuSingleGL, ThePagesAsDrawn) {
    std::vector<menu_test_pic_t> pics = MenuTest_Pictures();
    std::string why;
    // Without a usable GL window the test is skipped with the reason given, not failed.
    if (!DrawTest_Start(320, 480, MenuTest_Data(pics), &why))
        GTEST_SKIP() << why;
    MenuTest_StartMenus();
    // The menu's screen size has to match the window and the area read back below.
    vid.width = 320;
    vid.height = 480;
    scr_console_height = 0;
    // Slots 0 and 2 are filled and slot 1 is left out, so the pictures show an unused line between
    // two saves.
    Test_WriteFile(SlotPath(0), "5\nEmber_Gate_______kills:_3/12\n");
    Test_WriteFile(SlotPath(2), "5\nFoundry_of_Vorth_kills:_0/40\n");
    // The save page would refuse to open without a running server.
    sv.active = 1;
    // The rows hold no expected pixels; the result is one PNG for each page, to be looked at. The
    // save page's single down goes on from the slot where the load page left the shared cursor.
    static const struct {
        const char *name;
        void (*open)(void);
        int         downs;
    } pages[] = {
        {"menu_singleplayer", Menu_SinglePlayer_f, 1},
        {"menu_load", Menu_Load_f, 2},
        {"menu_save", Menu_Save_f, 1},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.name);
        // Wipes the page before, so that none of it shows in the next picture.
        glClear(GL_COLOR_BUFFER_BIT);
        OpenFromGame(p.open);
        MenuTest_PressTimes(K_DOWNARROW, p.downs);
        Menu_Draw();
        GLTest_WritePng(GLTest_PictureDir() + "/" + p.name + ".png",
                        GLTest_ReadPixels(320, 480), 320, 480);
    }
    sv.active = 0;
    GLTest_CloseWindow();
}
