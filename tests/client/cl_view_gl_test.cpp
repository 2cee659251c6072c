// cl_view_gl_test.cpp: the view's colour shifts on screen, rendered offscreen: a clear view,
// then the damage tint drawn over the same view.
#include "client/view.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "render/screen.h"
#include "tests/render/r_view_fixture.h"

namespace {

const char *kRoomMap = R"(
texture wall 64 64 solid 15 15
vis full
entity worldspawn
  light 40
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
)";

TEST(ClViewGL, DamageTintsTheViewRed) {
    std::string why;
    if (!RTest_Start(160, 120, &why))
        GTEST_SKIP() << why;
    RTest_LoadMap(kRoomMap);
    RTest_Camera(0, 0, 128, 0, 0);
    cl.time = 1;
    memset(cl.colour_shifts, 0, sizeof(cl.colour_shifts));
    RTest_Render("view_tint_warm_up");
    std::vector<uint8_t> clear = RTest_Render("view_tint_none");

    byte      data[16];
    sizebuf_t msg = {0, 0, data, sizeof(data), 0, "test"};
    SZ_WriteByte(&msg, 0);              // armour
    SZ_WriteByte(&msg, 100);            // blood: percent 150, pure red
    for (int i = 0; i < 3; i++)
        SZ_WriteCoord(&msg, 100);
    SZ_Reset(&net_message);
    SZ_Append(&net_message, msg.data, msg.cursize);
    NET_BeginReading();
    V_DamageFeedback();
    std::vector<uint8_t> tinted = RTest_Render("view_tint_damage");
    ASSERT_NEAR(v_blendcolor[3], 150 / 255.0f, 1e-4);

    size_t centre = 3 * ((size_t)rtest_height / 2 * rtest_width + rtest_width / 2);
    EXPECT_GT(tinted[centre], clear[centre] + 40) << "red rises";
    EXPECT_LT(tinted[centre + 1], clear[centre + 1]) << "green falls";
    EXPECT_LT(tinted[centre + 2], clear[centre + 2]) << "blue falls";
    memset(cl.colour_shifts, 0, sizeof(cl.colour_shifts));
}

TEST(ClViewGL, TheSceneForcesEyeOffsetsOffInMultiplayerAndHoldsWhilePaused) {
    std::string why;
    if (!RTest_Start(160, 120, &why))
        GTEST_SKIP() << why;
    RTest_LoadMap(kRoomMap);
    RTest_Camera(0, 0, 128, 0, 0);
    if (!Cvar_Find("scr_ofsz"))
        V_RegisterVars();
    scr_con_forced = 0;
    cl.time = 1;
    cl.view_entity = 1;
    cl.stats[STAT_HEALTH] = 100;
    cl_entities[1].origin[2] = 100;
    Cvar_SetFloat("scr_ofsz", 5);
    cl.maxclients = 1;
    V_RenderScene();
    EXPECT_EQ(Cvar_Value("scr_ofsz"), 5);
    cl.maxclients = 4;
    V_RenderScene();
    EXPECT_EQ(Cvar_Value("scr_ofsz"), 0);
    float eye_z = viewdef.view_origin[2];
    EXPECT_NEAR(eye_z, 100 + cl.view_height + 1.0f / 32, 0.5f);

    cl.paused = 1;
    cl_entities[1].origin[2] = 150;
    V_RenderScene();
    EXPECT_EQ(viewdef.view_origin[2], eye_z) << "paused: the last view stays";
    cl.paused = 0;
    V_RenderScene();
    EXPECT_GT(viewdef.view_origin[2], eye_z + 40);
    cl.maxclients = 0;
}

// A red block to the north of the eye and a blue one to the south.
const char *kTwoBlocksMap = R"(
texture wall 64 64 solid 15 15
texture red 64 64 solid 72 72
texture blue 64 64 solid 212 212
vis full
entity worldspawn
  light 200
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
  box solid -200 200 0  200 260 256  red
  box solid -200 -260 0  200 -200 256  blue
end
)";

// Interlaced stereo: the two eyes turned apart by lcd_yaw share the screen row by row, the
// first eye (turned right, to the south) on the even rows from the bottom, the second (turned
// left, to the north) on the odd ones; with lcd_x 0 one view covers every row.
TEST(ClViewGL, StereoEyesShareTheRowsOfTheScreen) {
    std::string why;
    if (!RTest_Start(160, 120, &why))
        GTEST_SKIP() << why;
    RTest_LoadMap(kTwoBlocksMap);
    RTest_Camera(0, 0, 128, 0, 0);
    if (!Cvar_Find("lcd_x"))
        V_RegisterVars();
    scr_con_forced = 0;
    cl.time = 1;
    memset(cl.colour_shifts, 0, sizeof(cl.colour_shifts));
    auto render = [&](const char *name) {
        V_RenderScene();
        std::vector<uint8_t> rgb = GLTest_ReadPixels(rtest_width, rtest_height);
        GLTest_WritePng(GLTest_PictureDir() + "/" + name + ".png", rgb, rtest_width,
                        rtest_height);
        return rgb;
    };
    auto centre = [&](const std::vector<uint8_t> &rgb, int row_from_bottom) {
        return RTest_Pixel(rgb, rtest_width / 2, rtest_height - 1 - row_from_bottom);
    };
    R_MarkDynamicLights();
    R_RenderView();                      // warm-up of the light maps
    Cvar_SetFloat("lcd_x", 1);
    Cvar_SetFloat("lcd_yaw", 90);
    cl.paused = 1;                       // the view stays where the test put it
    std::vector<uint8_t> both = render("view_stereo_interlaced");
    for (int row = 56; row < 64; row++) {
        SCOPED_TRACE(row);
        draw_rgb_t c = centre(both, row);
        if (row % 2 == 0)
            EXPECT_GT(c.b, c.r + 40) << "the first eye sees the blue block";
        else
            EXPECT_GT(c.r, c.b + 40) << "the second eye sees the red block";
    }
    EXPECT_EQ(viewdef.viewangles[1], 0) << "the pair leaves the view where it was";
    EXPECT_EQ(render("view_stereo_again"), both) << "a paused view does not turn frame by frame";

    Cvar_SetFloat("lcd_x", 0);
    Cvar_SetFloat("lcd_yaw", 0);
    std::vector<uint8_t> one = render("view_stereo_off");
    EXPECT_EQ(centre(one, 60).r, centre(one, 61).r) << "one eye on every row";
    cl.paused = 0;
}

}  // namespace
