// menu_multi_test.cpp: key sequences through the network pages with the commands they queue
// and the variables they set: player setup with hostile names, the network choice with no
// network, the LAN page's port field and join address, the new-game options' cycles and
// limits, the server list; and every page drawn on real GL.
#include <string>
#include <vector>

#include "tests/ui/menu_fixture.h"

namespace {

// Puts the state a page opener would meet during play, so a test can open several pages in turn
// without the menu state of the last one leaking into the next. What the pages themselves
// remember, such as their cursor rows, is left as it was.
void OpenFromGame(void (*open)(void)) {
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;
    open();
}

// The LAN page for joining (multiplayer row 0) or a new game (row 1) over TCP/IP.
void OpenLan(bool join) {
    // The multiplayer page keeps its cursor between openings, so the row numbers above hold only
    // while that cursor is on row 0. After a call with join false it stays on row 1, and a later
    // call with join true would open the new-game path instead.
    OpenFromGame(Menu_MultiPlayer_f);
    if (!join)
        Menu_Keydown(K_DOWNARROW);
    Menu_Keydown(K_ENTER);              // the network choice
    Menu_Keydown(K_ENTER);              // the LAN page
    // A failed ASSERT returns from this helper only; the calling test goes on with whatever page
    // is open.
    ASSERT_EQ(menu_state, MENU_LANCONFIG);
}

void AddServer(int n, const char *name, const char *map, const char *cname, int users,
               int maxusers) {
    // Clears the entry before filling it, so fields not set here hold no values from an earlier
    // test. The caller must set net_server_count itself.
    slist_entry_t *e = &net_server_list[n];
    *e = slist_entry_t{};
    COM_StrCopy(e->name, name);
    COM_StrCopy(e->map, map);
    COM_StrCopy(e->cname, cname);
    e->users = users;
    e->maxusers = maxusers;
}

}  // namespace

//==== Multiplayer and setup ===================================================================

TEST(MenuMulti, TheMultiplayerRowsOpenTheirPages) {
    // The cases depend on their order, because the cursor is carried from one to the next: rows 0,
    // 1, 2, then 0 again by wrapping, 0 with no network, and up from 0 to 2. Inserting or moving a
    // case changes the row that the later ones press ENTER on.
    static const struct {
        const char *what;
        int         ipx, tcpip;
        int         key;
        menustate_t state;
    } cases[] = {
        {"join: network choice",       0, 1, 0,           MENU_NET},
        {"new game: network choice",   0, 1, K_DOWNARROW, MENU_NET},
        {"setup",                      0, 1, K_DOWNARROW, MENU_SETUP},
        {"wraps to join",              0, 1, K_DOWNARROW, MENU_NET},
        {"no network: join stays",     0, 0, 0,           MENU_MULTIPLAYER},
        {"no network: setup still",    0, 0, K_UPARROW,   MENU_SETUP},
    };
    // Called once, outside the loop, because a fresh start in each round would put the cursor back
    // on row 0 and the single DOWNARROW could not reach the setup row.
    MenuTest_Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ipx_available = c.ipx;
        tcpip_available = c.tcpip;
        OpenFromGame(Menu_MultiPlayer_f);
        // Key 0 stands for pressing nothing, which tests the row the cursor is already on.
        if (c.key)
            Menu_Keydown(c.key);
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(menu_state, c.state);
    }
}

// Walks the setup page from top to bottom in each case: host name (row 0), name (1), shirt (2),
// pants (3) and the accept row (4). Name and colours leave the page as commands in the buffer,
// while the host name goes straight into its variable. That is why a quote is dropped from the
// name, where it would end the quoted argument and let the rest run as commands, but kept in the
// host name.
TEST(MenuMulti, SetupQueuesOnlyWhatChangedAndKeepsTypedTextInsideItsQuotes) {
    static const struct {
        const char *what;
        const char *name_typed;         // after clearing the name; null leaves it
        const char *host_typed;         // likewise for the host name
        // A colour has 14 values, so 15 steps from 0 end on 1 and 14 steps end on 0 again. The
        // page compares the final values, not whether keys were pressed, so the full turn queues
        // no color command.
        int         shirt_steps;        // RIGHTARROW on the shirt row
        int         pants_enters;       // ENTER on the pants row
        const char *queued;
        const char *hostname;
    } cases[] = {
        {"nothing changed",         nullptr, nullptr, 0, 0, "", "UNNAMED"},
        {"a new name",              "Brannoc", nullptr, 0, 0, "name \"Brannoc\"\n", "UNNAMED"},
        {"a quote cannot end the name", "a\";quit;\"", nullptr, 0, 0, "name \"a;quit;\"\n",
         "UNNAMED"},
        {"15 characters at most",   "abcdefghijklmnopqrst", nullptr, 0, 0,
         "name \"abcdefghijklmno\"\n", "UNNAMED"},
        {"the host name is set, not queued", nullptr, "Kel\"host", 0, 0, "", "Kel\"host"},
        {"colours wrap within 0..13", nullptr, nullptr, 15, 2, "color 1 2\n", "UNNAMED"},
        {"a full turn is no change", nullptr, nullptr, 14, 14, "", "UNNAMED"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        OpenFromGame(Menu_Setup_f);
        // The cursor starts on "Accept Changes"; up to the host name, name and colours.
        MenuTest_PressTimes(K_UPARROW, 4);
        if (c.host_typed) {
            // Twenty presses are more than the starting text holds, so the field is surely empty;
            // the extra ones also show that BACKSPACE on an empty field does no harm.
            MenuTest_PressTimes(K_BACKSPACE, 20);
            MenuTest_Type(c.host_typed);
        }
        Menu_Keydown(K_DOWNARROW);
        if (c.name_typed) {
            MenuTest_PressTimes(K_BACKSPACE, 20);
            MenuTest_Type(c.name_typed);
        }
        Menu_Keydown(K_DOWNARROW);
        MenuTest_PressTimes(K_RIGHTARROW, c.shirt_steps);
        Menu_Keydown(K_DOWNARROW);
        MenuTest_PressTimes(K_ENTER, c.pants_enters);
        Menu_Keydown(K_DOWNARROW);
        // The opener and earlier keys may have set the flag already. Clearing it here means the 1
        // checked below comes from the ENTER on the accept row.
        menu_enter_sound = 0;
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(MenuTest_TakeQueued(), c.queued);
        EXPECT_STREQ(hostname.string, c.hostname);
        EXPECT_EQ(menu_state, MENU_MULTIPLAYER);
        EXPECT_EQ(menu_enter_sound, 1);
    }
}

TEST(MenuMulti, SetupEscapeAppliesNothing) {
    MenuTest_Start();
    OpenFromGame(Menu_Setup_f);
    // Three rows up from the accept row is the name field, so the typed text makes "playerzz" in
    // the page's own copy. ESCAPE must drop that copy: no name command in the buffer, and cl_name
    // as before.
    MenuTest_PressTimes(K_UPARROW, 3);
    MenuTest_Type("zz");
    Menu_Keydown(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MULTIPLAYER);
    EXPECT_EQ(MenuTest_TakeQueued(), "");
    EXPECT_STREQ(cl_name.string, "player");
}

//==== Network choice and LAN page =============================================================

TEST(MenuMulti, TheNetworkChoiceLandsOnAnOfferedRowAndStopsWithoutOne) {
    // The LAN page does not show directly which network was chosen, so the test tells it by
    // behaviour. Over TCP/IP the cursor starts on the join row, where the typed "h" becomes the
    // address of a connect command; over IPX it starts on the search row, where ENTER opens the
    // search page.
    static const struct {
        const char *what;
        int         ipx, tcpip;
        int         lan_cursor;         // the LAN page's first row when joining: 2 over TCP/IP
    } cases[] = {
        {"TCP/IP only", 0, 1, 2},
        {"IPX only",    1, 0, 1},
        {"both: IPX first", 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        ipx_available = c.ipx;
        tcpip_available = c.tcpip;
        OpenFromGame(Menu_Net_f);
        Menu_Keydown(K_ENTER);
        ASSERT_EQ(menu_state, MENU_LANCONFIG);
        // On row 2 typed text goes to the join address; on row 1 ENTER searches.
        MenuTest_Type("h");
        net_search_active = 1;          // the search is not started for real
        Menu_Keydown(K_ENTER);
        // Put back at once, since the flag is a global that the next case would otherwise inherit.
        net_search_active = 0;
        std::string queued = MenuTest_TakeQueued();
        if (c.lan_cursor == 2) {
            EXPECT_EQ(queued, "stopdemo\nconnect \"h\"\n");
        } else {
            EXPECT_EQ(queued, "stopdemo\n");
            EXPECT_EQ(menu_state, MENU_SEARCH);
        }
    }
    // Neither network: the opener and the arrows return instead of stepping for ever.
    MenuTest_Start();
    ipx_available = tcpip_available = 0;
    OpenFromGame(Menu_Net_f);
    MenuTest_Press({K_DOWNARROW, K_UPARROW});
    EXPECT_EQ(menu_state, MENU_NET);
    Menu_Keydown(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MULTIPLAYER);
}

// The port follows the field key by key and keeps the last value that was valid, which explains
// the odd results. Emptying "26000" passes 2600, 260, 26 and 2, so 2 remains; "7" followed by four
// zeros would be 70000, so the fourth zero is refused and 7000 stays; "260" with "123" typed stops
// at the fifth digit, 26012.
TEST(MenuMulti, ThePortFieldKeepsAValidPort) {
    static const struct {
        const char *what;
        int         default_port;
        int         backspaces;
        const char *typed;
        int         port;               // net_port after joining
    } cases[] = {
        {"the default port",          26000, 0, "",      26000},
        {"a shorter port",            26000, 2, "",      260},
        {"five digits at most",       26000, 2, "123",   26012},
        {"above 65535 keeps the last", 7,     0, "0000",  7000},
        {"emptied keeps the last",    26000, 5, "",      2},
        {"letters are not taken",     260,   0, "a1b",   2601},
        {"65535 is taken",            6,     0, "5535",  65535},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        // Must be set before the page opens, because the cases count on the field starting with
        // this number.
        net_default_port = c.default_port;
        OpenLan(true);
        MenuTest_PressTimes(K_DOWNARROW, 1);    // from the join row to the port row
        MenuTest_PressTimes(K_BACKSPACE, c.backspaces);
        MenuTest_Type(c.typed);
        MenuTest_PressTimes(K_UPARROW, 1);      // back to the join row
        MenuTest_Type("host");
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(net_port, c.port);
        EXPECT_EQ(MenuTest_TakeQueued(), "stopdemo\nconnect \"host\"\n");
    }
    // The default port is a global that outlives the test, so the real value is restored for the
    // tests that follow.
    net_default_port = NET_DEFAULT_PORT;
}

// The typed address is put between quotes in the connect command, so a quote in it is dropped:
// x";quit gives the single argument x;quit. The field holds 21 characters, which cuts the alphabet
// after "u".
TEST(MenuMulti, JoiningSetsTheReturnPageAndKeepsTheAddressInsideItsQuotes) {
    static const struct {
        const char *what;
        const char *typed;
        const char *queued;
    } cases[] = {
        {"an address",                "10.0.0.7:26001", "connect \"10.0.0.7:26001\"\n"},
        {"a quote and a separator",   "x\";quit", "connect \"x;quit\"\n"},
        {"21 characters at most",     "abcdefghijklmnopqrstuvwxyz", "connect \"abcdefghijklmnopqrstu\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        OpenLan(true);
        MenuTest_Type(c.typed);
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(MenuTest_TakeQueued(), std::string("stopdemo\n") + c.queued);
        EXPECT_EQ(menu_state, MENU_NONE);
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        // Joining closes the menu before the outcome is known, so the page to come back to is
        // recorded here together with the flag that asks for it on an error.
        EXPECT_EQ(menu_return_state, MENU_LANCONFIG);
        EXPECT_EQ(menu_return_on_error, 1);
    }
}

// The final row tells a two-row cycle from a three-row one. If row 2 could be reached, the same
// keys would go 2, 0, 1, 0 and end on the port row, and ENTER would not be pressed on "OK".
TEST(MenuMulti, TheNewGameLanPageSkipsTheJoinRow) {
    MenuTest_Start();
    OpenLan(false);
    // Row 1 ("OK") first; the arrows go 0, 1, 0 and up to 1 again, never to row 2.
    MenuTest_Press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_UPARROW});
    Menu_Keydown(K_ENTER);
    EXPECT_EQ(menu_state, MENU_GAMEOPTIONS);
    EXPECT_EQ(MenuTest_TakeQueued(), "stopdemo\n");
}

//==== New-game options ========================================================================

TEST(MenuMulti, GameOptionsCycleTheirVariables) {
    // Skill starts at 1, so three steps up go 2, 3, 0 and two steps down go 0, 3. The frag limit
    // moves by 10 within 0..100: ten steps reach 100 and the eleventh returns to 0.
    static const struct {
        const char *what;
        int         row;
        std::vector<int> keys;
        const char *cvar;
        float       value;
    } cases[] = {
        {"coop toggles",               2, {K_RIGHTARROW}, "coop", 1},
        {"coop toggles back",          2, {K_LEFTARROW, K_LEFTARROW}, "coop", 0},
        {"teamplay 0, 1, 2, 0",        3, {K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW}, "teamplay", 0},
        {"teamplay below 0 is 2",      3, {K_LEFTARROW}, "teamplay", 2},
        {"skill above 3 is 0",         4, {K_ENTER, K_ENTER, K_ENTER}, "skill", 0},
        {"skill below 0 is 3",         4, {K_LEFTARROW, K_LEFTARROW}, "skill", 3},
        {"frag limit by tens",         5, {K_RIGHTARROW, K_RIGHTARROW}, "fraglimit", 20},
        {"frag limit past 100 is 0",   5, std::vector<int>(11, K_RIGHTARROW), "fraglimit", 0},
        {"frag limit below 0 is 100",  5, {K_LEFTARROW}, "fraglimit", 100},
        {"time limit by fives",        6, {K_RIGHTARROW}, "timelimit", 5},
        {"time limit below 0 is 60",   6, {K_LEFTARROW}, "timelimit", 60},
        {"row 0 changes nothing",      0, {K_LEFTARROW, K_RIGHTARROW}, "coop", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        OpenFromGame(Menu_GameOptions_f);
        MenuTest_PressTimes(K_DOWNARROW, c.row);
        for (int key : c.keys)
            Menu_Keydown(key);
        EXPECT_EQ(Cvar_Value(c.cvar), c.value);
        // These rows set their variables directly; commands are queued only when the game is
        // begun.
        EXPECT_EQ(MenuTest_TakeQueued(), "");
    }
}

TEST(MenuMulti, GameOptionsBeginWithTheChosenLevelAndPlayers) {
    // From row 0, one UPARROW wraps to the level row and a second reaches the episode row. The key
    // list of each case must bring the cursor back to row 0, because the ENTER after the loop
    // begins the game there. An episode change puts the level back to the first: the third level
    // was chosen, yet the queued map is kel2m1.
    static const struct {
        const char *what;
        int         pack2;
        int         server;
        int         slots;              // svstatic.maxclients when the page opens
        std::vector<int> keys;          // from row 0
        const char *queued;
    } cases[] = {
        {"the slot limit for one slot", 0, 0, 1, {},
         "listen 0\nmaxplayers 8\nmap kelstart\n"},
        {"the current slots",           0, 0, 3, {},
         "listen 0\nmaxplayers 3\nmap kelstart\n"},
        {"players stop at 2",           0, 0, 3,
         {K_DOWNARROW, K_LEFTARROW, K_LEFTARROW, K_LEFTARROW, K_UPARROW},
         "listen 0\nmaxplayers 2\nmap kelstart\n"},
        {"players stop at the limit",   0, 0, 3,
         {K_DOWNARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW,
          K_RIGHTARROW, K_UPARROW}, "listen 0\nmaxplayers 8\nmap kelstart\n"},
        {"a one-level episode wraps",   0, 0, 3, {K_UPARROW, K_RIGHTARROW, K_DOWNARROW},
         "listen 0\nmaxplayers 3\nmap kelstart\n"},
        {"next episode, second level",  0, 0, 3,
         {K_UPARROW, K_UPARROW, K_RIGHTARROW, K_DOWNARROW, K_ENTER, K_DOWNARROW},
         "listen 0\nmaxplayers 3\nmap kel1m2\n"},
        {"the last episode backwards",  0, 1, 3,
         {K_UPARROW, K_UPARROW, K_LEFTARROW, K_DOWNARROW, K_LEFTARROW, K_DOWNARROW},
         "disconnect\nlisten 0\nmaxplayers 3\nmap kdm5\n"},
        {"an episode change resets the level", 0, 0, 3,
         {K_UPARROW, K_UPARROW, K_RIGHTARROW, K_DOWNARROW, K_RIGHTARROW, K_RIGHTARROW,
          K_UPARROW, K_RIGHTARROW, K_DOWNARROW, K_DOWNARROW},
         "listen 0\nmaxplayers 3\nmap kel2m1\n"},
        {"the second pack's layout",    1, 0, 3, {K_UPARROW, K_UPARROW, K_LEFTARROW,
                                                  K_DOWNARROW, K_DOWNARROW},
         "listen 0\nmaxplayers 3\nmap zdm1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MenuTest_Start();
        pack2_layout = c.pack2;
        sv.active = c.server;
        // Set before the opener, which takes the player count from it: 1 slot is replaced by the
        // limit of 8, while 3 is kept.
        svstatic.maxclients = c.slots;
        svstatic.client_slot_limit = 8;
        OpenFromGame(Menu_GameOptions_f);
        for (int key : c.keys)
            Menu_Keydown(key);
        Menu_Keydown(K_ENTER);
        EXPECT_EQ(MenuTest_TakeQueued(), c.queued);
        // These globals would otherwise change the level lists, the leading disconnect or the
        // player count in later tests.
        pack2_layout = 0;
        sv.active = 0;
        svstatic.maxclients = 1;
    }
}

TEST(MenuMulti, TeamplayReachesSixWithTheSecondPack) {
    MenuTest_Start();
    pack2_layout = 1;
    OpenFromGame(Menu_GameOptions_f);
    MenuTest_PressTimes(K_DOWNARROW, 3);
    std::vector<float> seen;
    // Seven steps cover the whole cycle, 1 to 6 and then 0; without the second pack the value
    // already returns to 0 after 2.
    for (int i = 0; i < 7; i++) {
        Menu_Keydown(K_RIGHTARROW);
        seen.push_back(Cvar_Value("teamplay"));
    }
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 5, 6, 0}));
    pack2_layout = 0;
}

//==== Server list and the return after a failed connect =======================================

TEST(MenuMulti, TheServerListJoinsTheChosenEntry) {
    MenuTest_Start();
    AddServer(0, "beta", "kel1m4", "10.0.0.2:26000", 1, 4);
    AddServer(1, "alpha", "kel1m1", "10.0.0.1:26000", 0, 8);
    net_server_count = 2;
    OpenFromGame(Menu_ServerList_f);
    MenuTest_Press({K_UPARROW, K_RIGHTARROW, K_LEFTARROW});     // 1, 0, 1: unsorted
    Menu_Keydown(K_ENTER);
    EXPECT_EQ(MenuTest_TakeQueued(), "connect \"10.0.0.1:26000\"\n");
    EXPECT_EQ(menu_state, MENU_NONE);
    EXPECT_EQ(menu_return_state, MENU_SERVERLIST);
    EXPECT_EQ(menu_return_on_error, 1);

    net_server_count = 0;
    OpenFromGame(Menu_ServerList_f);
    MenuTest_Press({K_DOWNARROW, K_ENTER});
    EXPECT_EQ(MenuTest_TakeQueued(), "") << "an empty list joins nothing";
    EXPECT_EQ(menu_state, MENU_SERVERLIST);
    Menu_Keydown(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_LANCONFIG);
}

//==== On real GL ==============================================================================

class MenuMultiGL : public ::testing::Test {
protected:
    // TearDown also runs when SetUp skipped the test, so this records whether there is a window to
    // close.
    bool opened = false;

    void SetUp() override {
        std::string why;
        if (!DrawTest_Start(320, 200, MenuTest_Data(MenuTest_Pictures()), &why))
            GTEST_SKIP() << why;
        opened = true;
        MenuTest_StartMenus();
        scr_console_height = 0;
        // The clock is set by hand and moves only when a test moves it, so timed drawing comes out
        // the same on each run.
        host_real_seconds = 1.0;
    }
    void TearDown() override {
        if (opened)
            GLTest_CloseWindow();
    }
    // Writes a picture to be looked at and compares nothing. The clear is needed because a page
    // draws only its own parts, and the previous page would show through. Menu_Draw can also
    // change the page, as the search test relies on.
    void Shot(const std::string &name) {
        glClear(GL_COLOR_BUFFER_BIT);
        Menu_Draw();
        GLTest_WritePng(GLTest_PictureDir() + "/" + name + ".png", GLTest_ReadPixels(320, 200),
                        320, 200);
    }
};

TEST_F(MenuMultiGL, EveryPageAsDrawn) {
    // Packs both colours in one number, 3 * 16 + 4 = 52; set before the setup page opens so that
    // the page shows them.
    Cvar_Set("_cl_color", "52");        // shirt 3, pants 4
    OpenFromGame(Menu_MultiPlayer_f);
    Shot("menu_multiplayer");
    Menu_Setup_f();
    MenuTest_PressTimes(K_UPARROW, 3);
    Shot("menu_setup");
    Menu_Net_f();
    Shot("menu_net");
    OpenLan(true);
    MenuTest_Type("10.0.0.7");
    // Filled in by hand, as no connection is tried here, to get the message into the picture.
    COM_StrCopy(menu_return_reason, "Server is full");
    Shot("menu_lanconfig");
    OpenLan(false);
    Menu_Keydown(K_ENTER);
    MenuTest_Press({K_DOWNARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW,
                    K_RIGHTARROW});
    Shot("menu_gameoptions");           // with the player-limit warning
    // The single line comes from ENTER on the new-game LAN page; drawing, typing and changing the
    // player count queue nothing.
    EXPECT_EQ(MenuTest_TakeQueued(), "stopdemo\n");
}

TEST_F(MenuMultiGL, TheSearchEndsInTheSortedListOrBackOnTheLanPage) {
    // Nothing found: the message for 3 seconds, then the LAN page.
    net_search_active = 1;
    // Opened with the search flag already set, so no real search starts; clearing it afterwards
    // looks to the page like a search that has ended.
    OpenFromGame(Menu_Search_f);
    net_search_active = 0;
    net_server_count = 0;
    Shot("menu_search");
    EXPECT_EQ(menu_state, MENU_SEARCH);
    // The clock stands at 1.0 when the page opens and is first drawn. At 3.9 the three seconds are
    // not over and the message stays; at 4.1 they are, and the next drawing changes the page.
    host_real_seconds += 2.9;
    Menu_Draw();
    EXPECT_EQ(menu_state, MENU_SEARCH);
    host_real_seconds += 0.2;
    Menu_Draw();
    EXPECT_EQ(menu_state, MENU_LANCONFIG);

    // Found: the list, sorted by name at its first drawing.
    AddServer(0, "Zephyr", "kel1m4", "10.0.0.3:26000", 1, 4);
    AddServer(1, "Anvil", "kel2m1", "10.0.0.1:26000", 0, 0);
    AddServer(2, "Kiln", "kel1m1", "10.0.0.2:26000", 7, 8);
    net_server_count = 3;
    net_search_active = 1;
    OpenFromGame(Menu_Search_f);
    net_search_active = 0;
    // This drawing notices the end of the search and moves on to the list; the list itself is
    // first drawn, and so sorted, in Shot below.
    Menu_Draw();
    EXPECT_EQ(menu_state, MENU_SERVERLIST);
    COM_StrCopy(menu_return_reason, "No Response");
    Shot("menu_serverlist");
    // Sorted, the names run Anvil, Kiln, Zephyr, so one step down is Kiln at 10.0.0.2. Unsorted,
    // the same row would be Anvil at 10.0.0.1.
    Menu_Keydown(K_DOWNARROW);
    Menu_Keydown(K_ENTER);
    EXPECT_EQ(MenuTest_TakeQueued(), "connect \"10.0.0.2:26000\"\n") << "Kiln after Anvil";
}
