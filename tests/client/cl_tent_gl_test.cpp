// cl_tent_gl_test.cpp: temporary entities on screen, rendered offscreen: an explosion's
// particles and light, and a lightning beam drawn as its chain of model segments.
#include <math.h>

#include <array>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/msg.h"
#include "net/protocol.h"
#include "render/r_part.h"
#include "tests/render/r_view_fixture.h"
#include "tools/mdl_write.h"
#include "tools/pal_make.h"

namespace {

const char *kRoomMap = R"(
texture wall 64 64 solid 15 15
vis full
entity worldspawn
  light 60
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
)";

// Hands one temporary-entity message (type byte first) to the parser.
void ParseTent(int type, const std::vector<float> &coords, int entity = -1) {
    byte      data[64];
    sizebuf_t msg = {0, 0, data, sizeof(data), 0, "test"};
    SZ_WriteByte(&msg, type);
    if (entity >= 0)
        SZ_WriteShort(&msg, entity);
    for (float c : coords)
        SZ_WriteCoord(&msg, c);
    SZ_Reset(&net_message);
    SZ_Append(&net_message, msg.data, msg.cursize);
    NET_BeginReading();
    CL_ParseTEnt();
}

int Brightness(draw_rgb_t c) {
    return c.r + c.g + c.b;
}

class ClTentGL : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!RTest_Start(160, 120, &why))
            GTEST_SKIP() << why;
        RTest_LoadMap(kRoomMap);
        RTest_Camera(-200, 0, 32, 0, 0);
        cl.time = 5;
        cl.previous_time = 5;
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        memset(cl_beams, 0, sizeof(cl_beams));
        srand(3);
    }
};

TEST_F(ClTentGL, AnExplosionFlashesItsParticlesAndLightsTheRoom) {
    std::vector<uint8_t> before = RTest_Render("tent_explosion_before");
    ParseTent(3, {0, 0, 32});
    ASSERT_EQ(cl_dynlights[0].radius, 350);
    std::vector<uint8_t> after = RTest_Render("tent_explosion");

    // The flashes take the first explosion colours, white to pale yellow, blended by their
    // glow: count the warm bright pixels where the cloud projects over the dark wall (64
    // units wide at 200: 26 columns, from column 67), above the floor's horizon.
    auto flash = [](draw_rgb_t c) { return c.r > 110 && c.g > 100 && c.b < c.g * 0.8; };
    int  flashes = 0, flashes_before = 0;
    for (int y = 44; y < 64; y++)
        for (int x = 60; x < 100; x++) {
            flashes += flash(RTest_Pixel(after, x, y));
            flashes_before += flash(RTest_Pixel(before, x, y));
        }
    EXPECT_EQ(flashes_before, 0);
    EXPECT_GT(flashes, 40);
    for (int x : {20, 140})
        EXPECT_FALSE(flash(RTest_Pixel(after, x, 50))) << "nothing beside the cloud";
    // The light brightens the floor below the cloud, away from the particles.
    EXPECT_GT(Brightness(RTest_Pixel(after, 80, 110)), Brightness(RTest_Pixel(before, 80, 110)) + 30);
    int particles = 0;
    for (particle_t *p = r_active_particles; p; p = p->next)
        particles++;
    EXPECT_GE(particles, 512);
}

// A beam segment: a cross of two green ribbons 30 units along x, 12 wide, so that it shows at
// every roll.
mdl_model_t BeamModel(int green) {
    mdl_model_t m;
    m.scale_offset[1] = m.scale_offset[2] = -6;
    m.skin_width = m.skin_height = 8;
    m.skins.push_back({false, {}, {bytes_t(64, (uint8_t)green)}});
    mdl_pose_t pose = {"seg", {{0, 0, 0}, 0}, {{30, 12, 12}, 0}, {}};
    const int ribbons[2][4][3] = {{{0, 6, 0}, {30, 6, 0}, {30, 6, 12}, {0, 6, 12}},
                                  {{0, 0, 6}, {30, 0, 6}, {30, 12, 6}, {0, 12, 6}}};
    for (int r = 0; r < 2; r++) {
        int base = (int)m.stverts.size();
        for (int k = 0; k < 4; k++) {
            m.stverts.push_back({0, 1 + 5 * (k == 1 || k == 2), 1 + 5 * (k >= 2)});
            pose.verts.push_back({{(uint8_t)ribbons[r][k][0], (uint8_t)ribbons[r][k][1],
                                   (uint8_t)ribbons[r][k][2]},
                                  0});
        }
        for (const auto &t : {std::array<int, 3>{0, 1, 2}, {0, 2, 3}, {2, 1, 0}, {3, 2, 0}})
            m.triangles.push_back({1, {base + t[0], base + t[1], base + t[2]}});
    }
    m.frames.push_back({false, {}, {}, {}, {pose}});
    return m;
}

TEST_F(ClTentGL, ABeamIsDrawnAsSegmentsAlongItsLine) {
    int         green = Pal_Nearest(draw_test_palette, 40, 220, 40, 0, 223);
    bytes_t     bytes;
    std::string error;
    ASSERT_TRUE(Mdl_Write(BeamModel(green), bytes, error)) << error;
    Test_WriteFile(std::string(com_gamedir) + "/progs/bolt.mdl", bytes);
    std::vector<uint8_t> before = RTest_Render("tent_beam_before");

    // From (0, 60, 32) to (0, -60, 32): across the view, left to right, 120 units long.
    ParseTent(5, {0, 60, 32, 0, -60, 32}, 7);
    cl_visedict_count = 0;
    CL_UpdateBeams();
    ASSERT_EQ(cl_visedict_count, 4);
    std::vector<uint8_t> after = RTest_Render("tent_beam");

    // 120 units at 200 with fov 90 on 160 columns: columns 56 .. 104 on the middle rows.
    int along = RTest_CountLeaning(after, 58, 52, 102, 68, 1, 10);
    int beside = RTest_CountLeaning(after, 0, 0, 160, 45, 1, 10) +
                 RTest_CountLeaning(after, 0, 75, 160, 120, 1, 10) +
                 RTest_CountLeaning(after, 0, 45, 50, 75, 1, 10) +
                 RTest_CountLeaning(after, 110, 45, 160, 75, 1, 10);
    EXPECT_EQ(RTest_CountLeaning(before, 0, 0, 160, 120, 1, 10), 0);
    EXPECT_GT(along, 80) << "the beam covers its line";
    EXPECT_EQ(beside, 0) << "and nothing else";
    // Every column of the line has some of the beam: the segments join up.
    for (int x = 58; x < 102; x++)
        EXPECT_GT(RTest_CountLeaning(after, x, 52, x + 1, 68, 1, 10), 0) << "column " << x;
}

}  // namespace
