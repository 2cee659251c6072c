// r_sprite_test.cpp: the sprite frame chosen over time and for bad numbers, and through real GL
// a sprite of the data tools facing the view from two sides, and one of the oriented kind
// keeping its own axes.
#include "render/r_alias.h"

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"
#include "tools/pal_make.h"
#include "tools/spr_write.h"

namespace {

std::string GreyRoom(void) {
    int  grey = Pal_Nearest(draw_test_palette, 100, 100, 100, 0, 223);
    char text[1024];
    snprintf(text, sizeof(text), R"(
texture wall 64 64 solid %d %d
vis full
entity worldspawn
  light 200
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
)",
             grey, grey);
    return text;
}

// A red picture 32 square centred on the origin; frame 1 is a group of the red picture for
// 0.1 s and a blue one until 0.3 s.
bytes_t SquareSprite(int type, int red, int blue) {
    spr_sprite_t  s;
    spr_picture_t p;
    p.width = p.height = 32;
    p.origin_x = -16;
    p.origin_y = 16;
    p.pixels.assign(32 * 32, (uint8_t)red);
    spr_picture_t q = p;
    q.pixels.assign(32 * 32, (uint8_t)blue);
    s.type = type;
    s.bounding_radius = 24;
    s.frames.push_back({false, {}, {p}});
    s.frames.push_back({true, {0.1f, 0.3f}, {p, q}});
    bytes_t     out;
    std::string error;
    if (!Spr_Write(s, out, error))
        ADD_FAILURE() << error;
    return out;
}

class RSprite : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!RTest_Start(160, 120, &why))
            GTEST_SKIP() << why;
        RTest_LoadMap(GreyRoom().c_str());
        red = Pal_Nearest(draw_test_palette, 220, 30, 30, 0, 223);
        blue = Pal_Nearest(draw_test_palette, 30, 30, 220, 0, 223);
        for (int type = 0; type < 5; type++) {
            std::string name = "progs/square" + std::to_string(type) + ".spr";
            Test_WriteFile(std::string(com_gamedir) + "/" + name, SquareSprite(type, red, blue));
            cl.model_precache[5 + type] = Mod_LoadByName(name.c_str(), 1);
            ASSERT_NE(cl.model_precache[5 + type], nullptr);
        }
        cl.time = 10;
    }
    int red = 0, blue = 0;
};

TEST_F(RSprite, GroupFramesFollowTheClockAndBadNumbersGiveFrameZero) {
    entity_t  e = {};
    model_t  *model = cl.model_precache[5];
    sprite_t *sprite = (sprite_t *)model->cache.data;
    e.model = model;
    struct {
        double time;
        float  offset;
        int    frame;
        int    picture;          // 0 the red one, 1 the blue one
    } cases[] = {// 9.9 is 33 whole turns of the group's 0.3 s.
                 {9.92, 0, 1, 0},  {9.95, 0, 1, 0},    {10.05, 0, 1, 1}, {10.15, 0, 1, 1},
                 {10.25, 0, 1, 0}, {9.95, 0.1f, 1, 1}, {10.0, 0, 0, 0},  {10.2, 0, 5, 0},
                 {10.2, 0, -1, 0}};
    for (const auto &c : cases) {
        cl.time = c.time;
        e.frame = c.frame;
        e.anim_offset = c.offset;
        sprite_frame_t *want = sprite->frames[0].frame;
        if (c.frame == 1)
            want = sprite->frames[1].group->frames[c.picture];
        EXPECT_EQ(R_GetSpriteFrame(&e), want) << "time " << c.time << " frame " << c.frame;
    }
    EXPECT_EQ(model->max_bad_frame, 5);
}

TEST_F(RSprite, FacingSpritesTurnToTheViewAndOrientedOnesKeepTheirAxes) {
    // From the front (looking +x) and from the side (looking +y) at the sprite at (0, 0, 32).
    struct {
        int         type;
        int         side;        // 0 front, 1 side
        bool        shows;
        const char *name;
    } cases[] = {{2, 0, true, "sprite_parallel_front"}, {2, 1, true, "sprite_parallel_side"},
                 {0, 1, true, "sprite_upright_side"},   {3, 0, true, "sprite_oriented_front"},
                 {3, 1, false, "sprite_oriented_side"}};
    for (const auto &c : cases) {
        cl_visedict_count = 0;
        entity_t *e = RTest_AddEntity(2, 5 + c.type, 0, 0, 32);
        (void)e;
        if (c.side)
            RTest_Camera(0, -200, 32, 0, 90);
        else
            RTest_Camera(-200, 0, 32, 0, 0);
        std::vector<uint8_t> rgb = RTest_Render(c.name);
        int count = RTest_CountLeaning(rgb, 0, 0, rtest_width, rtest_height, 0, 60);
        if (c.shows) {
            // 32 units at 200 with fov 90 on 160 columns: about 13 pixels square.
            EXPECT_GT(count, 120) << c.name;
            EXPECT_LT(count, 220) << c.name;
            EXPECT_GT(RTest_Lean(RTest_Pixel(rgb, 80, 60), 0), 60) << c.name;
        } else {
            EXPECT_LT(count, 20) << c.name;
        }
    }
}

}  // namespace
