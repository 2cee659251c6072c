// vid_menu_test.cpp: the video page of the menus: the fullscreen modes in three columns with
// the current one in white, the hints below them, and ESCAPE back to the options page; drawn
// on real GL from pictures made by the data tools.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/vid.h"
#include "tests/render/draw_fixture.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

// Draws the modes page on a real GL window and compares it with a screen that Expected composes
// from the same mode list; a separate test feeds keys to the page without opening a window.
// SetModes fills the global list, and both VID_DrawModesMenu and Expected read the descriptions
// from it, so it has to run before either of them. vid_modenum selects the entry drawn in white.
// The fixture's TearDown closes the window and empties the list again.
#define GL_WIDTH  400
#define GL_HEIGHT 300
// Half of what the window leaves beside the 320 pixel menu: (400 - 320) / 2 = 40, so it must
// follow GL_WIDTH.
#define GL_SHIFT  40                    // the menu space sits 40 pixels in

// A mode list of the window and count fullscreen entries, described as the list describes
// them.
void SetModes(int count) {
    // Entry 0 is the window, so fullscreen mode i is simply entry i and the list is one longer
    // than count.
    vid_nummodes = count + 1;
    vid_modes[0] = vidmode_t{VID_MODE_WINDOWED, 640, 480, 0, 1, 0, 0, 0, {}};
    snprintf(vid_modes[0].description, VID_MODE_DESC, "640x480");
    for (int i = 1; i <= count; i++) {
        vidmode_t &m = vid_modes[i];
        // Each entry gets its own size, so one drawn in the wrong cell shows up: entry 1 reads
        // 336x208x16 and entry 7 reads 432x256x16.
        m = vidmode_t{VID_MODE_FULLSCREEN, 320 + 16 * i, 200 + 8 * i, 0, 1, 1, 16, 0, {}};
        snprintf(m.description, VID_MODE_DESC, "%dx%dx%d", m.width, m.height, m.bpp);
    }
    vid_use_desktop = 0;
}

struct vid_screen_t : draw_screen_t {
    vid_screen_t() : draw_screen_t(GL_WIDTH, GL_HEIGHT, {0, 0, 0}) {}
    // Takes x in menu space and adds the shift here; y is used as it is. A set of 128 picks the
    // upper half of the character set, 0 the white one.
    void Print(int x, int y, const std::string &text, int set) {
        for (size_t i = 0; i < text.size(); i++) {
            int c = ((uint8_t)text[i] + set) & 255;
            // Skips the blank of both halves, 32 and 160.
            if ((c & 127) != ' ')
                Char(x + GL_SHIFT + 8 * (int)i, y, c);
        }
    }
};

TEST(VidMenu, EscapeGoesBackToTheOptionsAndOtherKeysAreIgnored) {
    Test_StartEngine();
    Key_Init();
    Menu_ResetSettingsState();
    Menu_InstallVideoHooks(VID_DrawModesMenu, VID_ModesMenuKey);
    Menu_Video_f();
    for (int key : {(int)K_ENTER, (int)K_UPARROW, (int)'y', (int)K_BACKSPACE}) {
        Menu_Video_Key(key);
        EXPECT_EQ(menu_state, MENU_VIDEO) << key;
    }
    // Cleared after the ignored keys, so the 1 expected below can only come from ESCAPE.
    menu_enter_sound = 0;
    Menu_Video_Key(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    EXPECT_EQ(key_dest, KEYDEST_MENU);
    EXPECT_EQ(menu_enter_sound, 1);
    Menu_ResetSettingsState();
}

class VidMenuGL : public ::testing::Test {
protected:
    bytes_t title = DrawTest_Pattern(128, 16, 9, false);
    // Set only once the window is up; TearDown closes nothing otherwise.
    bool    opened = false;

    void Start() {
        draw_test_data_t data;
        data.files = {{"gfx/vidmodes.lmp", DrawTest_Lmp(128, 16, title)}};
        std::string why;
        // The skip returns from Start alone, so a test that calls it must check opened before
        // drawing.
        if (!DrawTest_Start(GL_WIDTH, GL_HEIGHT, data, &why))
            GTEST_SKIP() << why;
        opened = true;
        Menu_Init();
    }
    void TearDown() override {
        if (opened)
            GLTest_CloseWindow();
        // These globals outlive the fixture, so the next test would otherwise see this one's
        // modes.
        vid_nummodes = 0;
        vid_modenum = -1;
    }
    // The page as it must look for count fullscreen modes, the current one in white.
    vid_screen_t Expected(int count, int current, bool with_title = true) {
        vid_screen_t screen;
        if (with_title)
            screen.Picture((320 - 128) / 2 + GL_SHIFT, 4, 128, 16, title);
        if (count > 0)
            screen.Print(16, 36, "Fullscreen Modes (WIDTHxHEIGHTxBPP)", 128);
        // Entries run across, then down: i = 4 lands in column 1 of row 1, at x 112 and y 60.
        static const int columns[] = {8, 112, 216};
        for (int i = 0; i < count; i++)
            screen.Print(columns[i % 3], 52 + 8 * (i / 3), vid_modes[i + 1].description,
                         i + 1 == current ? 0 : 128);
        // Rows rounded up: 7 modes take 3, 3 take 1 and none take 0, which puts the first hint at
        // y 84, 68 or 60.
        int r = (count + 2) / 3;
        screen.Print(24, 8 * r + 60, "Video modes must be set from the", 128);
        screen.Print(24, 8 * r + 68, "command line with -width <width>", 128);
        screen.Print(24, 8 * r + 76, "and -bpp <bits-per-pixel>", 128);
        screen.Print(24, 8 * r + 92, "Select windowed mode with -window", 128);
        return screen;
    }
};

TEST_F(VidMenuGL, ModesInThreeColumnsWithTheCurrentInWhite) {
    Start();
    if (!opened)
        return;
    static const struct {
        const char *what;
        int         count, current;
        const char *picture;
    } cases[] = {
        {"seven modes make three rows", 7, 5, "vid_menu_modes"},
        {"a full row", 3, 1, "vid_menu_three"},
        {"only the window: no list", 0, 0, "vid_menu_window_only"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetModes(c.count);
        vid_modenum = c.current;
        // Without this the longer list of the case before would remain around a shorter one.
        glClear(GL_COLOR_BUFFER_BIT);
        VID_DrawModesMenu();
        EXPECT_EQ(DrawTest_Compare(Expected(c.count, c.current), c.picture), 0);
    }
}

TEST_F(VidMenuGL, AMissingTitleLeavesTheListAlone) {
    draw_test_data_t data;
    std::string      why;
    // data names no files, so the title picture cannot be found.
    if (!DrawTest_Start(GL_WIDTH, GL_HEIGHT, data, &why))
        GTEST_SKIP() << why;
    opened = true;
    Menu_Init();
    SetModes(2);
    // The window is current, so neither fullscreen entry is white.
    vid_modenum = 0;
    VID_DrawModesMenu();
    EXPECT_EQ(DrawTest_Compare(Expected(2, 0, false), "vid_menu_no_title"), 0);
}

}  // namespace
