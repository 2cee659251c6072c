// vid_main_test.cpp: the window code over a display of the test's own (mode lists, the choice
// from the command line, console sizes, gamma, mode setting and its fallback), the key and
// wheel translation, the RGBA palette, the extension test, and the start-up on a real GL
// context.
#include "render/vid.h"

#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "model/model.h"
#include "platform/sys_video.h"
#include "render/gl_texture.h"
#include "render/render.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"
#include "ui/menu.h"

namespace {

//==== A display of the test's own =============================================================

struct test_display_t {
    std::vector<std::array<int, 3>> modes;      // what the display lists: width, height, bpp
    std::vector<std::array<int, 3>> testable;   // what a switch test accepts besides the list
    // The 1024 x 768 default also matters to the window tests: a window asked for at exactly this
    // size opens without a frame, while one of another size keeps it.
    int  desktop_width = 1024, desktop_height = 768;
    // gamma_readable = false makes the read fail with the ramp left unwritten; gamma_settable is
    // simply the result of the set call, which records its ramp either way.
    bool gamma_readable = true, gamma_settable = true;
    // refuse_fullscreen lets a windowed request through, so the fallback can succeed; refuse_all
    // turns down the fallback as well.
    bool refuse_fullscreen = false, refuse_all = false;
    bool real_window = false;                   // open a real offscreen GL window
    // Calls are counted even when they fail, so a count of 0 proves that the hardware was left
    // alone.
    int  gamma_gets = 0, gamma_sets = 0;
    uint16_t last_ramp[3][256] = {};
    struct window_t { int width, height, fullscreen, borderless; };
    // Requests in the order they came, refused ones included: after a fallback, entry 0 is the
    // refused mode and entry 1 the window that replaced it.
    std::vector<window_t> windows;
};

// One global object, because the functions in vid_display_t are plain pointers and take no context
// argument. StartVid puts it back to its defaults.
test_display_t test_display;

// Enumerates by index: the 0 for an index past the end tells the caller that the list is over, and
// the outputs are left unwritten then.
int TestDisplayMode(int n, int *width, int *height, int *bpp) {
    if (n < 0 || n >= (int)test_display.modes.size())
        return 0;
    *width = test_display.modes[n][0];
    *height = test_display.modes[n][1];
    *bpp = test_display.modes[n][2];
    return 1;
}

// A mode passes on an exact match of all three numbers, in either list. Modes in testable alone
// are never enumerated, so the code under test finds them only by asking for them.
int TestTestMode(int width, int height, int bpp) {
    for (const auto *list : {&test_display.modes, &test_display.testable})
        for (const auto &m : *list)
            if (m[0] == width && m[1] == height && m[2] == bpp)
                return 1;
    return 0;
}

void TestDesktopSize(int *width, int *height) {
    *width = test_display.desktop_width;
    *height = test_display.desktop_height;
}

// Hands out a straight ramp over the full 16-bit range: 255 * 257 = 65535. At index 128 it holds
// 32896, where a ramp built for gamma 1 holds 128 << 8 = 32768, so a test can tell the display's
// own ramp from a computed one.
int TestGetGamma(uint16_t ramp[3][256]) {
    test_display.gamma_gets++;
    if (!test_display.gamma_readable)
        return 0;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            ramp[c][i] = (uint16_t)(i * 257);
    return 1;
}

int TestSetGamma(const uint16_t ramp[3][256]) {
    test_display.gamma_sets++;
    // The size comes from the destination because the parameter is really a pointer to rows of
    // 256; its own sizeof would be that of a pointer.
    memcpy(test_display.last_ramp, ramp, sizeof(test_display.last_ramp));
    return test_display.gamma_settable;
}

// Switching the display succeeds for whatever is asked; a refused mode is played by
// TestCreateWindow instead.
int TestChangeDisplayMode(int width, int height, int bpp) {
    return 1;
}

int TestCreateWindow(const char *title, int width, int height, int fullscreen, int borderless) {
    // Logged before the refusal below, so that tests can see the attempts that failed.
    test_display.windows.push_back({width, height, fullscreen, borderless});
    if (test_display.refuse_all || (fullscreen && test_display.refuse_fullscreen))
        return 0;
    // The fullscreen flag is passed on as 0: even with a real window the test does not take over a
    // display. The request as it was made is already in the log.
    if (test_display.real_window)
        return Sys_CreateWindow(title, width, height, 0, borderless);
    return 1;
}

// The entries are matched by position, so their order has to follow the members of vid_display_t.
const vid_display_t test_vid_display = {
    TestDisplayMode, TestTestMode, TestDesktopSize, TestGetGamma, TestSetGamma,
    TestChangeDisplayMode, TestCreateWindow,
};

double test_clock;

// A fresh engine with the command line, the test display, and the window code's state as a
// new process has it.
void StartVid(std::initializer_list<const char *> args, std::vector<std::array<int, 3>> modes = {},
              bool register_variables = true) {
    // Because the display is reset in here, a test must set its flags, desktop size and testable
    // list after this call; anything set before it is lost.
    Test_StartEngine(args);
    test_display = test_display_t();
    test_display.modes = modes;
    vid_display = &test_vid_display;
    sys_test_clock = &test_clock;           // the settling naps after a mode change
    vid = viddef_t();
    vid_nummodes = 0;
    // -1 means no mode at all, as 0 is already the number of the windowed entry.
    vid_modenum = -1;
    vid_window_only = vid_use_desktop = 0;
    vid_modestate = VID_STATE_UNSET;
    vid_initialized = vid_can_alt_tab = vid_was_suspended = vid_sound_active = 0;
    vid_app_active = vid_app_minimized = 0;
    vid_gamma = 1.0f;
    vid_hardware_gamma_off = vid_gamma_available = vid_gamma_applied = 0;
    vid_full_sbar = 0;
    // Entry points found by an earlier test belong to a context that is gone. Clearing them also
    // lets the start-up test conclude from a non-null pointer that this start fetched it.
    gl_mtexable = 0;
    gl_mtexcoord_fn = nullptr;
    gl_select_texture_fn = nullptr;
    gl_bind_texture_fn = nullptr;
    // The fixture for the real start-up passes false and goes through VID_InitVideo; the other
    // tests call single steps of the window code and get these three variables from here.
    if (!register_variables)
        return;
    for (cvar_t *v : {&vid_mode, &_windowed_mouse, &ztrick})
        Cvar_RegisterVariable(v);
}

// The order fixes the numbering: the windowed mode becomes entry 0 and the fullscreen modes follow
// from 1, which is what the choice and the tests count on.
int ChooseFrom(void) {
    VID_InitWindowed();
    VID_InitFullscreenModes();
    return VID_ChooseMode();
}

}  // namespace

//==== The mode list and the choice ============================================================

TEST(VidMain, ChoosesTheModeTheCommandLineAsksFor) {
    // Entry 0 is the window, so a mode's number is its place in this list counted from 1: -mode 3
    // is the third item, 800 x 600 at 32 bits. No item has 15 bits, which forces the search for a
    // default depth to move on to 16.
    const std::vector<std::array<int, 3>> usual = {
        {640, 480, 16}, {800, 600, 16}, {800, 600, 32}, {1024, 768, 16}, {1024, 768, 32},
        {1024, 600, 32}};
    // The derived heights are 3/4 of the width: 320 gives 240, 800 gives 600 and 1200 gives 900.
    // Where a width exists at 16 and at 32 bits, the search without -bpp stops at 16; 1024 x 600
    // exists only at 32, so narrowing by height makes it go on to that depth.
    static const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        int                                mode;           // -1: just check the size
        int                                width, height, bpp;
    } cases[] = {
        {"-window -width 300 is raised to 320 x 240", {"-window", "-width", "300"}, 0, 320, 240, 0},
        {"-window -width 800 gets the 4:3 height", {"-window", "-width", "800"}, 0, 800, 600, 0},
        {"-window height at least 240", {"-window", "-height", "100"}, 0, 640, 240, 0},
        {"-window -height given", {"-window", "-width", "700", "-height", "500"}, 0, 700, 500, 0},
        {"default: 640 at 15 bits falls back to 16", {}, -1, 640, 480, 16},
        {"-width 800 gives 800 x 600", {"-width", "800"}, -1, 800, 600, 16},
        {"-width 1024 without 15 bits picks 16", {"-width", "1024"}, -1, 1024, 768, 16},
        {"-bpp 32 is taken as given", {"-width", "1024", "-bpp", "32"}, -1, 1024, 768, 32},
        {"-height narrows the search", {"-width", "1024", "-height", "600"}, -1, 1024, 600, 32},
        {"-mode picks by number", {"-mode", "3"}, 3, 800, 600, 32},
        {"-force adds a mode the list lacks",
         {"-force", "-width", "1000", "-height", "700", "-bpp", "16"}, -1, 1000, 700, 16},
        {"-force without -height takes 3/4 of the width",
         {"-force", "-width", "1200", "-bpp", "32"}, -1, 1200, 900, 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartVid(c.args, usual);
        int mode = ChooseFrom();
        if (c.mode >= 0)
            EXPECT_EQ(mode, c.mode);
        // Checked through the record and not the number, since a forced mode is added to the list
        // and its number is of no interest here.
        const vidmode_t *m = VID_GetMode(mode);
        EXPECT_EQ(m->width, c.width);
        EXPECT_EQ(m->height, c.height);
        EXPECT_EQ(m->bpp, c.bpp);
        // The cases that end in entry 0 are exactly those with -window, so the flag and the chosen
        // number must agree.
        EXPECT_EQ(vid_window_only, mode == 0);
    }
}

TEST(VidMain, ImpossibleChoicesAreFatal) {
    // An explicit -bpp gets no fallback: 24 bits fails although 640 x 480 exists at both 16 and
    // 32. A missing width fails after the depths have been tried.
    const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        std::vector<std::array<int, 3>>    modes;
        const char                        *message;
    } cases[] = {
        {"-bpp 24 without a 24-bit mode", {"-bpp", "24"}, {{640, 480, 16}, {640, 480, 32}},
         "Specified video mode not available"},
        {"a width no mode has, after every fallback", {"-width", "1280"}, {{640, 480, 16}},
         "Specified video mode not available"},
        {"no fullscreen mode without -window", {}, {}, "No RGB fullscreen modes available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartVid(c.args, c.modes);
        // The whole sequence runs inside the call, so the test does not depend on whether building
        // the list or choosing from it raises the error.
        EXPECT_EQ(Test_ExpectFatal([] { ChooseFrom(); }), c.message);
    }
}

TEST(VidMain, CurrentTakesTheDesktopSize) {
    // Neither listed mode has the desktop's size, so a match in the list cannot explain the
    // result: entry 1 is picked and its 800 x 600 is overwritten with 1920 x 1080.
    StartVid({"-current"}, {{800, 600, 32}, {640, 480, 32}});
    test_display.desktop_width = 1920;
    test_display.desktop_height = 1080;
    EXPECT_EQ(ChooseFrom(), 1);
    EXPECT_EQ(vid_modes[1].width, 1920);
    EXPECT_EQ(vid_modes[1].height, 1080);
    EXPECT_TRUE(vid_use_desktop);
    EXPECT_STREQ(VID_ModeName(1), "Desktop resolution (1920x1080)");
    // Entry 2 is still 640 x 480, yet it gets the same name: with vid_use_desktop set, the name is
    // built from the desktop's size whatever number is asked for.
    EXPECT_STREQ(VID_ModeName(2), "Desktop resolution (1920x1080)");
}

TEST(VidMain, FullscreenListFollowsTheDisplay) {
    // Halving needs a width of more than twice the height: 2560 > 2 * 1024 becomes 1280, while
    // 2048 is exactly twice and stays. In the first case the halved mode comes out equal to the
    // second listed one, which is then dropped as a repeat, so a single entry remains and it is
    // the halved one.
    const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        std::vector<std::array<int, 3>>    modes, testable;
        std::vector<std::string>           expected;       // descriptions from entry 1 on
        int                                halfscreen_entry;   // 0: none
    } cases[] = {
        {"a wide mode is halved", {}, {{2560, 1024, 32}, {1280, 1024, 32}}, {},
         {"1280x1024x32"}, 1},
        {"-noadjustaspect keeps it whole", {"-noadjustaspect"}, {{2560, 1024, 32}}, {},
         {"2560x1024x32"}, 0},
        {"twice as wide is not wide enough to halve", {}, {{2048, 1024, 32}}, {},
         {"2048x1024x32"}, 0},
        {"repeats (other refresh rates) are dropped", {},
         {{800, 600, 32}, {800, 600, 32}, {800, 600, 16}}, {}, {"800x600x32", "800x600x16"}, 0},
        {"fewer than 15 bits and oversized settings are dropped", {},
         {{640, 480, 8}, {20000, 480, 32}, {640, 480, 15}}, {}, {"640x480x15"}, 0},
        {"the small sizes at 16, then 32, then 24 bits", {}, {},
         {{512, 384, 24}, {320, 200, 32}, {400, 300, 16}}, {"400x300x16", "320x200x32",
                                                           "512x384x24"}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartVid(c.args, c.modes);
        // These sizes are absent from the enumeration and are found by probing. They are stored
        // here as 24, 32, 16 bits, so the expected order 16, 32, 24 can only come from the order
        // of the probes.
        test_display.testable = c.testable;
        VID_InitWindowed();
        VID_InitFullscreenModes();
        std::vector<std::string> got;
        for (int i = 1; i < vid_nummodes; i++)
            got.push_back(vid_modes[i].description);
        EXPECT_EQ(got, c.expected);
        for (int i = 1; i < vid_nummodes; i++) {
            EXPECT_EQ(vid_modes[i].type, VID_MODE_FULLSCREEN);
            // With halfscreen_entry 0 the comparison is false for each i, as the loop starts at 1;
            // so no fullscreen entry may be marked.
            EXPECT_EQ(vid_modes[i].halfscreen, i == c.halfscreen_entry);
        }
    }
}

TEST(VidMain, FullscreenListStopsAtItsSize) {
    // The widths all differ, so none is dropped as a repeat and the limit alone ends the list.
    std::vector<std::array<int, 3>> many;
    for (int i = 0; i < MAX_VID_MODES + 100; i++)
        many.push_back({320 + i, 1000, 32});     // never wide enough to be halved
    StartVid({}, many);
    VID_InitWindowed();
    VID_InitFullscreenModes();
    // The limit counts the windowed entry too, so at most MAX_VID_MODES - 1 fullscreen modes fit.
    EXPECT_EQ(vid_nummodes, MAX_VID_MODES);
}

// An empty list is just a message as long as -window is given; the same empty list without it is
// fatal. The count of 1 is the windowed entry.
TEST(VidMain, NoFullscreenModeIsReported) {
    StartVid({"-window"});
    VID_InitWindowed();
    VID_InitFullscreenModes();
    EXPECT_EQ(vid_nummodes, 1);
    EXPECT_NE(Test_TakeConsole().find("No fullscreen DIB modes found\n"), std::string::npos);
}

//==== Console size ============================================================================

TEST(VidMain, ConsoleSizeFromTheCommandLineIsCutToTheWindow) {
    // The size is settled in two steps. First the wish: the width from the switch, the height 3/4
    // of it unless -conheight says otherwise, with minimums of 320 and 200. Then the cut to the
    // window, which can shrink but not enlarge: 640 x 480 stays so in an 800 x 600 window. A width
    // of -8 wraps to 65536 - 8 = 65528, whose 3/4 is 49146, and it is the cut that brings it back
    // to 320 x 240.
    static const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        int                                conwidth, conheight;    // asked for
        int                                window_w, window_h;
        int                                width, height;          // the 2-D screen
    } cases[] = {
        {"default", {}, 640, 480, 640, 480, 640, 480},
        {"-conwidth 643 rounds down to 640", {"-conwidth", "643"}, 640, 480, 800, 600, 640, 480},
        {"-conwidth 100 is raised to 320", {"-conwidth", "100"}, 320, 240, 640, 480, 320, 240},
        {"-conheight replaces 3/4 of the width", {"-conwidth", "800", "-conheight", "100"}, 800,
         200, 1024, 768, 800, 200},
        {"a console wider than the window is cut", {"-conwidth", "1024"}, 1024, 768, 640, 480,
         640, 480},
        {"a negative width cannot leave the window", {"-conwidth", "-8"}, 65528, 49146, 320, 240,
         320, 240},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartVid(c.args);
        VID_ChooseConsoleSize();
        // The wish is compared before VID_FitConsole runs, so the two steps are tested apart.
        EXPECT_EQ(vid.conwidth, c.conwidth);
        EXPECT_EQ(vid.conheight, c.conheight);
        VID_FitConsole(c.window_w, c.window_h);
        EXPECT_EQ(vid.width, c.width);
        EXPECT_EQ(vid.height, c.height);
        EXPECT_EQ(vid.numpages, 2);
    }
}

//==== Mode setting ============================================================================

TEST(VidMain, SetModeOpensTheWindowAndCutsTheConsole) {
    // The console is asked for at 1024, wider than the 800 window, so that setting the mode has
    // something to cut. With -window the choice works without a fullscreen list.
    StartVid({"-window", "-width", "800", "-conwidth", "1024"});
    VID_InitWindowed();
    VID_ChooseConsoleSize();
    int mode = VID_ChooseMode();
    // Throws away what was printed so far, so that the message looked for at the end must come
    // from VID_SetMode.
    Test_TakeConsole();
    static const byte palette[768] = {};
    EXPECT_EQ(VID_SetMode(mode, palette), 1);

    // ASSERT and not EXPECT: the lines below index the list, which must not happen when it is
    // empty.
    ASSERT_EQ(test_display.windows.size(), 1u);
    EXPECT_EQ(test_display.windows[0].width, 800);
    EXPECT_EQ(test_display.windows[0].height, 600);
    EXPECT_EQ(test_display.windows[0].fullscreen, 0);
    EXPECT_EQ(test_display.windows[0].borderless, 0);
    EXPECT_EQ(vid_window_width, 800);
    EXPECT_EQ(vid_window_height, 600);
    EXPECT_EQ(vid.width, 800);
    EXPECT_EQ(vid.height, 600);
    EXPECT_EQ(vid_modestate, VID_STATE_WINDOWED);
    EXPECT_EQ(vid_modenum, 0);
    EXPECT_EQ(vid.recalc, 1);
    EXPECT_NE(Test_TakeConsole().find("Video mode 800x600 initialized.\n"), std::string::npos);
}

TEST(VidMain, WindowOfTheDesktopSizeHasNoFrame) {
    // Both sides equal the test display's default desktop, 1024 x 768.
    StartVid({"-window", "-width", "1024", "-height", "768"});
    VID_InitWindowed();
    static const byte palette[768] = {};
    VID_SetMode(VID_ChooseMode(), palette);
    ASSERT_EQ(test_display.windows.size(), 1u);
    EXPECT_EQ(test_display.windows[0].borderless, 1);
}

TEST(VidMain, FullscreenModeSetsTheDisplay) {
    // The display lists 2560, but the entry is stored halved, so -width 1280 is what finds it.
    StartVid({"-width", "1280"}, {{2560, 1024, 32}});
    int mode = ChooseFrom();
    static const byte palette[768] = {};
    VID_SetMode(mode, palette);
    ASSERT_EQ(test_display.windows.size(), 1u);
    // A halfscreen mode takes the whole display and draws on its left half.
    EXPECT_EQ(test_display.windows[0].width, 2560);
    EXPECT_EQ(test_display.windows[0].fullscreen, 1);
    EXPECT_EQ(vid_window_width, 1280);
    EXPECT_EQ(vid_modestate, VID_STATE_FULLSCREEN);
    // The description gives the halved width that the rest of the program sees, not the 2560 of
    // the display. Entry 0 has no size in its text while a fullscreen mode is active; in the
    // windowed state it has.
    EXPECT_STREQ(VID_ModeDescription(mode), "1280x1024x32 fullscreen");
    EXPECT_STREQ(VID_ModeDescription(0), "windowed");
}

TEST(VidMain, RefusedModeFallsBackToA640x480Window) {
    StartVid({"-width", "800"}, {{800, 600, 32}});
    int mode = ChooseFrom();
    // Set after the choice: the mode is listed and chosen normally, and fails only when its window
    // is opened.
    test_display.refuse_fullscreen = true;
    Test_TakeConsole();
    static const byte palette[768] = {};
    VID_SetMode(mode, palette);
    // The first entry is the refused fullscreen attempt, the second the fallback. The fallback is
    // 640 wide although the command line asked for 800, and the mode number and state must
    // describe the window that really opened.
    ASSERT_EQ(test_display.windows.size(), 2u);
    EXPECT_EQ(test_display.windows[1].width, 640);
    EXPECT_EQ(test_display.windows[1].height, 480);
    EXPECT_EQ(test_display.windows[1].fullscreen, 0);
    EXPECT_EQ(vid_modenum, 0);
    EXPECT_EQ(vid_modestate, VID_STATE_WINDOWED);
    EXPECT_EQ(vid_window_width, 640);
    std::string console = Test_TakeConsole();
    EXPECT_NE(console.find("mode 800x600x32 refused"), std::string::npos) << console;
    EXPECT_NE(console.find("Video mode 640x480 initialized."), std::string::npos) << console;
}

TEST(VidMain, NoWindowAtAllIsFatal) {
    StartVid({"-window"});
    VID_InitWindowed();
    test_display.refuse_all = true;
    // Static storage lets the lambda below use the palette without capturing it.
    static const byte palette[768] = {};
    std::string message = Test_ExpectFatal([] { VID_SetMode(VID_ChooseMode(), palette); });
    // rfind from position 0 is a test for the start of the string; what follows the bracket is
    // left open.
    EXPECT_EQ(message.rfind("Could not initialize GL (", 0), 0u) << message;
}

TEST(VidMain, ModeNumbersOutsideTheListAreFatal) {
    // A mode of -1 keeps the number that was chosen; 0 and above replace it. The list has one
    // fullscreen mode, so 0 and 1 both exist, but a number must also fit the kind of start: 1 is
    // refused with -window and 0 without it. The choice lets -mode 9 through, and VID_SetMode is
    // what stops it.
    static const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        int                                mode;
    } cases[] = {
        {"-mode past the list", {"-mode", "9"}, -1},
        {"a fullscreen number with -window", {"-window"}, 1},
        {"the windowed entry without -window", {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartVid(c.args, {{640, 480, 32}});
        int mode = ChooseFrom();
        if (c.mode >= 0)
            mode = c.mode;
        static const byte palette[768] = {};
        EXPECT_EQ(Test_ExpectFatal([&] { VID_SetMode(mode, palette); }), "Bad video mode\n");
    }
}

TEST(VidMain, ModeNamesAndTheirCommands) {
    StartVid({}, {{640, 480, 16}, {800, 600, 32}});
    VID_InitWindowed();
    VID_InitFullscreenModes();
    // The commands are added by hand because this test skips the full video start-up.
    Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
    Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);
    // Decides the text for entry 0: in the windowed state it includes the size.
    vid_modestate = VID_STATE_WINDOWED;
    EXPECT_STREQ(VID_ModeName(1), "640x480x16");
    // With three entries, 3 is the first number past the end. Names and descriptions answer a bad
    // number with null, so callers have to check.
    EXPECT_EQ(VID_ModeName(3), nullptr);
    EXPECT_EQ(VID_ModeDescription(-1), nullptr);
    EXPECT_STREQ(VID_ModeDescription(0), "640x480 windowed");
    // VID_GetMode is different: numbers too high and too low lead to one and the same record.
    EXPECT_EQ(VID_GetMode(99), VID_GetMode(-1));

    Test_TakeConsole();
    Cmd_Execute("vid_nummodes", CMD_FROM_BUFFER);
    Cmd_Execute("vid_describemodes", CMD_FROM_BUFFER);
    Cmd_Execute("vid_describemode 2", CMD_FROM_BUFFER);
    // The count of 3 includes the window, but the listing begins at 1 and leaves it out.
    EXPECT_EQ(Test_TakeConsole(),
              "3 video modes are available\n"
              " 1: 640x480x16 fullscreen\n"
              " 2: 800x600x32 fullscreen\n"
              "800x600x32 fullscreen\n");
}

//==== Activation ==============================================================================

TEST(VidMain, FullscreenDeactivationHandsTheDisplayBack) {
    StartVid({}, {{640, 480, 32}});
    static const byte palette[768] = {};
    VID_SetMode(ChooseFrom(), palette);
    // Set by hand, as only the mode-setting step has run here; a full start-up leaves it at 1.
    vid_can_alt_tab = 1;
    VID_ActivateApp(1, 0);
    EXPECT_TRUE(vid_app_active);
    EXPECT_TRUE(vid_sound_active);
    // Lost focus and minimized at once. The suspended mark has to survive until the next
    // activation, which uses it up.
    VID_ActivateApp(0, 1);
    EXPECT_FALSE(vid_app_active);
    EXPECT_TRUE(vid_app_minimized);
    EXPECT_FALSE(vid_sound_active);
    EXPECT_TRUE(vid_was_suspended);
    VID_ActivateApp(1, 0);
    EXPECT_FALSE(vid_was_suspended);
}

//==== Palette and gamma =======================================================================

TEST(VidMain, PaletteGammaFromTheCommandLine) {
    // The results fit 255 * ((in + 1) / 256)^gamma + 0.5, cut to a whole number and clamped to
    // 0..255. For 0 at gamma 1 that is 0.996 + 0.5, so 1; for 127 at gamma 2 it is 63.75 + 0.5, so
    // 64; for 0 at gamma -1 it is 255 * 256, clamped to 255.
    static const struct {
        const char                        *what;
        std::initializer_list<const char *> args;
        int                                in, out;
    } cases[] = {
        {"gamma 1 still lifts black by one", {}, 0, 1},
        {"gamma 1 in the middle", {}, 127, 128},
        {"gamma 1 keeps white", {}, 255, 255},
        {"gamma 0.5 brightens: (64/256)^0.5 is a half", {"-gamma", "0.5"}, 63, 128},
        {"gamma 0.5 at black: (1/256)^0.5 is 1/16", {"-gamma", "0.5"}, 0, 16},
        {"gamma 2 darkens: (128/256)^2 is a quarter", {"-gamma", "2"}, 127, 64},
        {"gamma 2 keeps white", {"-gamma", "2"}, 255, 255},
        {"a negative gamma is clamped to white", {"-gamma", "-1"}, 0, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartVid(c.args);
        byte palette[768];
        memset(palette, c.in, sizeof(palette));
        VID_ApplyPaletteGamma(palette);
        for (int i = 0; i < 768; i++)
            ASSERT_EQ(palette[i], c.out) << "byte " << i;
        // The presence of the switch counts, not its value: giving -gamma moves the correction
        // into the palette and turns the hardware ramp off, so it is not applied twice.
        bool given = c.args.size() > 0;
        EXPECT_EQ(vid_hardware_gamma_off, given);
        EXPECT_EQ(Test_TakeConsole().find("Hardware gamma disabled\n") != std::string::npos,
                  given);
    }
}

TEST(VidMain, GammaRampOfTheGammaVariable) {
    // Each value is a whole number from 0 to 255 in the high byte, so white is 65280 and not
    // 65535. For gamma 0.5 at 64: 255 * (64.5 / 255.5)^0.5 is about 128.1, which gives 128. The
    // three rows are the same.
    static const struct {
        const char *what;
        float       gamma;
        int         index, value;
    } cases[] = {
        {"gamma 1 at 0", 1.0f, 0, 0},
        {"gamma 1 in the middle", 1.0f, 128, 128 << 8},
        {"gamma 1 at the top", 1.0f, 255, 255 << 8},
        {"gamma 2 in the middle: 255 (128.5/255.5)^2 is 64.5", 2.0f, 128, 65 << 8},
        {"gamma 0.5 at a quarter", 0.5f, 64, 128 << 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t ramp[3][256];
        VID_Gamma_BuildRamp(c.gamma, ramp);
        for (int row = 0; row < 3; row++)
            EXPECT_EQ(ramp[row][c.index], c.value) << "row " << row;
    }

    // The second half runs the life of the ramp in its required order: Init reads and keeps the
    // display's ramp, Update sets the one for the variable, Restore puts the kept one back.
    StartVid({});
    static cvar_t gamma = {"gamma", "2"};      // the cvar list keeps it past the test
    // The variable is local to this test, so the gamma code can reach it only through the list of
    // registered variables.
    Cvar_RegisterVariable(&gamma);
    VID_Gamma_Init();
    ASSERT_TRUE(vid_gamma_available);
    VID_Gamma_Update();
    EXPECT_TRUE(vid_gamma_applied);
    EXPECT_EQ(test_display.last_ramp[1][128], 65 << 8);
    VID_Gamma_Restore();
    EXPECT_FALSE(vid_gamma_applied);
    EXPECT_EQ(test_display.last_ramp[0][128], 128 * 257);   // the display's own ramp again
}

TEST(VidMain, GammaSwitchNeverTouchesTheHardwareRamp) {
    // Even the neutral value 1 counts as giving the switch.
    StartVid({"-gamma", "1"}, {{640, 480, 32}});
    byte palette[768] = {};
    // Has to come first: this call is what sets vid_hardware_gamma_off, which the gamma functions
    // below obey.
    VID_ApplyPaletteGamma(palette);
    VID_Gamma_Init();
    VID_Gamma_Update();
    VID_ActivateApp(1, 0);
    VID_ActivateApp(0, 0);
    VID_Gamma_SetGamma();
    VID_Gamma_Restore();
    EXPECT_EQ(test_display.gamma_gets, 0);
    EXPECT_EQ(test_display.gamma_sets, 0);
}

TEST(VidMain, GammaFailuresOnlyPrint) {
    StartVid({});
    test_display.gamma_readable = false;
    VID_Gamma_Init();
    EXPECT_FALSE(vid_gamma_available);
    EXPECT_NE(Test_TakeConsole().find("Hardware gamma unavailable\n"), std::string::npos);
    // With no ramp read there is nothing to restore later, so setting one must stop before it
    // reaches the display.
    VID_Gamma_SetGamma();
    EXPECT_EQ(test_display.gamma_sets, 0);

    // A new start clears the availability flag and the counters left by the failed read.
    StartVid({});
    test_display.gamma_settable = false;
    VID_Gamma_Init();
    VID_Gamma_SetGamma();
    // The ramp could be read but not set, so it must not be marked as applied.
    EXPECT_FALSE(vid_gamma_applied);
    EXPECT_NE(Test_TakeConsole().find("VID_Gamma_SetGamma: failed on SetDeviceGammaRamp\n"),
              std::string::npos);
}

TEST(VidMain, RgbaPaletteHoldsRgbaBytesWithTransparent255) {
    byte palette[768];
    for (int i = 0; i < 768; i++)
        palette[i] = (byte)(i * 7 + 1);
    VID_BuildRgbaPalette(palette);
    for (int i = 0; i < 256; i++) {
        byte bytes[4];
        memcpy(bytes, &vid_rgba_palette[i], 4);     // the texture code uploads them as bytes
        EXPECT_EQ(bytes[0], palette[i * 3]);
        EXPECT_EQ(bytes[1], palette[i * 3 + 1]);
        EXPECT_EQ(bytes[2], palette[i * 3 + 2]);
        EXPECT_EQ(bytes[3], i == 255 ? 0 : 255) << "entry " << i;
    }
}

//==== Keys and the wheel ======================================================================

TEST(VidMain, ScanCodesGiveKeyNumbers) {
    // The extended bit separates keys that share a scan code, yet several pairs are meant to meet
    // in one key number: both HOME keys give K_HOME, and the right control gives K_CTRL.
    static const struct {
        const char *what;
        int         scan, extended, key;
    } cases[] = {
        {"escape", 0x01, 0, K_ESCAPE},
        {"a letter is its lower case", 0x1E, 0, 'a'},
        {"keypad 7 folds onto HOME", 0x47, 0, K_HOME},
        {"the grey HOME is the same key", 0x47, 1, K_HOME},
        {"keypad 5", 0x4C, 0, '5'},
        {"keypad minus is minus", 0x4A, 0, '-'},
        {"keypad plus", 0x4E, 0, '+'},
        {"keypad enter is ENTER", 0x1C, 1, K_ENTER},
        {"right control is CTRL", 0x1D, 1, K_CTRL},
        {"right shift", 0x36, 0, K_SHIFT},
        {"keypad delete is DEL", 0x53, 0, K_DEL},
        {"pause", 0x45, 0, K_PAUSE},
        {"F11 after the gap", 0x57, 0, K_F11},
        {"scroll lock has no key", 0x46, 0, 0},
        {"codes of 128 and above give 0", 0x9E, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The layout of a Windows key message: repeat count in the low word, scan code in bits 16
        // to 23, the extended flag in bit 24. Right control thus becomes 0x011D0001. The shifts
        // are done unsigned and converted at the end.
        int32_t lparam = (int32_t)(((uint32_t)c.scan << 16) | ((uint32_t)c.extended << 24) | 1);
        EXPECT_EQ(VID_MapScanCode(lparam), c.key);
    }
}

TEST(VidMain, UnknownScanCodeIsReported) {
    StartVid({});
    VID_MapScanCode(0x46 << 16);
    EXPECT_NE(Test_TakeConsole().find("key 0x46 has no translation\n"), std::string::npos);
}

TEST(VidMain, WheelDeltaGivesItsKey) {
    static const struct {
        const char *what;
        int         delta;
        int         key;
    } cases[] = {
        {"a notch up", 120, K_MWHEELUP},
        {"a notch down", -120, K_MWHEELDOWN},
        {"delta 0 counts as down", 0, K_MWHEELDOWN},
        {"the smallest step up", 1, K_MWHEELUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The delta sits in the high word as a signed 16-bit number: -120 becomes 0xFF88, and the
        // mask keeps its sign bits from spilling over. The button bit in the low word matters for
        // delta 0: testing the whole value for being positive would report up.
        uint32_t wparam = ((uint32_t)(c.delta & 0xFFFF) << 16) | 0x0004;   // a button held
        EXPECT_EQ(VID_MapWheel(wparam), c.key);
    }
}

//==== The extension test ======================================================================

TEST(VidMain, ExtensionTestFindsWholeNames) {
    // A plain substring search would accept the two longer names. A rejected hit must not end the
    // search either: in the case with both names, the first hit is part of a longer one and the
    // second is the real one.
    static const struct {
        const char *what;
        const char *extensions;
        bool        found;
    } cases[] = {
        {"in the middle", "GL_A GL_ARB_multitexture GL_B", true},
        {"first", "GL_ARB_multitexture GL_B", true},
        {"last, without a trailing blank", "GL_A GL_ARB_multitexture", true},
        {"alone", "GL_ARB_multitexture", true},
        {"a longer name is another extension", "GL_A GL_ARB_multitexture_x", false},
        {"a name that ends in it is another", "GL_XARB_multitexture GL_B", false},
        {"a longer one, then the name itself", "GL_ARB_multitexture_x GL_ARB_multitexture", true},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GL_HasExtension(c.extensions, "GL_ARB_multitexture"), c.found);
    }
    // Without a context the extension string can be null, and that has to mean not found.
    EXPECT_FALSE(GL_HasExtension(nullptr, "GL_ARB_multitexture"));
}

//==== Start-up on a real GL context ===========================================================

class VidMainStart : public ::testing::Test {
protected:
    // Start-up as the host does it, on the offscreen driver's real window.
    bool Start(std::initializer_list<const char *> args) {
        // The last argument 0 keeps a driver that the environment already names.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The mode list is empty here, so tests have to pass -window; without it the start ends in
        // a fatal error.
        StartVid(args, {}, false);
        // Must follow StartVid, which resets the flag to false.
        test_display.real_window = true;
        // A machine without a usable video driver is no failure: the reason is kept in why and the
        // test skips itself with it.
        if (!Sys_VideoInit()) {
            why = Sys_VideoError();
            return false;
        }
        for (int i = 0; i < 768; i++)
            palette[i] = (byte)i;
        VID_InitVideo(palette);
        return true;
    }
    // Runs after skipped tests too, and after the first test's own shutdown, so VID_ShutdownWindow
    // must bear being called with no window open.
    void TearDown() override { VID_ShutdownWindow(); }
    byte        palette[768];
    std::string why;
};

TEST_F(VidMainStart, OpensTheWindowAndPutsGLInItsBaseState) {
    if (!Start({"-window", "-width", "320"}))
        GTEST_SKIP() << why;
    ASSERT_TRUE(Sys_HasWindow());
    std::string console = Test_TakeConsole();
    EXPECT_NE(console.find("Video mode 320x240 initialized.\n"), std::string::npos);
    EXPECT_NE(console.find("GL_RENDERER: "), std::string::npos);
    EXPECT_GT(strlen(gl_renderer), 0u);
    EXPECT_NE(gl_bind_texture_fn, nullptr);
    // Start-up also connects the model code to the texture loader of the GL renderer.
    EXPECT_EQ(mod_textures.LoadTexture, gl_model_textures.LoadTexture);
    EXPECT_EQ(vid.width, 320);
    EXPECT_EQ(vid.height, 240);
    EXPECT_EQ(vid.colormap, host_colour_map);
    EXPECT_EQ(vid_can_alt_tab, 1);
    // The menus' video page is the video layer's: its ESCAPE goes back to the options.
    Menu_Video_f();
    Menu_Video_Key(K_ESCAPE);
    EXPECT_EQ(menu_state, MENU_OPTIONS);
    // The palette went through gamma 1 before it became RGBA: 0 became 1.
    EXPECT_EQ(vid_rgba_palette[0] & 0xFF, 1u);

    // Whether the extension exists depends on the driver, so these checks apply only where it is
    // reported.
    if (GL_HasExtension(gl_extensions, "GL_ARB_multitexture")) {
        EXPECT_EQ(gl_mtexable, 1);
        EXPECT_EQ(gl_tmu0, 0x84C0);
        EXPECT_EQ(gl_current_unit, 0x84C0);
        EXPECT_NE(gl_mtexcoord_fn, nullptr);
        EXPECT_NE(console.find("GL_ARB_multitexture extensions found\n"), std::string::npos);
    }
    // The state is read back from GL itself, which shows that the calls reached a current context.
    GLint value = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_FRONT);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &value);
    EXPECT_EQ(value, GL_GREATER);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_FLAT);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    // Called here and not left to TearDown, so that its effect can be checked.
    VID_ShutdownWindow();
    EXPECT_FALSE(Sys_HasWindow());
    EXPECT_FALSE(vid_initialized);
}

TEST_F(VidMainStart, MultitextureCanBeSwitchedOff) {
    if (!Start({"-window", "-nomtex"}))
        GTEST_SKIP() << why;
    // StartVid already cleared this flag, so it is the message below that shows the switch was
    // noticed.
    EXPECT_EQ(gl_mtexable, 0);
    EXPECT_NE(Test_TakeConsole().find("WARNING: Multitexture disabled at command line\n"),
              std::string::npos);
}

TEST_F(VidMainStart, BaseStateReplacesWithTexelsAndDropsTheTranslucent) {
    if (!Start({"-window", "-width", "320"}))
        GTEST_SKIP() << why;
    // Texture object 0 is the one the base state set to nearest filtering: two texels, one
    // above the alpha reference of 0.666 and one below it.
    static const uint8_t texels[8] = {0, 255, 0, 204, 0, 0, 255, 153};
    // Just one level is uploaded. The nearest filter needs no mipmaps, and it keeps the two texels
    // from blending where they meet.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glViewport(0, 0, 320, 240);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel with y pointing down, as in the 2-D screen.
    glOrtho(0, 320, 240, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The base state culls front faces, and the flipped y axis changes the winding; switching
    // culling off keeps this test about textures and alpha alone.
    glDisable(GL_CULL_FACE);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(0.2f, 0.2f, 0.2f, 1.0f);      // replace ignores the vertex colour
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(320, 0);
    glTexCoord2f(1, 1), glVertex2f(320, 240);
    glTexCoord2f(0, 1), glVertex2f(0, 240);
    glEnd();
    std::vector<uint8_t> rgb = GLTest_ReadPixels(320, 240);
    // Written before the checks, so that the picture is there to look at when they fail.
    GLTest_WritePng(GLTest_PictureDir() + "/vid_main_base_state.png", rgb, 320, 240);
    auto pixel = [&](int x, int y) {
        const uint8_t *p = &rgb[((size_t)y * 320 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The texels meet at x = 160, so 80 and 240 lie in the middle of each half, far from the edge.
    // Were the texel multiplied by the vertex colour, green would be 0.2 * 255 = 51 and not 255.
    EXPECT_EQ(pixel(80, 120), (std::array<int, 3>{0, 255, 0}));    // the opaque texel
    EXPECT_EQ(pixel(240, 120), (std::array<int, 3>{255, 0, 0}));   // dropped: the clear colour
}
