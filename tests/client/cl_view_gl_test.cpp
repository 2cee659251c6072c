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

}  // namespace
