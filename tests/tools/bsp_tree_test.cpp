// bsp_tree_test.cpp: the hulls the map builder writes agree, point by point, with the boxes
// they were made from: hull 0 with the contents of the boxes, hulls 1 and 2 with the solid
// boxes grown by the player's and the large monster's size.

#include <gtest/gtest.h>

#include <random>

#include "tools/bsp_map.h"

//==== Fixture =================================================================================

// Two rooms joined by a low doorway and a carved window, overlapping boxes of every contents
// (a lava pit inside a water pool, a slime channel, a pillar standing in the water), a sky
// ceiling, a nook smaller than the large monster, and two brush models.
static const char *const bsp_tree_map =
    "entity worldspawn\n"
    "  box solid -256 -256 -16  256  256   0  floor\n"
    "  box sky   -256 -256 256  256  256 272  sky1\n"
    "  box solid -272 -256 -16 -256  256 272  wall\n"
    "  box solid  256 -256 -16  272  256 272  wall\n"
    "  box solid -272 -272 -16  272 -256 272  wall\n"
    "  box solid -272  256 -16  272  272 272  wall\n"
    "  box solid   -8 -256   0    8  256 256  wall\n"      // splits the hall in two
    "  box solid   -8  -40   0    8   40  72  wall\n"
    "  box water -200 -200 -16 -100 -100  40  *water\n"
    "  box lava  -180 -180 -16 -120 -120  24  *lava\n"
    "  box slime  100 -240 -16  240 -200  16  *slime\n"
    "  box solid -160 -160 -16 -140 -140 100  pillar\n"
    "  box solid  150  150   0  190  190  30  crate\n"
    "  box solid  200  -80   0  256  -60  64  wall\n"     // a nook 20 wide: too small for hull 2
    "  box empty   -8  100  40    8  180 120\n"           // a window carved through the wall
    "  box empty  120  120  20  140  140 300\n"           // a shaft carved into floor and sky
    "end\n"
    "entity func_door\n"
    "  box solid -8 -24 0 8 24 72 door\n"
    "end\n"
    "entity func_plat\n"
    "  box solid 40 40 0 104 104 8 plat\n"
    "  box solid 40 40 8 56 56 40 plat\n"
    "end\n";

static bool BSP_Inside(const double mins[3], const double maxs[3], const float p[3]) {
    for (int a = 0; a < 3; a++)
        if (p[a] <= mins[a] || p[a] >= maxs[a])
            return false;
    return true;
}

static void BSP_Bounds(const std::vector<bsp_box_t> &boxes, double lo[3], double hi[3]) {
    for (int a = 0; a < 3; a++) {
        lo[a] = 1e9;
        hi[a] = -1e9;
    }
    for (const auto &b : boxes)
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min(lo[a], b.mins[a]);
            hi[a] = std::max(hi[a], b.maxs[a]);
        }
}

// Hull 0 straight from the boxes: the last box that holds the point decides; beyond the
// world's bounds it is solid.
static int BSP_PointContents(const std::vector<bsp_box_t> &boxes, bool world, const float p[3]) {
    double lo[3], hi[3];
    BSP_Bounds(boxes, lo, hi);
    if (world && !BSP_Inside(lo, hi, p))
        return BSP_CONTENTS_SOLID;
    int contents = BSP_CONTENTS_EMPTY;
    for (const auto &b : boxes)
        if (BSP_Inside(b.mins, b.maxs, p))
            contents = b.contents;
    return contents;
}

// The other hulls: solid when the hull's box around the point reaches solid or sky anywhere,
// or (for the world) past the bounds. The box is searched at a point of every piece that the
// boxes' planes cut it into, since the contents are constant on each piece.
static int BSP_BruteContents(const std::vector<bsp_box_t> &boxes, bool world, int hull,
                             const float p[3]) {
    static const float hull_mins[3][3] = {{0, 0, 0}, {-16, -16, -24}, {-32, -32, -24}};
    static const float hull_maxs[3][3] = {{0, 0, 0}, {16, 16, 32}, {32, 32, 64}};
    if (hull == 0)
        return BSP_PointContents(boxes, world, p);
    const float *hmin = hull_mins[hull], *hmax = hull_maxs[hull];
    double lo[3], hi[3];
    BSP_Bounds(boxes, lo, hi);
    for (int a = 0; a < 3 && world; a++)
        if (p[a] + hmin[a] <= lo[a] || p[a] + hmax[a] >= hi[a])
            return BSP_CONTENTS_SOLID;
    std::vector<float> probes[3];
    for (int a = 0; a < 3; a++) {
        std::vector<double> cuts = {p[a] + hmin[a], p[a] + hmax[a]};
        for (const auto &b : boxes)
            for (double v : {b.mins[a], b.maxs[a]})
                if (v > cuts[0] && v < cuts[1])
                    cuts.push_back(v);
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); i++)
            if (cuts[i] < cuts[i + 1])
                probes[a].push_back((float)((cuts[i] + cuts[i + 1]) / 2));
    }
    for (float x : probes[0])
        for (float y : probes[1])
            for (float z : probes[2]) {
                float q[3] = {x, y, z};
                int c = BSP_PointContents(boxes, world, q);
                if (c == BSP_CONTENTS_SOLID || c == BSP_CONTENTS_SKY)
                    return BSP_CONTENTS_SOLID;
            }
    return BSP_CONTENTS_EMPTY;
}

// The fixture's source, and its compiled file as written and read back: the walks below read
// what was written, not the compiler's records.
static void BSP_LoadFixture(bsp_source_t &source, bsp_file_t &file) {
    std::string error;
    ASSERT_TRUE(BSP_ParseMap(bsp_tree_map, source, error)) << error;
    bsp_file_t compiled;
    ASSERT_TRUE(BSP_Compile(source, compiled, error)) << error;
    ASSERT_TRUE(BSP_ReadFile(BSP_WriteFile(compiled), file, error)) << error;
}

//==== Cases ===================================================================================

TEST(BspTree, EveryHullOfEveryModelAgreesWithItsBoxes) {
    bsp_source_t source;
    bsp_file_t file;
    BSP_LoadFixture(source, file);
    ASSERT_EQ(file.models.size(), 3u);
    std::mt19937 rng(29);
    const int models_of_entity[3] = {0, 1, 2};
    for (int m = 0; m < 3; m++) {
        const std::vector<bsp_box_t> &boxes = source.entities[models_of_entity[m]].boxes;
        const bsp_model_t &model = file.models[m];
        for (int hull = 0; hull < 3; hull++) {
            SCOPED_TRACE("model " + std::to_string(m) + " hull " + std::to_string(hull));
            int mismatches = 0, kinds[7] = {};
            for (int i = 0; i < 20000; i++) {
                // Half-unit points: every plane of the boxes and hulls lies on a whole unit.
                std::uniform_int_distribution<int> coord(-340, 340);
                float p[3] = {coord(rng) + 0.5f, coord(rng) + 0.5f, coord(rng) / 2 + 100.5f};
                int want = BSP_BruteContents(boxes, m == 0, hull, p);
                int got;
                if (hull == 0) {
                    int leaf = BSP_PointLeaf(file, model.hulls[0], p);
                    ASSERT_GE(leaf, 0);
                    got = file.leafs[leaf].contents;
                } else {
                    got = BSP_ClipContents(file, model.hulls[hull], p);
                }
                kinds[-want]++;
                if (got != want && mismatches++ < 5)
                    ADD_FAILURE() << "at (" << p[0] << " " << p[1] << " " << p[2] << "): " << got
                                  << ", boxes say " << want;
            }
            // The sample reached the contents the model has.
            EXPECT_GT(kinds[1], 0);
            EXPECT_GT(kinds[2], 0);
            if (m == 0 && hull == 0) {
                for (int c = 3; c <= 6; c++)
                    EXPECT_GT(kinds[c], 0) << "contents " << -c;
            }
        }
    }
}

TEST(BspTree, SolidLeavesAreLeafZeroAndOpenLeavesAreWorldFirst) {
    bsp_source_t source;
    bsp_file_t file;
    BSP_LoadFixture(source, file);
    EXPECT_EQ(file.leafs[0].contents, BSP_CONTENTS_SOLID);
    int visleafs = file.models[0].visleafs;
    for (size_t l = 1; l < file.leafs.size(); l++)
        EXPECT_NE(file.leafs[l].contents, BSP_CONTENTS_SOLID) << "leaf " << l;
    // Node children name leaves of their own model: the world's stop at visleafs.
    int first_sub_node = file.models[1].hulls[0];
    for (size_t n = 0; n < file.nodes.size(); n++)
        for (int16_t c : file.nodes[n].children) {
            if (c >= 0)
                continue;
            if ((int)n < first_sub_node)
                EXPECT_LE(-1 - c, visleafs);
            else
                EXPECT_TRUE(-1 - c == 0 || -1 - c > visleafs);
        }
}

TEST(BspTree, NodesAndClipNodesUseAxialPlanesAndFormTrees) {
    bsp_source_t source;
    bsp_file_t file;
    BSP_LoadFixture(source, file);
    for (const auto &p : file.planes) {
        ASSERT_GE(p.type, 0);
        ASSERT_LE(p.type, 2);
        EXPECT_EQ(p.normal[p.type], 1.0f);
    }
    // Every node is reached exactly once from the roots of the models: no sharing, no cycle.
    std::vector<int> seen(file.nodes.size(), 0), clip_seen(file.clipnodes.size(), 0);
    for (const auto &model : file.models) {
        std::vector<int> stack = {model.hulls[0]};
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            ASSERT_LT(n, (int)file.nodes.size());
            ASSERT_EQ(seen[n]++, 0) << "node " << n;
            for (int16_t c : file.nodes[n].children)
                if (c >= 0)
                    stack.push_back(c);
        }
        for (int h = 1; h <= 2; h++) {
            stack = {model.hulls[h]};
            while (!stack.empty()) {
                int n = stack.back();
                stack.pop_back();
                if (n < 0)
                    continue;
                ASSERT_LT(n, (int)file.clipnodes.size());
                ASSERT_EQ(clip_seen[n]++, 0) << "clip node " << n;
                for (int16_t c : file.clipnodes[n].children) {
                    EXPECT_TRUE(c >= 0 || c == BSP_CONTENTS_EMPTY || c == BSP_CONTENTS_SOLID);
                    stack.push_back(c);
                }
            }
        }
    }
    for (size_t n = 0; n < seen.size(); n++)
        EXPECT_EQ(seen[n], 1) << "node " << n;
    for (size_t n = 0; n < clip_seen.size(); n++)
        EXPECT_EQ(clip_seen[n], 1) << "clip node " << n;
}

TEST(BspTree, ARoomTooSmallForAHullIsSolidThroughout) {
    // 40 units high: a player (56) cannot stand anywhere, so hull 1 is one solid leaf.
    const char *map =
        "entity worldspawn\n"
        "  box solid 0 0 0 128 128 8 floor\n"
        "  box solid 0 0 48 128 128 56 floor\n"
        "end\n";
    bsp_source_t source;
    bsp_file_t file;
    std::string error;
    ASSERT_TRUE(BSP_ParseMap(map, source, error)) << error;
    ASSERT_TRUE(BSP_Compile(source, file, error)) << error;
    EXPECT_EQ(file.models[0].hulls[1], BSP_CONTENTS_SOLID);
    EXPECT_EQ(file.models[0].hulls[2], BSP_CONTENTS_SOLID);
    float inside[3] = {64, 64, 28};
    EXPECT_EQ(file.leafs[BSP_PointLeaf(file, 0, inside)].contents, BSP_CONTENTS_EMPTY);
}

TEST(BspTree, RefusesWorldsItCannotBuild) {
    // 120 boxes on a diagonal: 244 planes on each axis, past the cell limit.
    std::string scattered = "entity worldspawn\n";
    for (int i = 0; i < 120; i++) {
        std::string lo = std::to_string(i * 4), hi = std::to_string(i * 4 + 2);
        scattered +=
            "box solid " + lo + " " + lo + " " + lo + " " + hi + " " + hi + " " + hi + " rock\n";
    }
    scattered += "end\n";
    static const struct { const char *what; std::string text; const char *message; } cases[] = {
        {"no open space", "entity worldspawn\nbox solid 0 0 0 64 64 64 rock\nend\n", "no surface"},
        {"too many cells", scattered, "cells; use fewer distinct planes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bsp_source_t source;
        bsp_file_t file;
        std::string error;
        ASSERT_TRUE(BSP_ParseMap(c.text, source, error)) << error;
        EXPECT_FALSE(BSP_Compile(source, file, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
