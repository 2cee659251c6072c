// r_alias_test.cpp: the shade table, frame and pose checks with hostile frame groups, and
// through real GL an alias model of the data tools drawn where its entity stands, lit by the
// light under it and blended between two poses, its shadow on the floor and the glow halos.
#include "render/r_alias.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cvar.h"
#include "render/gl_local.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"
#include "tools/mdl_write.h"
#include "tools/pal_make.h"

namespace {

// A grey room lit from above; the camera at (-200, 0, 32) looks along +x.
std::string RoomMap(void) {
    int  grey = Pal_Nearest(draw_test_palette, 100, 100, 100, 0, 223);
    char text[1024];
    snprintf(text, sizeof(text), R"(
texture wall 64 64 solid %d %d
vis full
entity worldspawn
  light 40
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
entity light
  origin -60 0 120
  light 300
end
)",
             grey, grey);
    return text;
}

// The animation and transform switches of the game extras, registered here since these tests
// do not start the extras.
cvar_t test_interpolate_animation = {"r_interpolate_model_animation", "1"};
cvar_t test_interpolate_transform = {"r_interpolate_model_transform", "1"};
cvar_t test_interpolate_weapon = {"r_interpolate_model_weapon", "1"};
// And the glow variables, read by the glow halos.
cvar_t test_glows = {"gl_glows", "1"};
cvar_t test_fog_enable = {"gl_fogenable", "0"};
cvar_t test_fog_disable = {"gl_fogdisable", "0"};
cvar_t test_fog_density = {"gl_fogdensity", "0.8"};

// A green square 64 wide and 64 tall standing in the y-z plane at the entity's origin (both
// windings, so that it shows whichever way it is culled). Pose 1 is pose 0 moved 64 along +y.
mdl_model_t SquareModel(int green) {
    mdl_model_t m;
    m.scale_offset[1] = -32;
    m.skin_width = 8;
    m.skin_height = 8;
    m.skins.push_back({false, {}, {bytes_t(64, (uint8_t)green)}});
    m.stverts = {{0, 1, 1}, {0, 6, 1}, {0, 6, 6}, {0, 1, 6}};
    m.triangles = {{1, {0, 1, 2}}, {1, {0, 2, 3}}, {1, {2, 1, 0}}, {1, {3, 2, 0}}};
    mdl_pose_t a = {"stand", {{0, 0, 0}, 0}, {{1, 128, 64}, 0},
                    {{{0, 0, 0}, 0}, {{0, 64, 0}, 0}, {{0, 64, 64}, 0}, {{0, 0, 64}, 0}}};
    mdl_pose_t b = a;
    b.name = "step";
    for (auto &v : b.verts)
        v.v[1] += 64;
    m.frames.push_back({false, {}, {}, {}, {a}});
    m.frames.push_back({false, {}, {}, {}, {b}});
    return m;
}

model_t *LoadAlias(const std::string &name, const bytes_t &bytes) {
    Test_WriteFile(std::string(com_gamedir) + "/" + name, bytes);
    return Mod_LoadByName(name.c_str(), 1);
}

// The mean column of the pixels leaning green, and their count.
double GreenCentre(const std::vector<uint8_t> &rgb, int *count) {
    double sum = 0;
    *count = 0;
    for (int y = 0; y < rtest_height; y++)
        for (int x = 0; x < rtest_width; x++)
            if (RTest_Lean(RTest_Pixel(rgb, x, y), 1) > 12) {
                sum += x;
                (*count)++;
            }
    return *count ? sum / *count : -1;
}

class RAlias : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!RTest_Start(160, 120, &why))
            GTEST_SKIP() << why;
        for (cvar_t *v : {&test_interpolate_animation, &test_interpolate_transform,
                          &test_interpolate_weapon, &test_glows, &test_fog_enable,
                          &test_fog_disable, &test_fog_density})
            if (!Cvar_Find(v->name))
                Cvar_RegisterVariable(v);
        RTest_LoadMap(RoomMap().c_str());
        green_index = Pal_Nearest(draw_test_palette, 40, 200, 40, 0, 223);
        bytes_t     bytes;
        std::string error;
        ASSERT_TRUE(Mdl_Write(SquareModel(green_index), bytes, error)) << error;
        model = LoadAlias("progs/square.mdl", bytes);
        cl.model_precache[5] = model;
        cl.time = 10;
        Cvar_Set("r_interpolate_model_animation", "0");
        Cvar_Set("r_interpolate_model_transform", "0");
        RTest_Camera(-200, 0, 32, 0, 0);
    }
    int      green_index = 0;
    model_t *model = nullptr;
};

//==== Tables ==================================================================================

TEST(RAliasTables, TheShadeTableHasItsFixedValuesAndRanges) {
    Mod_InitNormalTables();
    const float row0[6] = {1.23f, 1.30f, 1.47f, 1.35f, 1.56f, 1.71f};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(r_shade_dot_table[0][i], row0[i], 0.006) << "entry " << i;
    const float first[16] = {1.23f, 1.26f, 1.34f, 1.46f, 1.6f, 1.74f, 1.86f, 1.94f,
                             1.97f, 1.94f, 1.86f, 1.74f, 1.6f,  1.46f, 1.34f, 1.26f};
    for (int r = 0; r < 16; r++)
        EXPECT_NEAR(r_shade_dot_table[r][0], first[r], 0.006) << "row " << r;
    for (int r = 0; r < 16; r++)
        for (int i = 0; i < 256; i++) {
            float v = r_shade_dot_table[r][i];
            if (i < R_VERTEX_NORMALS) {
                ASSERT_GE(v, 0.70f);
                ASSERT_LE(v, 1.99f);
            } else {
                ASSERT_EQ(v, 1.0f);
            }
        }
    for (int i = 0; i < R_VERTEX_NORMALS; i++)
        EXPECT_NEAR(sqrt(r_vertex_normals[i][0] * r_vertex_normals[i][0] +
                         r_vertex_normals[i][1] * r_vertex_normals[i][1] +
                         r_vertex_normals[i][2] * r_vertex_normals[i][2]),
                    1.0, 1e-3)
            << "normal " << i;
}

TEST(RAliasTables, TimeSinceForgivesASlightlyFutureStart) {
    cl.time = 5;
    EXPECT_EQ(R_TimeSince(5.005f), 0);
    EXPECT_LT(R_TimeSince(5.5f), -0.4f);
    EXPECT_NEAR(R_TimeSince(4.5f), 0.5f, 1e-5);
}

//==== Through GL ==============================================================================

TEST_F(RAlias, TheModelShowsWhereItStandsLitByTheLightUnderIt) {
    struct {
        float y;
        int   left, right;       // the columns the square's centre must lie between
    } cases[] = {{0, 70, 90}, {-100, 95, 160}, {100, 0, 65}};
    for (const auto &c : cases) {
        cl_visedict_count = 0;
        entity_t *e = RTest_AddEntity(2, 5, 0, c.y, 0);
        (void)e;
        std::vector<uint8_t> rgb = RTest_Render("alias_stand_" + std::to_string((int)c.y));
        int    count;
        double centre = GreenCentre(rgb, &count);
        EXPECT_GT(count, 100) << "y " << c.y;
        EXPECT_GT(centre, c.left) << "y " << c.y;
        EXPECT_LT(centre, c.right) << "y " << c.y;
    }

    // The colour is the skin's scaled by the shade of normal 0 (yaw 0) and the light below.
    cl_visedict_count = 0;
    RTest_AddEntity(2, 5, 0, 0, 0);
    float origin[3] = {0, 0, 0};
    float light = (float)R_LightLevelAtPoint(origin);
    // Ambient stops at 128 and shade gives way so that the two stay within 230 (the cap of
    // gl_autobright 1): a dynamic light over a lit model may even lower its shade.
    auto shade_for = [](float level) {
        float ambient = level > 128 ? 128 : level, shade = level;
        if (ambient + shade > 230)
            shade = 230 - ambient;
        return shade;
    };
    int   g = draw_test_palette[green_index * 3 + 1];
    struct {
        const char *name;
        float       dlight_radius;   // at 40 units above the origin
    } lights[] = {{"alias_lit", 0}, {"alias_dlight", 200}, {"alias_dlight_small", 60}};
    for (const auto &c : lights) {
        cl_dynlights[0] = dynlight_t{};
        if (c.dlight_radius) {
            cl_dynlights[0].origin[2] = 40;
            cl_dynlights[0].radius = c.dlight_radius;
            cl_dynlights[0].die = 100;
        }
        std::vector<uint8_t> rgb = RTest_Render(c.name);
        float level = light + (c.dlight_radius > 40 ? c.dlight_radius - 40 : 0);
        float shade = shade_for(level);
        EXPECT_NEAR(r_shade_light, shade / 200, 1e-4) << c.name;
        EXPECT_EQ(r_ambient_light, level > 128 ? 128 : level) << c.name;
        float expected = g * fminf(1.0f, r_shade_dot_table[0][0] * shade / 200);
        EXPECT_NEAR(RTest_Pixel(rgb, 80, 60).g, expected, 14) << c.name << " light " << light;
    }
    cl_dynlights[0] = dynlight_t{};

    // A light of 250 with gl_autobright 0: ambient 128 and shade 64 (the cap is 192).
    Cvar_Set("gl_autobright", "0");
    cl_dynlights[0].origin[2] = 40;
    cl_dynlights[0].radius = 250 - light + 40;
    cl_dynlights[0].die = 100;
    RTest_Render("alias_light_250");
    cl_dynlights[0] = dynlight_t{};
    Cvar_Set("gl_autobright", "1");
    EXPECT_NEAR(r_ambient_light, 128, 0.01);
    EXPECT_NEAR(r_shade_light, 64 / 200.0, 1e-3);
}

TEST_F(RAlias, AVertexNormalGetsTheShadeOfTheTableForTheYaw) {
    // The square with all four vertices on one normal, seen at yaws that keep it facing the
    // camera more or less: its colour is the skin's times the table's factor for the yaw's
    // sixteenth and that normal, times the light.
    int east = Mod_NearestNormal(1, 0, 0), west = Mod_NearestNormal(-1, 0, 0);
    int down = Mod_NearestNormal(0, 0, -1);
    const struct {
        int   normal;
        float yaw;
        int   row;
    } cases[] = {
        {0, 0, 0},         {0, 135, 6},      {0, 22.5f, 1},     {0, 337.5f, 15},
        {east, 0, 0},      {east, 180, 8},   {west, 0, 0},      {west, 200, 8},
        {down, 0, 0},      {down, 180, 8},   {3, 160, 7},       {161, 10, 0},
    };
    int g = draw_test_palette[green_index * 3 + 1];
    int place = 10;
    for (const auto &c : cases) {
        SCOPED_TRACE("normal " + std::to_string(c.normal) + " yaw " + std::to_string(c.yaw));
        mdl_model_t m = SquareModel(green_index);
        for (mdl_frame_t &f : m.frames)
            for (mdl_vertex_t &v : f.poses[0].verts)
                v.normal = (uint8_t)c.normal;
        bytes_t     bytes;
        std::string error;
        ASSERT_TRUE(Mdl_Write(m, bytes, error)) << error;
        std::string name = "progs/square_n" + std::to_string(c.normal) + ".mdl";
        cl.model_precache[place] = LoadAlias(name, bytes);
        cl_visedict_count = 0;
        entity_t *e = RTest_AddEntity(2, place, 0, 0, 0);
        e->angles[1] = c.yaw;
        std::vector<uint8_t> rgb = RTest_Render("alias_normal_" + std::to_string(c.normal) +
                                                "_yaw_" + std::to_string((int)c.yaw));
        ASSERT_EQ(r_shade_dots, r_shade_dot_table[c.row]);
        float factor = r_shade_dot_table[c.row][c.normal] * r_shade_light;
        ASSERT_LT(factor, 1) << "the light must leave the factor unsaturated";
        EXPECT_NEAR(RTest_Pixel(rgb, 80, 60).g, g * factor, 6);
    }
}

TEST_F(RAlias, PoseBlendsMoveTheSquareInStepWithTheFraction) {
    Cvar_Set("r_interpolate_model_animation", "1");
    // Pose 0 centred on the view; pose 1 is 64 units to the left (+y) of it.
    const float fractions[] = {0, 0.25f, 0.5f, 0.75f, 1};
    double      centres[5];
    for (int i = 0; i < 5; i++) {
        cl_visedict_count = 0;
        entity_t *e = RTest_AddEntity(2, 5, 0, 0, 0);
        e->frame = 1;
        e->lerp_pose1 = 0;
        e->lerp_pose2 = 1;
        e->lerp_frame_start = (float)cl.time - fractions[i] * 0.1f;
        std::vector<uint8_t> rgb =
            RTest_Render("alias_blend_" + std::to_string((int)(fractions[i] * 100)));
        EXPECT_EQ(r_last_pose1, 0);
        EXPECT_EQ(r_last_pose2, 1);
        int count;
        centres[i] = GreenCentre(rgb, &count);
        EXPECT_GT(count, 50) << "fraction " << fractions[i];
    }
    // 64 units at a distance of 200 with fov 90 on 160 columns: 25.6 columns.
    for (int i = 0; i < 5; i++)
        EXPECT_NEAR(centres[0] - centres[i], fractions[i] * 25.6, 1.5)
            << "fraction " << fractions[i];

    // A new pose starts a new blend from the old one; pausing finishes every blend.
    cl_visedict_count = 0;
    entity_t *e = RTest_AddEntity(2, 5, 0, 0, 0);
    e->frame = 0;
    e->lerp_pose1 = 0;
    e->lerp_pose2 = 1;
    RTest_Render("alias_blend_restart");
    EXPECT_EQ(e->lerp_pose1, 1);
    EXPECT_EQ(e->lerp_pose2, 0);
    EXPECT_EQ(e->lerp_frame_start, (float)cl.time);
    cl.paused = 1;
    std::vector<uint8_t> paused = RTest_Render("alias_blend_paused");
    cl.paused = 0;
    int count;
    EXPECT_NEAR(GreenCentre(paused, &count), centres[0], 2);
}

TEST_F(RAlias, BadFramesAndHostileGroupsStayInsideTheModel) {
    // A frame past the model's is drawn as frame 0 and remembered as the highest seen.
    cl_visedict_count = 0;
    entity_t *e = RTest_AddEntity(2, 5, 0, 0, 0);
    e->frame = 7;
    RTest_Render("alias_bad_frame");
    EXPECT_EQ(r_last_pose2, 0);
    EXPECT_EQ(model->max_bad_frame, 7);
    e->frame = -3;
    e->skin_number = 9;
    RTest_Render("alias_bad_frame_negative");
    EXPECT_EQ(r_last_pose2, 0);
    EXPECT_EQ(model->max_bad_frame, 7);

    // Frame groups whose interval is 0 or negative animate at the single-pose pace and never
    // step outside the group, with or without blending.
    const int kinds[] = {MDL_BREAK_INTERVAL_ZERO, MDL_BREAK_INTERVAL_NEGATIVE};
    for (int kind : kinds) {
        bytes_t     bytes;
        std::string error;
        ASSERT_TRUE(Mdl_Write(Mdl_MakeSample(), bytes, error)) << error;
        ASSERT_TRUE(Mdl_Break(bytes, kind, error)) << error;
        std::string name = std::string("progs/") + mdl_break_names[kind] + ".mdl";
        cl.model_precache[6] = LoadAlias(name, bytes);
        ASSERT_NE(cl.model_precache[6], nullptr);
        for (int blended = 0; blended < 2; blended++) {
            Cvar_SetFloat("r_interpolate_model_animation", (float)blended);
            for (double t : {0.0, 0.05, 1.0, 123.456}) {
                cl.time = t;
                cl_visedict_count = 0;
                entity_t *g = RTest_AddEntity(3, 6, 0, 0, 32);
                g->frame = 1;
                g->anim_offset = 0.7f;
                RTest_Render("alias_hostile_interval");
                EXPECT_GE(r_last_pose2, 1) << name << " t " << t;
                EXPECT_LE(r_last_pose2, 2) << name << " t " << t;
            }
        }
    }
}

TEST_F(RAlias, MovesAndTurnsAreSmoothedOverATenthOfASecond) {
    // Each row: the time since the change, and the translation and yaw the matrix must show
    // for a step from (0, 0, 0) to (16, 0, 0) and a turn from 350 to 10 degrees.
    struct {
        float since;
        float x, yaw;
    } rows[] = {{0, 0, 350}, {0.025f, 4, 355}, {0.05f, 8, 360}, {0.1f, 16, 370}, {0.5f, 16, 370}};
    for (const auto &r : rows) {
        entity_t e = {};
        e.lerp_move_start = e.lerp_turn_start = (float)cl.time - r.since;
        e.lerp_origin1[0] = 0;
        e.lerp_origin2[0] = e.origin[0] = 16;
        e.lerp_angles1[1] = 350;
        e.lerp_angles2[1] = e.angles[1] = 10;
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        R_ApplyLerpedTransform(&e, 0);
        float m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        glPopMatrix();
        EXPECT_NEAR(m[12], r.x, 0.05) << "since " << r.since;
        float yaw = r.yaw * (float)(M_PI / 180);
        EXPECT_NEAR(m[0], cosf(yaw), 1e-3) << "since " << r.since;
        EXPECT_NEAR(m[1], sinf(yaw), 1e-3) << "since " << r.since;
    }

    // A fresh entity starts from where it stands; a new origin starts a new move from the old.
    entity_t e = {};
    e.origin[0] = 32;
    glPushMatrix();
    R_ApplyLerpedTransform(&e, 1);
    glPopMatrix();
    EXPECT_EQ(e.lerp_origin1[0], 32);
    EXPECT_EQ(e.lerp_move_start, (float)cl.time);
    e.origin[0] = 48;
    glPushMatrix();
    R_ApplyLerpedTransform(&e, 1);
    glPopMatrix();
    EXPECT_EQ(e.lerp_origin1[0], 32);
    EXPECT_EQ(e.lerp_origin2[0], 48);
}

//==== Shadows and glows ======================================================================

// Where a world point lands on the screen of the last view: fov_x 90 puts half the width at one
// unit of depth, and the vertical fov matches it.
void ProjectPoint(const float *p, float *column, float *row) {
    float d[3], depth = 0, across = 0, up = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = p[i] - r_view_origin[i];
        depth += d[i] * r_view_forward[i];
        across += d[i] * r_view_right[i];
        up += d[i] * r_view_up[i];
    }
    float focal = rtest_width / 2.0f;
    *column = rtest_width / 2.0f + focal * across / depth;
    *row = rtest_height / 2.0f - focal * up / depth;
}

// The brightness of the pixel under a world point of the last view.
int PixelAt(const std::vector<uint8_t> &rgb, float x, float y, float z) {
    float p[3] = {x, y, z}, column, row;
    ProjectPoint(p, &column, &row);
    draw_rgb_t c = RTest_Pixel(rgb, COM_FloatToInt(column), COM_FloatToInt(row));
    return (c.r + c.g + c.b) / 3;
}

model_t *SquareNamed(const std::string &name, int green, bool degenerate) {
    mdl_model_t m = SquareModel(green);
    // A model whose every triangle has no area shows nothing but keeps its height, so that
    // a glow is seen on the bare wall.
    if (degenerate)
        for (mdl_frame_t &f : m.frames)
            for (mdl_vertex_t &v : f.poses[0].verts)
                v.v[1] = 0;
    bytes_t     bytes;
    std::string error;
    if (!Mdl_Write(m, bytes, error))
        ADD_FAILURE() << error;
    return LoadAlias(name, bytes);
}

TEST_F(RAlias, AShadowFallsOnTheLitFloorUnderTheModelOnlyWhenAsked) {
    // The square (64 wide in y, 64 tall from its origin) floats h units over the floor at
    // z 0, seen from above. The shadow is flattened to one unit above the light spot, each
    // point moved toward -x by 0.7071 x its height over the spot (the shadow vector cancels
    // the model's yaw, so the slant is the same in the world for every yaw): it covers x from
    // -0.7071 h to -0.7071 (h + 64), y from -32 to 32. Its darkness is the strength
    // 1 - (box bottom - floor) / 100, the box bottom being h - 16 (model boxes reach at least
    // 16 below the origin), times the entity's alpha cubed, times 1.75 for r_shadows 1 or
    // the variable's other value. With pose blending the shadow follows the blended pose.
    cl.model_precache[7] = SquareNamed("progs/tree_square.mdl", green_index, false);
    struct {
        const char *what;
        const char *shadows;
        int         place;        // 5 the square, 7 the same square under a shadowless name
        float       height, yaw;
        bool        view_model, fullbright;
        float       darkness;     // the share of the floor's light the shadow takes; 0 none
        float       alpha;        // the entity's; 0 counts as 1
        float       blend_time;   // blending on, this many tenths of a second into the blend
    } cases[] = {                 // from pose 0 to pose 1 (64 units along +y); 0 blending off
        {"shadow under a low model",        "1",   5, 8,   0,   false, false, 1},
        {"the same for a model turned",     "1",   5, 8,   180, false, false, 1},
        {"a weaker shadow variable",        "0.5", 5, 8,   0,   false, false, 0.5f},
        {"fainter with height",             "1",   5, 88,  0,   false, false, 0.28f * 1.75f},
        {"fainter for a translucent model", "1",   5, 8,   0,   false, false, 0.125f * 1.75f,
         0.5f},
        {"half way through a pose blend",   "1",   5, 8,   0,   false, false, 1,    0, 0.5f},
        {"at the end of a pose blend",      "1",   5, 8,   0,   false, false, 1,    0, 2},
        {"none 116 units up",               "1",   5, 116, 0,   false, false, 0},
        {"none with r_shadows 0",           "0",   5, 8,   0,   false, false, 0},
        {"none for a shadowless model",     "1",   7, 8,   0,   false, false, 0},
        {"none for the view model",         "1",   5, 8,   0,   true,  false, 0},
        {"none in full brightness",         "1",   5, 8,   0,   false, true,  0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        float h = c.height;
        // The floor first without any model; the view holds the shadow and the whole model
        // (a model out of view casts no shadow).
        RTest_Camera(-40, 0, 220, 90, 0);
        cl_visedict_count = 0;
        cl.weapon_entity = entity_t{};
        Cvar_Set("r_shadows", "0");
        Cvar_Set("r_fullbright", c.fullbright ? "1" : "0");
        std::vector<uint8_t> bare = RTest_Render("alias_shadow_bare");

        Cvar_Set("r_shadows", c.shadows);
        entity_t *e;
        if (c.view_model) {
            e = &cl.weapon_entity;
            e->model = cl.model_precache[c.place];
            e->alpha = 1;
            e->origin[2] = h;
        } else {
            e = RTest_AddEntity(2, c.place, 0, 0, h);
        }
        e->angles[1] = c.yaw;
        e->alpha = c.alpha;
        Cvar_SetFloat("r_interpolate_model_animation", c.blend_time ? 1 : 0);
        if (c.blend_time) {
            e->frame = 1;
            e->lerp_pose1 = 0;
            e->lerp_pose2 = 1;
            e->lerp_frame_start = (float)cl.time - c.blend_time * 0.1f;
        }
        std::string name = std::string("alias_shadow_") + c.what;
        for (char &ch : name)
            ch = ch == ' ' ? '_' : ch;
        std::vector<uint8_t> rgb = RTest_Render(name);
        Cvar_Set("r_shadows", "0");
        Cvar_Set("r_fullbright", "0");
        Cvar_Set("r_interpolate_model_animation", "0");
        cl.weapon_entity = entity_t{};

        // Inside: the middle and two points toward its corners; outside: beside it in y, and
        // past its far end (the model itself hides the floor on its near side).
        float near_x = -0.7071f * h, far_x = -0.7071f * (h + 64), mid_x = (near_x + far_x) / 2;
        float y = 64 * fminf(1, c.blend_time);
        const float inside[3][2] = {{mid_x, y}, {mid_x + 8, y + 20}, {mid_x - 8, y - 20}};
        const float outside[3][2] = {{mid_x, y + 44}, {mid_x, y - 44}, {far_x - 10, y}};
        for (const auto &p : inside) {
            int floor = PixelAt(bare, p[0], p[1], 0);
            ASSERT_GT(floor, 30) << "the floor must be lit";
            float want = floor * (1 - (c.darkness > 1 ? 1 : c.darkness));
            EXPECT_NEAR(PixelAt(rgb, p[0], p[1], 0), want, 5 + floor * 0.05f)
                << "at " << p[0] << " " << p[1];
        }
        for (const auto &p : outside)
            EXPECT_NEAR(PixelAt(rgb, p[0], p[1], 0), PixelAt(bare, p[0], p[1], 0), 3)
                << "at " << p[0] << " " << p[1];
    }
}

TEST_F(RAlias, MarkedModelsGlowWithTheirColourSizeAndPlace) {
    // Each halo is a fan from its colour at the middle to black at its rim, added to what is
    // behind it. The entity stands so that the halo's middle (its origin plus the kind's
    // offset) is on the view axis at (300, 0, 32), dist units ahead; the models have no area,
    // so the difference from a view without glows is the halo alone. The colour is
    // scale x i + base per channel, i being the kind's intensity (or, for the warm kinds,
    // the distance / 1024) times light style 1's value / 255 (256 for an empty style).
    struct {
        const char *what;
        const char *name;
        const char *autobright, *glows, *style;
        int         game_mode, no_lerp_next;
        float       pitch, yaw, dist;
        float       radius;           // 0: no halo
        float       offset[3];        // from the origin to the middle
        float       intensity;        // 0: the warm kinds' distance rule
        float       scale[3], base[3];
        const char *fog_density;      // fog on with this density; null: no fog
        int         fog_blocked;      // gl_fogdisable set as well
    } cases[] = {
        {"candle", "progs/candle.mdl", "1", "1", "", 1, 0, 0, 0, 120, 15, {0, 0, 59}, 0,
         {0.4f, 0.2f, 0}, {0, 0, 0.05f}},
        {"candle in a bright style", "progs/candle.mdl", "1", "1", "z", 1, 0, 0, 0, 120, 15,
         {0, 0, 59}, 0, {0.4f, 0.2f, 0}, {0, 0, 0.05f}},
        {"lantern", "progs/lantern.mdl", "1", "1", "", 1, 0, 0, 0, 300, 25, {0, 0, 29}, 0,
         {0.4f, 0.2f, 0}, {0, 0, 0.05f}},
        {"full-bright torch", "progs/torch.mdl", "1", "1", "", 1, 0, 0, 0, 400, 30,
         {0, 0, 10}, 0, {0.4f, 0.2f, 0}, {0, 0, 0.05f}},
        {"bolt", "progs/bolt.mdl", "1", "1", "", 1, 0, 0, 0, 200, 30, {0, 0, 0}, 0.2f,
         {0.2f, 0.2f, 0.8f}, {0, 0, 0}},
        {"bolt in a bright style", "progs/bolt.mdl", "1", "1", "z", 1, 0, 0, 0, 200, 30,
         {0, 0, 0}, 0.2f, {0.2f, 0.2f, 0.8f}, {0, 0, 0}},
        {"missile turned and pitched", "progs/missile.mdl", "1", "1", "", 1, 0, 30, 90, 150,
         20, {0, -20, -10}, 0.4f, {0.9f, 0.2f, 0.1f}, {0, 0, 0}},
        {"missile just launched", "progs/missile.mdl", "1", "1", "", 1, 1, 0, 0, 250, 80,
         {-20, 0, 0}, 0.4f, {0.9f, 0.2f, 0.1f}, {0, 0, 0}},
        {"quad", "progs/quaddama.mdl", "1", "1", "", 1, 0, 0, 0, 250, 50, {0, 0, 20}, 0.3f,
         {0.8f, 0.8f, 0.1f}, {0, 0, 0}},
        {"quad outside the game mode", "progs/quaddama.mdl", "1", "1", "", 0, 0, 0, 0, 250, 50,
         {0, 0, 20}, 0.3f, {0.1f, 0.1f, 0.8f}, {0, 0, 0}},
        {"invulnerability", "progs/invulner.mdl", "1", "1", "", 1, 0, 0, 0, 250, 50,
         {0, 0, 20}, 0.3f, {0.8f, 0.1f, 0.1f}, {0, 0, 0}},
        // Fog at 717 units with density 0.8 would halve the radius ((921.6 - 717) / (921.6 -
        // 512)), but it also hides the halo with all else; blocked, the radius stays whole.
        {"quad in blocked fog", "progs/quaddama.mdl", "1", "1", "", 1, 0, 0, 0, 716.8f, 50,
         {0, 0, 20}, 0.3f, {0.8f, 0.8f, 0.1f}, {0, 0, 0}, "0.8", 1},
        {"none for a candle without autobright", "progs/candle.mdl", "0", "1", "", 1, 0, 0, 0,
         120, 0, {0, 0, 59}, 0, {}, {}},
        {"none with gl_glows 0", "progs/bolt.mdl", "1", "0", "", 1, 0, 0, 0, 200, 0, {}, 0,
         {}, {}},
        {"none for an unmarked model", "progs/plain.mdl", "1", "1", "", 1, 0, 0, 0, 200, 0,
         {}, 0, {}, {}},
        {"none with the eye inside the halo", "progs/missile.mdl", "1", "1", "", 1, 1, 0, 0,
         50, 0, {-20, 0, 0}, 0, {}, {}},
    };
    int place = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        model_t *m = SquareNamed(c.name, green_index, true);
        ASSERT_NE(m, nullptr);
        cl.model_precache[place] = m;
        // The candle's and the lantern's offsets above are the model's top (64) less 5 and 35.
        EXPECT_EQ(m->maxs[2], 64);
        const float ahead = 300;      // the halo's middle, far enough in for the fog rows
        RTest_Camera(ahead - c.dist, 0, 32, 0, 0);
        game_mode_on = c.game_mode;
        Cvar_Set("gl_autobright", c.autobright);
        Cvar_Set("gl_fogenable", c.fog_density ? "1" : "0");
        Cvar_Set("gl_fogdensity", c.fog_density ? c.fog_density : "0.8");
        Cvar_Set("gl_fogdisable", c.fog_blocked ? "1" : "0");
        cl_lightstyles[1].length = (int)strlen(c.style);
        strcpy(cl_lightstyles[1].map, c.style);

        float origin[3];
        for (int i = 0; i < 3; i++)
            origin[i] = (i == 2 ? 32 : i == 0 ? ahead : 0) - c.offset[i];
        auto render = [&](const char *glows, const std::string &picture) {
            Cvar_Set("gl_glows", glows);
            cl_visedict_count = 0;
            entity_t *e = RTest_AddEntity(2, place, origin[0], origin[1], origin[2]);
            e->angles[0] = c.pitch;
            e->angles[1] = c.yaw;
            e->no_lerp_next = c.no_lerp_next;
            return RTest_Render(picture);
        };
        std::string picture = std::string("alias_glow_") + c.what;
        for (char &ch : picture)
            ch = ch == ' ' ? '_' : ch;
        std::vector<uint8_t> bare = render("0", "alias_glow_bare");
        std::vector<uint8_t> rgb = render(c.glows, picture);
        Cvar_Set("gl_glows", "1");
        Cvar_Set("gl_autobright", "1");
        Cvar_Set("gl_fogenable", "0");
        Cvar_Set("gl_fogdisable", "0");
        game_mode_on = 1;
        cl_lightstyles[1] = lightstyle_t{};

        // The light the halo adds to one channel: at the middle (the brightest of the four
        // pixels around it), or at a pixel dx, dy from it.
        auto added = [&](int channel, int dx, int dy) {
            int best = 0;
            for (int y = 59; y <= 60; y++)
                for (int x = 79; x <= 80; x++) {
                    if ((dx || dy) && (x != 80 || y != 60))
                        continue;
                    draw_rgb_t a = RTest_Pixel(rgb, x + dx, y + dy);
                    draw_rgb_t b = RTest_Pixel(bare, x + dx, y + dy);
                    int        va[3] = {a.r, a.g, a.b}, vb[3] = {b.r, b.g, b.b};
                    best = std::max(best, va[channel] - vb[channel]);
                }
            return best;
        };
        if (c.radius == 0) {
            for (int channel = 0; channel < 3; channel++)
                EXPECT_LE(added(channel, 0, 0), 1) << "channel " << channel;
            continue;
        }
        float dx = origin[0] - (ahead - c.dist);
        float d = sqrtf(dx * dx + origin[1] * origin[1] + (origin[2] - 32) * (origin[2] - 32));
        float style = c.style[0] ? (c.style[0] - 'a') * 22.0f : 256;
        float i = (c.intensity ? c.intensity : fminf(d, 1024) / 1024) * style / 255;
        float rim = c.radius * (rtest_width / 2.0f) / c.dist;   // the halo's radius in pixels
        int   half = COM_FloatToInt(rim / 2), out = COM_FloatToInt(rim * 1.3f) + 1;
        const int sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int channel = 0; channel < 3; channel++) {
            SCOPED_TRACE("channel " + std::to_string(channel));
            float want = 255 * fminf(1, c.scale[channel] * i + c.base[channel]);
            EXPECT_NEAR(added(channel, 0, 0), want, 3 + want * 0.1f);
            for (const auto &side : sides) {
                int at_half = added(channel, side[0] * half, side[1] * half);
                EXPECT_GE(at_half, want * 0.3f - 2) << "half way " << side[0] << " " << side[1];
                EXPECT_LE(at_half, want * 0.7f + 2) << "half way " << side[0] << " " << side[1];
                EXPECT_LE(added(channel, side[0] * out, side[1] * out), 1)
                    << "outside " << side[0] << " " << side[1];
            }
        }
    }
}

}  // namespace
