// menu_help_test.cpp: the help pages' order and the quit confirmation: where it returns to,
// the host's "quit" opening it, "y" ending the program; both drawn on real GL from pictures
// made by the data tools.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/sys.h"
#include "host/host.h"
#include "render/vid.h"
#include "tests/render/draw_fixture.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

//==== Fixture =================================================================================

// A fresh engine with the keys, the host's "quit", the game having the keys, no menu art.
void StartQuit(void) {
    Test_StartEngine();
    Key_Init();
    Cmd_AddCommand("quit", Host_Quit_f);
    Menu_ResetSettingsState();
    vid_modestate = VID_STATE_WINDOWED;
    key_dest = KEYDEST_GAME;
    menu_state = MENU_NONE;
    menu_enter_sound = 0;
    menu_art_flag = 0;
    // Drops what the setup printed, so a test that compares the console text sees just what its
    // own commands wrote.
    Test_TakeConsole();
}

// A key as the key handler gives it to whoever has the keys; SHIFT is held for capitals.
void Type(int key) {
    // A capital is typed as a keyboard does it: 'N' (78) becomes 78 - 65 + 97 = 110, 'n', with
    // SHIFT held. SHIFT must go down before the letter and come up after it, or the letter would
    // arrive small. Other keys pass through unchanged.
    bool shift = key >= 'A' && key <= 'Z';
    if (shift)
        Key_HandleEvent(K_SHIFT, 1);
    Key_HandleEvent(shift ? key - 'A' + 'a' : key, 1);
    // The release uses the same code as the press, so no key is left held for the next call.
    Key_HandleEvent(shift ? key - 'A' + 'a' : key, 0);
    if (shift)
        Key_HandleEvent(K_SHIFT, 0);
}

//==== Quit confirmation =======================================================================

TEST(MenuQuit, NoAndEscapeReturnWhereTheQuitPageWasOpened) {
    // Each row gives where the keys and the menu stood before the page opened, the answering key,
    // and what must hold afterwards. The enter sound is expected just in the rows that return to a
    // menu page; closing the menu is silent.
    static const struct {
        const char *what;
        int         dest_before;
        menustate_t state_before;
        int         key;
        int         dest_after;
        menustate_t state_after;
        int         enter_sound;
    } cases[] = {
        {"from the game, n closes the menu", KEYDEST_GAME, MENU_NONE, 'n', KEYDEST_GAME,
         MENU_NONE, 0},
        {"from the console, n closes to the game", KEYDEST_CONSOLE, MENU_NONE, 'n',
         KEYDEST_GAME, MENU_NONE, 0},
        {"from the options page, escape goes back to it", KEYDEST_MENU, MENU_OPTIONS,
         K_ESCAPE, KEYDEST_MENU, MENU_OPTIONS, 1},
        {"from the main menu, N goes back to it", KEYDEST_MENU, MENU_MAIN, 'N', KEYDEST_MENU,
         MENU_MAIN, 1},
        {"a page left behind without the menu is not returned to", KEYDEST_GAME,
         MENU_OPTIONS, K_ESCAPE, KEYDEST_GAME, MENU_NONE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartQuit();
        key_dest = c.dest_before;
        menu_state = c.state_before;
        Menu_Quit_f();
        EXPECT_EQ(key_dest, KEYDEST_MENU);
        EXPECT_EQ(menu_state, MENU_QUIT);
        EXPECT_EQ(menu_enter_sound, 1);
        // Opening the page has just set this to 1, so it is cleared here. Otherwise the check
        // after the answering key could not tell a new sound from the old one.
        menu_enter_sound = 0;
        // Keys that answer nothing must leave the page open. The casts give the braced list one
        // element type, which the range loop needs, since a character literal alone is a char.
        for (int other : {(int)'x', (int)' ', (int)K_ENTER, (int)K_UPARROW}) {
            Type(other);
            EXPECT_EQ(menu_state, MENU_QUIT) << other;
        }
        Type(c.key);
        EXPECT_EQ(key_dest, c.dest_after);
        EXPECT_EQ(menu_state, c.state_after);
        EXPECT_EQ(menu_enter_sound, c.enter_sound);
    }
}

// The page to return to is taken at the first opening only. If a later opening stored it again, it
// would store the quit page itself, and 'n' would lead back to the question instead of to the
// options page.
TEST(MenuQuit, OpeningTwiceKeepsThePageToReturnTo) {
    StartQuit();
    Menu_Options_f();
    Menu_Quit_f();
    Menu_Quit_f();
    // The third opening goes through the host's command, which must keep the stored page just as
    // the direct calls do.
    Cmd_Execute("quit", CMD_FROM_BUFFER);
    Type('n');
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
}

// The host's "quit" asks first unless the console has the keys; that remaining case ends the
// program at once and is tested in YesEndsTheProgram.
TEST(MenuQuit, TheHostsQuitOpensThePageWhileTheGameOrAMenuHasTheKeys) {
    static const struct {
        const char *what;
        int         dest;
    } cases[] = {{"game", KEYDEST_GAME}, {"menu", KEYDEST_MENU}, {"chat", KEYDEST_MESSAGE}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartQuit();
        key_dest = c.dest;
        Cmd_Execute("quit", CMD_FROM_BUFFER);
        EXPECT_EQ(key_dest, KEYDEST_MENU);
        EXPECT_EQ(menu_state, MENU_QUIT);
    }
    // A client's string command never reaches the page.
    StartQuit();
    // The same text with the client as its source. Keys and menu must stay exactly as StartQuit
    // left them.
    Cmd_Execute("quit", CMD_FROM_CLIENT);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(menu_state, MENU_NONE);
}

// EXPECT_EXIT runs its block in a child process, so the engine is started inside the block and the
// exit does not end the test program. Code 7 marks a quit that returned: the test demands code 0,
// so reaching exit(7) fails it.
TEST(MenuQuit, YesEndsTheProgram) {
    // The capital goes through Type's SHIFT handling, so both forms of the answer are covered.
    for (int key : {'y', 'Y'}) {
        SCOPED_TRACE(key);
        EXPECT_EXIT(
            {
                StartQuit();
                Cmd_Execute("quit", CMD_FROM_BUFFER);
                Type(key);
                exit(7);            // not reached when the host's quit exits
            },
            ::testing::ExitedWithCode(0), "");
    }
    // From the console the host's quit exits at once.
    EXPECT_EXIT(
        {
            StartQuit();
            key_dest = KEYDEST_CONSOLE;
            Cmd_Execute("quit", CMD_FROM_BUFFER);
            exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

//==== Help pages ==============================================================================

TEST(MenuHelp, TheGamesOwnMenuArtHasNoHelp) {
    StartQuit();
    menu_art_flag = 1;
    // StartQuit registers only "quit", so this test adds the help command itself.
    Cmd_AddCommand("help", Menu_Help_f);
    Cmd_Execute("help", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "No help available\n");
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_EQ(menu_state, MENU_NONE);
    // With the flag cleared the same function opens the page, which shows that the flag alone made
    // the difference above.
    menu_art_flag = 0;
    Menu_Help_f();
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    EXPECT_EQ(menu_state, MENU_HELP);
    EXPECT_EQ(menu_enter_sound, 1);
    // The key goes straight to the page's own handler. Escape leads to the main menu, not back to
    // the game the page was opened from.
    Menu_Help_Key(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_MAIN);
}

//==== Pages on GL =============================================================================

#define GL_WIDTH  400
#define GL_HEIGHT 300
// Half of what the window has beyond the 320 wide menu space: (400 - 320) / 2. It must change
// together with GL_WIDTH.
#define GL_SHIFT  40                    // the menu space sits 40 pixels in

// The pixels are kept beside the path so that the ".lmp" file and the expected screen are both
// built from the same bytes.
struct help_gl_pic_t {
    std::string path;
    int         width, height;
    bytes_t     pixels;
};

// The screen a test expects, built without GL on a black ground. Its methods take menu coordinates
// and add GL_SHIFT to x; y is passed on as it is, because the menu space starts at the top of the
// window.
struct help_screen_t : draw_screen_t {
    help_screen_t() : draw_screen_t(GL_WIDTH, GL_HEIGHT, {0, 0, 0}) {}
    void MenuPicture(int x, int y, const help_gl_pic_t &pic) {
        Picture(x + GL_SHIFT, y, pic.width, pic.height, pic.pixels);
    }
    void PrintWhite(int x, int y, const std::string &text) {
        for (size_t i = 0; i < text.size(); i++) {
            // The cast keeps codes above 127 positive. Masking with 127 skips the space in both
            // halves of the character set, 32 and 160, while a newline is not skipped and is drawn
            // as character 10.
            int c = (uint8_t)text[i];
            if ((c & 127) != ' ')
                Char(x + GL_SHIFT + 8 * (int)i, y, c);
        }
    }
};

class MenuHelpGL : public ::testing::Test {
protected:
    std::vector<help_gl_pic_t> pics;
    // Set once the window exists. The skip inside Start returns from Start alone, so each test
    // must look at this flag and return itself, and TearDown closes the window only when there is
    // one.
    bool                       opened = false;

    void Add(const std::string &path, int w, int h, int seed, bool holes) {
        pics.push_back({path, w, h, DrawTest_Pattern(w, h, seed, holes)});
    }
    void Start() {
        // Sides of powers of two reach the screen texel for texel; the box tiles have holes,
        // so the page under the quit box shows through them.
        for (int i = 0; i < 6; i++)
            Add("gfx/help" + std::to_string(i) + ".lmp", 64, 32, 10 + i, false);
        static const char *const narrow[] = {"tl", "ml", "bl", "tr", "mr", "br"};
        static const char *const wide[] = {"tm", "mm", "mm2", "bm"};
        // The seeds run on from 20 to 29 over both lists, apart from 10 to 15 for the help pages
        // and 40 for the title. Each picture so has its own seed, and a tile drawn in the wrong
        // place can be noticed.
        int seed = 20;
        for (const char *n : narrow)
            Add(std::string("gfx/box_") + n + ".lmp", 8, 8, seed++, true);
        for (const char *n : wide)
            Add(std::string("gfx/box_") + n + ".lmp", 16, 8, seed++, true);
        Add("gfx/p_option.lmp", 128, 16, 40, false);
        draw_test_data_t data;
        for (const auto &p : pics)
            data.files.push_back({p.path, DrawTest_Lmp(p.width, p.height, p.pixels)});
        std::string why;
        if (!DrawTest_Start(GL_WIDTH, GL_HEIGHT, data, &why))
            GTEST_SKIP() << why;
        opened = true;
        Key_Init();
        Menu_Init();
        Menu_ResetSettingsState();
        vid_modestate = VID_STATE_FULLSCREEN;
        key_dest = KEYDEST_GAME;
        menu_state = MENU_NONE;
        menu_art_flag = 0;
        // A fixed time, so that anything a page draws by the clock is the same in each run.
        host_real_seconds = 0;
        Test_TakeConsole();
    }
    void TearDown() override {
        if (opened)
            GLTest_CloseWindow();
    }
    // The reference points into pics, so it holds only until another picture is added. An unknown
    // path throws, which fails the test instead of comparing against nothing.
    const help_gl_pic_t &Pic(const std::string &path) {
        for (const auto &p : pics)
            if (p.path == path)
                return p;
        throw std::runtime_error(path);
    }
    // The quit box of 38 characters by 23 lines at the menu's corner.
    void QuitBox(help_screen_t &screen) {
        // Draws one column of tiles: the top at y 0, 23 rows from y 8 to 184, and the bottom at
        // 192, which makes the box 200 high. The first row has its own tile because the middle
        // columns use "mm" there and "mm2" below it.
        auto column = [&](int x, const char *top, const char *first, const char *middle,
                          const char *bottom) {
            screen.MenuPicture(x, 0, Pic(top));
            for (int n = 0; n < 23; n++)
                screen.MenuPicture(x, 8 + 8 * n, Pic(n == 0 ? first : middle));
            screen.MenuPicture(x, 8 * 24, Pic(bottom));
        };
        column(0, "gfx/box_tl.lmp", "gfx/box_ml.lmp", "gfx/box_ml.lmp", "gfx/box_bl.lmp");
        // 19 columns of 16 pixels are the 38 characters of 8. With the 8 wide sides the box spans
        // 8 + 304 + 8 = 320, the whole menu space.
        for (int i = 0; i < 19; i++)
            column(8 + 16 * i, "gfx/box_tm.lmp", "gfx/box_mm.lmp", "gfx/box_mm2.lmp",
                   "gfx/box_bm.lmp");
        column(8 + 16 * 19, "gfx/box_tr.lmp", "gfx/box_mr.lmp", "gfx/box_mr.lmp",
               "gfx/box_br.lmp");
        // The text comes after the tiles so that it lies on top of them. The two leading spaces
        // draw nothing, which puts the first letter at x 16 + 16 = 32.
        screen.PrintWhite(16, 12, "  Kelvane \n\n");
        screen.PrintWhite(16, 180, "Press y to exit\n");
    }
};

TEST_F(MenuHelpGL, ArrowsTurnThePagesRoundInBothDirections) {
    Start();
    if (!opened)
        return;
    // Up and right go forward, down and left go back, over pages 0 to 5. Five ups reach page 5 and
    // the right arrow after them wraps to 0; two lefts from 0 pass 5 and end on 4.
    static const struct {
        const char      *what;
        std::vector<int> keys;
        int              page;
    } cases[] = {
        {"the first page", {}, 0},
        {"up is the next", {K_UPARROW}, 1},
        {"right is the next", {K_RIGHTARROW, K_RIGHTARROW}, 2},
        {"after the last comes the first", {K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW,
                                            K_UPARROW, K_RIGHTARROW}, 0},
        {"down from the first is the last", {K_DOWNARROW}, 5},
        {"left is the previous", {K_LEFTARROW, K_LEFTARROW}, 4},
        {"other keys stay", {'a', K_ENTER}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Opening must start at page 0 each time: the case before the last ends on page 4, and the
        // last expects 0 without turning a page.
        Menu_Help_f();
        for (int key : c.keys) {
            menu_enter_sound = 0;
            Menu_Help_Key(key);
            EXPECT_EQ(menu_enter_sound, key == 'a' || key == K_ENTER ? 0 : 1);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        Menu_Help_Draw();
        help_screen_t expected;
        expected.MenuPicture(0, 0, Pic("gfx/help" + std::to_string(c.page) + ".lmp"));
        EXPECT_EQ(DrawTest_Compare(expected, "menu_help_" + std::to_string(c.page)), 0);
    }
}

TEST_F(MenuHelpGL, QuitBoxOverTheGameAndOverTheOptionsPage) {
    Start();
    if (!opened)
        return;
    Menu_Quit_f();
    Menu_Quit_Draw();
    help_screen_t over_game;
    QuitBox(over_game);
    EXPECT_EQ(DrawTest_Compare(over_game, "menu_quit"), 0);

    // Opened from the options page, that page is drawn first, its background skipped.
    Type('n');
    Menu_Options_f();
    Menu_Quit_f();
    glClear(GL_COLOR_BUFFER_BIT);
    menu_enter_sound = 0;
    Menu_Quit_Draw();
    // The options page was drawn from within the quit page's drawing. Afterwards the quit page
    // must still be the current one and the mark for a page drawn underneath must be cleared.
    EXPECT_EQ(menu_state, MENU_QUIT);
    EXPECT_EQ(menu_redraw_under, 0);
    std::vector<uint8_t> got = GLTest_ReadPixels(GL_WIDTH, GL_HEIGHT);
    GLTest_WritePng(GLTest_PictureDir() + "/menu_quit_over_options.png", got, GL_WIDTH,
                    GL_HEIGHT);
    // The options title shows through a hole of the box at its top edge, the screen beside
    // the menu space stays black (nothing dimmed it), and the box is as over the game.
    help_screen_t under;
    // The expected screen holds only the title and the box, not the other contents of the options
    // page, so the whole window cannot be compared. The title covers x 96 to 223 and y 4 to 19 of
    // the menu space, and the loops below visit exactly that area.
    under.MenuPicture((320 - 128) / 2, 4, Pic("gfx/p_option.lmp"));
    QuitBox(under);
    int title_pixels = 0, differ = 0;
    for (int y = 4; y < 20; y++)
        for (int x = 96 + GL_SHIFT; x < 224 + GL_SHIFT; x++) {
            size_t i = ((size_t)y * GL_WIDTH + x) * 3;
            if (memcmp(&got[i], &under.rgb[i], 3))
                differ++;
            // Counts where the title changes the expected picture. Without this count the test
            // could pass with a box that hides the title completely.
            if (memcmp(&under.rgb[i], &over_game.rgb[i], 3))
                title_pixels++;
        }
    EXPECT_GT(title_pixels, 100);
    EXPECT_EQ(differ, 0);
    for (int y = 0; y < GL_HEIGHT; y++)
        for (int x = 0; x < GL_SHIFT; x++)
            ASSERT_EQ(got[((size_t)y * GL_WIDTH + x) * 3 + 2], 0) << x << "," << y;
}

}  // namespace
