// Tests of the world surfaces: light-map placement and building on small faces made by hand,
// the lightmap update test, texture animation, subdivision of sky and liquid faces, and views
// of maps made by the map builder drawn through real GL.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/mem.h"
#include "render/r_local.h"
#include "render/r_surf.h"
#include "tests/model/mod_fixture.h"
#include "tests/render/draw_fixture.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"

//==== Small faces made by hand ================================================================

namespace {

// A face in the plane z = 0 whose texture axes are x and y, so texel (s, t) of its light map
// sits at (16 s, 16 t) plus its texture mins.
struct surf_test_face_t {
    plane_t   plane = {{0, 0, 1}, 0, 2, 0, {0, 0}};
    texinfo_t texinfo = {{{1, 0, 0, 0}, {0, 1, 0, 0}}, 1, nullptr, 0};
    surface_t surface = {};
    byte      samples[4 * 64] = {};

    surf_test_face_t(int columns, int rows) {
        surface.plane = &plane;
        surface.texinfo = &texinfo;
        surface.extents[0] = (int16_t)((columns - 1) * 16);
        surface.extents[1] = (int16_t)((rows - 1) * 16);
        memset(surface.styles, 255, sizeof(surface.styles));
    }
};

model_t surf_test_world;
byte    surf_test_light_data[1];

// The world as the light-map builder reads it: a model with light data, no dynamic light
// stamped this frame, every style at normal brightness.
void SurfTest_Reset(void) {
    Test_StartEngine();
    memset(&surf_test_world, 0, sizeof(surf_test_world));
    surf_test_world.light_data = surf_test_light_data;
    cl.worldmodel = &surf_test_world;
    r_fullbright.value = 0;
    r_dynamic.value = 1;
    r_dlight_frame_number = 5;
    for (int i = 0; i < 256; i++)
        r_light_style_values[i] = 256;
    memset(cl_dynlights, 0, sizeof(dynlight_t) * MAX_DLIGHTS);
    memset(r_lightmap_columns, 0, sizeof(r_lightmap_columns));
    r_lightmap_last_block = 0;
}

// Builds the face's light map into a buffer of rows of stride bytes and returns it.
std::vector<byte> SurfTest_Build(surf_test_face_t &face, int stride) {
    int rows = face.surface.extents[1] / 16 + 1;
    std::vector<byte> out((size_t)stride * rows, 0xAA);
    R_BuildLightMap(&face.surface, out.data(), stride);
    return out;
}

}  // namespace

TEST(RSurf, AllocBlockPacksLowestThenLeftmost) {
    SurfTest_Reset();
    static const struct {
        const char *what;
        int w, h, block, s, t;
    } steps[] = {
        {"first map at the corner", 16, 16, 0, 0, 0},
        {"next beside it, where the columns are lower", 16, 16, 0, 16, 0},
        {"a run as wide as the block fits above them", 128, 4, 0, 0, 16},
        {"on equal heights the leftmost run wins", 8, 8, 0, 0, 20},
        {"too tall for what is left goes to the next block", 8, 120, 1, 0, 0},
    };
    for (const auto &c : steps) {
        SCOPED_TRACE(c.what);
        int s = -1, t = -1;
        EXPECT_EQ(AllocBlock(c.w, c.h, &s, &t), c.block);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(t, c.t);
    }
    EXPECT_EQ(r_lightmap_last_block, 1);
    // A whole block: 128 x 128 fills block 2 exactly.
    int s, t;
    EXPECT_EQ(AllocBlock(128, 128, &s, &t), 2);
    EXPECT_EQ(r_lightmap_columns[2][127], 128);
}

TEST(RSurf, AllocBlockStartsFourBlocksBackAndFailsWhenFull) {
    SurfTest_Reset();
    r_lightmap_last_block = 10;
    int s, t;
    EXPECT_EQ(AllocBlock(4, 4, &s, &t), 6);
    EXPECT_EQ(r_lightmap_last_block, 10);

    SurfTest_Reset();
    for (int b = 0; b < MAX_LIGHTMAPS; b++)
        for (int x = 0; x < LIGHTMAP_SIZE; x++)
            r_lightmap_columns[b][x] = 124;
    EXPECT_EQ(AllocBlock(128, 4, &s, &t), 0);   // the full width still fits on top
    std::string message = Test_ExpectFatal([&] { AllocBlock(8, 8, &s, &t); });
    EXPECT_EQ(message, "AllocBlock: full (max = 1024), unable to find room for 8 by 8 lightmap");
    EXPECT_EQ(r_lightmap_last_block, MAX_LIGHTMAPS - 1);
    message = Test_ExpectFatal([&] { AllocBlock(129, 1, &s, &t); });
    EXPECT_NE(message.find("129 by 1"), std::string::npos);
}

TEST(RSurf, BuildLightMapSumsStylesAndInverts) {
    static const struct {
        const char *what;
        byte styles[4];
        int  values[2];         // of the first two listed styles
        byte samples[2];        // per style, the same for every texel
        int  fullbright, light_data;
        int  expected;          // stored byte: 255 - min(sum >> 7, 255)
    } cases[] = {
        {"one style at normal brightness", {0, 255, 255, 255}, {256, 0}, {100, 0}, 0, 1, 55},
        {"two styles add", {0, 5, 255, 255}, {256, 128}, {100, 50}, 0, 1, 5},
        {"a bright style saturates", {0, 255, 255, 255}, {512, 0}, {255, 0}, 0, 1, 0},
        {"a style at 0 is dark", {0, 255, 255, 255}, {0, 0}, {200, 0}, 0, 1, 255},
        {"the list ends at 255", {0, 255, 7, 255}, {256, 9999}, {100, 100}, 0, 1, 55},
        {"negative style sum counts as full light", {0, 255, 255, 255}, {-256, 0}, {100, 0},
         0, 1, 0},
        {"fullbright is full light", {0, 255, 255, 255}, {0, 0}, {0, 0}, 1, 1, 0},
        {"a world without light data is full light", {0, 255, 255, 255}, {0, 0}, {0, 0}, 0, 0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SurfTest_Reset();
        r_fullbright.value = (float)c.fullbright;
        if (!c.light_data)
            surf_test_world.light_data = nullptr;
        surf_test_face_t face(3, 2);
        memcpy(face.surface.styles, c.styles, 4);
        int listed = 0;
        for (int m = 0; m < 4 && c.styles[m] != 255; m++, listed++)
            r_light_style_values[c.styles[m]] = c.values[listed < 2 ? listed : 1];
        for (int m = 0; m < 2; m++)
            memset(face.samples + m * 6, c.samples[m], 6);
        face.surface.samples = face.samples;

        std::vector<byte> out = SurfTest_Build(face, 12);
        for (int row = 0; row < 2; row++)
            for (int i = 0; i < 9; i++)
                EXPECT_EQ(out[row * 12 + i], c.expected) << "row " << row << " byte " << i;
        for (int row = 0; row < 2; row++)
            for (int i = 9; i < 12; i++)
                EXPECT_EQ(out[row * 12 + i], 0xAA) << "past the row: left alone";
        if (!c.fullbright && c.light_data) {
            EXPECT_EQ(face.surface.cached_style_values[0], c.values[0]);
        }
        EXPECT_EQ(face.surface.had_dlights, 0);
    }
}

TEST(RSurf, BuildLightMapAddsDynamicLightFallingOffWithDistance) {
    SurfTest_Reset();
    surf_test_face_t face(5, 5);   // texels every 16 units from (0, 0) to (64, 64)
    face.surface.styles[0] = 0;
    face.surface.samples = face.samples;     // all 0: dark without the light
    face.surface.dlight_bits = 1 << 3;
    face.surface.dlight_frame = r_dlight_frame_number;
    dynlight_t *light = &cl_dynlights[3];
    light->origin[0] = 32;
    light->origin[1] = 32;
    light->origin[2] = 10;          // rad = 100 - 10 = 90 at the plane
    light->radius = 100;
    light->color[0] = light->color[1] = light->color[2] = 1;

    std::vector<byte> out = SurfTest_Build(face, 15);
    // Each texel adds (100 - its distance to the light) x 256, the distance taken in the world
    // from the texel's sample point: 10 above the plane and (ds, dt) along it.
    auto expect = [](int ds, int dt) {
        int add = (int)((100 - sqrt(10.0 * 10 + ds * ds + dt * dt)) * 256);
        return 255 - (add >> 7);
    };
    static const struct {
        const char *what;
        int s, t, ds, dt;
    } texels[] = {
        {"under the light", 2, 2, 0, 0},
        {"one texel along s", 3, 2, 16, 0},
        {"two texels along t", 2, 0, 0, 32},
        {"diagonal corner", 0, 0, 32, 32},
        {"other corner alike", 4, 4, 32, 32},
    };
    for (const auto &c : texels) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(out[c.t * 15 + c.s * 3], expect(c.ds, c.dt));
    }
    EXPECT_EQ(face.surface.had_dlights, 1);

    // A light whose reach at the plane is below its minlight adds nothing.
    light->minlight = 95;
    out = SurfTest_Build(face, 15);
    EXPECT_EQ(out[2 * 15 + 2 * 3], 255);
    // A light of another frame is not added.
    light->minlight = 0;
    face.surface.dlight_frame = r_dlight_frame_number - 1;
    out = SurfTest_Build(face, 15);
    EXPECT_EQ(out[2 * 15 + 2 * 3], 255);
    EXPECT_EQ(face.surface.had_dlights, 0);
}

// Texture axes of other scales, turned or skewed put the texels' sample points elsewhere in
// the world: the light's distance is measured to where each texel samples.
TEST(RSurf, BuildLightMapMeasuresADynamicLightInTheWorld) {
    static const struct {
        const char *what;
        float vs[2], vt[2];        // the texture axes' x and y; the face is the plane z = 0
    } axes[] = {
        {"unit axes", {1, 0}, {0, 1}},
        {"a texture drawn at half size", {2, 0}, {0, 2}},
        {"a texture drawn at twice the size", {0.5f, 0}, {0, 0.5f}},
        {"axes turned by 30 degrees", {0.8660254f, 0.5f}, {-0.5f, 0.8660254f}},
        {"skewed axes", {1, 0}, {1, 1}},
    };
    for (const auto &c : axes) {
        SCOPED_TRACE(c.what);
        SurfTest_Reset();
        surf_test_face_t face(5, 5);
        face.texinfo.texture_vectors[0][0] = c.vs[0];
        face.texinfo.texture_vectors[0][1] = c.vs[1];
        face.texinfo.texture_vectors[1][0] = c.vt[0];
        face.texinfo.texture_vectors[1][1] = c.vt[1];
        face.surface.styles[0] = 0;
        face.surface.samples = face.samples;
        face.surface.dlight_bits = 1;
        face.surface.dlight_frame = r_dlight_frame_number;
        // Where texel (s, t) samples: x . vs = 16 s and x . vt = 16 t.
        double det = (double)c.vs[0] * c.vt[1] - (double)c.vs[1] * c.vt[0];
        auto world = [&](int s, int t, double out[2]) {
            out[0] = (16.0 * s * c.vt[1] - 16.0 * t * c.vs[1]) / det;
            out[1] = (16.0 * t * c.vs[0] - 16.0 * s * c.vt[0]) / det;
        };
        double foot[2];
        world(2, 2, foot);
        dynlight_t *light = &cl_dynlights[0];
        light->origin[0] = (float)foot[0];
        light->origin[1] = (float)foot[1];
        light->origin[2] = 10;
        light->radius = 100;
        light->color[0] = light->color[1] = light->color[2] = 1;

        std::vector<byte> out = SurfTest_Build(face, 15);
        for (int t = 0; t < 5; t++)
            for (int s = 0; s < 5; s++) {
                double p[2];
                world(s, t, p);
                double d = sqrt(100 + (p[0] - foot[0]) * (p[0] - foot[0]) +
                                (p[1] - foot[1]) * (p[1] - foot[1]));
                int add = d < 100 ? (int)((100 - d) * 256) : 0;
                EXPECT_NEAR(out[t * 15 + s * 3], 255 - std::min(255, add >> 7), 1)
                    << "texel " << s << "," << t;
            }
    }
}

TEST(RSurf, BuildLightMapRefusesTooLargeFaces) {
    SurfTest_Reset();
    surf_test_face_t face(97, 72);   // 6984 texels: 20952 accumulators
    std::string message = Test_ExpectFatal([&] {
        byte dest[3];
        R_BuildLightMap(&face.surface, dest, 3);
    });
    EXPECT_EQ(message, "R_BuildLightMap: too large blocklight size (20952, max = 20736)");
}

// The update test marks the block's changed rows and rebuilds only what changed.
TEST(RSurf, UpdateRebuildsOnStyleChangeAndOnceAfterADynamicLight) {
    SurfTest_Reset();
    static byte texels[LIGHTMAP_BLOCK_BYTES];
    r_lightmap_texels = texels;
    r_lightmap_count = 1;
    static glpolygon_t polys[2];
    surf_test_face_t a(4, 2), b(2, 3);
    surf_test_face_t *faces[2] = {&a, &b};
    int places[2][2] = {{10, 20}, {40, 5}};
    for (int i = 0; i < 2; i++) {
        surface_t *s = &faces[i]->surface;
        s->styles[0] = 1;
        s->samples = faces[i]->samples;
        memset(faces[i]->samples, 128, sizeof(faces[i]->samples));
        s->polygons = &polys[i];
        s->lightmap_block = 0;
        s->lightmap_s = places[i][0];
        s->lightmap_t = places[i][1];
        s->cached_style_values[0] = 264;
    }
    r_light_style_values[1] = 264;
    r_lightmap_dirty[0] = 0;
    r_lightmap_dirty_rect[0] = {128, 128, 0, 0};

    R_UpdateSurfaceLightmap(&a.surface);
    EXPECT_EQ(r_lightmap_dirty[0], 0) << "style unchanged: nothing rebuilt";

    r_light_style_values[1] = 22;
    R_UpdateSurfaceLightmap(&a.surface);
    R_UpdateSurfaceLightmap(&b.surface);
    EXPECT_EQ(r_lightmap_dirty[0], 1);
    const lightmap_rect_t &r = r_lightmap_dirty_rect[0];
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.left + r.width, 42);     // b's right edge
    EXPECT_EQ(r.top + r.height, 22);     // a's bottom edge
    EXPECT_EQ(texels[20 * LIGHTMAP_STRIDE + 10 * 3], 255 - ((22 * 128) >> 7));
    EXPECT_EQ(r_lightmap_chains[0], &polys[1]);
    EXPECT_EQ(polys[1].chain, &polys[0]);

    r_lightmap_dirty[0] = 0;
    R_UpdateSurfaceLightmap(&a.surface);
    EXPECT_EQ(r_lightmap_dirty[0], 0) << "value stays: no rebuild the next frame";

    // A dynamic light this frame, then gone: two rebuilds, then none.
    a.surface.dlight_frame = r_dlight_frame_number;
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        r_lightmap_dirty[0] = 0;
        R_UpdateSurfaceLightmap(&a.surface);
        EXPECT_EQ(r_lightmap_dirty[0], frame < 2);
        r_dlight_frame_number++;
    }
    memset(r_lightmap_chains, 0, sizeof(r_lightmap_chains));
    r_lightmap_texels = nullptr;
    r_lightmap_count = 0;
}

//==== Texture animation =======================================================================

TEST(RSurf, TextureAnimationFollowsTheCycleAndRefusesBrokenOnes) {
    SurfTest_Reset();
    static texture_t frames[3], alternate;
    memset(frames, 0, sizeof(frames));
    memset(&alternate, 0, sizeof(alternate));
    for (int j = 0; j < 2; j++) {
        frames[j].anim_length = 4;
        frames[j].anim_from = 2 * j;
        frames[j].anim_to = 2 * j + 2;
        frames[j].anim_following = &frames[(j + 1) % 2];
        frames[j].anim_alternate = &alternate;
    }
    static entity_t entity;
    memset(&entity, 0, sizeof(entity));
    r_current_entity = &entity;

    static const struct {
        const char *what;
        double time;
        int frame;
        texture_t *expected;
    } cases[] = {
        {"first tenths show frame 0", 0.05, 0, &frames[0]},
        {"0.2 s shows frame 1", 0.25, 0, &frames[1]},
        {"the cycle wraps", 0.45, 0, &frames[0]},
        {"an entity frame takes the alternate", 0.25, 1, &alternate},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cl.time = c.time;
        entity.frame = c.frame;
        EXPECT_EQ(R_TextureAnimation(&frames[0]), c.expected);
    }

    entity.frame = 0;
    cl.time = 0.25;
    frames[0].anim_following = nullptr;
    EXPECT_EQ(Test_ExpectFatal([] { R_TextureAnimation(&frames[0]); }),
              "R_TextureAnimation: broken cycle");
    frames[0].anim_following = &frames[0];
    EXPECT_EQ(Test_ExpectFatal([] { R_TextureAnimation(&frames[0]); }),
              "R_TextureAnimation: infinite cycle");
    r_current_entity = nullptr;
}

//==== Subdivision =============================================================================

namespace {

// A rectangle from (0, 0) to (width, height) in z = 0 as a model of its own: four vertices,
// four edges walked forward, one surface.
struct surf_test_rect_t {
    model_t        model = {};
    brush_vertex_t vertexes[70];
    brush_edge_t   edges[71];
    int            surfedges[70];
    texture_t      texture = {};
    texinfo_t      texinfo = {{{1, 0, 0, 5}, {0, 1, 0, 7}}, 1, &texture, 0};
    surface_t      surface = {};

    surf_test_rect_t(float width, float height, int sides = 4) {
        for (int i = 0; i < sides; i++) {
            float x, y;
            if (sides == 4) {
                x = i == 1 || i == 2 ? width : 0;
                y = i >= 2 ? height : 0;
            } else {
                x = width / 2 * (1 + cosf(6.2831853f * i / sides));
                y = height / 2 * (1 + sinf(6.2831853f * i / sides));
            }
            vertexes[i] = {{x, y, 0}};
            edges[i + 1] = {{(uint16_t)i, (uint16_t)((i + 1) % sides)}};
            surfedges[i] = i + 1;
        }
        model.vertexes = vertexes;
        model.edges = edges;
        model.surfedges = surfedges;
        texture.width = texture.height = 64;
        surface.texinfo = &texinfo;
        surface.edge_count = sides;
        surface.flags = SURF_TURBULENT;
    }

    std::vector<std::pair<float, float>> PieceSpans(void) {   // x range of each piece
        std::vector<std::pair<float, float>> spans;
        for (glpolygon_t *p = surface.polygons; p; p = p->next) {
            float lo = 1e9f, hi = -1e9f;
            for (int i = 0; i < p->numverts; i++) {
                lo = fminf(lo, p->verts[i][0]);
                hi = fmaxf(hi, p->verts[i][0]);
            }
            spans.push_back({lo, hi});
        }
        return spans;
    }
};

}  // namespace

TEST(RSurf, SubdivideCutsAtTheGridNearestTheCentre) {
    static const struct {
        const char *what;
        float width, size;
        std::vector<std::pair<float, float>> spans;   // the back piece, made last, first
    } cases[] = {
        {"100 wide at 64: one cut at 64", 100, 64, {{0, 64}, {64, 100}}},
        {"a cut within 8 of an edge is skipped", 70, 64, {{0, 70}}},
        {"size 16 counts as 32", 40, 16, {{0, 32}, {32, 40}}},
        {"two cuts on a long strip", 150, 64, {{0, 64}, {64, 128}, {128, 150}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        Cvar_SetFloat("gl_subdivide_size", c.size);
        surf_test_rect_t rect(c.width, 16);
        GL_SubdivideSurface(&rect.model, &rect.surface);
        EXPECT_EQ(rect.PieceSpans(), c.spans);
    }

    // Texture coordinates are the plain projections on the axes, without offsets or scale.
    ModTest_Start();
    surf_test_rect_t rect(20, 16);
    GL_SubdivideSurface(&rect.model, &rect.surface);
    const glpolygon_t *p = rect.surface.polygons;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->numverts, 4);
    EXPECT_EQ(p->flags, SURF_TURBULENT);
    for (int i = 0; i < p->numverts; i++) {
        EXPECT_EQ(p->verts[i][3], p->verts[i][0]);
        EXPECT_EQ(p->verts[i][4], p->verts[i][1]);
    }
}

TEST(RSurf, SubdivideRefusesSurfacesOverItsLimits) {
    ModTest_Start();
    surf_test_rect_t many(100, 100, 64);
    EXPECT_EQ(Test_ExpectFatal([&] { GL_SubdivideSurface(&many.model, &many.surface); }),
              "GL_SubdivideSurface: excessive numverts 64");
    surf_test_rect_t over(100, 100, 61);
    EXPECT_EQ(Test_ExpectFatal([&] { GL_SubdivideSurface(&over.model, &over.surface); }),
              "SubdividePolygon: excessive numverts 61");
    surf_test_rect_t most(100, 100, 60);
    Cvar_SetFloat("gl_subdivide_size", 32);
    GL_SubdivideSurface(&most.model, &most.surface);
    int pieces = 0;
    for (glpolygon_t *p = most.surface.polygons; p; p = p->next, pieces++)
        EXPECT_LE(p->numverts, 60);
    EXPECT_GT(pieces, 1);
}

// The polygon of an ordinary face: texture coordinates over the texture's size, light-map
// coordinates at the face's place in its block, and collinear corners dropped on request.
TEST(RSurf, SurfacePolygonCarriesBothCoordinatesAndDropsCollinearCorners) {
    static const struct {
        const char *what;
        float keep;
        int numverts;
    } cases[] = {
        {"t-junctions kept", 1, 5},
        {"the corner on the bottom edge dropped", 0, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        surf_test_rect_t rect(64, 32);
        // A fifth corner halfway along the bottom edge: 0, (32, 0), 1, 2, 3.
        rect.vertexes[4] = {{32, 0, 0}};
        rect.edges[1] = {{0, 4}};
        rect.edges[5] = {{4, 1}};
        int order[5] = {1, 5, 2, 3, 4};
        memcpy(rect.surfedges, order, sizeof(order));
        rect.surface.edge_count = 5;
        rect.surface.flags = 0;
        rect.surface.lightmap_s = 2;
        rect.surface.lightmap_t = 3;
        gl_keeptjunctions.value = c.keep;
        R_BuildSurfacePolygon(&rect.model, &rect.surface);
        const glpolygon_t *p = rect.surface.polygons;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->numverts, c.numverts);
        const float *v = p->verts[0];   // the corner at the origin: s 5, t 7
        EXPECT_FLOAT_EQ(v[3], 5.0f / 64);
        EXPECT_FLOAT_EQ(v[4], 7.0f / 64);
        EXPECT_FLOAT_EQ(v[5], (5.0f + 2 * 16 + 8) / 2048);
        EXPECT_FLOAT_EQ(v[6], (7.0f + 3 * 16 + 8) / 2048);
        for (int i = 0; i < p->numverts; i++)
            EXPECT_FALSE(!c.keep && p->verts[i][0] == 32) << "vertex " << i;
    }
    gl_keeptjunctions.value = 1;
}

//==== Views through real GL ===================================================================

namespace {

#define SURF_VIEW_W 160
#define SURF_VIEW_H 120

// The sample palette's brightest grey below the full-bright colours, so that a light map
// darkens it visibly in both directions.
int SurfTest_GreyIndex(void) {
    int best = 0, best_sum = -1;
    for (int i = 0; i < 224; i++) {
        const uint8_t *p = &draw_test_palette[(size_t)i * 3];
        if (abs(p[0] - p[1]) > 8 || abs(p[1] - p[2]) > 8)
            continue;
        if (p[0] + p[1] + p[2] > best_sum) {
            best_sum = p[0] + p[1] + p[2];
            best = i;
        }
    }
    return best;
}

// The window, the renderer and the map built from text as the client's world, with every
// inline model in the model list; the caller skips when there is no GL.
bool SurfTest_OpenMap(const std::string &text, std::string *why,
                      void (*patch)(bytes_t &bytes) = nullptr) {
    DrawTest_StartGame({});
    if (!DrawTest_OpenScreen(SURF_VIEW_W, SURF_VIEW_H, why))
        return false;
    scr_disabled_for_loading = 1;
    Mod_Init();
    R_BuildNoTexture();
    Mod_SetTextures(&gl_model_textures);
    R_InitRenderer();
    Cvar_SetFloat("gl_texsort", 1);
    R_ResetViewState();

    bytes_t     bytes;
    std::string error;
    EXPECT_TRUE(BSP_BuildFromText(text, bytes, error)) << error;
    if (patch)
        patch(bytes);
    Test_WriteFile(std::string(com_gamedir) + "/maps/test.bsp", bytes);
    memset(cl.model_precache, 0, sizeof(cl.model_precache));
    cl.worldmodel = Mod_LoadByName("maps/test.bsp", 1);
    cl.model_precache[1] = cl.worldmodel;
    for (int n = 1; n < cl.worldmodel->submodel_count && n + 1 < MAX_MODELS; n++) {
        char name[16];
        snprintf(name, sizeof(name), "*%d", n);
        cl.model_precache[n + 1] = Mod_LoadByName(name, 1);
    }
    cl.maxclients = 1;
    cl_visedict_count = 0;
    R_NewMap();

    viewdef.vrect = {0, 0, SURF_VIEW_W, SURF_VIEW_H};
    viewdef.fov_x = 90;
    viewdef.fov_y = (float)(2 * atan(tan(MATH_PI / 4) * SURF_VIEW_H / SURF_VIEW_W) * 180 /
                            MATH_PI);
    return true;
}

// One view from the point, looking along the yaw; the picture, also written as a PNG.
std::vector<uint8_t> SurfTest_View(float x, float y, float z, float yaw, const char *png,
                                   float pitch = 0) {
    viewdef.view_origin[0] = x;
    viewdef.view_origin[1] = y;
    viewdef.view_origin[2] = z;
    viewdef.viewangles[0] = pitch;
    viewdef.viewangles[1] = yaw;
    viewdef.viewangles[2] = 0;
    R_MarkDynamicLights();
    R_RenderView();
    std::vector<uint8_t> rgb = GLTest_ReadPixels(SURF_VIEW_W, SURF_VIEW_H);
    GLTest_WritePng(GLTest_PictureDir() + "/" + png, rgb, SURF_VIEW_W, SURF_VIEW_H);
    return rgb;
}

// Mean of R + G + B over the middle half of the picture.
double SurfTest_MiddleBrightness(const std::vector<uint8_t> &rgb) {
    double sum = 0;
    int    n = 0;
    for (int y = SURF_VIEW_H / 4; y < SURF_VIEW_H * 3 / 4; y++)
        for (int x = SURF_VIEW_W / 4; x < SURF_VIEW_W * 3 / 4; x++, n++) {
            const uint8_t *p = &rgb[((size_t)y * SURF_VIEW_W + x) * 3];
            sum += p[0] + p[1] + p[2];
        }
    return sum / n;
}

std::string SurfTest_LitHall(void) {
    int grey = SurfTest_GreyIndex();
    return "texture wall 64 64 solid " + std::to_string(grey) + " " + std::to_string(grey) +
           R"(
vis full
entity worldspawn
  light 20
  box solid -640 -320 -32  640 320 288  wall
  box empty -608 -288 0  608 288 256
end
entity light
  origin 480 0 128
  light 300
end
)";
}

}  // namespace

// The hall's east wall is 128 units from a light of 300; the west wall, 1088 units away, has
// only the map's least light. Both have the same grey texture, so the light maps alone differ.
TEST(RSurfView, WallNearALightIsBrighterThanOneInShadow) {
    std::string why;
    if (!SurfTest_OpenMap(SurfTest_LitHall(), &why))
        GTEST_SKIP() << why;
    static const struct {
        const char *what;
        float       texsort;
        const char *png_lit, *png_dark;
    } paths[] = {
        {"separate passes", 1, "r_surf_lit_east.png", "r_surf_dark_west.png"},
        {"multitexture", 0, "r_surf_lit_east_mtex.png", "r_surf_dark_west_mtex.png"},
    };
    double lit[2], dark[2];
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(paths[i].what);
        if (!paths[i].texsort && !gl_mtexable)
            continue;
        Cvar_SetFloat("gl_texsort", paths[i].texsort);
        lit[i] = SurfTest_MiddleBrightness(SurfTest_View(0, 0, 128, 0, paths[i].png_lit));
        dark[i] = SurfTest_MiddleBrightness(SurfTest_View(0, 0, 128, 180, paths[i].png_dark));
        EXPECT_GT(lit[i], 60) << "the lit wall shows its texture";
        EXPECT_GT(lit[i], dark[i] * 2) << "lit " << lit[i] << ", dark " << dark[i];
        EXPECT_GT(dark[i], 0) << "the least light still shows the dark wall";
    }
    if (gl_mtexable) {
        EXPECT_NEAR(lit[0], lit[1], 12) << "both paths light the wall alike";
    }

    // Full light: both walls alike, and back again after the switch.
    Cvar_SetFloat("gl_texsort", 1);
    Cvar_SetFloat("r_fullbright", 1);
    double full_east =
        SurfTest_MiddleBrightness(SurfTest_View(0, 0, 128, 0, "r_surf_full_e.png"));
    double full_west =
        SurfTest_MiddleBrightness(SurfTest_View(0, 0, 128, 180, "r_surf_full_w.png"));
    EXPECT_NEAR(full_east, full_west, 2);
    EXPECT_GE(full_east, lit[0]);
    Cvar_SetFloat("r_fullbright", 0);
    EXPECT_NEAR(SurfTest_MiddleBrightness(SurfTest_View(0, 0, 128, 180, "r_surf_dark_again.png")),
                dark[0], 2);
}

// Two rooms sealed from each other: from room A the rows hide room B, so none of B's surfaces
// is stamped or counted; with r_novis they are, though the wall still hides them.
TEST(RSurfView, LeafHiddenByTheVisibilityRowsDrawsNothing) {
    std::string why;
    if (!SurfTest_OpenMap(R"(
texture wall 64 64 checker 10 20
texture red 64 64 solid 79 79
vis rooms
entity worldspawn
  box solid -512 -256 -32  512 256 288  wall
  box solid 0 -256 -32  512 256 288  red
  box empty -480 -224 0  -32 224 256
  box empty 32 -224 0  480 224 256
end
)",
                          &why))
        GTEST_SKIP() << why;
    model_t *world = cl.worldmodel;
    auto stamped_red = [&] {
        int n = 0;
        for (int i = 0; i < world->total_surface_count; i++)
            if (!strcmp(world->surfaces[i].texinfo->texture->name, "red") &&
                world->surfaces[i].vis_frame == r_frame_number)
                n++;
        return n;
    };

    std::vector<uint8_t> hidden = SurfTest_View(-256, 0, 128, 0, "r_surf_vis_rooms.png");
    int counted_hidden = r_world_polygon_count;
    EXPECT_EQ(stamped_red(), 0);
    EXPECT_GT(counted_hidden, 0);

    Cvar_SetFloat("r_novis", 1);
    std::vector<uint8_t> novis = SurfTest_View(-256, 0, 128, 0, "r_surf_vis_novis.png");
    EXPECT_GT(stamped_red(), 0);
    EXPECT_GT(r_world_polygon_count, counted_hidden);
    EXPECT_EQ(hidden, novis) << "the wall hides room B either way";

    // Back to the rows in the same leaf: the marks follow r_novis, not the last frame's.
    Cvar_SetFloat("r_novis", 0);
    SurfTest_View(-256, 0, 128, 0, "r_surf_vis_again.png");
    EXPECT_EQ(stamped_red(), 0);
    EXPECT_EQ(r_world_polygon_count, counted_hidden);
}

// A room whose ceiling is sky, seen from below: every combination of multitexture, the drawing
// path and the layered sky draws sky over the whole upper part of the view. The colour buffer
// is cleared to a colour no texture has first, so a sky left out shows.
TEST(RSurfView, SkyIsDrawnOnEveryPath) {
    std::string why;
    if (!SurfTest_OpenMap(R"(
texture wall 64 64 checker 10 20
texture sky1 256 128 checker 40 45
vis full
entity worldspawn
  box solid -512 -512 -32  512 512 320  wall
  box empty -480 -480 0  480 480 288
  box sky -480 -480 288  480 480 320  sky1
end
)",
                          &why))
        GTEST_SKIP() << why;
    static cvar_t gl_skyfix = {"gl_skyfix", "1"};   // the game extras' variable
    if (!Cvar_Find("gl_skyfix"))
        Cvar_RegisterVariable(&gl_skyfix);
    ASSERT_NE(r_solid_sky_texture, 0) << "the map's sky was split into its layers";
    int real_mtexable = gl_mtexable;
    for (int mtex = 0; mtex < 2; mtex++)
        for (int texsort = 0; texsort < 2; texsort++)
            for (int oldsky = 0; oldsky < 2; oldsky++) {
                if (mtex && !real_mtexable)
                    continue;
                std::string what = "mtexable " + std::to_string(mtex) + ", texsort " +
                                   std::to_string(texsort) + ", oldsky " +
                                   std::to_string(oldsky);
                SCOPED_TRACE(what);
                gl_mtexable = mtex;
                Cvar_SetFloat("gl_texsort", (float)texsort);
                Cvar_SetFloat("r_oldsky", (float)oldsky);
                std::vector<uint8_t> rgb;
                // Two frames: sky first draws the sky the walk before collected.
                for (int frame = 0; frame < 2; frame++) {
                    glClearColor(1, 0, 1, 1);
                    glClear(GL_COLOR_BUFFER_BIT);
                    std::string png = "r_surf_sky_" + std::to_string(mtex) +
                                      std::to_string(texsort) + std::to_string(oldsky) + ".png";
                    rgb = SurfTest_View(0, 0, 64, 0, png.c_str(), -60);   // looking up
                }
                int magenta = 0;
                for (int y = 0; y < SURF_VIEW_H / 2; y++)
                    for (int x = 0; x < SURF_VIEW_W; x++) {
                        const uint8_t *p = &rgb[((size_t)y * SURF_VIEW_W + x) * 3];
                        magenta += p[0] == 255 && p[1] == 0 && p[2] == 255;
                    }
                EXPECT_EQ(magenta, 0);
            }
    gl_mtexable = real_mtexable;
}

// The sample level from its player start, looking down the entry hall to the cistern's door:
// the closed level covers the whole view, lit unevenly by its lights.
TEST(RSurfView, SampleLevelFillsTheViewFromThePlayerStart) {
    std::string text;
    {
        FILE *f = fopen(KELVORTH_SOURCE_DIR "/game/maps/kel1m4.map", "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            text.append(buffer, n);
        fclose(f);
    }
    std::string why;
    if (!SurfTest_OpenMap(text, &why))
        GTEST_SKIP() << why;
    EXPECT_GT(r_lightmap_count, 0);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgb = SurfTest_View(-256, 0, 46, 0, "r_surf_kel1m4_start.png");
    int magenta = 0;
    double lo = 1e9, hi = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        magenta += rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 255;
        double v = rgb[i] + rgb[i + 1] + rgb[i + 2];
        lo = fmin(lo, v);
        hi = fmax(hi, v);
    }
    EXPECT_EQ(magenta, 0) << "every pixel belongs to a surface";
    EXPECT_GT(hi - lo, 120) << "lit and shaded parts differ";
    Test_TakeConsole();
    Cmd_Execute("lightmaps", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), std::to_string(r_lightmap_count) + " lightmaps\n");
}

// A translucent brush entity on the multitexture path is drawn on the separate passes, and
// the drawing path reads its old value after; the water pass without water in view leaves
// blending off and the colour white.
TEST(RSurfView, TranslucentBrushEntityAndEmptyWaterPassRestoreTheirState) {
    std::string why;
    if (!SurfTest_OpenMap(R"(
texture wall 64 64 checker 10 20
texture box 64 64 solid 254 254
vis full
entity worldspawn
  box solid -512 -512 -32  512 512 320  wall
  box empty -480 -480 0  480 480 288
end
entity func_wall
  box solid 200 -32 96  232 32 160  box
end
)",
                          &why))
        GTEST_SKIP() << why;
    ASSERT_NE(cl.model_precache[2], nullptr);
    static entity_t door;
    memset(&door, 0, sizeof(door));
    door.model = cl.model_precache[2];

    static const struct {
        const char *what;
        float       texsort, alpha;
    } cases[] = {
        {"opaque, separate passes", 1, 1},
        {"translucent, separate passes", 1, 0.5f},
        {"translucent on the multitexture path", 0, 0.5f},
        {"opaque on the multitexture path", 0, 0},
    };
    std::vector<uint8_t> without = SurfTest_View(0, 0, 128, 0, "r_surf_brush_none.png");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.texsort && !gl_mtexable)
            continue;
        Cvar_SetFloat("gl_texsort", c.texsort);
        door.alpha = c.alpha;
        cl_visedicts[0] = &door;
        cl_visedict_count = 1;
        std::vector<uint8_t> with = SurfTest_View(0, 0, 128, 0, "r_surf_brush.png");
        cl_visedict_count = 0;
        EXPECT_EQ(gl_texsort.value, c.texsort);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        // The box covers the middle of the view; translucent, it lets the wall show through.
        size_t mid = ((size_t)(SURF_VIEW_H / 2) * SURF_VIEW_W + SURF_VIEW_W / 2) * 3;
        EXPECT_NE(memcmp(&with[mid], &without[mid], 3), 0) << "the entity is drawn";
    }

    Cvar_SetFloat("gl_texsort", 1);
    Cvar_SetFloat("r_wateralpha", 0.5f);
    SurfTest_View(0, 0, 128, 0, "r_surf_water_none.png");
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 4);
}

// Removes the last texture from the map's texture directory, so its faces draw with the
// stand-in texture.
static void SurfTest_DropLastTexture(bytes_t &bytes) {
    int32_t lump_offset, count;
    memcpy(&lump_offset, &bytes[4 + 8 * BSP_LUMP_TEXTURES], 4);
    memcpy(&count, &bytes[(size_t)lump_offset], 4);
    int32_t missing = -1;
    memcpy(&bytes[(size_t)lump_offset + 4 + 4 * (size_t)(count - 1)], &missing, 4);
}

// Faces whose texture is missing are drawn on both paths, frame after frame.
TEST(RSurfView, FacesWithAMissingTextureAreDrawn) {
    std::string why;
    if (!SurfTest_OpenMap(R"(
texture wall 64 64 checker 10 20
texture gone 64 64 solid 79 79
vis full
entity worldspawn
  box solid -512 -512 -32  512 512 320  wall
  box solid 400 -512 -32  512 512 320  gone
  box empty -480 -480 0  480 480 288
end
)",
                          &why, SurfTest_DropLastTexture))
        GTEST_SKIP() << why;
    for (float texsort : {1.0f, 0.0f}) {
        SCOPED_TRACE(texsort);
        if (!texsort && !gl_mtexable)
            continue;
        Cvar_SetFloat("gl_texsort", texsort);
        for (int frame = 0; frame < 3; frame++) {
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            std::vector<uint8_t> rgb = SurfTest_View(0, 0, 128, 0, "r_surf_notexture.png");
            size_t mid = ((size_t)(SURF_VIEW_H / 2) * SURF_VIEW_W + SURF_VIEW_W / 2) * 3;
            EXPECT_FALSE(rgb[mid] == 255 && rgb[mid + 1] == 0 && rgb[mid + 2] == 255)
                << "frame " << frame;
        }
    }
}

// The sky texture's right half becomes the opaque layer; its left half the transparent one,
// whose colour 0 turns into the opaque half's average colour with no alpha. A sky of another
// size is scaled to 256 x 128 by nearest texel first.
TEST(RSurfView, SkyTextureSplitsIntoItsTwoLayers) {
    for (int width : {256, 128}) {
        SCOPED_TRACE(width);
        std::string text = "texture sky1 " + std::to_string(width) + R"( 128 noise 0 45
texture wall 64 64 checker 10 20
vis full
entity worldspawn
  box solid -512 -512 -32  512 512 320  wall
  box empty -480 -480 0  480 480 288
  box sky -480 -480 288  480 480 320  sky1
end
)";
        std::string why;
        if (!SurfTest_OpenMap(text, &why))
            GTEST_SKIP() << why;
        const texture_t *sky = nullptr;
        for (int i = 0; i < cl.worldmodel->texture_count; i++)
            if (!strcmp(cl.worldmodel->textures[i]->name, "sky1"))
                sky = cl.worldmodel->textures[i];
        ASSERT_NE(sky, nullptr);
        const byte *pixels = (const byte *)sky + sky->offsets[0];
        auto source = [&](int x, int y) {   // the 256 x 128 sky's palette index
            return pixels[y * sky->width + x * sky->width / 256];
        };

        std::vector<uint8_t> solid(128 * 128 * 4), alpha(128 * 128 * 4);
        GL_SelectTMU(gl_tmu0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)r_solid_sky_texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, solid.data());
        glBindTexture(GL_TEXTURE_2D, (GLuint)r_alpha_sky_texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, alpha.data());
        gl_current_texture = -1;

        long sums[3] = {0, 0, 0};
        int mismatched = 0, clear = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                const uint8_t *rgb = &draw_test_palette[(size_t)source(x + 128, y) * 3];
                const uint8_t *got = &solid[((size_t)y * 128 + x) * 4];
                mismatched += memcmp(rgb, got, 3) != 0;
                for (int k = 0; k < 3; k++)
                    sums[k] += rgb[k];
            }
        EXPECT_EQ(mismatched, 0) << "the opaque layer is the right half";
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                int index = source(x, y);
                const uint8_t *got = &alpha[((size_t)y * 128 + x) * 4];
                if (index) {
                    mismatched += memcmp(&draw_test_palette[(size_t)index * 3], got, 3) != 0 ||
                                  got[3] != 255;
                    continue;
                }
                clear++;
                for (int k = 0; k < 3; k++)
                    mismatched += got[k] != sums[k] / 16384;
                mismatched += got[3] != 0;
            }
        EXPECT_EQ(mismatched, 0) << "the transparent layer is the left half";
        EXPECT_GT(clear, 0) << "the noise has colour 0 in the left half";
    }
}
