// bsp_light_test.cpp: light maps of the map builder: samples fall off with distance, stop
// behind opaque boxes, carry the light's style, and the worldspawn minimum reaches every face.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tools/bsp_map.h"

//==== Fixture =================================================================================

// A hall 512 x 256 with a light of style 0 above its centre and a tall crate east of it.
static std::string BSP_LightMap(const std::string &world_keys, const std::string &lights) {
    // The keys land inside worldspawn, so they must be whole lines ending in a line break. The
    // lights follow its end and must be complete entities. Walls, floor and ceiling close the
    // hall, and the crate spans x 60 to 80 and y -20 to 20.
    return "entity worldspawn\n" + world_keys +
           "  box solid -256 -128 -16  256  128   0 floor\n"
           "  box solid -256 -128 192  256  128 208 floor\n"
           "  box solid -272 -128 -16 -256  128 208 wall\n"
           "  box solid  256 -128 -16  272  128 208 wall\n"
           "  box solid -272 -144 -16  272 -128 208 wall\n"
           "  box solid -272  128 -16  272  144 208 wall\n"
           "  box solid   60  -20   0   80   20 100 crate\n"
           "end\n" + lights;
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns one. After a failure the caller still gets the file, as far as it was filled.
static bsp_file_t BSP_BuildLightMap(const std::string &text,
                                    std::vector<std::string> *warnings = nullptr) {
    std::vector<uint8_t> bytes;
    std::string error;
    bsp_file_t file;
    EXPECT_TRUE(BSP_BuildFromText(text, bytes, error, warnings)) << error;
    EXPECT_TRUE(BSP_ReadFile(bytes, file, error)) << error;
    return file;
}

// The floor's light samples at a point (a multiple of 16 in x and y), by style.
static std::map<int, int> BSP_FloorSamples(const bsp_file_t &file, float x, float y) {
    // Finds the upward floor face under the point and returns one sample for each style the face
    // lists, even where that sample is 0. A style absent from the result is therefore absent from
    // the whole face.
    std::map<int, int> out;
    for (const auto &face : file.faces) {
        const bsp_plane_t &plane = file.planes[face.plane];
        // Keeps faces on the plane z = 0 that look up; the ceiling at 192 fails the distance test.
        if (plane.type != 2 || plane.dist != 0 || face.side != 0)
            continue;
        const bsp_texinfo_t &info = file.texinfo[face.texinfo];
        float lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9}, slo[2] = {1e9, 1e9},
              shi[2] = {-1e9, -1e9};
        for (int i = 0; i < face.edge_count; i++) {
            int e = file.surfedges[face.first_edge + i];
            const float *v = file.vertexes[e >= 0 ? file.edges[e].v[0] : file.edges[-e].v[1]].point;
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
            for (int k = 0; k < 2; k++) {
                float st = v[0] * info.vecs[k][0] + v[1] * info.vecs[k][1] +
                           v[2] * info.vecs[k][2] + info.vecs[k][3];
                slo[k] = std::min(slo[k], st);
                shi[k] = std::max(shi[k], st);
            }
        }
        // The upper bounds are exclusive, so a point on the edge between two floor pieces belongs
        // to only one of them.
        if (x < lo[0] || x >= hi[0] || y < lo[1] || y >= hi[1] || face.lightofs < 0)
            continue;
        int mins[2], smax[2];
        for (int k = 0; k < 2; k++) {
            // Rounds the bounds outwards to the sample grid. A span from -200 to 40 starts at -208
            // and ends at 48, which makes 256 / 16 + 1 = 17 samples.
            mins[k] = (int)std::floor(slo[k] / 16) * 16;
            smax[k] = ((int)std::ceil(shi[k] / 16) * 16 - mins[k]) / 16 + 1;
        }
        float st[2] = {x * info.vecs[0][0] + y * info.vecs[0][1],
                       x * info.vecs[1][0] + y * info.vecs[1][1]};
        int s = ((int)st[0] - mins[0]) / 16, t = ((int)st[1] - mins[1]) / 16;
        // Blocks follow the order of the style slots, each stored row by row. In a map of 17 by 9
        // samples, column 3 of row 2 in slot 1 is at 153 + 34 + 3 = 190 past the face's offset.
        for (int k = 0; k < 4 && face.styles[k] != BSP_NO_STYLE; k++)
            out[face.styles[k]] =
                file.lighting[face.lightofs + k * smax[0] * smax[1] + t * smax[0] + s];
        return out;
    }
    // Marks the test as failed but lets it go on; the empty result then reads as 0 for whatever
    // style the caller asks for.
    ADD_FAILURE() << "no lit floor face at " << x << " " << y;
    return out;
}

//==== Cases ===================================================================================

TEST(BspLight, SamplesFallOffWithDistanceAndStopBehindOpaqueBoxes) {
    bsp_file_t file =
        BSP_BuildLightMap(BSP_LightMap("", "entity light\n  origin 0 0 64\n  light 300\nend\n"));
    int under = BSP_FloorSamples(file, 0, 0)[0];
    int near = BSP_FloorSamples(file, -64, 0)[0];
    int far = BSP_FloorSamples(file, -128, 0)[0];
    // The ray from the light at height 64 passes x = 60 at a height of about 34, well below the
    // crate's top at 100. The ray to the next point is already at y = 45 there and misses the
    // crate.
    int shaded = BSP_FloorSamples(file, 128, 0)[0];      // the crate stands between
    int beside = BSP_FloorSamples(file, 128, 96)[0];     // as far off, out of its shadow
    EXPECT_GT(under, near);
    EXPECT_GT(near, far);
    EXPECT_GT(far, 0);
    EXPECT_EQ(shaded, 0);
    EXPECT_GT(beside, 0);
    // 300 units of light, 63 away straight above (the sample sits one unit over the floor).
    EXPECT_NEAR(under, 237, 1);
}

TEST(BspLight, EachLightAddsToItsOwnStyle) {
    bsp_file_t file = BSP_BuildLightMap(BSP_LightMap(
        "", "entity light\n  origin -160 0 64\n  light 200\nend\n"
            "entity light\n  origin 160 0 64\n  light 200\n  style 5\nend\n"
            "entity light_torch\n  origin 0 100 64\n  light 200\n  style 3\nend\n"));
    // Each point lies more than 300 units from the light at the other end, beyond its reach of
    // 200, so that light's style must not be listed for the face at all.
    std::map<int, int> west = BSP_FloorSamples(file, -160, 0),
                       east = BSP_FloorSamples(file, 176, -64);
    // All three lights are within 200 units here. The point is off the centre line so that the
    // crate does not block the eastern light: its ray passes x = 80 at y = 32, clear of the side
    // at 20.
    std::map<int, int> middle = BSP_FloorSamples(file, 0, 64);
    EXPECT_GT(west[0], 0);
    EXPECT_EQ(west.count(5), 0u);
    EXPECT_GT(east[5], 0);
    EXPECT_EQ(east.count(0), 0u);
    // Where three lights reach, the styles are listed in rising order.
    ASSERT_EQ(middle.size(), 3u);
    // A std::map keeps its keys sorted, so its ends are the lowest and the highest style found.
    EXPECT_EQ(middle.begin()->first, 0);
    EXPECT_EQ(middle.rbegin()->first, 5);
}

TEST(BspLight, TheWorldspawnMinimumReachesEveryLitFace) {
    bsp_file_t file = BSP_BuildLightMap(BSP_LightMap("  light 24\n", ""));
    int lit = 0;
    for (const auto &face : file.faces) {
        if (file.texinfo[face.texinfo].flags & BSP_TEXINFO_SPECIAL)
            continue;
        lit++;
        // The minimum is stored as style 0. With no lights in the map it must be the only style,
        // and its first sample is exactly the given value.
        ASSERT_EQ(face.styles[0], 0);
        EXPECT_EQ(face.styles[1], BSP_NO_STYLE);
        EXPECT_EQ(file.lighting[face.lightofs], 24);
    }
    EXPECT_GT(lit, 0);
    // Without it and without lights a face stays dark: no style, no samples.
    bsp_file_t dark = BSP_BuildLightMap(BSP_LightMap("", ""));
    EXPECT_TRUE(dark.lighting.empty());
    for (const auto &face : dark.faces) {
        EXPECT_EQ(face.lightofs, -1);
        EXPECT_EQ(face.styles[0], BSP_NO_STYLE);
    }
}

TEST(BspLight, AFifthStyleOnOneFaceIsDroppedWithAWarning) {
    std::string lights;
    // Five lights of different styles hang close together over the same floor piece, one more than
    // the four style slots of a face can hold.
    for (int style = 1; style <= 5; style++)
        lights += "entity light\n  origin " + std::to_string(style * 10) + " 0 64\n  style " +
                  std::to_string(style) + "\nend\n";
    std::vector<std::string> warnings;
    bsp_file_t file = BSP_BuildLightMap(BSP_LightMap("", lights), &warnings);
    std::map<int, int> under = BSP_FloorSamples(file, 32, 0);
    EXPECT_EQ(under.size(), 4u);
    EXPECT_EQ(under.count(5), 0u);
    // Has to stop the test when there is no warning, since the next line reads the first one.
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings[0].find("light style 5 dropped"), std::string::npos) << warnings[0];
}
