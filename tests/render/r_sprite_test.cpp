// r_sprite_test.cpp: the sprite frame chosen over time and for bad numbers, and through real GL
// a sprite of the data tools of each orientation kind seen from three sides: the kinds that
// face the view, and the oriented kind keeping its entity's axes.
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
    // The sprite at (0, 0, 32) seen from 200 units: from the front (looking +x), from the side
    // (looking +y) and from above the front (pitched 60 down). Every kind but the oriented
    // one (type 3) lies along the view's own axes, so it shows its whole face from every
    // view, pitched ones too; the oriented one lies along its entity's right and up and
    // shows its face by the cosine of the angle between its forward and the line of sight.
    enum { FRONT, SIDE, ABOVE };
    struct {
        int         type;
        int         view;
        float       pitch, yaw;   // the entity's
        float       share;        // of the whole face: 1, 0.5 or 0
        const char *name;
    } cases[] = {
        {0, FRONT, 0, 0, 1, "sprite_upright_front"},
        {0, SIDE, 0, 0, 1, "sprite_upright_side"},
        {0, ABOVE, 0, 0, 1, "sprite_upright_above"},
        {1, FRONT, 0, 0, 1, "sprite_facing_upright_front"},
        {1, ABOVE, 0, 90, 1, "sprite_facing_upright_above_turned"},
        {2, FRONT, 0, 0, 1, "sprite_parallel_front"},
        {2, SIDE, 0, 0, 1, "sprite_parallel_side"},
        {2, ABOVE, 30, 45, 1, "sprite_parallel_above_turned"},
        {4, FRONT, 0, 0, 1, "sprite_parallel_oriented_front"},
        {4, SIDE, 0, 90, 1, "sprite_parallel_oriented_side"},
        {3, FRONT, 0, 0, 1, "sprite_oriented_front"},
        {3, SIDE, 0, 0, 0, "sprite_oriented_side"},
        {3, ABOVE, 0, 0, 0.5f, "sprite_oriented_above"},
        {3, FRONT, 0, 90, 0, "sprite_oriented_turned_front"},
        {3, SIDE, 0, 90, 1, "sprite_oriented_turned_side"},
        {3, ABOVE, 60, 0, 1, "sprite_oriented_pitched_above"},
        {3, FRONT, 60, 0, 0.5f, "sprite_oriented_pitched_front"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cl_visedict_count = 0;
        entity_t *e = RTest_AddEntity(2, 5 + c.type, 0, 0, 32);
        e->angles[0] = c.pitch;
        e->angles[1] = c.yaw;
        if (c.view == SIDE)
            RTest_Camera(0, -200, 32, 0, 90);
        else if (c.view == ABOVE)
            RTest_Camera(-100, 0, 32 + 200 * 0.8660254f, 60, 0);
        else
            RTest_Camera(-200, 0, 32, 0, 0);
        std::vector<uint8_t> rgb = RTest_Render(c.name);
        int count = RTest_CountLeaning(rgb, 0, 0, rtest_width, rtest_height, 0, 60);
        // 32 units at 200 with fov 90 on 160 columns: about 13 pixels square, 169 in all.
        if (c.share == 1) {
            EXPECT_GT(count, 120);
            EXPECT_LT(count, 220);
            EXPECT_GT(RTest_Lean(RTest_Pixel(rgb, 80, 60), 0), 60);
        } else if (c.share > 0) {
            EXPECT_GT(count, 55);
            EXPECT_LT(count, 115);
        } else {
            EXPECT_LT(count, 20);
        }
    }
}

}  // namespace
