// Tests of the light styles, the dynamic-light marking of world surfaces, the light level under
// a point, the static-entity fragments on maps made by the map builder, and views through real
// GL of a style light changing over time, a dynamic light on a wall and a light flash.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "render/r_local.h"
#include "tests/model/mod_fixture.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"

namespace {

// A room 896 square and 256 high inside a solid block; its inner walls are at x, y = +-448.
const char *kRoomMap = R"(
vis full
entity worldspawn
  light 40
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
  box solid -200 -40 0  -120 40 256  wall
  box solid 120 -300 0  200 -220 256  wall
end
entity light
  origin 0 0 128
  light 300
end
)";

// A room whose middle holds a slab of sky 32 thick hanging over a lit floor at z = -200.
const char *kSkyFloorMap = R"(
vis full
entity worldspawn
  box solid -512 -512 -264  512 512 320  wall
  box empty -448 -448 -200  448 448 256
  box sky -64 -64 0  64 64 32  sky
end
entity light
  origin 0 0 -100
  light 300
end
)";

double rlight_clock = 1;

// The client's world from the map builder on a dedicated engine, with the fragment pool free.
model_t *RLight_Load(const char *text) {
    ModTest_Start();
    sys_test_clock = &rlight_clock;
    cl = clstate_t{};
    memset(cl_efrags, 0, sizeof(cl_efrags));
    for (int i = 0; i < MAX_EFRAGS - 1; i++)
        cl_efrags[i].next_of_entity = &cl_efrags[i + 1];
    cl.efrag_free_list = &cl_efrags[0];
    memset(cl_dynlights, 0, sizeof(cl_dynlights));
    memset(cl_lightstyles, 0, sizeof(cl_lightstyles));
    for (int &v : r_light_style_values)
        v = 256;
    r_fullbright.value = 0;
    gl_flashblend.value = 0;
    r_frame_number = 10;
    cl_visedict_count = 0;
    model_t *world = ModTest_Load("maps/test.bsp", ModTest_MapBytes(text));
    cl.worldmodel = world;
    return world;
}

int FreeFragments(void) {
    int n = 0;
    for (efrag_t *ef = cl.efrag_free_list; ef; ef = ef->next_of_entity)
        n++;
    return n;
}

// The corners of a surface's polygon, from its edges.
void SurfaceBounds(const model_t *world, const surface_t *s, float mins[3], float maxs[3]) {
    for (int j = 0; j < 3; j++) {
        mins[j] = 1e9f;
        maxs[j] = -1e9f;
    }
    for (int e = 0; e < s->edge_count; e++) {
        int edge = world->surfedges[s->first_edge + e];
        int v = edge >= 0 ? world->edges[edge].v[0] : world->edges[-edge].v[1];
        for (int j = 0; j < 3; j++) {
            mins[j] = std::min(mins[j], world->vertexes[v].position[j]);
            maxs[j] = std::max(maxs[j], world->vertexes[v].position[j]);
        }
    }
}

// The distance from p to the nearest point of a surface's (axis-aligned, flat) polygon.
float DistanceToSurface(const model_t *world, const surface_t *s, const float p[3]) {
    float mins[3], maxs[3], d2 = 0;
    SurfaceBounds(world, s, mins, maxs);
    for (int j = 0; j < 3; j++) {
        float d = p[j] < mins[j] ? mins[j] - p[j] : p[j] > maxs[j] ? p[j] - maxs[j] : 0;
        d2 += d * d;
    }
    return sqrtf(d2);
}

}  // namespace

//==== Light styles ============================================================================

TEST(RLight, StylesTakeTheLetterOfTheClockTenTimesASecond) {
    static const struct {
        const char *what;
        const char *map;
        double      time;
        int         flat;
        int         before, after;
    } cases[] = {
        {"\"az\" at 0.15: index 1", "az", 0.15, 0, 0, 550},
        {"\"az\" at 0.2: index 0", "az", 0.2, 0, 0, 0},
        {"\"m\" is normal", "m", 7.3, 0, 0, 264},
        {"the index wraps around the length", "abc", 1.25, 0, 17, 0},
        {"an empty style is 256", "", 3, 0, 17, 256},
        {"an empty style is 256 even when flat", "", 3, 1, 17, 256},
        {"flat styles keep their value", "az", 0.15, 1, 17, 17},
    };
    Test_StartEngine();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cl_lightstyles[3].length = (int)strlen(c.map);
        COM_StrCopy(cl_lightstyles[3].map, c.map);
        r_light_style_values[3] = c.before;
        r_flatlightstyles.value = (float)c.flat;
        cl.time = c.time;
        R_AnimateLightStyles();
        EXPECT_EQ(r_light_style_values[3], c.after);
    }
    r_flatlightstyles.value = 0;
}

//==== Dynamic lights on surfaces ==============================================================

TEST(RLight, ALightMarksTheSurfacesWithinItsRadius) {
    model_t *world = RLight_Load(kRoomMap);
    // Radius 200 at 150 in front of the wall at x = 448: the wall is marked within
    // sqrt(200^2 - 150^2) of the foot point, the wall behind the light is not.
    dynlight_t light = {};
    light.origin[0] = 298;
    light.origin[1] = 7;
    light.origin[2] = 101;
    light.radius = 200;
    r_dlight_frame_number = 11;
    R_MarkLightSurfaces(&light, 4, world->nodes);

    int marked = 0, clear = 0;
    for (int i = 0; i < world->total_surface_count; i++) {
        const surface_t *s = &world->surfaces[i];
        float d = DistanceToSurface(world, s, light.origin);
        bool is_marked = s->dlight_frame == 11 && (s->dlight_bits & 4);
        if (d < light.radius - 2) {
            EXPECT_TRUE(is_marked) << "surface " << i << " at " << d;
            marked++;
        } else if (d > light.radius + 24) {
            // The marking measures to the face's texture rectangle, which the loader widens
            // to whole light-map texels: up to 16 units on each axis of the face.
            EXPECT_FALSE(is_marked) << "surface " << i << " at " << d;
            clear++;
        }
    }
    EXPECT_GT(marked, 2);
    EXPECT_GT(clear, 2);
}

TEST(RLight, MarksOfOneFrameAddUpAndAnOldFrameStartsAfresh) {
    model_t *world = RLight_Load(kRoomMap);
    for (int i = 0; i < MAX_DLIGHTS; i++)
        cl_dynlights[i].die = -1;   // all dead
    static const struct {
        int   k;
        float radius, die;
    } lights[] = {
        {0, 200, 5},                // alive
        {3, 250, 5},                // alive, same place
        {5, 0, 5},                  // no radius
        {7, 300, 0.5f},             // dead
    };
    for (const auto &l : lights) {
        cl_dynlights[l.k].origin[2] = 128;
        cl_dynlights[l.k].radius = l.radius;
        cl_dynlights[l.k].die = l.die;
    }
    cl.time = 1;
    world->surfaces[0].dlight_frame = 3;    // marked in an older frame
    world->surfaces[0].dlight_bits = 0x80;

    R_MarkDynamicLights();
    EXPECT_EQ(r_dlight_frame_number, r_frame_number + 1);
    int both = 0;
    for (int i = 0; i < world->total_surface_count; i++) {
        const surface_t *s = &world->surfaces[i];
        if (s->dlight_frame != r_dlight_frame_number) {
            EXPECT_FALSE(i == 0 && s->dlight_bits != 0x80);
            continue;
        }
        EXPECT_EQ(s->dlight_bits & ~(1 | 8), 0) << "surface " << i;
        if (s->dlight_bits == (1 | 8))
            both++;
    }
    EXPECT_GT(both, 0);

    // With the lights drawn as flashes nothing is marked.
    gl_flashblend.value = 1;
    r_frame_number += 5;
    R_MarkDynamicLights();
    gl_flashblend.value = 0;
    for (int i = 0; i < world->total_surface_count; i++)
        EXPECT_NE(world->surfaces[i].dlight_frame, r_frame_number + 1);
}

//==== Light under a point =====================================================================

TEST(RLight, LightLevelSamplesTheFloorBelowAndPassesSky) {
    RLight_Load(kSkyFloorMap);
    const float above_sky[3] = {0, 0, 100};
    int level = R_LightLevelAtPoint(above_sky);
    EXPECT_GT(level, 20);
    EXPECT_NEAR(r_light_spot[2], -200, 0.01);

    // The level scales with the style: twice the value, twice the light.
    r_light_style_values[0] = 512;
    int doubled = R_LightLevelAtPoint(above_sky);
    EXPECT_NEAR(doubled, 2 * level, 1);
    r_light_style_values[0] = 256;

    const float far_corner[3] = {430, 430, -100};
    EXPECT_LT(R_LightLevelAtPoint(far_corner), level);

    const float in_solid_below[3] = {0, 0, -240};  // nothing to hit below it
    EXPECT_EQ(R_LightLevelAtPoint(in_solid_below), 0);

    r_fullbright.value = 1;
    EXPECT_EQ(R_LightLevelAtPoint(above_sky), 255);
    r_fullbright.value = 0;
    byte *light_data = cl.worldmodel->light_data;
    cl.worldmodel->light_data = nullptr;
    EXPECT_EQ(R_LightLevelAtPoint(above_sky), 255);
    cl.worldmodel->light_data = light_data;
}

//==== Static-entity fragments =================================================================

namespace {

struct rlight_static_t {
    model_t  model = {};
    entity_t entity = {};

    rlight_static_t(float x, float y, float z, float half) {
        model.type = mod_alias;
        for (int j = 0; j < 3; j++) {
            model.mins[j] = -half;
            model.maxs[j] = half;
        }
        entity.model = &model;
        entity.origin[0] = x;
        entity.origin[1] = y;
        entity.origin[2] = z;
    }
};

// The open leaves that points of the box fall in, sampled every 4 units.
std::set<leaf_t *> SampledLeaves(model_t *world, const float mins[3], const float maxs[3]) {
    std::set<leaf_t *> leaves;
    for (float x = mins[0] + 1; x < maxs[0]; x += 4)
        for (float y = mins[1] + 1; y < maxs[1]; y += 4)
            for (float z = mins[2] + 1; z < maxs[2]; z += 4) {
                vec3_t p = {x, y, z};
                leaf_t *leaf = Mod_PointInLeaf(p, world);
                if (leaf->contents != CONTENTS_SOLID)
                    leaves.insert(leaf);
            }
    return leaves;
}

std::set<leaf_t *> FragmentLeaves(const entity_t *entity) {
    std::set<leaf_t *> leaves;
    for (efrag_t *ef = entity->efrag; ef; ef = ef->next_of_entity) {
        EXPECT_EQ(ef->entity, entity);
        EXPECT_TRUE(leaves.insert(ef->leaf).second) << "a leaf twice";
        bool in_leaf = false;
        for (efrag_t *in = ef->leaf->efrags; in; in = in->next_in_leaf)
            in_leaf |= in == ef;
        EXPECT_TRUE(in_leaf);
    }
    return leaves;
}

}  // namespace

TEST(RLight, StaticEntitiesLinkIntoEveryLeafTheirBoxTouchesAndUnlinkCleanly) {
    model_t *world = RLight_Load(kRoomMap);
    static const struct {
        const char *what;
        float       x, y, z, half;
    } cases[] = {
        {"small, in the open", 301, 201, 61, 5},
        {"large, around a pillar", -161, 3, 99, 77},
        {"across the room", 13, -13, 127, 301},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rlight_static_t s(c.x, c.y, c.z, c.half);
        R_LinkEfrags(&s.entity);
        float mins[3], maxs[3];
        for (int j = 0; j < 3; j++) {
            mins[j] = s.entity.origin[j] - c.half;
            maxs[j] = s.entity.origin[j] + c.half;
        }
        std::set<leaf_t *> linked = FragmentLeaves(&s.entity);
        std::set<leaf_t *> sampled = SampledLeaves(world, mins, maxs);
        for (leaf_t *leaf : sampled)
            EXPECT_TRUE(linked.count(leaf)) << "leaf " << leaf - world->leafs << " missing";
        for (leaf_t *leaf : linked)
            EXPECT_NE(leaf->contents, CONTENTS_SOLID);
        EXPECT_NE(s.entity.top_node, nullptr);
        EXPECT_EQ(FreeFragments(), MAX_EFRAGS - (int)linked.size());

        R_UnlinkEfrags(&s.entity);
        EXPECT_EQ(s.entity.efrag, nullptr);
        EXPECT_EQ(FreeFragments(), MAX_EFRAGS);
        for (int i = 0; i <= world->leaf_count; i++)
            EXPECT_EQ(world->leafs[i].efrags, nullptr) << "leaf " << i;
    }

    rlight_static_t no_model(0, 0, 64, 8);
    no_model.entity.model = nullptr;
    R_LinkEfrags(&no_model.entity);
    EXPECT_EQ(no_model.entity.efrag, nullptr);
}

TEST(RLight, RunningOutOfFragmentsWarnsOnceAndLeavesTheRestUnlinked) {
    model_t *world = RLight_Load(kRoomMap);
    rlight_static_t big(13, -13, 127, 301);
    R_LinkEfrags(&big.entity);
    int needed = (int)FragmentLeaves(&big.entity).size();
    R_UnlinkEfrags(&big.entity);
    ASSERT_GT(needed, 2);

    // Leave one fragment fewer free than the entity needs, as if the rest were in use.
    efrag_t *ef = cl.efrag_free_list;
    for (int i = 0; i < needed - 2; i++)
        ef = ef->next_of_entity;
    ef->next_of_entity = nullptr;
    Test_TakeConsole();
    rlight_static_t other(13, -13, 127, 301);
    R_LinkEfrags(&big.entity);
    R_LinkEfrags(&other.entity);
    std::string printed = Test_TakeConsole();
    EXPECT_EQ(printed, "Too many efrags! (max = 2048)\n");
    EXPECT_EQ((int)FragmentLeaves(&big.entity).size(), needed - 1);
    EXPECT_EQ(other.entity.efrag, nullptr);

    rlight_clock += 2;              // the message comes back after two seconds
    R_LinkEfrags(&other.entity);
    EXPECT_EQ(Test_TakeConsole(), "Too many efrags! (max = 2048)\n");
    (void)world;
}

TEST(RLight, StoredFragmentsListEachEntityOnceUpToTheLimit) {
    model_t *world = RLight_Load(kRoomMap);
    rlight_static_t s(13, -13, 127, 301);
    R_LinkEfrags(&s.entity);
    r_frame_number = 20;
    for (int i = 0; i <= world->leaf_count; i++)
        if (world->leafs[i].efrags)
            R_StoreEfrags(&world->leafs[i].efrags);
    EXPECT_EQ(cl_visedict_count, 1);
    EXPECT_EQ(cl_visedicts[0], &s.entity);
    EXPECT_EQ(s.entity.vis_frame, 20);

    static const struct {
        const char *what;
        int         timerefresh, listed, after;
    } limits[] = {
        {"room below the list's size", 0, 8191, 8192},
        {"the list full", 0, 8192, 8192},
        {"timerefresh keeps 256", 1, 256, 256},
        {"below it", 1, 255, 256},
    };
    leaf_t *leaf = s.entity.efrag->leaf;
    for (const auto &l : limits) {
        SCOPED_TRACE(l.what);
        r_frame_number++;
        r_timerefresh_active = l.timerefresh;
        cl_visedict_count = l.listed;
        R_StoreEfrags(&leaf->efrags);
        EXPECT_EQ(cl_visedict_count, l.after);
        EXPECT_EQ(s.entity.vis_frame == r_frame_number, l.after > l.listed);
    }
    r_timerefresh_active = 0;
    cl_visedict_count = 0;

    r_frame_number++;
    leaf->efrags->entity = nullptr;
    EXPECT_EQ(Test_ExpectFatal([&] { R_StoreEfrags(&leaf->efrags); }),
              "R_StoreEfrags: pent is NULL");
    leaf->efrags->entity = &s.entity;
    s.model.type = 3;
    EXPECT_EQ(Test_ExpectFatal([&] { R_StoreEfrags(&leaf->efrags); }),
              "R_StoreEfrags: Bad entity type 3");
}

//==== Views through real GL ===================================================================

namespace {

// A wall at x = 448 facing a camera at x = 0 looking along +x, lit only by a light of style 5
// (plus a little base light so the wall never goes black).
const char *kStyleWallMap = R"(
texture wall 64 64 solid 15 15
vis full
entity worldspawn
  light 20
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
entity light
  origin 300 0 128
  light 300
  style 5
end
)";

// A dim room: only the base light, so a dynamic light shows.
const char *kDimRoomMap = R"(
texture wall 64 64 solid 15 15
vis full
entity worldspawn
  light 40
  box solid -512 -512 -64  512 512 320  wall
  box empty -448 -448 0  448 448 256
end
)";

class RLightGL : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!RTest_Start(160, 120, &why))
            GTEST_SKIP() << why;
        Cvar_Set("r_dynamic", "1");
        Cvar_Set("gl_flashblend", "0");
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        memset(cl_lightstyles, 0, sizeof(cl_lightstyles));
        v_blendcolor[0] = v_blendcolor[1] = v_blendcolor[2] = v_blendcolor[3] = 0;
    }
    void TearDown() override { Cvar_Set("gl_flashblend", "0"); }

    // The mean brightness of the middle of the view.
    static double MiddleBrightness(const std::vector<uint8_t> &rgb) {
        double sum = 0;
        int n = 0;
        for (int y = rtest_height / 3; y < 2 * rtest_height / 3; y++)
            for (int x = rtest_width / 3; x < 2 * rtest_width / 3; x++) {
                draw_rgb_t c = RTest_Pixel(rgb, x, y);
                sum += c.r + c.g + c.b;
                n++;
            }
        return sum / n;
    }
};

}  // namespace

TEST_F(RLightGL, AStyleLightBrightensAndDimsTheWallOverTime) {
    RTest_LoadMap(kStyleWallMap);
    COM_StrCopy(cl_lightstyles[5].map, "amz");
    cl_lightstyles[5].length = 3;
    RTest_Camera(0, 0, 128, 0, 0);
    static const struct {
        double      time;
        const char *name;
    } frames[] = {{0.05, "light_style_a"}, {0.15, "light_style_m"}, {0.25, "light_style_z"},
                  {0.35, "light_style_a_again"}};
    double b[4];
    for (int i = 0; i < 4; i++) {
        cl.time = frames[i].time;
        b[i] = MiddleBrightness(RTest_Render(frames[i].name));
    }
    EXPECT_LT(b[0] + 20, b[1]) << "a to m";
    EXPECT_LT(b[1] + 20, b[2]) << "m to z";
    EXPECT_NEAR(b[3], b[0], 3) << "back to a";
}

TEST_F(RLightGL, ADynamicLightBrightensTheWallItFaces) {
    RTest_LoadMap(kDimRoomMap);
    RTest_Camera(0, 0, 128, 0, 0);
    cl.time = 1;
    RTest_Render("dynamic_light_warm_up");     // the styles settle from the map's start value
    double dark = MiddleBrightness(RTest_Render("dynamic_light_off"));

    dynlight_t *dl = CL_AllocDynamicLight(0);
    dl->origin[0] = 380;
    dl->origin[2] = 128;
    dl->radius = 300;
    dl->die = 5;
    double lit = MiddleBrightness(RTest_Render("dynamic_light_on"));
    EXPECT_GT(lit, dark + 30);

    dl->die = 0.5f;                 // dead: the wall goes back to its own light
    double again = MiddleBrightness(RTest_Render("dynamic_light_dead"));
    EXPECT_NEAR(again, dark, 3);
}

TEST_F(RLightGL, FlashesGlowWhereTheLightIsAndTintTheViewFromInside) {
    RTest_LoadMap(kDimRoomMap);
    RTest_Camera(0, 0, 128, 0, 0);
    cl.time = 1;
    Cvar_Set("gl_flashblend", "1");
    RTest_Render("flash_warm_up");
    double dark = MiddleBrightness(RTest_Render("flash_none"));

    dynlight_t *dl = CL_AllocDynamicLight(0);   // white
    dl->origin[0] = 200;
    dl->origin[2] = 128;
    dl->radius = 200;
    dl->die = 5;
    std::vector<uint8_t> rgb = RTest_Render("flash_ahead");
    draw_rgb_t centre = RTest_Pixel(rgb, rtest_width / 2, rtest_height / 2);
    EXPECT_GT(MiddleBrightness(rgb), dark + 30);
    EXPECT_GT(centre.r + centre.g + centre.b, 600);
    EXPECT_EQ(v_blendcolor[3], 0) << "outside the flash nothing is tinted";

    // From inside the flash the view takes its colour (orange for a black light).
    dl->origin[0] = 20;
    dl->color[0] = dl->color[1] = dl->color[2] = 0;
    RTest_Render("flash_inside");
    EXPECT_NEAR(v_blendcolor[3], 200 * 0.0003f, 1e-5);
    EXPECT_FLOAT_EQ(v_blendcolor[0], 1);
    EXPECT_FLOAT_EQ(v_blendcolor[1], 0.5f);
    EXPECT_FLOAT_EQ(v_blendcolor[2], 0);
}

TEST_F(RLightGL, AnEntitysBrightLightEffectLightsTheWallThroughTheRelinking) {
    RTest_LoadMap(kDimRoomMap);
    RTest_Camera(0, 0, 128, 0, 0);
    model_t lamp = {};
    lamp.type = mod_alias;
    entity_t *e = &cl_entities[2];
    *e = entity_t{};
    e->model = &lamp;
    e->effects = 0x04 | 0x10;       // a bright light, the entity itself not drawn
    e->message_time = cl.message_times[0] = cl.message_times[1] = 1;
    for (int j = 0; j < 2; j++) {
        e->received_origins[j][0] = 380;
        e->received_origins[j][2] = 112;
    }
    cl.entity_count = 3;
    cl.time = 1;
    RTest_Render("effect_light_warm_up");
    double dark = MiddleBrightness(RTest_Render("effect_light_off"));
    CL_RelinkEntities();
    EXPECT_EQ(cl_visedict_count, 0);
    double lit = MiddleBrightness(RTest_Render("effect_light_on"));
    EXPECT_GT(lit, dark + 30);
}

//==== Dynamic light across face edges and the first view of a map ============================

namespace {

// The world point that texel (s, t) of a face's light map samples: on the face's plane, where
// the texture axes give the texel's coordinates (solved by Cramer's rule).
void TexelPoint(const surface_t *f, int s, int t, double p[3]) {
    const float *vs = f->texinfo->texture_vectors[0], *vt = f->texinfo->texture_vectors[1];
    const float *n = f->plane->normal;
    const double m[3][3] = {{vs[0], vs[1], vs[2]}, {vt[0], vt[1], vt[2]}, {n[0], n[1], n[2]}};
    const double r[3] = {f->texture_mins[0] + 16.0 * s - vs[3],
                         f->texture_mins[1] + 16.0 * t - vt[3], f->plane->dist};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double d = det(m);
    for (int i = 0; i < 3; i++) {
        double c[3][3];
        memcpy(c, m, sizeof(c));
        for (int j = 0; j < 3; j++)
            c[j][i] = r[j];
        p[i] = det(c) / d;
    }
}

// The stored (inverted) light-map byte of texel (s, t) of a face.
int TexelValue(const surface_t *f, int s, int t) {
    return r_lightmap_texels[(size_t)f->lightmap_block * LIGHTMAP_BLOCK_BYTES +
                             (size_t)(f->lightmap_t + t) * LIGHTMAP_STRIDE +
                             (size_t)(f->lightmap_s + s) * LIGHTMAP_BYTES];
}

double Distance(const double p[3], const float q[3]) {
    double d2 = 0;
    for (int i = 0; i < 3; i++)
        d2 += (p[i] - q[i]) * (p[i] - q[i]);
    return sqrt(d2);
}

}  // namespace

// A white light 20 from the wall at x = 448 and 120 below the ceiling lights both; along
// their corner the two faces sample the same points, so they must get the same light there,
// the light's radius less its distance (twice that in the stored byte, over the base light).
// Seen with the light maps alone (separate passes, r_lightmap 1), the pixels just above and
// below the corner agree with each other and with that fall-off.
TEST_F(RLightGL, ALightOnTwoFacesMeetsAtTheirSharedEdge) {
    model_t *world = RTest_LoadMap(kDimRoomMap);
    Cvar_Set("gl_texsort", "1");
    Cvar_Set("r_lightmap", "1");
    RTest_Camera(0, 0, 128, 0, 0);
    cl.time = 1;
    std::vector<uint8_t> dark = RTest_Render("light_edge_dark");

    dynlight_t *dl = CL_AllocDynamicLight(0);
    dl->origin[0] = 428;
    dl->origin[2] = 136;
    dl->radius = 240;
    dl->die = 5;
    std::vector<uint8_t> lit = RTest_Render("light_edge_lit");

    // Every texel of every lit face against the fall-off, and texels of different faces
    // that sample one point against each other.
    struct texel_t {
        int    face, value;
        double p[3];
    };
    std::vector<texel_t> texels;
    int lit_faces = 0, off_falloff = 0;
    for (int i = 0; i < world->total_surface_count; i++) {
        const surface_t *f = &world->surfaces[i];
        if (f->dlight_frame != r_dlight_frame_number || !f->samples)
            continue;
        lit_faces++;
        int smax = f->extents[0] / 16 + 1, tmax = f->extents[1] / 16 + 1;
        for (int t = 0; t < tmax; t++)
            for (int s = 0; s < smax; s++) {
                texel_t x = {i, TexelValue(f, s, t), {}};
                TexelPoint(f, s, t, x.p);
                double add = dl->radius - Distance(x.p, dl->origin);
                int sum = f->samples[t * smax + s] * 256 + (add > 0 ? (int)(add * 256) : 0);
                int expected = 255 - std::min(255, sum >> 7);
                if (abs(x.value - expected) > 1 && off_falloff++ == 0)
                    ADD_FAILURE() << "face " << i << " texel " << s << "," << t << ": "
                                  << x.value << " against " << expected;
                texels.push_back(x);
            }
    }
    EXPECT_EQ(off_falloff, 0) << "texels off the fall-off";
    EXPECT_GT(lit_faces, 4);
    int shared = 0, shared_lit = 0, apart = 0;
    for (size_t a = 0; a < texels.size(); a++)
        for (size_t b = a + 1; b < texels.size(); b++) {
            const texel_t &x = texels[a], &y = texels[b];
            if (x.face == y.face || fabs(x.p[0] - y.p[0]) + fabs(x.p[1] - y.p[1]) +
                                            fabs(x.p[2] - y.p[2]) > 0.01)
                continue;
            shared++;
            shared_lit += x.value < 250;
            if (abs(x.value - y.value) > 1 && apart++ == 0)
                ADD_FAILURE() << "faces " << x.face << " and " << y.face << " at " << x.p[0]
                              << " " << x.p[1] << " " << x.p[2] << ": " << x.value << " and "
                              << y.value;
        }
    EXPECT_EQ(apart, 0) << "shared sample points whose faces differ";
    EXPECT_GT(shared_lit, 20) << shared << " shared sample points";

    // On screen: rows 36 (ceiling) and 37 (wall) lie either side of the corner. A pixel sees
    // the world point its ray meets; lit = dark - 2 x (radius - distance to the light).
    const float tan_y = 0.75f;      // 160 x 120 at fov_x 90
    for (int col = 40; col < 80; col += 4) {
        int value[2];
        for (int k = 0; k < 2; k++) {
            int row = 36 + k;
            double a = (col + 0.5 - 80) / 80, b = (60 - (row + 0.5)) / 60 * tan_y;
            double p[3];
            if (128 + 448 * b > 256) {                  // the ceiling
                double d = 128 / b;
                p[0] = d, p[1] = -a * d, p[2] = 256;
            } else {
                p[0] = 448, p[1] = -a * 448, p[2] = 128 + 448 * b;
            }
            double add = std::max(0.0, dl->radius - Distance(p, dl->origin));
            value[k] = RTest_Pixel(lit, col, row).r;
            int expected = std::max(0, (int)lround(RTest_Pixel(dark, col, row).r - 2 * add));
            EXPECT_NEAR(value[k], expected, 8) << "column " << col << " row " << row;
        }
        EXPECT_NEAR(value[0], value[1], 10) << "column " << col << ": the corner shows a seam";
    }
    Cvar_Set("r_lightmap", "0");
    Cvar_Set("gl_texsort", "0");
}

// The first view after R_NewMap is lit with the style values of its own time, not the 264
// the map's light maps were built with: on both drawing paths, with and without a dynamic
// light, it shows exactly what the second view at the same time shows, and every light map
// it drew holds the samples scaled by those values.
TEST_F(RLightGL, TheFirstViewOfAMapIsLitLikeTheNext) {
    COM_StrCopy(cl_lightstyles[5].map, "amz");
    cl_lightstyles[5].length = 3;
    static const struct {
        const char *texsort;
        double      time;           // style 5: "a" (0) at 0.05, "z" (550) at 0.25
        int         dynamic;
        const char *name;
    } cases[] = {
        {"0", 0.05, 0, "first_view_mtex_a"},       {"0", 0.25, 0, "first_view_mtex_z"},
        {"1", 0.05, 0, "first_view_passes_a"},     {"1", 0.25, 0, "first_view_passes_z"},
        {"0", 0.05, 1, "first_view_mtex_a_light"}, {"1", 0.05, 1, "first_view_passes_a_light"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Cvar_Set("gl_texsort", c.texsort);
        memset(cl_dynlights, 0, sizeof(cl_dynlights));
        model_t *world = RTest_LoadMap(kStyleWallMap);
        RTest_Camera(0, 0, 128, 0, 0);
        cl.time = c.time;
        if (c.dynamic) {
            dynlight_t *dl = CL_AllocDynamicLight(0);
            dl->origin[0] = 380;
            dl->origin[2] = 128;
            dl->radius = 200;
            dl->die = 5;
        }
        std::vector<uint8_t> first = RTest_Render(std::string(c.name) + "_1");
        int first_frame = r_frame_number;
        int drawn = 0, off = 0;
        for (int i = 0; i < world->total_surface_count; i++) {
            const surface_t *f = &world->surfaces[i];
            if (f->vis_frame != first_frame || !f->samples || f->dlight_frame == first_frame)
                continue;
            drawn++;
            int smax = f->extents[0] / 16 + 1, tmax = f->extents[1] / 16 + 1;
            for (int t = 0; t < tmax; t++)
                for (int s = 0; s < smax; s++) {
                    int sum = 0;
                    for (int m = 0; m < 4 && f->styles[m] != 255; m++)
                        sum += f->samples[(m * tmax + t) * smax + s] *
                               r_light_style_values[f->styles[m]];
                    int expected = 255 - std::min(255, sum >> 7);
                    off += TexelValue(f, s, t) != expected;
                }
        }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(off, 0) << "texels not built with the first view's style values";
        std::vector<uint8_t> second = RTest_Render(std::string(c.name) + "_2");
        size_t differ = 0;
        for (size_t i = 0; i < first.size(); i++)
            differ += first[i] != second[i];
        EXPECT_EQ(differ, 0u) << "bytes of the first view unlike the second";
    }
    Cvar_Set("gl_texsort", "0");
}
