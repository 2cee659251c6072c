// r_main_test.cpp: the 3-D view: the frustum planes, the viewport, the depth-range halves of
// ztrick, the translucency sort, the watched variables, the view model's refusal of brush
// models, the screen blend, the player's lean over several views, and through real GL a door
// of a map made by the map builder drawn where its entity stands and moving with it.
#include "render/r_local.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"
#include "tools/pal_make.h"

namespace {

//==== Helpers =================================================================================

float PlaneSide(const plane_t &plane, const float p[3]) {
    // This is a signed distance in world units because the plane normals have unit length, which a
    // test below checks. It is positive in front of the plane and zero on it.
    return plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] -
           plane.dist;
}

// Sets just the globals this test hands to R_SetupFrustum: origin, axes and the two angles of
// view. It must run first, since the planes are built from these values. Roll stays 0, so a
// point's side of the screen follows from yaw alone.
void SetView(float x, float y, float z, float pitch, float yaw, float fov_x, float fov_y) {
    float angles[3] = {pitch, yaw, 0};
    r_view_origin[0] = x;
    r_view_origin[1] = y;
    r_view_origin[2] = z;
    Math_AnglesToAxes(angles, r_view_forward, r_view_right, r_view_up);
    viewdef.fov_x = fov_x;
    viewdef.fov_y = fov_y;
}

int PaletteIndex(int r, int g, int b) {
    return Pal_Nearest(draw_test_palette, r, g, b, 0, 223);
}

// A room 1024 long with blue walls and two lights, and a red door ("*1") 300 units in front of
// a camera at (-200, 0, 64) looking along +x; the door is 64 wide (y -32..32) and 128 tall.
std::string DoorMap(void) {
    // snprintf cuts the text off silently if it outgrows this buffer, so enlarge the buffer when
    // the map gets longer. Each texture line takes two palette indexes, and both get the same one.
    char text[2048];
    snprintf(text, sizeof(text), R"(
texture wall 64 64 solid %d %d
texture door 64 64 solid %d %d
vis full
entity worldspawn
  light 200
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
entity light
  origin -100 0 128
  light 300
end
entity func_door
  box solid 100 -32 0  116 32 128  door
end
)",
             PaletteIndex(40, 40, 200), PaletteIndex(40, 40, 200), PaletteIndex(220, 30, 30),
             PaletteIndex(220, 30, 30));
    return text;
}

// The mean column of the pixels that lean red, and their count.
double RedCentre(const std::vector<uint8_t> &rgb, int *count) {
    // The sum runs over column numbers, so the mean tells where red lies across the screen and the
    // count how much of it there is. Walls and floor must stay below the threshold of 40 or they
    // would drag the mean toward the middle.
    double sum = 0;
    *count = 0;
    for (int y = 0; y < rtest_height; y++)
        for (int x = 0; x < rtest_width; x++)
            if (RTest_Lean(RTest_Pixel(rgb, x, y), 0) > 40) {
                sum += x;
                (*count)++;
            }
    // With no red pixel there is nothing to divide by; -1 is no valid column, so a position check
    // fails clearly.
    return *count ? sum / *count : -1;
}

//==== Frustum =================================================================================

TEST(RMain, FrustumPlanesKeepWhatTheFieldOfViewShows) {
    // Looking along +x from the origin with 90 x 60 degrees: the side planes lie 45 degrees off
    // the view axis, the bottom and top ones 30. Plane 0 (turned by fov_x / 2 - 90 toward the
    // right axis) bounds the screen's right edge, plane 1 the left one. A point passes a plane
    // when it is on its front.
    struct {
        // At 100 units ahead the view reaches 100 x tan 45 = 100 to each side, so y = 99 is inside
        // and 101 is out. Up and down it reaches 100 x tan 30 = 57.7, so z = 60 is out. In the
        // last case the point is only 10 ahead but 100 to the right.
        const char *what;
        float       yaw;
        float       point[3];
        bool        inside[4];      // planes 0 to 3
    } cases[] = {
        {"straight ahead", 0, {100, 0, 0}, {true, true, true, true}},
        {"just inside the left edge", 0, {100, 99, 0}, {true, true, true, true}},
        {"past the left edge", 0, {100, 101, 0}, {true, false, true, true}},
        {"past the right edge", 0, {100, -101, 0}, {false, true, true, true}},
        {"above the top edge", 0, {100, 0, 60}, {true, true, true, false}},
        {"below the bottom edge", 0, {100, 0, -60}, {true, true, false, true}},
        {"behind the eye", 0, {-100, 0, 0}, {false, false, false, false}},
        {"turned left: +y is ahead", 90, {0, 100, 0}, {true, true, true, true}},
        {"turned left: +x is past the right edge", 90, {100, 10, 0}, {false, true, true, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetView(0, 0, 0, 0, c.yaw, 90, 60);
        R_SetupFrustum();
        // The comparison is strict: a point exactly on a plane would count as outside, which is
        // why the points keep clear of the edges.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(PlaneSide(r_frustum[i], c.point) > 0, c.inside[i]) << "plane " << i;
    }
}

TEST(RMain, FrustumPlanesCarryTypeSignBitsAndDistance) {
    // The origin is off zero on every axis, so a plane distance left at 0 or missing one component
    // would show.
    SetView(10, 20, 30, 0, 0, 90, 90);
    R_SetupFrustum();
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const plane_t &p = r_frustum[i];
        EXPECT_EQ(p.type, 5);
        // Bit k is set when component k of the normal is negative, and a zero component sets
        // nothing: (0.7, -0.7, 0) gives 1 << 1 = 2.
        int bits = 0;
        for (int k = 0; k < 3; k++)
            if (p.normal[k] < 0)
                bits |= 1 << k;
        EXPECT_EQ(p.signbits, bits);
        // Every frustum plane passes through the eye, so its distance is the dot product of its
        // normal and the view origin.
        EXPECT_FLOAT_EQ(p.dist, p.normal[0] * 10 + p.normal[1] * 20 + p.normal[2] * 30);
        EXPECT_NEAR(sqrt(p.normal[0] * p.normal[0] + p.normal[1] * p.normal[1] +
                         p.normal[2] * p.normal[2]), 1.0, 1e-6);
    }
}

//==== Translucency sort =======================================================================

TEST(RMain, TranslucentSortDrawsFarthestFirstInAStrictOrder) {
    // Distances that a truncated difference would call equal (less than 1 apart) still sort
    // consistently, so a large list with many near-ties is ordered and nothing is lost.
    std::mt19937                 random(7);
    // Both vectors get their full size at once, because the entries keep pointers into this one
    // and a later reallocation would leave them dangling.
    std::vector<entity_t>        entities(MAX_VISEDICTS);
    std::vector<r_sort_entry_t>  entries(MAX_VISEDICTS);
    for (int i = 0; i < MAX_VISEDICTS; i++) {
        // Distances are multiples of 0.25 from 0 to 499.75, all exact in a float. Neighbours such
        // as 10 and 10.25 differ by less than 1, and exact ties can occur too, which is why the
        // order check below accepts equal distances.
        entries[i].distance = (float)(random() % 2000) * 0.25f;
        entries[i].entity = &entities[i];
    }
    R_SortTranslucentEntities(entries.data(), (int)entries.size());
    std::vector<entity_t *> seen;
    for (int i = 0; i < MAX_VISEDICTS; i++) {
        seen.push_back(entries[i].entity);
        if (i) {
            ASSERT_GE(entries[i - 1].distance, entries[i].distance) << "at " << i;
        }
    }
    // std::unique drops only adjacent duplicates, so the pointers are sorted first. If as many
    // distinct ones remain as went in, none was lost or doubled while sorting.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), MAX_VISEDICTS);
}

TEST(RMain, TranslucentComparatorIsAStrictWeakOrder) {
    entity_t       e[3];
    // The gaps of 0.5 are chosen on purpose: cut to whole numbers, a and b would tie and so would
    // b and c, yet a and c would differ by 1, and no consistent order could come from that.
    r_sort_entry_t a = {10.0f, &e[0]}, b = {10.5f, &e[1]}, c = {11.0f, &e[2]};
    const r_sort_entry_t *all[] = {&a, &b, &c};
    for (auto x : all) {
        EXPECT_EQ(R_CompareEntityDistance(x, x), 0) << "irreflexive";
        for (auto y : all) {
            int xy = R_CompareEntityDistance(x, y), yx = R_CompareEntityDistance(y, x);
            // Only the signs are compared, so the comparator is free to return any negative or
            // positive number.
            EXPECT_EQ(xy < 0, yx > 0) << "antisymmetric";
            for (auto z : all) {
                if (xy < 0 && R_CompareEntityDistance(y, z) < 0) {
                    EXPECT_LT(R_CompareEntityDistance(x, z), 0) << "transitive";
                }
            }
        }
    }
    // The checks above would also pass for the reverse order; this one fixes the direction, with
    // 11 sorting before 10.
    EXPECT_LT(R_CompareEntityDistance(&c, &a), 0) << "the farther one first";
}

//==== Through GL ==============================================================================

class RMainGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // The pixel positions and column counts in the tests below assume this 320 x 240 frame.
        // Without a usable GL context the whole test is skipped and the reason reported.
        if (!RTest_Start(320, 240, &why))
            GTEST_SKIP() << why;
        // Drops whatever start-up printed, so that a test reading the console finds only its own
        // messages.
        Test_TakeConsole();
    }
};

TEST_F(RMainGL, ViewportScalesTheViewRectangleIntoTheFrame) {
    // GL counts y from the bottom, so a 216-high view at the top of 240 starts at 24. In the
    // doubled case, columns 40 to 240 become 80 to 480 and are widened by one pixel each side to
    // 79 and 481, giving width 402; the rows run from 120 to 421, giving 301.
    struct {
        const char *what;
        vrect_t     rect;
        int         frame_w, frame_h;
        int         viewport[4];
    } cases[] = {
        {"whole screen, same size", {0, 0, 320, 240}, 320, 240, {0, 0, 320, 240}},
        {"inner rectangle, frame twice as large", {40, 30, 200, 150}, 640, 480,
         {79, 120, 402, 301}},
        {"status bar left out", {0, 0, 320, 216}, 320, 240, {0, 24, 320, 216}},
    };
    vid.width = 320;
    vid.height = 240;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        viewdef.vrect = c.rect;
        viewdef.fov_x = viewdef.fov_y = 90;
        scr_frame_width = c.frame_w;
        scr_frame_height = c.frame_h;
        R_SetupGLView();
        GLint got[4];
        glGetIntegerv(GL_VIEWPORT, got);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], c.viewport[i]) << "field " << i;
    }
}

TEST_F(RMainGL, ZtrickAlternatesDepthHalvesAndReturnsToTheWholeRange) {
    // The steps build on each other: two calls with the same ztrick must give opposite halves, so
    // they can't be reordered. The second half runs backward, from 1 down to 0.5, and therefore
    // needs GL_GEQUAL in place of GL_LEQUAL.
    struct {
        float ztrick;
        float near_, far_;
        int   func;
    } steps[] = {
        {1, 0, 0.49999f, GL_LEQUAL}, {1, 1, 0.5f, GL_GEQUAL}, {1, 0, 0.49999f, GL_LEQUAL},
        {0, 0, 1, GL_LEQUAL},
    };
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(n++);
        ztrick.value = s.ztrick;
        R_ClearBuffers();
        EXPECT_FLOAT_EQ(r_depth_near, s.near_);
        EXPECT_FLOAT_EQ(r_depth_far, s.far_);
        GLfloat range[2];
        GLint   func;
        glGetFloatv(GL_DEPTH_RANGE, range);
        glGetIntegerv(GL_DEPTH_FUNC, &func);
        // The values read back from GL get a tolerance, since the driver may store them with less
        // precision than the globals.
        EXPECT_NEAR(range[0], s.near_, 1e-5);
        EXPECT_NEAR(range[1], s.far_, 1e-5);
        EXPECT_EQ(func, s.func);
    }
    ztrick.value = 0;
}

TEST_F(RMainGL, ClearColourIsThePaletteEntryFromTheFirstFrame) {
    Cvar_Set("gl_clear", "1");
    for (int index : {251, 35}) {
        SCOPED_TRACE(index);
        Cvar_SetFloat("r_clearcolor", (float)index);
        // The variable check must come before the clear, as it hands a changed r_clearcolor on to
        // GL. Nothing is drawn afterwards, so any pixel shows the clear colour.
        R_CheckVariableChanges();
        R_ClearBuffers();
        std::vector<uint8_t> rgb = GLTest_ReadPixels(rtest_width, rtest_height);
        draw_rgb_t expected = DrawTest_PaletteRgb(index), got = RTest_Pixel(rgb, 5, 5);
        EXPECT_EQ(got.r, expected.r);
        EXPECT_EQ(got.g, expected.g);
        EXPECT_EQ(got.b, expected.b);
    }
}

TEST_F(RMainGL, ViewBlendTintsTheViewOnlyWhenAskedFor) {
    struct {
        const char *what;
        const char *polyblend;
        float       alpha;
        int         red_min, red_max;
    } cases[] = {
        {"half red", "1", 0.5f, 120, 135},
        {"no alpha", "1", 0, 0, 0},
        {"switched off", "0", 0.5f, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("gl_polyblend", c.polyblend);
        // On a black background all red comes from the blend: half of 255 is about 127, inside the
        // range 120 to 135.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        viewdef.vrect = {0, 0, rtest_width, rtest_height};
        viewdef.fov_x = viewdef.fov_y = 90;
        R_SetupGLView();
        v_blendcolor[0] = 1;
        v_blendcolor[1] = v_blendcolor[2] = 0;
        v_blendcolor[3] = c.alpha;
        R_DrawViewBlend();
        draw_rgb_t got = RTest_Pixel(GLTest_ReadPixels(rtest_width, rtest_height), 160, 120);
        EXPECT_GE(got.r, c.red_min);
        EXPECT_LE(got.r, c.red_max);
        EXPECT_EQ(got.g, 0);
    }
    // The blend colour is global, so a leftover alpha would tint the views of later tests.
    v_blendcolor[3] = 0;
}

TEST_F(RMainGL, MissingWorldIsFatal) {
    EXPECT_EQ(Test_ExpectFatal([] { R_RenderView(); }), "R_RenderView: NULL worldmodel");
}

TEST_F(RMainGL, DoorIsDrawnWhereItsEntityStandsAndMovesWithIt) {
    RTest_LoadMap(DoorMap().c_str());
    RTest_Camera(-200, 0, 64, 0, 0);
    // The door's centre column: y in the view plane 300 units ahead, at 90 degrees across.
    struct {
        // At 90 degrees, 300 units ahead, half the view is 300 units or 160 columns. Positive y is
        // to the left, so a door at y = 96 moves 51.2 columns left to 108.8, and one at -64 moves
        // 34.1 right to 194.1.
        const char *what;
        float       y;
        double      centre;
    } cases[] = {
        {"where the map put it", 0, 160},
        {"moved 96 to the left", 96, 160 - 96.0 / 300 * 160},
        {"moved 64 to the right", -64, 160 + 64.0 / 300 * 160},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Entities are appended to the list, so without this the door of the previous case would
        // be drawn too and shift the mean column.
        cl_visedict_count = 0;
        RTest_AddEntity(2, 2, 0, c.y, 0);
        int    count;
        double centre = RedCentre(RTest_Render(std::string("r_main_door_") +
                                               (c.y == 0 ? "0" : c.y > 0 ? "left" : "right")),
                                  &count);
        // 64 wide at 300 units is about 34 columns; 128 tall about 68 rows.
        EXPECT_GT(count, 34 * 60);
        // The front face covers about 34.1 x 68.3 = 2330 pixels. An off-centre door also shows a
        // strip of its side, under two columns wide, which still fits below this limit and within
        // the tolerance of the centre.
        EXPECT_LT(count, 36 * 72);
        EXPECT_NEAR(centre, c.centre, 2.0);
    }
}

TEST_F(RMainGL, DoorLeftOutOfTheListIsNotDrawn) {
    RTest_LoadMap(DoorMap().c_str());
    RTest_Camera(-200, 0, 64, 0, 0);
    cl_visedict_count = 0;
    int count;
    RedCentre(RTest_Render("r_main_no_door"), &count);
    // This also shows that nothing else in the room counts as red, which the door test relies on.
    EXPECT_EQ(count, 0);
    std::vector<uint8_t> rgb = GLTest_ReadPixels(rtest_width, rtest_height);
    EXPECT_GT(RTest_Lean(RTest_Pixel(rgb, 160, 120), 2), 40) << "the blue far wall shows";
}

TEST_F(RMainGL, SampleLevelDoorFillsItsDoorwayAndOpensUpward) {
    // The sample level's door ("*1", x 2..14, y -48..48, z 0..112) seen from the player's
    // start with the eye 22 above it: 256 units ahead the view spans 192 units up and down, so
    // the door covers columns 130..190 and rows 79..148 of 320 x 240.
    std::ifstream file(std::string(KELVORTH_BUILD_DIR) + "/game/work/kel1m4.bsp",
                       std::ios::binary);
    if (!file)
        GTEST_SKIP() << "the sample level was not built";
    bytes_t bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    RTest_LoadMapBytes(bytes);
    RTest_Camera(-256, 0, 46, 0, 0);

    cl_visedict_count = 0;
    // The picture without the door is the reference: a pixel counts as covered by the door when
    // its colour differs from this one.
    std::vector<uint8_t> open = RTest_Render("r_main_kel1m4_no_door");
    RTest_AddEntity(2, 2, 0, 0, 0);
    std::vector<uint8_t> closed = RTest_Render("r_main_kel1m4_door");
    cl_visedict_count = 0;
    RTest_AddEntity(2, 2, 0, 0, 64);        // the server raised it by 64
    std::vector<uint8_t> raised = RTest_Render("r_main_kel1m4_door_raised");

    auto same = [](draw_rgb_t a, draw_rgb_t b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    struct {
        const char *what;
        int         x, y;
        // Raised by 64, the door spans z 64 to 176. A ray meeting it at z 22 now passes
        // underneath, while one at z 86 still hits it.
        bool        door_closed, door_raised;   // whether the door covers the pixel
    } cases[] = {
        {"middle of the door, low (z 22)", 160, 135, true, false},
        {"middle of the door, high (z 86)", 160, 95, true, true},
        {"left of the doorway", 110, 120, false, false},
        {"right of the doorway", 210, 120, false, false},
        {"the floor in front", 160, 200, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        draw_rgb_t none = RTest_Pixel(open, c.x, c.y);
        EXPECT_EQ(!same(RTest_Pixel(closed, c.x, c.y), none), c.door_closed);
        EXPECT_EQ(!same(RTest_Pixel(raised, c.x, c.y), none), c.door_raised);
    }
}

TEST_F(RMainGL, PlayerLeansInEachViewWithoutShrinkingAgain) {
    RTest_LoadMap(DoorMap().c_str());
    RTest_Camera(-200, 0, 64, 0, 0);
    cl_visedict_count = 0;
    entity_t *player = RTest_AddEntity(1, 2, 0, 0, 0);
    player->angles[0] = 30;
    // Stereo draws two views of one frame, timerefresh 128.
    for (int view = 0; view < 3; view++) {
        R_RenderView();
        // The angle must come back unchanged after each view. If a view scaled the stored angle
        // and left it so, the change would multiply from view to view and the player would soon
        // stand upright.
        EXPECT_FLOAT_EQ(player->angles[0], 30) << "view " << view;
    }
    Cmd_Execute("timerefresh", CMD_FROM_BUFFER);
    EXPECT_FLOAT_EQ(player->angles[0], 30);
    // The timing line proves that timerefresh really drew its views; otherwise the unchanged angle
    // would prove nothing.
    EXPECT_NE(Test_TakeConsole().find(" seconds ("), std::string::npos);
}

TEST_F(RMainGL, MultiplayerForcesFullBrightOffEveryFrame) {
    RTest_LoadMap(DoorMap().c_str());
    RTest_Camera(-200, 0, 64, 0, 0);
    struct {
        int   maxclients;
        float after;
    } cases[] = {{1, 1}, {2, 0}, {8, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxclients);
        cl.maxclients = c.maxclients;
        // Set again for each case, because the multiplayer cases leave it at 0. With one client
        // the view must leave the setting alone.
        Cvar_Set("r_fullbright", "1");
        R_RenderView();
        EXPECT_EQ(r_fullbright.value, c.after);
    }
    cl.maxclients = 1;
}

TEST_F(RMainGL, BrushViewModelIsRefusedAndSwitchedOff) {
    RTest_LoadMap(DoorMap().c_str());
    RTest_Camera(-200, 0, 64, 0, 0);
    // Model 2 is the door "*1", a brush model, put where a weapon model belongs.
    cl.weapon_entity.model = cl.model_precache[2];
    R_RenderView();
    EXPECT_NE(Test_TakeConsole().find("R_DrawViewModel: viewmodel *1 invalid\n"),
              std::string::npos);
    EXPECT_EQ(r_drawviewmodel.value, 0);
    // The model belongs to this test's map, so the pointer must not stay behind for later views.
    cl.weapon_entity.model = nullptr;
}

TEST_F(RMainGL, EveryViewAdvancesTheFrameNumber) {
    RTest_LoadMap(DoorMap().c_str());
    RTest_Camera(-200, 0, 64, 0, 0);
    int before = r_frame_number;
    R_RenderView();
    R_RenderView();
    EXPECT_EQ(r_frame_number, before + 2);
    // Checked on its own so that the comparison below can't pass with two null leaves.
    EXPECT_NE(r_view_leaf, nullptr);
    EXPECT_EQ(r_view_leaf, Mod_PointInLeaf(viewdef.view_origin, cl.worldmodel));
}

}  // namespace
