// scr_main_test.cpp: the screen update: the view rectangle and fields of view, the console
// slide, the centre message's layout, the loading suspension, screenshot names; and through
// real GL the loading plaque (against the picture's bytes and the palette), the screenshot's
// header and pixels, and a screenshot of the sample game's console.
#include "render/screen.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "core/wad.h"
#include "render/draw.h"
#include "render/gl_local.h"
#include "render/gl_texture.h"
#include "render/vid.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

namespace fs = std::filesystem;

namespace {

//==== Fixture =================================================================================

typedef std::vector<uint8_t> bytes_v;

cvar_t *const scr_test_variables[] = {
    &scr_fov,        &scr_viewsize,   &scr_conspeed,   &scr_showedicts, &scr_showram,
    &scr_showturtle, &scr_showpause,  &scr_centertime, &scr_printspeed, &gl_triplebuffer,
};

// The smallest world the 3-D view draws: one node over the solid leaf and no surfaces, so a
// signed-on frame's view leaves the colours the test cleared to for the 2-D layer.
plane_t scr_test_plane = {{0, 0, 1}, 0, 2};
leaf_t  scr_test_leaf = {CONTENTS_SOLID};
node_t  scr_test_node;
model_t scr_test_world;

// A client at the console with a 640 x 480 screen; the screen's variables registered (the WAD
// icons of SCR_InitScreen are left to the GL cases).
void ScrTest_Start(void) {
    SCR_ResetState();
    Test_StartEngine();
    for (cvar_t *variable : scr_test_variables)
        Cvar_RegisterVariable(variable);
    vid = viddef_t{};
    vid.width = 640;
    vid.height = 480;
    vid.numpages = 2;
    cl = clstate_t{};
    clstatic.state = CA_DISCONNECTED;
    clstatic.signon = 0;
    key_dest = KEYDEST_GAME;
    host_real_seconds = 0;
    host_frame_seconds = 0.01;
    Test_TakeConsole();
}

void ScrTest_SignOn(void) {
    clstatic.state = CA_CONNECTED;
    clstatic.signon = SIGNON_STAGES;
    scr_test_node.plane = &scr_test_plane;
    scr_test_node.children[0] = scr_test_node.children[1] = (node_t *)&scr_test_leaf;
    scr_test_world.type = mod_brush;
    scr_test_world.nodes = &scr_test_node;
    scr_test_world.node_count = 1;
    scr_test_world.leafs = &scr_test_leaf;
    cl.worldmodel = &scr_test_world;
    R_NewMap();                     // as the client does once its world is loaded
}

class ScrMain : public ::testing::Test {
protected:
    void SetUp() override { ScrTest_Start(); }
};

bytes_v ReadFileBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return bytes_v(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int Short(const bytes_v &b, int at) {
    return b[at] | b[at + 1] << 8;
}

// The 18 bytes a screenshot of width x height starts with.
bytes_v TgaHeader(int width, int height) {
    bytes_v header(18, 0);
    header[2] = 2;
    header[12] = (uint8_t)(width & 255);
    header[13] = (uint8_t)(width >> 8);
    header[14] = (uint8_t)(height & 255);
    header[15] = (uint8_t)(height >> 8);
    header[16] = 24;
    return header;
}

// A TGA's pixels (BGR rows, bottom first) as RGB rows, top first.
bytes_v TgaToRgb(const bytes_v &tga, int width, int height) {
    bytes_v rgb((size_t)width * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *from = &tga[18 + ((size_t)(height - 1 - y) * width + x) * 3];
            uint8_t       *to = &rgb[((size_t)y * width + x) * 3];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        }
    return rgb;
}

//==== View rectangle and fields of view =======================================================

TEST_F(ScrMain, ViewRectangleFollowsViewsizeAndFov) {
    static const struct {
        const char *what;
        int         screen_w, screen_h;
        const char *viewsize, *fov;
        int         intermission;
        int         x, y, w, h, sbar_lines;
        float       viewsize_after, fov_after;
    } cases[] = {
        {"100: full width above the bar", 640, 480, "100", "90", 0, 0, 0, 640, 432, 48, 100, 90},
        {"110: the small bar of 24 lines", 640, 480, "110", "90", 0, 0, 0, 640, 456, 24, 110, 90},
        {"120: the whole screen, no bar", 640, 480, "120", "90", 0, 0, 0, 640, 480, 0, 120, 90},
        {"30 on 320 x 200: smallest", 320, 200, "30", "90", 0, 112, 46, 96, 60, 48, 30, 90},
        {"50: centred above the bar", 640, 480, "50", "90", 0, 160, 96, 320, 240, 48, 50, 90},
        {"below 30 is set to 30", 640, 480, "10", "90", 0, 224, 144, 192, 144, 48, 30, 90},
        {"above 120 is set to 120", 640, 480, "200", "90", 0, 0, 0, 640, 480, 0, 120, 90},
        {"intermission: full screen", 640, 480, "50", "90", 1, 0, 0, 640, 480, 0, 50, 90},
        {"narrow screen: width raised to 96", 200, 150, "30", "90", 0, 52, 0, 96, 102, 48, 30, 90},
        {"fov below 10 is set to 10", 640, 480, "100", "5", 0, 0, 0, 640, 432, 48, 100, 10},
        {"fov above 170 is set to 170", 640, 480, "100", "200", 0, 0, 0, 640, 432, 48, 100, 170},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vid.width = c.screen_w;
        vid.height = c.screen_h;
        vid.recalc = 1;
        cl.intermission = c.intermission;
        Cvar_Set("viewsize", c.viewsize);
        Cvar_Set("fov", c.fov);
        SCR_ComputeViewRect();
        EXPECT_EQ(vid.recalc, 0);
        EXPECT_EQ(viewdef.vrect.x, c.x);
        EXPECT_EQ(viewdef.vrect.y, c.y);
        EXPECT_EQ(viewdef.vrect.width, c.w);
        EXPECT_EQ(viewdef.vrect.height, c.h);
        EXPECT_EQ(vid.sbar_lines, c.sbar_lines);
        EXPECT_EQ(scr_viewsize.value, c.viewsize_after);
        EXPECT_EQ(scr_fov.value, c.fov_after);
        EXPECT_EQ(memcmp(&scr_view_rect, &viewdef.vrect, sizeof(vrect_t)), 0);
        EXPECT_EQ(viewdef.fov_x, c.fov_after);
        double expected_y = atan(c.h / (c.w / tan(c.fov_after / 360.0 * M_PI))) * 360.0 / M_PI;
        EXPECT_NEAR(viewdef.fov_y, expected_y, 1e-3);
    }
}

TEST_F(ScrMain, VerticalFovMatchesTheWidth) {
    EXPECT_NEAR(SCR_VerticalFov(90, 640, 432), 68.0, 0.05);
    EXPECT_NEAR(SCR_VerticalFov(90, 480, 480), 90.0, 1e-4);
    EXPECT_NEAR(SCR_VerticalFov(60, 400, 200), atan(0.5 * tan(M_PI / 6)) * 360 / M_PI, 1e-4);
    for (float bad : {0.5f, 179.5f}) {
        SCOPED_TRACE(bad);
        std::string message = Test_ExpectFatal([&] { SCR_VerticalFov(bad, 640, 480); });
        EXPECT_EQ(message.rfind("Bad fov: ", 0), 0u) << message;
    }
}

TEST_F(ScrMain, SizeUpAndDownStepByTenWithinTheLimits) {
    static const struct {
        const char *what, *command, *from;
        float       after;
    } cases[] = {
        {"up", "sizeup", "100", 110},
        {"down", "sizedown", "100", 90},
        {"up past the top is set back at the next recompute", "sizeup", "120", 120},
        {"down past the bottom likewise", "sizedown", "30", 30},
    };
    Cmd_AddCommand("sizeup", SCR_SizeUp_f);
    Cmd_AddCommand("sizedown", SCR_SizeDown_f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("viewsize", c.from);
        vid.recalc = 0;
        Cmd_Execute(c.command, CMD_FROM_BUFFER);
        EXPECT_EQ(vid.recalc, 1);
        SCR_ComputeViewRect();
        EXPECT_EQ(scr_viewsize.value, c.after);
    }
}

//==== Console slide ===========================================================================

TEST_F(ScrMain, ConsoleCoversTheScreenWithoutALevel) {
    for (int signon = 0; signon < SIGNON_STAGES; signon++) {
        SCOPED_TRACE(signon);
        clstatic.signon = signon;
        cl.worldmodel = signon ? &scr_test_world : nullptr;
        scr_console_height = 0;
        SCR_SlideConsole();
        EXPECT_EQ(scr_con_forced, 1);
        EXPECT_EQ(scr_console_height, 480);
        EXPECT_EQ(scr_console_target, 480);
    }
}

TEST_F(ScrMain, ConsoleSlidesAtConspeedAndStopsAtItsTarget) {
    ScrTest_SignOn();
    Cvar_Set("scr_conspeed", "5000");
    host_frame_seconds = 0.01;      // 50 lines a frame

    key_dest = KEYDEST_CONSOLE;
    std::vector<float> heights;
    for (int frame = 0; frame < 6; frame++) {
        SCR_SlideConsole();
        heights.push_back(scr_console_height);
    }
    EXPECT_EQ(scr_con_forced, 0);
    EXPECT_EQ(scr_console_target, 240);
    EXPECT_EQ(heights, (std::vector<float>{50, 100, 150, 200, 240, 240}));

    key_dest = KEYDEST_GAME;
    heights.clear();
    for (int frame = 0; frame < 6; frame++) {
        SCR_SlideConsole();
        heights.push_back(scr_console_height);
    }
    EXPECT_EQ(scr_console_target, 0);
    EXPECT_EQ(heights, (std::vector<float>{190, 140, 90, 40, 0, 0}));
}

TEST_F(ScrMain, NotifyHeightIsClearedOnceEveryBufferWasDrawnWithout) {
    ScrTest_SignOn();
    vid.numpages = 3;
    scr_clear_console = 3;          // the console was last drawn long ago
    scr_clear_notify = 0;
    con_state.notify_lines = 16;
    for (int frame = 1; frame <= 3; frame++) {
        SCR_SlideConsole();
        EXPECT_EQ(con_state.notify_lines, 16) << "frame " << frame;
    }
    SCR_SlideConsole();
    EXPECT_EQ(con_state.notify_lines, 0);

    // While the console was drawn recently the notify count is left alone.
    scr_clear_console = 0;
    scr_clear_notify = 10;
    con_state.notify_lines = 16;
    SCR_SlideConsole();
    EXPECT_EQ(con_state.notify_lines, 16);
    EXPECT_EQ(scr_clear_notify, 10);
}

//==== Centre message ==========================================================================

struct glyph_row_t {
    int x, y;
    char c;
};

std::vector<glyph_row_t> Layout(const char *text, int allowance = 9999) {
    int lines = 1;
    for (const char *c = text; *c; c++)
        lines += *c == '\n';
    std::vector<scr_glyph_t> glyphs(SCR_CENTER_TEXT);
    int count = SCR_LayoutCenterMessage(text, lines, allowance, glyphs.data(), SCR_CENTER_TEXT);
    std::vector<glyph_row_t> rows;
    for (int i = 0; i < count; i++)
        rows.push_back({glyphs[i].x, glyphs[i].y, (char)glyphs[i].c});
    return rows;
}

TEST_F(ScrMain, CenterMessageLinesAreCentredEightApart) {
    // 35 % down 480 lines is line 168.
    auto one = Layout("Hello");
    ASSERT_EQ(one.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(one[i].x, 300 + 8 * i);
        EXPECT_EQ(one[i].y, 168);
        EXPECT_EQ(one[i].c, "Hello"[i]);
    }

    // An empty line still takes its 8 lines; each line is centred on its own length.
    auto three = Layout("abcd\n\nxy");
    ASSERT_EQ(three.size(), 6u);
    EXPECT_EQ(three[0].x, 304);
    EXPECT_EQ(three[0].y, 168);
    EXPECT_EQ(three[4].x, 312);
    EXPECT_EQ(three[4].y, 184);

    // More than 4 lines start at line 48.
    auto five = Layout("a\nb\nc\nd\ne");
    ASSERT_EQ(five.size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(five[i].y, 48 + 8 * i);
}

TEST_F(ScrMain, CenterMessageLineShowsAtMostFortyCharacters) {
    std::string text = std::string(50, 'a') + "\nb";
    auto rows = Layout(text.c_str());
    ASSERT_EQ(rows.size(), 41u);
    EXPECT_EQ(rows[0].x, (640 - 8 * 40) / 2);
    EXPECT_EQ(rows[39].x, rows[0].x + 8 * 39);
    EXPECT_EQ(rows[40].c, 'b');     // the rest of the long line is dropped, not wrapped
    EXPECT_EQ(rows[40].y, 176);
}

TEST_F(ScrMain, CenterMessageStopsAtTheAllowanceAndTheScreenBottom) {
    static const struct {
        const char *what;
        int         allowance;
        size_t      shown;
    } cases[] = {
        {"printspeed 8, 1.5 s after: 12 allowed, 13 shown", COM_FloatToInt(8 * 1.5), 13},
        {"none allowed: the first character", 0, 1},
        {"a clock behind the message shows one character, not all", -5, 1},
        {"more than the text", 100, 19},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Layout("Welcome to\nthe crypt", c.allowance).size(), c.shown);
    }

    // From line 48 on a 64-line screen only two lines fit.
    vid.height = 64;
    auto rows = Layout("a\nb\nc\nd\ne\nf");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].y, 56);
}

TEST_F(ScrMain, SetCenterMessageKeepsTheTextItsLinesAndTimes) {
    Cvar_Set("scr_centertime", "3");
    cl.time = 12.5;
    SCR_SetCenterMessage("The gate\nis open");
    EXPECT_STREQ(scr_center_text, "The gate\nis open");
    EXPECT_EQ(scr_center_lines, 2);
    EXPECT_EQ(scr_centertime_off, 3);
    EXPECT_EQ(scr_centertime_start, 12.5f);
    std::string log = Test_TakeConsole();
    EXPECT_NE(log.find("The gate"), std::string::npos) << log;

    std::string longer(2000, 'x');
    longer[1500] = '\n';
    SCR_SetCenterMessage(longer.c_str());
    EXPECT_EQ(strlen(scr_center_text), (size_t)SCR_CENTER_TEXT - 1);
    EXPECT_EQ(scr_center_lines, 1);  // the newline lies beyond what is kept
}

//==== Loading suspension ======================================================================

TEST_F(ScrMain, BeginLoadingSuspendsOnlyWhenSignedOn) {
    SCR_BeginLoading();
    EXPECT_EQ(scr_disabled_for_loading, 0);

    ScrTest_SignOn();
    host_real_seconds = 20;
    scr_centertime_off = 2;
    scr_console_height = 100;
    SCR_BeginLoading();
    EXPECT_EQ(scr_disabled_for_loading, 1);
    EXPECT_EQ(scr_disabled_time, 20);
    EXPECT_EQ(scr_loading_timeout, 60);
    EXPECT_EQ(scr_draw_loading, 0);
    EXPECT_EQ(scr_centertime_off, 0);
    EXPECT_EQ(scr_console_height, 0);

    SCR_EndLoading();
    EXPECT_EQ(scr_disabled_for_loading, 0);
}

TEST_F(ScrMain, SuspensionEndsAfterItsTimeout) {
    static const struct {
        const char *what;
        float       timeout;
        double      later;
        int         still_disabled;
        bool        load_failed;
    } cases[] = {
        {"within the 60 s", 60, 60, 1, false},
        {"past the 60 s: load failed", 60, 60.5, 0, true},
        {"after the demo stop: the next refresh", 0, 0.01, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScrTest_SignOn();
        host_real_seconds = 100;
        SCR_BeginLoading();
        SCR_SetLoadingTimeout(c.timeout);
        Test_TakeConsole();
        host_real_seconds = 100 + c.later;
        SCR_RefreshScreen();
        EXPECT_EQ(scr_disabled_for_loading, c.still_disabled);
        std::string printed = Test_TakeConsole();
        EXPECT_EQ(printed.find("load failed.\n") != std::string::npos, c.load_failed) << printed;
        SCR_EndLoading();
    }
}

TEST_F(ScrMain, ToggleConsoleEndsTheSuspension) {
    scr_disabled_for_loading = 1;
    Con_ToggleConsole_f();
    EXPECT_EQ(scr_disabled_for_loading, 0);
}

//==== Screenshot names ========================================================================

class ScrShot : public ScrMain {
protected:
    void SetUp() override {
        ScrMain::SetUp();
        dir = Test_TempDir();
        COM_StrCopy(com_gamedir, dir.c_str());
    }
    std::string Shot(int n) {
        char name[16];
        snprintf(name, sizeof(name), "vorth%02d.tga", n);
        return dir + "/" + name;
    }
    std::string dir;
};

TEST_F(ScrShot, TakesTheFirstFreeName) {
    static const struct {
        const char      *what;
        std::vector<int> taken;
        int              expected;
    } cases[] = {
        {"none taken", {}, 0},
        {"00 to 04 taken", {0, 1, 2, 3, 4}, 5},
        {"a gap is filled first", {0, 1, 3}, 2},
        {"only 99 left", {}, 99},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        std::vector<int> taken = c.taken;
        if (c.expected == 99)
            for (int n = 0; n < 99; n++)
                taken.push_back(n);
        for (int n : taken)
            Test_WriteFile(Shot(n), "old");
        SCR_ScreenShot_f();
        char name[16];
        snprintf(name, sizeof(name), "vorth%02d.tga", c.expected);
        EXPECT_EQ(Test_TakeConsole(), std::string("Wrote ") + name + "\n");
        // Without a frame yet the picture is 0 x 0: the header alone.
        EXPECT_EQ(ReadFileBytes(Shot(c.expected)), TgaHeader(0, 0));
    }
}

TEST_F(ScrShot, AllHundredNamesTakenOverwritesNothing) {
    for (int n = 0; n < SCR_SHOT_NAMES; n++)
        Test_WriteFile(Shot(n), "old");
    SCR_ScreenShot_f();
    EXPECT_EQ(Test_TakeConsole(), "SCR_ScreenShot_f: Couldn't create a PCX file\n");
    for (int n = 0; n < SCR_SHOT_NAMES; n++) {
        bytes_v kept = ReadFileBytes(Shot(n));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old") << n;
    }
    EXPECT_FALSE(fs::exists(dir + "/vorth100.tga"));
}

//==== Through real GL =========================================================================

// A window of the given size with the sample game's data: its palette and WAD, the font and
// console background, and the screen with its icons. The game directory is a scratch one
// whose pack is the built game's, so screenshots stay out of the build.
class ScrGL : public ::testing::Test {
protected:
    void Open(int width, int height) {
        std::string game = std::string(KELVORTH_BUILD_DIR) + "/game/kelvane/pak0.pak";
        if (access(game.c_str(), R_OK) != 0)
            GTEST_SKIP() << "the sample game is not built (target kelvane_game)";
        base = Test_TempDir();
        fs::create_directories(base + "/kelvane");
        fs::create_symlink(game, base + "/kelvane/pak0.pak");
        // The last case's screen must not draw while this one starts.
        SCR_ResetState();
        Test_StartEngine({"-basedir", base.c_str()});
        COM_InitSearchPath();
        Draw_ResetState();
        W_LoadWadFile("gfx.wad");
        host_palette = COM_LoadToHunk("gfx/palette.lmp");
        ASSERT_TRUE(host_palette);
        palette.assign(host_palette, host_palette + 768);

        std::string why;
        if (!GLTest_OpenWindow(width, height, &why))
            GTEST_SKIP() << why;
        opened = true;
        vid = viddef_t{};
        vid.width = width;
        vid.height = height;
        vid.conwidth = width;
        vid.conheight = height;
        vid.numpages = 2;
        vid_window_width = width;   // what a mode set would leave for the frame's viewport
        vid_window_height = height;
        VID_BuildRgbaPalette(host_palette);
        GL_InitState();
        // The texture slots and bind records of an earlier case name another context's.
        gl_numtextures = 0;
        gl_current_texture = -1;
        gl_unit_textures[0] = gl_unit_textures[1] = -1;
        Draw_Init();
        SCR_InitScreen();
        cl = clstate_t{};
        clstatic.state = CA_DISCONNECTED;
        clstatic.signon = 0;
        key_dest = KEYDEST_GAME;
        host_real_seconds = 1;
        host_frame_seconds = 0.01;
        Test_TakeConsole();
    }
    void TearDown() override {
        if (opened)
            GLTest_CloseWindow();
    }
    // A file of the game, through the search path.
    bytes_v GameFile(const char *name) {
        byte *data = COM_LoadToTemp(name);
        EXPECT_TRUE(data) << name;
        if (!data)
            return {};
        return bytes_v(data, data + com_found_length);
    }
    void Clear(uint8_t r, uint8_t g, uint8_t b) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The picture of an ".lmp" file's bytes at (x0, y0) of the screen: each opaque pixel its
    // palette colour, within tolerance; each transparent one the colour under it.
    void ExpectPicture(const bytes_v &screen, int screen_w, const bytes_v &lmp, int x0, int y0,
                       const uint8_t under[3], int tolerance) {
        int pw = lmp[0] | lmp[1] << 8, ph = lmp[4] | lmp[5] << 8, wrong = 0;
        for (int y = 0; y < ph; y++)
            for (int x = 0; x < pw; x++) {
                int            index = lmp[8 + (size_t)y * pw + x];
                const uint8_t *want = index == 255 ? under : &palette[index * 3];
                const uint8_t *got = &screen[((size_t)(y0 + y) * screen_w + x0 + x) * 3];
                bool           near = true;
                for (int k = 0; k < 3; k++)
                    near = near && abs(got[k] - want[k]) <= tolerance;
                if (!near && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") of the picture: got "
                                  << (int)got[0] << " " << (int)got[1] << " " << (int)got[2]
                                  << ", want " << (int)want[0] << " " << (int)want[1] << " "
                                  << (int)want[2];
            }
        EXPECT_EQ(wrong, 0);
    }
    static size_t Transparent(const bytes_v &lmp) {
        return (size_t)std::count(lmp.begin() + 8, lmp.end(), 255);
    }
    static size_t CountUnder(const bytes_v &screen, const uint8_t under[3]) {
        size_t count = 0;
        for (size_t i = 0; i < screen.size(); i += 3)
            count += memcmp(&screen[i], under, 3) == 0;
        return count;
    }
    std::string base;
    bytes_v     palette;
    bool        opened = false;
};

TEST_F(ScrGL, LoadingPlaqueShowsThePicturesColours) {
    Open(640, 480);
    if (IsSkipped())
        return;
    bytes_v lmp = GameFile("gfx/loading.lmp");
    ASSERT_GE(lmp.size(), 8u);
    int pw = lmp[0] | lmp[1] << 8, ph = lmp[4] | lmp[5] << 8;
    ASSERT_EQ(lmp.size(), 8u + (size_t)pw * ph);

    ScrTest_SignOn();
    const uint8_t under[3] = {10, 200, 30};
    Clear(under[0], under[1], under[2]);
    SCR_BeginLoading();
    EXPECT_EQ(scr_disabled_for_loading, 1);
    bytes_v screen = GLTest_ReadPixels(640, 480);
    ASSERT_GT(Transparent(lmp), 0u) << "the plaque's corners are see-through";
    GLTest_WritePng(GLTest_PictureDir() + "/scr_loading_plaque.png", screen, 640, 480);

    // Centred across, centred in the 48 lines above the status bar's room.
    ExpectPicture(screen, 640, lmp, (640 - pw) / 2, (480 - 48 - ph) / 2, under, 0);
    // The status bar's 48 lines below get the back tile and the bar.
    EXPECT_EQ(CountUnder(screen, under),
              640u * (480u - 48u) - (size_t)pw * ph + Transparent(lmp));

    // While suspended, a refresh draws nothing.
    Clear(0, 0, 0);
    SCR_RefreshScreen();
    bytes_v after = GLTest_ReadPixels(640, 480);
    EXPECT_EQ(after, bytes_v(after.size(), 0));
}

TEST_F(ScrGL, PausedGameShowsThePausePlaqueAndTheNetIcon) {
    Open(640, 480);
    if (IsSkipped())
        return;
    bytes_v pause = GameFile("gfx/pause.lmp");
    ASSERT_GE(pause.size(), 8u);
    int pw = pause[0] | pause[1] << 8, ph = pause[4] | pause[5] << 8;
    ASSERT_EQ(pause.size(), 8u + (size_t)pw * ph);
    // The WAD lump as the build made it (the loaded WAD's copy carries the GL part now).
    bytes_v net = ReadFileBytes(std::string(KELVORTH_BUILD_DIR) + "/game/work/net.lmp");
    ASSERT_EQ(net.size(), 8u + 24u * 24u);

    ScrTest_SignOn();
    cl.paused = 1;
    cl.last_received_message = 0;   // long silent: the net icon shows
    host_real_seconds = 10;
    const uint8_t under[3] = {10, 200, 30};
    Clear(under[0], under[1], under[2]);
    SCR_RefreshScreen();
    bytes_v screen = GLTest_ReadPixels(640, 480);
    GLTest_WritePng(GLTest_PictureDir() + "/scr_paused.png", screen, 640, 480);

    ExpectPicture(screen, 640, pause, (640 - pw) / 2, (480 - 48 - ph) / 2, under, 0);
    // The icon comes from the shared scrap page, whose coordinates sit a hundredth of a texel
    // inside the block: the filter blends in at most a few per cent of a neighbour.
    ExpectPicture(screen, 640, net, 64, 0, under, 3);
}

TEST_F(ScrGL, ScreenshotHoldsTheFrameBottomUpInBgr) {
    // 3 x 601 is not a multiple of 4: packed rows or the read would run past the buffer.
    const int w = 601, h = 301;
    Open(w, h);
    if (IsSkipped())
        return;
    COM_StrCopy(com_gamedir, (base + "/kelvane").c_str());

    // Blocks of 60 x 50 in colours that differ in every channel, so a shifted row shows.
    glEnable(GL_SCISSOR_TEST);
    for (int by = 0; by * 50 < h; by++)
        for (int bx = 0; bx * 60 < w; bx++) {
            glScissor(bx * 60, by * 50, 60, 50);
            glClearColor((bx * 23 + 5) / 255.0f, (by * 41 + 7) / 255.0f,
                         ((bx + by) * 13 + 90) / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    glDisable(GL_SCISSOR_TEST);
    bytes_v screen = GLTest_ReadPixels(w, h);

    scr_frame_x = 0;
    scr_frame_y = 0;
    scr_frame_width = w;
    scr_frame_height = h;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);    // GL's default, which the read must not keep
    SCR_ScreenShot_f();
    EXPECT_EQ(Test_TakeConsole(), "Wrote vorth00.tga\n");
    bytes_v tga = ReadFileBytes(base + "/kelvane/vorth00.tga");
    ASSERT_EQ(tga.size(), 18u + (size_t)w * h * 3);
    EXPECT_EQ(bytes_v(tga.begin(), tga.begin() + 18), TgaHeader(w, h));
    // GL's bottom row comes first, blue first in each pixel.
    EXPECT_EQ(tga[18], (uint8_t)90);
    EXPECT_EQ(tga[19], (uint8_t)7);
    EXPECT_EQ(tga[20], (uint8_t)5);
    bytes_v rgb = TgaToRgb(tga, w, h);
    EXPECT_TRUE(rgb == screen) << "the file's pixels differ from the frame";
    GLTest_WritePng(GLTest_PictureDir() + "/scr_screenshot_blocks.png", rgb, w, h);
}

TEST_F(ScrGL, ScreenshotOfTheSampleGamesConsole) {
    Open(640, 480);
    if (IsSkipped())
        return;
    COM_StrCopy(com_gamedir, (base + "/kelvane").c_str());
    Con_Printf("Kelvane sample game\n");
    Con_Printf("The screen update draws the console over the whole screen.\n");
    key_dest = KEYDEST_CONSOLE;
    Clear(10, 200, 30);
    SCR_RefreshScreen();
    EXPECT_EQ(scr_con_forced, 1);
    EXPECT_EQ(scr_frame_width, 640);
    EXPECT_EQ(scr_frame_height, 480);
    bytes_v screen = GLTest_ReadPixels(640, 480);

    Cmd_Execute("screenshot", CMD_FROM_BUFFER);
    EXPECT_NE(Test_TakeConsole().find("Wrote vorth00.tga\n"), std::string::npos);
    bytes_v tga = ReadFileBytes(base + "/kelvane/vorth00.tga");
    ASSERT_EQ(tga.size(), 18u + 640u * 480u * 3u);
    EXPECT_EQ(bytes_v(tga.begin(), tga.begin() + 18), TgaHeader(640, 480));
    EXPECT_EQ(Short(tga, 12), 640);
    EXPECT_EQ(Short(tga, 14), 480);
    bytes_v rgb = TgaToRgb(tga, 640, 480);
    EXPECT_TRUE(rgb == screen) << "the file's pixels differ from the frame";
    GLTest_WritePng(GLTest_PictureDir() + "/scr_console_screenshot.png", rgb, 640, 480);

    // The console covers the screen: no pixel keeps the clear colour, and the background
    // and the text give it many colours.
    std::set<uint32_t> colours;
    size_t             uncovered = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        colours.insert((uint32_t)rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
        uncovered += rgb[i] == 10 && rgb[i + 1] == 200 && rgb[i + 2] == 30;
    }
    EXPECT_EQ(uncovered, 0u);
    EXPECT_GT(colours.size(), 8u);
}

TEST_F(ScrGL, PrintsBeforeSignonDrawAFrameEach) {
    Open(640, 480);
    if (IsSkipped())
        return;
    static const struct {
        const char *what;
        int         signon;
        bool        safe;
        bool        draws;
    } cases[] = {
        {"not signed on: the print shows at once", 0, false, true},
        {"signed on: the host frame draws", SIGNON_STAGES, false, false},
        {"the safe print never draws", 0, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clstatic.signon = c.signon;
        scr_frame_width = 0;
        if (c.safe)
            Con_SafePrintf("loading\n");
        else
            Con_Printf("loading\n");
        EXPECT_EQ(scr_frame_width, c.draws ? 640 : 0);
    }
}

TEST_F(ScrGL, APrintInsideAFrameStartsNoOtherFrame) {
    Open(640, 480);
    if (IsSkipped())
        return;
    // The r_speeds line is printed from inside the frame, before the client is signed on.
    static cvar_t r_speeds = {"r_speeds", "1"};
    Cvar_RegisterVariable(&r_speeds);
    Test_TakeConsole();
    SCR_RefreshScreen();
    std::string printed = Test_TakeConsole();
    size_t lines = 0;
    for (size_t at = printed.find("wpoly"); at != std::string::npos;
         at = printed.find("wpoly", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << printed;
    EXPECT_NE(printed.find(" ms     0 wpoly    0 epoly\n"), std::string::npos) << printed;
}

}  // namespace
