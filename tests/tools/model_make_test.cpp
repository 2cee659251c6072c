// model_make_test.cpp: the sample game's models and sprite: the frame names the game program
// counts on, boxes that face outward in every frame, packing and turning worked by hand,
// what the builder refuses, the explosion's frames, and the models drawn by the renderer.

#include <gtest/gtest.h>

#include <stdio.h>

#include <cmath>
#include <cstdlib>

#include "core/cvar.h"
#include "tests/render/r_view_fixture.h"
#include "tools/model_make.h"
#include "tools/pal_make.h"

static mdl_model_t Built(const std::string &name) {
    model_shape_t shape;
    mdl_model_t model;
    std::string error;
    EXPECT_TRUE(Model_Shape(name, shape, error)) << error;
    EXPECT_TRUE(Model_Build(shape, model, error)) << error;
    return model;
}

static std::vector<std::string> Numbered(const char *stem, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; i++)
        names.push_back(stem + std::to_string(i));
    return names;
}

static std::vector<std::string> Joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(ModelMake, FramesComeInTheOrderTheGameProgramCountsOn) {
    static const struct {
        const char              *model;
        std::vector<std::string> frames;
    } cases[] = {
        {"player", Joined({{"stand1", "stand2"}, Numbered("run", 6), {"shot1", "shot2"},
                           {"pain1", "pain2"}, Numbered("death", 5)})},
        {"warden", Joined({{"stand1", "stand2"}, Numbered("walk", 6), Numbered("run", 6),
                           Numbered("attack", 4), {"pain1", "pain2"}, Numbered("death", 5)})},
        {"v_bolter", Joined({{"idle"}, Numbered("fire", 4)})},
        {"flame", Numbered("flame", 4)},
        {"health", {"base"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.model);
        mdl_model_t m = Built(c.model);
        ASSERT_EQ(m.frames.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); i++)
            EXPECT_EQ(m.frames[i].poses[0].name, c.frames[i]) << "frame " << i;
    }
    EXPECT_EQ(Built("eyes").frames.size(), Built("player").frames.size())
        << "the eyes take the player's frame number";
}

// Every triangle's outward normal, (c - a) x (b - a), points away from the middle of its box
// (8 vertices a box), in every frame: a winding fault would show the model inside out.
TEST(ModelMake, EveryBoxFacesOutwardInEveryFrame) {
    for (const std::string &name : Model_Names()) {
        SCOPED_TRACE(name);
        mdl_model_t m = Built(name);
        bytes_t out;
        std::string error;
        ASSERT_TRUE(Mdl_Write(m, out, error)) << error;
        ASSERT_EQ(m.triangles.size() * 8, m.stverts.size() * 12);
        for (const mdl_frame_t &frame : m.frames) {
            const mdl_pose_t &pose = frame.poses[0];
            auto place = [&](int v, int k) {
                return pose.verts[(size_t)v].v[k] * (double)m.scale[k] + m.scale_offset[k];
            };
            for (const mdl_triangle_t &t : m.triangles) {
                int box = t.vertindex[0] / 8;
                double middle[3] = {0, 0, 0}, centroid[3] = {0, 0, 0}, ab[3], ac[3];
                for (int k = 0; k < 3; k++) {
                    for (int v = 0; v < 8; v++)
                        middle[k] += place(box * 8 + v, k) / 8;
                    for (int v = 0; v < 3; v++)
                        centroid[k] += place(t.vertindex[v], k) / 3;
                    ab[k] = place(t.vertindex[1], k) - place(t.vertindex[0], k);
                    ac[k] = place(t.vertindex[2], k) - place(t.vertindex[0], k);
                }
                double n[3] = {ac[1] * ab[2] - ac[2] * ab[1], ac[2] * ab[0] - ac[0] * ab[2],
                               ac[0] * ab[1] - ac[1] * ab[0]};
                double area = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                if (area < 1e-3)
                    continue;            // packing can flatten a thin box's face
                double out_dot = 0;
                for (int k = 0; k < 3; k++)
                    out_dot += n[k] * (centroid[k] - middle[k]);
                ASSERT_GT(out_dot, 0) << pose.name << ", box " << box;
            }
        }
    }
}

TEST(ModelMake, PackingAndTurningWorkedByHand) {
    // A 16 x 8 x 16 box: the packing spans it, 0 to 255 on every axis.
    model_shape_t shape;
    shape.name = "test";
    model_frame_t frame;
    frame.name = "base";
    frame.boxes = {{{0, 0, 0}, {-8, -4, 0}, {8, 4, 16}, 0, 0, 90}};
    shape.frames = {frame};
    mdl_model_t m;
    std::string error;
    ASSERT_TRUE(Model_Build(shape, m, error)) << error;
    EXPECT_FLOAT_EQ(m.scale_offset[0], -8);
    EXPECT_FLOAT_EQ(m.scale_offset[1], -4);
    EXPECT_FLOAT_EQ(m.scale_offset[2], 0);
    EXPECT_FLOAT_EQ(m.scale[0], 16 / 255.0f);
    EXPECT_FLOAT_EQ(m.scale[2], 16 / 255.0f);
    const mdl_vertex_t &far = m.frames[0].poses[0].verts[7];    // corner 7: hi on every axis
    EXPECT_EQ(far.v[0], 255);
    EXPECT_EQ(far.v[1], 255);
    EXPECT_EQ(far.v[2], 255);
    // The box's colour fills the patch its texture vertices point at; the top left patch,
    // which the loader floods as background, holds a colour of no box.
    mdl_stvert_t st = m.stverts[0];      // a copy: m is built again below
    const bytes_t &skin = m.skins[0].images[0];
    EXPECT_EQ(skin[(size_t)st.t * m.skin_width + st.s], 90);
    EXPECT_EQ(skin[0], 0);
    shape.frames[0].boxes[0].colour = 0;
    ASSERT_TRUE(Model_Build(shape, m, error)) << error;
    EXPECT_EQ(m.skins[0].images[0][0], 1) << "the lowest colour no box has";
    EXPECT_EQ(m.skins[0].images[0][(size_t)st.t * m.skin_width + st.s], 0);
    shape.frames[0].boxes[0].colour = 90;

    // Turned by a pitch of 90 at its pivot (0, 0, 0), the upright box lies along +x.
    shape.frames[0].boxes[0].pitch = 90;
    ASSERT_TRUE(Model_Build(shape, m, error)) << error;
    EXPECT_NEAR(m.scale_offset[0], 0, 1e-4);
    EXPECT_NEAR(m.scale[0] * 255, 16, 1e-3);
    EXPECT_NEAR(m.scale_offset[2], -8, 1e-4);
    EXPECT_NEAR(m.scale[2] * 255, 16, 1e-3);
    // And a roll of 90 tips +z toward -y.
    shape.frames[0].boxes[0].pitch = 0;
    shape.frames[0].boxes[0].roll = 90;
    ASSERT_TRUE(Model_Build(shape, m, error)) << error;
    EXPECT_NEAR(m.scale_offset[1], -16, 1e-4);
    EXPECT_NEAR(m.scale[1] * 255, 16, 1e-3);
}

TEST(ModelMake, Refusals) {
    model_frame_t one, two;
    one.name = "a";
    one.boxes = {{{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0, 0, 5}};
    two = one;
    two.name = "b";
    two.boxes.push_back(one.boxes[0]);
    model_shape_t uneven;
    uneven.name = "uneven";
    uneven.frames = {one, two};
    model_shape_t colourful;
    colourful.name = "colourful";
    colourful.frames = {one};
    colourful.frames[0].boxes.clear();
    for (int c = 0; c < 64; c++)
        colourful.frames[0].boxes.push_back({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, 0, 0, c});
    model_shape_t empty;
    empty.name = "empty";
    static const struct {
        const char          *what;
        const model_shape_t *shape;
        const char          *message;
    } cases[] = {
        {"frames of different box counts", &uneven, "has 2 boxes"},
        {"64 colours: one skin patch each and the background's", &colourful,
         "64 colours, max = 63"},
        {"no frame", &empty, "needs a frame"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mdl_model_t m;
        std::string error;
        EXPECT_FALSE(Model_Build(*c.shape, m, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    model_shape_t shape;
    std::string error;
    EXPECT_FALSE(Model_Shape("dragon", shape, error));
    spr_sprite_t sprite;
    EXPECT_FALSE(Model_Sprite("smoke", sprite, error));
}

TEST(ModelMake, TheExplosionSwellsFromAWhiteHeart) {
    spr_sprite_t s;
    std::string error;
    ASSERT_TRUE(Model_Sprite("explode", s, error)) << error;
    ASSERT_EQ(s.frames.size(), 6u);
    int previous = 0;
    for (size_t f = 0; f < s.frames.size(); f++) {
        SCOPED_TRACE(f);
        const spr_picture_t &p = s.frames[f].pictures[0];
        ASSERT_EQ(p.width, 32);
        ASSERT_EQ(p.height, 32);
        EXPECT_EQ(p.origin_x, -16) << "centred on the explosion's point";
        EXPECT_EQ(p.origin_y, 16);
        EXPECT_EQ(p.pixels[0], 255) << "the corners stay see-through";
        int widest = 0;                  // squared distance of the farthest fire
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                if (p.pixels[y * 32 + x] != 255)
                    widest = std::max(widest, (x - 16) * (x - 16) + (y - 16) * (y - 16));
        EXPECT_GE(widest, previous) << "the fireball never shrinks";
        previous = widest;
        if (f == 0) {
            EXPECT_EQ(p.pixels[16 * 32 + 16], 239) << "white at the heart";
        }
    }
    bytes_t out;
    EXPECT_TRUE(Spr_Write(s, out, error)) << error;
}

// Through real GL, in a grey room lit from above, seen from (-110, 0, 16) along +x: the
// player (rust shirt, left), the warden (moss green, right) and a torch flame (full bright,
// in the middle) stand where their entities stand; the weapon view sits low on the right.
TEST(ModelMake, TheModelsShowInTheRenderer) {
    std::string why;
    if (!RTest_Start(320, 240, &why))
        GTEST_SKIP() << why;
    // The animation switches of the game extras, registered here when their code is absent.
    static cvar_t interpolate[3] = {{"r_interpolate_model_animation", "0"},
                                    {"r_interpolate_model_transform", "0"},
                                    {"r_interpolate_model_weapon", "0"}};
    for (cvar_t &v : interpolate)
        if (!Cvar_Find(v.name))
            Cvar_RegisterVariable(&v);
    int grey = Pal_Nearest(draw_test_palette, 100, 100, 100, 0, 223);
    char room[512];
    snprintf(room, sizeof(room), R"(
texture wall 64 64 solid %d %d
vis full
entity worldspawn
  light 60
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
entity light
  origin -60 0 120
  light 300
end
)",
             grey, grey);
    RTest_LoadMap(room);
    const char *names[4] = {"player", "warden", "flame", "v_bolter"};
    for (int i = 0; i < 4; i++) {
        mdl_model_t m = Built(names[i]);
        bytes_t bytes;
        std::string error;
        ASSERT_TRUE(Mdl_Write(m, bytes, error)) << error;
        std::string path = std::string("progs/") + names[i] + ".mdl";
        Test_WriteFile(std::string(com_gamedir) + "/" + path, bytes);
        cl.model_precache[5 + i] = Mod_LoadByName(path.c_str(), 1);
    }
    cl.time = 10;
    RTest_Camera(-110, 0, 16, 0, 0);
    cl_visedict_count = 0;
    RTest_AddEntity(2, 5, 0, 40, 24);                 // +y is the left of the picture
    entity_t *warden = RTest_AddEntity(3, 6, 0, -40, 24);
    warden->angles[1] = 180;                          // facing the camera
    RTest_AddEntity(4, 7, 0, 0, 40);
    std::vector<uint8_t> rgb = RTest_Render("model_make_cast");

    EXPECT_GT(RTest_CountLeaning(rgb, 0, 0, 130, 240, 0, 15), 300) << "the rust shirt, left";
    EXPECT_LT(RTest_CountLeaning(rgb, 190, 0, 320, 240, 0, 15), 100) << "none of it right";
    EXPECT_GT(RTest_CountLeaning(rgb, 190, 0, 320, 240, 1, 8), 300) << "the warden, right";
    int bright = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 140; x < 180; x++)
            bright += RTest_Pixel(rgb, x, y).r > 200 && RTest_Pixel(rgb, x, y).g > 100;
    EXPECT_GT(bright, 40) << "the flame glows whatever the light";

    // The bolter as its holder sees it, drawn at the eye: low and to the right.
    cl_visedict_count = 0;
    std::vector<uint8_t> empty = RTest_Render("model_make_room");
    RTest_AddEntity(5, 8, -110, 0, 16);
    rgb = RTest_Render("model_make_view");
    double sum_x = 0, sum_y = 0;
    int changed = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            draw_rgb_t a = RTest_Pixel(rgb, x, y), b = RTest_Pixel(empty, x, y);
            if (a.r == b.r && a.g == b.g && a.b == b.b)
                continue;
            changed++;
            sum_x += x;
            sum_y += y;
        }
    ASSERT_GT(changed, 1000);
    EXPECT_GT(sum_x / changed, 170) << "right of the middle";
    EXPECT_GT(sum_y / changed, 150) << "below it";
    GLTest_CloseWindow();
}
