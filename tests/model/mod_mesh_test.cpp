// mod_mesh_test.cpp: the command list of strips and fans covers every triangle of a mesh
// exactly once with its winding kept, lays each pose out in the list's vertex order, shifts
// back-side seam vertices, and stops at its limits. Meshes are generated with a fixed seed.
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/mod_local.h"
#include "tests/model/mod_fixture.h"
#include "tools/mdl_write.h"

//==== Fixtures ================================================================================

#define MESH_SKIN 64   // texture vertex i sits at texel (i % 64, i / 64): its number is known

typedef std::vector<mdl_triangle_t> mesh_t;

// Each vertex carries its own number twice, so a test can recover it from the loaded model: as s
// and t of its texture position and as the low and high byte of its pose position. Vertex 130 gets
// s = 2, t = 2 and pose bytes 130 and 0. vertex_count must be larger than every index the
// triangles use, and below 4096 so that t stays on the skin.
static mdl_model_t MeshTest_Model(const mesh_t &triangles, int vertex_count) {
    mdl_model_t model;
    model.skin_width = model.skin_height = MESH_SKIN;
    model.skins.push_back({false, {}, {bytes_t(MESH_SKIN * MESH_SKIN, 20)}});
    mdl_pose_t pose = {"pose", {{0, 0, 0}, 0}, {{255, 255, 255}, 0}, {}};
    for (int i = 0; i < vertex_count; i++) {
        // The leading 0 keeps the vertex off the seam. A seam vertex would be shifted in
        // back-facing triangles, and its s would no longer give its number back.
        model.stverts.push_back({0, i % MESH_SKIN, i / MESH_SKIN});
        pose.verts.push_back({{(uint8_t)i, (uint8_t)(i >> 8), 7}, (uint8_t)(i % 162)});
    }
    model.triangles = triangles;
    model.frames.push_back({false, {}, {}, {}, {pose}});
    return model;
}

// Returns the loader's fatal message, or an empty string when the mesh loaded. The name is fixed
// because the expected messages quote it.
static std::string MeshTest_Load(const mdl_model_t &model, model_t **out = nullptr) {
    return ModTest_TryLoad("progs/mesh.mdl", ModTest_AliasBytes(model), out);
}

// A triangle as its rotation that starts with the smallest vertex: rotations keep winding.
static std::vector<int> MeshTest_Canonical(int a, int b, int c) {
    // The three rotations are compared number by number, so repeated vertices still give one
    // answer. (5, 2, 9) becomes (2, 9, 5), while the reversed triangle (5, 9, 2) becomes (2, 5,
    // 9): a flipped winding stays visible.
    std::vector<int> best = {a, b, c};
    for (std::vector<int> r : {std::vector<int>{b, c, a}, std::vector<int>{c, a, b}})
        best = std::min(best, r);
    return best;
}

// The order list is longer than the mesh's vertex count whenever runs share vertices, since each
// run names its vertices anew.
typedef struct {
    std::vector<std::vector<int>> triangles;   // canonical
    std::vector<int>              order;       // texture vertex of every list vertex
    std::vector<int>              counts;      // each run's count word
} mesh_decoded_t;

// Walks the list as the drawing code does: a strip's odd triangles swap their first two.
static mesh_decoded_t MeshTest_Decode(const alias_header_t *header) {
    mesh_decoded_t out;
    // The commands field is a byte offset from the header's start, so it is added to a byte
    // pointer before the cast to words.
    const int32_t *words = (const int32_t *)((const byte *)header + header->commands);
    for (int at = 0;;) {
        // The sign tells the kind of run and the size tells its vertices: positive for a strip,
        // negative for a fan. A run of n vertices holds n - 2 triangles, and a count of 0 is the
        // only end the walk knows.
        int count = words[at++];
        if (!count)
            break;
        out.counts.push_back(count);
        int              n = count < 0 ? -count : count;
        std::vector<int> verts;
        for (int k = 0; k < n; k++, at += 2) {
            // Undoes the texel-centre form (s + 0.5) / 64. The extra 0.25 keeps a rounding error
            // from truncating to the texel below: s = 3 is stored as 3.5 / 64 and comes back as
            // 3.25, cut to 3.
            int s = (int)(ModTest_Float(words, at) * MESH_SKIN - 0.5f + 0.25f);
            int t = (int)(ModTest_Float(words, at + 1) * MESH_SKIN - 0.5f + 0.25f);
            verts.push_back(t * MESH_SKIN + s);
        }
        out.order.insert(out.order.end(), verts.begin(), verts.end());
        // Five vertices 0 to 4 give three triangles. As a fan they are (0, 1, 2), (0, 2, 3), (0,
        // 3, 4); as a strip (0, 1, 2), (2, 1, 3), (2, 3, 4). Without the swap at odd j every
        // second strip triangle would come out with its winding reversed.
        for (int j = 0; j + 2 < n; j++) {
            if (count < 0)
                out.triangles.push_back(MeshTest_Canonical(verts[0], verts[j + 1], verts[j + 2]));
            else if (j % 2 == 0)
                out.triangles.push_back(MeshTest_Canonical(verts[j], verts[j + 1], verts[j + 2]));
            else
                out.triangles.push_back(MeshTest_Canonical(verts[j + 1], verts[j], verts[j + 2]));
        }
    }
    return out;
}

// A grid of quads, two triangles each, wound the same way.
static mesh_t MeshTest_Grid(int columns, int rows) {
    mesh_t mesh;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < columns; x++) {
            // A row has one vertex more than it has quads. With 10 columns the first quad has a =
            // 0, b = 1, c = 11, d = 12 and gives (0, 11, 1) and (1, 11, 12). The shared edge runs
            // in opposite directions in the two, which is what makes their winding agree.
            int a = y * (columns + 1) + x, b = a + 1, c = a + columns + 1, d = c + 1;
            mesh.push_back({1, {a, c, b}});
            mesh.push_back({1, {b, c, d}});
        }
    return mesh;
}

// n triangles around vertex 0.
static mesh_t MeshTest_Fan(int n) {
    mesh_t mesh;
    // Each triangle starts with the edge the one before ended on, so n triangles need n + 2
    // vertices.
    for (int i = 0; i < n; i++)
        mesh.push_back({1, {0, i + 1, i + 2}});
    return mesh;
}

// One row of quads whose triangles follow each other as one strip.
static mesh_t MeshTest_Row(int triangles) {
    mesh_t mesh;
    for (int i = 0; (int)mesh.size() < triangles; i++) {
        // The first triangles are (0, 1, 2), (2, 1, 3), (2, 3, 4), the same sequence the decoder
        // reads from a strip. n triangles use n + 2 vertices.
        int a = 2 * i, b = 2 * i + 1, a2 = 2 * i + 2, b2 = 2 * i + 3;
        mesh.push_back({1, {a, b, a2}});
        // An odd number of triangles ends in the middle of a quad.
        if ((int)mesh.size() < triangles)
            mesh.push_back({1, {a2, b, b2}});
    }
    return mesh;
}

static int MeshTest_Vertices(const mesh_t &mesh) {
    int most = 0;
    for (const auto &t : mesh)
        for (int v : t.vertindex)
            most = std::max(most, v + 1);
    return most;
}

//==== Covering ================================================================================

TEST(ModMesh, EveryTriangleIsEmittedOnceWithItsWinding) {
    // All cases draw from this one generator in the order of the table, so a case added before the
    // shuffled ones changes the meshes that follow it.
    std::mt19937 random(1234);
    auto         shuffled = [&](mesh_t mesh, bool mixed_sides) {
        std::shuffle(mesh.begin(), mesh.end(), random);
        for (auto &t : mesh) {
            // Turning a triangle by 0 to 2 places keeps its winding but changes which edge the
            // loader meets first.
            std::rotate(t.vertindex, t.vertindex + random() % 3, t.vertindex + 3);
            if (mixed_sides)
                t.faces_front = (int)(random() % 2);
        }
        return mesh;
    };
    // Three independent picks may name a vertex twice, which makes a degenerate triangle. The
    // loader must emit those like any other.
    auto soup = [&](int count, int vertices) {
        mesh_t mesh;
        for (int i = 0; i < count; i++)
            mesh.push_back({(int)(random() % 2),
                            {(int)(random() % vertices), (int)(random() % vertices),
                             (int)(random() % vertices)}});
        mesh.push_back(mesh[0]);   // a duplicate
        return mesh;
    };
    const struct {
        const char *what;
        mesh_t      mesh;
    } cases[] = {
        {"a grid", MeshTest_Grid(10, 8)},
        {"a fan", MeshTest_Fan(20)},
        {"a strip", MeshTest_Row(40)},
        {"a shuffled grid with turned triangles", shuffled(MeshTest_Grid(12, 9), false)},
        {"a shuffled grid facing both ways", shuffled(MeshTest_Grid(9, 9), true)},
        {"a soup with degenerate and repeated triangles", soup(300, 40)},
        {"a large grid", MeshTest_Grid(40, 50)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        int      vertices = MeshTest_Vertices(c.mesh);
        model_t *model = nullptr;
        ASSERT_EQ(MeshTest_Load(MeshTest_Model(c.mesh, vertices), &model), "");
        const alias_header_t *header = (const alias_header_t *)Mod_Extradata(model);
        mesh_decoded_t        decoded = MeshTest_Decode(header);

        // Both lists are sorted because the loader is free to choose the order of runs. Duplicates
        // stay in, so a triangle emitted twice or left out makes the lists differ.
        std::vector<std::vector<int>> expected;
        for (const auto &t : c.mesh)
            expected.push_back(MeshTest_Canonical(t.vertindex[0], t.vertindex[1], t.vertindex[2]));
        std::sort(expected.begin(), expected.end());
        std::sort(decoded.triangles.begin(), decoded.triangles.end());
        EXPECT_EQ(decoded.triangles, expected);

        // The pose follows the list's order: entry k is the vertex the list names k-th.
        ASSERT_EQ(header->pose_vertex_count, (int)decoded.order.size());
        const alias_vertex_t *pose =
            (const alias_vertex_t *)((const byte *)header + header->pose_data);
        // The sizes were asserted equal above, which keeps this walk inside the pose data. Vertex
        // 300 is stored as 44 and 1, and 44 | 1 << 8 gives 300 again.
        for (size_t k = 0; k < decoded.order.size(); k++) {
            int v = decoded.order[k];
            ASSERT_EQ(pose[k].v[0] | pose[k].v[1] << 8, v) << "entry " << k;
        }
    }
}

TEST(ModMesh, RunsOfOneKindAndLength) {
    // The expected counts follow from triangles + 2: five in a fan give -7, nine in a strip give
    // 11. The last mesh has two triangles that share the edge 0-2 but face different sides, so
    // each needs a run of its own.
    static const struct {
        const char      *what;
        mesh_t           mesh;
        std::vector<int> counts;
    } cases[] = {
        {"one triangle: a fan wins the tie with a strip", {{1, {0, 1, 2}}}, {-3}},
        {"a fan of five", MeshTest_Fan(5), {-7}},
        {"a strip of nine", MeshTest_Row(9), {11}},
        {"triangles facing apart are not joined", {{1, {0, 1, 2}}, {0, {0, 2, 3}}}, {-3, -3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        model_t *model = nullptr;
        ASSERT_EQ(MeshTest_Load(MeshTest_Model(c.mesh, MeshTest_Vertices(c.mesh)), &model), "");
        EXPECT_EQ(MeshTest_Decode((const alias_header_t *)Mod_Extradata(model)).counts, c.counts);
    }
}

TEST(ModMesh, BackSideSeamVerticesUseTheSkinsBackHalf) {
    ModTest_Start();
    model_t *model = ModTest_Load("progs/sample.mdl", ModTest_AliasBytes(Mdl_MakeSample()));
    const alias_header_t *header = (const alias_header_t *)Mod_Extradata(model);
    const int32_t        *words = (const int32_t *)((const byte *)header + header->commands);
    // Vertex 3 lies on the seam at s = 3 of an 8-wide skin: (3 + 0.5) / 8 on the front side,
    // (3 + 4 + 0.5) / 8 in the back-facing triangle.
    std::vector<float> seam_s;
    // The filter keeps the vertices at t = 3 on the 4-high skin, which are vertices 2 and 3.
    // Comparing floats for equality works because the values, such as 3.5 / 4 = 0.875, are exact
    // in binary.
    for (int at = 0; words[at];) {
        int n = words[at] < 0 ? -words[at] : words[at];
        at++;
        for (int k = 0; k < n; k++, at += 2)
            if (ModTest_Float(words, at + 1) == (3 + 0.5f) / 4)
                seam_s.push_back(ModTest_Float(words, at));
    }
    // Sorting puts vertex 2 at 0.0625 first and the shifted seam vertex at 0.9375 last. The
    // unshifted 0.4375 lies between them and is searched for.
    std::sort(seam_s.begin(), seam_s.end());
    ASSERT_FALSE(seam_s.empty());
    EXPECT_EQ(seam_s.front(), (0 + 0.5f) / 8);   // vertex 2 at (0, 3)
    EXPECT_NE(std::find(seam_s.begin(), seam_s.end(), (3 + 0.5f) / 8), seam_s.end());
    EXPECT_EQ(seam_s.back(), (3 + 4 + 0.5f) / 8);
}

//==== Limits ==================================================================================

TEST(ModMesh, LimitsOfRunsAndOfTheList) {
    // Each lone triangle costs one count word and three vertices of two words, 7 in all. 1200 of
    // them and the closing 0 make the 8401 words of the warning.
    mesh_t separate(1200, mdl_triangle_t{1, {0, 1, 2}});   // equal triangles never join
    // 4096 triangles at 7 words are 28672, well past the fatal limit of 16384.
    mesh_t too_many(4096, mdl_triangle_t{1, {0, 1, 2}});
    static const struct {
        const char *what;
        mesh_t      mesh;
        const char *fatal;     // or null
        const char *console;   // what a mesh that loads prints first
    } cases[] = {
        {"a fan of 130 warns", MeshTest_Fan(130), nullptr,
         "\002BuildTris: excessive stripcount (130, normal max = 126) in progs/mesh.mdl\n"},
        {"a fan of 300 is fatal", MeshTest_Fan(300),
         "FanLength: too high stripcount (max = 254) in progs/mesh.mdl", nullptr},
        {"a strip of 300 is fatal", MeshTest_Row(300),
         "StripLength: too high stripcount (max = 254) in progs/mesh.mdl", nullptr},
        {"8401 words warn", separate, nullptr,
         "\002BuildTris: excessive commands (8401, normal max = 8192) in progs/mesh.mdl\n"},
        {"more than 16384 words are fatal", too_many,
         "BuildTris: too many commands (max = 16384) in progs/mesh.mdl", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        std::string fatal = MeshTest_Load(MeshTest_Model(c.mesh, MeshTest_Vertices(c.mesh)));
        // A fatal load is judged by its message alone; the console text matters only for the
        // meshes that load with a warning.
        if (c.fatal) {
            EXPECT_EQ(fatal, c.fatal);
            continue;
        }
        EXPECT_EQ(fatal, "");
        std::string console = Test_TakeConsole();
        EXPECT_NE(console.find(c.console), std::string::npos) << console;
    }
}
