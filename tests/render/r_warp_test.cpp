// r_warp_test.cpp: through GL, the two sky layers scrolling with the client clock and coming
// back after their period, and water warping with the clock, its ripple switched off by either
// variable.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "render/r_local.h"
#include "render/r_surf.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"

namespace {

//==== Helpers =================================================================================

// The game extras register these; the renderer's tests run without them.
cvar_t warp_test_vars[] = {
    {"gl_skyfix", "1"}, {"r_waterripple", "3"}, {"r_nowaterripple", "0"},
};

class RWarpGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!RTest_Start(160, 120, &why))
            GTEST_SKIP() << why;
        for (auto &var : warp_test_vars)
            if (!Cvar_Find(var.name))
                Cvar_RegisterVariable(&var);
        Cvar_SetFloat("gl_texsort", 1);
        r_sky_name[0] = 0;
        Test_TakeConsole();
    }
};

int WarpTest_Differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 3)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

std::vector<uint8_t> WarpTest_At(double time, const std::string &png) {
    cl.time = time;
    host_real_seconds = time;
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return RTest_Render(png);
}

}  // namespace

// Looking up into a sky ceiling: one second on, both layers have moved; at 16 seconds the
// opaque layer (8 units a second) and the transparent one (16) are both a whole 128 on, and the
// sky is exactly as at 0. Both drawing paths scroll alike.
TEST_F(RWarpGL, SkyLayersScrollWithTheClockAndComeBack) {
    RTest_LoadMap(R"(
texture sky1 256 128 checker 0 120
texture wall 64 64 checker 10 20
vis full
entity worldspawn
  box solid -512 -512 -32  512 512 320  wall
  box empty -480 -480 0  480 480 288
  box sky -480 -480 288  480 480 320  sky1
end
)");
    ASSERT_EQ(r_oldsky.value, 1);
    for (int texsort : {1, 0}) {
        SCOPED_TRACE(texsort ? "separate passes" : "multitexture");
        if (!texsort && !gl_mtexable)
            continue;
        Cvar_SetFloat("gl_texsort", (float)texsort);
        std::string tag = "r_warp_sky_" + std::to_string(texsort) + "_";
        RTest_Camera(0, 0, 64, -90, 0);
        std::vector<uint8_t> at0 = WarpTest_At(0, tag + "0");
        std::vector<uint8_t> at1 = WarpTest_At(1, tag + "1");
        std::vector<uint8_t> at16 = WarpTest_At(16, tag + "16");
        EXPECT_GT(WarpTest_Differing(at0, at1), rtest_width * rtest_height / 4)
            << "the sky moved in a second";
        EXPECT_EQ(WarpTest_Differing(at0, at16), 0) << "a whole period later it is back";
        int magenta = 0;
        for (size_t i = 0; i < at1.size(); i += 3)
            magenta += at1[i] == 255 && at1[i + 1] == 0 && at1[i + 2] == 255;
        EXPECT_EQ(magenta, 0) << "the sky covers the whole view";
    }
    Cvar_SetFloat("gl_texsort", 1);
}

// A pool seen from above at a slant: the warp moves the texture with the clock; the ripple
// moves the vertices, unless r_waterripple is 0 or r_nowaterripple is set, which draw alike.
TEST_F(RWarpGL, WaterWarpsAndRipplesUnlessSwitchedOff) {
    Cvar_SetFloat("gl_subdivide_size", 64);
    RTest_LoadMap(R"(
texture *water1 64 64 checker 60 140
texture wall 64 64 solid 10 10
vis full
entity worldspawn
  light 300
  box solid -512 -512 -64  512 512 320  wall
  box empty -480 -480 0  480 480 288
  box water -480 -480 0  480 480 64  *water1
end
)");
    RTest_Camera(-300, 0, 200, 40, 0);
    static const struct {
        const char *what;
        const char *ripple, *no_ripple;
        double      time;
        const char *png;
    } cases[] = {
        {"still, at 0.3 s", "0", "0", 0.3, "r_warp_water_still"},
        {"rippling, at 0.3 s", "3", "0", 0.3, "r_warp_water_ripple"},
        {"ripple off by r_nowaterripple", "3", "1", 0.3, "r_warp_water_noripple"},
        {"still, at 1.1 s", "0", "0", 1.1, "r_warp_water_later"},
    };
    std::vector<std::vector<uint8_t>> frames;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("r_waterripple", c.ripple);
        Cvar_Set("r_nowaterripple", c.no_ripple);
        frames.push_back(WarpTest_At(c.time, c.png));
        // The pool fills the lower half of the view: no clear colour shows there.
        int magenta = 0;
        const std::vector<uint8_t> &rgb = frames.back();
        for (size_t i = rgb.size() / 2; i < rgb.size(); i += 3)
            magenta += rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 255;
        EXPECT_EQ(magenta, 0);
    }
    EXPECT_GT(WarpTest_Differing(frames[0], frames[1]), 0) << "the ripple moves the vertices";
    EXPECT_EQ(WarpTest_Differing(frames[0], frames[2]), 0) << "r_nowaterripple keeps the shape";
    EXPECT_GT(WarpTest_Differing(frames[0], frames[3]), rtest_width * rtest_height / 8)
        << "the warp moves with the clock";
    Cvar_Set("r_waterripple", "3");
    Cvar_Set("r_nowaterripple", "0");
    Cvar_SetFloat("gl_subdivide_size", 512);
}
