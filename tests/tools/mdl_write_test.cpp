// mdl_write_test.cpp: the bytes of alias models laid out by hand from the format's table, the
// layout faults the writer refuses, and every broken variant damaging what it names.

#include <gtest/gtest.h>

#include "model/mod_normals.h"
#include "tests/tools/tool_test.h"
#include "tools/mdl_write.h"

//==== Fixtures ================================================================================

// One of each single kind: a 2 x 2 skin, 3 texture vertices, 1 triangle, 1 pose.
static mdl_model_t Mdl_SingleModel(void) {
    mdl_model_t m;
    float scale[3] = {1, 2, 0.5f}, offset[3] = {-8, 0, 16};
    for (int i = 0; i < 3; i++) {
        m.scale[i] = scale[i];
        m.scale_offset[i] = offset[i];
    }
    m.bounding_radius = 4;
    m.eye_position[2] = 24;
    m.skin_width = m.skin_height = 2;
    m.sync_type = 1;
    m.flags = 8;
    m.size = 3;
    m.skins.push_back({false, {}, {{0x0A, 0x0B, 0x0C, 0x0D}}});
    m.stverts = {{0, 0, 0}, {0, 1, 0}, {32, 0, 1}};
    m.triangles = {{1, {0, 1, 2}}};
    mdl_pose_t pose = {"stand", {{1, 2, 3}, 0}, {{0xFE, 0xFD, 0xFC}, 0},
                       {{{1, 2, 3}, 5}, {{10, 20, 30}, 6}, {{255, 0, 128}, 161}}};
    m.frames.push_back({false, {}, {}, {}, {pose}});
    return m;
}

// Groups: a 1 x 2 skin, then a skin group of 2 images; one frame group of 2 poses, the second
// named with 17 characters.
static mdl_model_t Mdl_GroupModel(void) {
    mdl_model_t m;
    m.skin_width = 1;
    m.skin_height = 2;
    m.skins.push_back({false, {}, {{0x05, 0x06}}});
    m.skins.push_back({true, {0.25f, 0.5f}, {{0x07, 0x08}, {0x09, 0x0A}}});
    m.stverts = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    m.triangles = {{0, {2, 1, 0}}};
    mdl_pose_t a = {"a", {{0, 0, 0}, 0}, {{2, 2, 2}, 0},
                    {{{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{0, 0, 1}, 2}}};
    mdl_pose_t b = {"abcdefghijklmnopq", {{0, 0, 0}, 0}, {{2, 2, 2}, 0},
                    {{{2, 0, 0}, 3}, {{0, 2, 0}, 4}, {{0, 0, 2}, 5}}};
    m.frames.push_back({true, {{1, 1, 1}, 0}, {{9, 9, 9}, 0}, {0.25f, 0.5f}, {a, b}});
    return m;
}

static bytes_t Mdl_Bytes(const mdl_model_t &m) {
    return ToolTest_Write(Mdl_Write, m);
}

//==== Writing =================================================================================

TEST(MdlWrite, SingleSkinAndPoseMatchTheHandLayout) {
    EXPECT_BYTES(Mdl_Bytes(Mdl_SingleModel()), Hex(
        "\"KAPO\" 06000000"
        " 0000803F 00000040 0000003F"           // scale
        " 000000C1 00000000 00008041"           // scale_offset
        " 00008040"                             // bounding_radius
        " 00000000 00000000 0000C041"           // eye_position
        " 01000000 02000000 02000000"           // skins, width, height
        " 03000000 01000000 01000000"           // vertices, triangles, frames
        " 01000000 08000000 00004040"           // sync_type, flags, size
        " 00000000 0A0B0C0D"                    // skin: type 0, 2 x 2 indices
        " 00000000 00000000 00000000"           // texture vertices: on_seam, s, t
        " 00000000 01000000 00000000"
        " 20000000 00000000 01000000"
        " 01000000 00000000 01000000 02000000"  // triangle: faces_front, 3 indices
        " 00000000"                             // frame: type 0
        " 01020300 FEFDFC00 \"stand\" 00*11"    // pose header: box_min, box_max, name
        " 01020305 0A141E06 FF0080A1"));        // packed vertices
}

TEST(MdlWrite, GroupsCarryCountsIntervalsAndEveryMember) {
    EXPECT_BYTES(Mdl_Bytes(Mdl_GroupModel()), Hex(
        "\"KAPO\" 06000000 0000803F 0000803F 0000803F 00*12 00*4 00*12"
        " 02000000 01000000 02000000 03000000 01000000 01000000 00*12"
        " 00000000 0506"                                      // single skin
        " 01000000 02000000 0000803E 0000003F 0708 090A"      // group: count, intervals, images
        " 00*12 00000000 01000000 00000000 00000000 00000000 01000000"
        " 00000000 02000000 01000000 00000000"                // back-facing triangle
        " 01000000 02000000 01010100 09090900 0000803E 0000003F"   // group header
        " 00000000 02020200 \"a\" 00*15 01000000 00010001 00000102"
        " 00000000 02020200 \"abcdefghijklmnop\" 02000003 00020004 00000205"));
}

TEST(MdlWrite, RefusesWhatTheLayoutCannotHold) {
    static const struct {
        const char *what;
        void (*damage)(mdl_model_t &m);
    } cases[] = {
        {"image smaller than the skin", [](mdl_model_t &m) { m.skins[0].images[0].pop_back(); }},
        {"two images in a single skin",
         [](mdl_model_t &m) { m.skins[0].images.push_back(m.skins[0].images[0]); }},
        {"fewer intervals than images", [](mdl_model_t &m) { m.skins[1].intervals.pop_back(); }},
        {"negative skin width", [](mdl_model_t &m) { m.skin_width = -1; }},
        {"pose short of a vertex", [](mdl_model_t &m) { m.frames[0].poses[0].verts.pop_back(); }},
        {"two poses in a single frame",
         [](mdl_model_t &m) { m.frames[0].poses.push_back(m.frames[0].poses[0]); }},
        {"more intervals than poses", [](mdl_model_t &m) { m.frames[1].intervals.push_back(1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mdl_model_t m = Mdl_MakeSample();
        c.damage(m);
        EXPECT_FALSE(ToolTest_WriteError(Mdl_Write, m).empty());
    }
}

TEST(MdlWrite, LoaderLimitsAreLeftToTheLoader) {
    mdl_model_t m = Mdl_SingleModel();
    m.frames.assign(257, m.frames[0]);
    m.skins.clear();
    bytes_t out = Mdl_Bytes(m);
    EXPECT_EQ(Tool_GetLong(out, 48), 0);
    EXPECT_EQ(Tool_GetLong(out, 68), 257);
    EXPECT_EQ(out.size(), 84u + 36 + 16 + 257 * (4 + 24 + 12));
}

//==== Light normals ===========================================================================

TEST(MdlWrite, VertexNormalsAreTheTableNearestToTheirTriangles) {
    // One triangle in the z = 0 plane: its corners run clockwise seen from +z when wound
    // (0, 2, 1), so that winding faces up and the other faces down.
    const struct {
        const char *what;
        int         corners[3];
        float       scale[3];
        float       expect[3];           // the direction every used vertex should take
    } cases[] = {
        {"facing up", {0, 2, 1}, {1, 1, 1}, {0, 0, 1}},
        {"facing down", {0, 1, 2}, {1, 1, 1}, {0, 0, -1}},
        {"a stretched model keeps the plane's normal", {0, 2, 1}, {4, 0.5f, 2}, {0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        mdl_model_t m = Mdl_SingleModel();
        for (int k = 0; k < 3; k++)
            m.scale[k] = c.scale[k];
        m.stverts.push_back({0, 1, 1});          // a fourth vertex in no triangle
        m.triangles = {{1, {c.corners[0], c.corners[1], c.corners[2]}}};
        m.frames[0].poses[0].verts = {{{0, 0, 0}, 7}, {{10, 0, 0}, 7}, {{0, 10, 0}, 7},
                                      {{5, 5, 5}, 99}};
        Mdl_SetNormalsFromTriangles(m);
        const auto &verts = m.frames[0].poses[0].verts;
        int         want = Mod_NearestNormal(c.expect[0], c.expect[1], c.expect[2]);
        for (int v = 0; v < 3; v++)
            EXPECT_EQ(verts[v].normal, want) << "vertex " << v;
        EXPECT_EQ(verts[3].normal, 99) << "a vertex of no triangle keeps its index";
    }

    // The sample tetrahedron: each corner takes the mean of its three faces, pointing out of
    // the solid, in every pose.
    mdl_model_t sample = Mdl_MakeSample();
    const float corner_dirs[4][3] = {{-1, -1, -1}, {1, -0.2f, -0.3f}, {-0.2f, 1, -0.3f},
                                     {-0.2f, -0.2f, 1}};
    for (const mdl_frame_t &f : sample.frames)
        for (const mdl_pose_t &pose : f.poses)
            for (int v = 0; v < 4; v++) {
                const float *n = r_vertex_normals[pose.verts[v].normal];
                const float *d = corner_dirs[v];
                EXPECT_GT(n[0] * d[0] + n[1] * d[1] + n[2] * d[2], 0)
                    << pose.name << " vertex " << v;
            }
}

//==== Broken variants =========================================================================

// The sample model's layout: header 84; skin 0 type at 84, image 88..120; skin group at 120
// (count 124, intervals 128, images 136..200); texture vertices 200; triangles 248; frame 0 at
// 312 (pose header 316); frame group at 356 (count 360, boxes 364, intervals 372, poses 380);
// 460 bytes in all.
TEST(MdlWrite, SampleModelHasTheDocumentedLayout) {
    bytes_t base = Mdl_Bytes(Mdl_MakeSample());
    ASSERT_EQ(base.size(), 460u);
    EXPECT_EQ(Tool_GetLong(base, 48), 2);
    EXPECT_EQ(Tool_GetLong(base, 120), 1);
    EXPECT_EQ(Tool_GetLong(base, 124), 2);
    EXPECT_EQ(Tool_GetLong(base, 236), 32);          // vertex 3 on the seam
    EXPECT_EQ(Tool_GetLong(base, 296), 0);           // the last triangle faces back
    EXPECT_EQ(Tool_GetLong(base, 356), 1);
    EXPECT_EQ(std::string((const char *)&base[324]), "base");
    EXPECT_EQ(std::string((const char *)&base[388]), "run1");
}

TEST(MdlWrite, EveryVariantDamagesWhatItNames) {
    static const tooltest_named_variant_t cases[] = {
        {"short-header",          83,   0, ""},
        {"no-skin-type",          87,   0, ""},
        {"magic",                 -1,   3, "58"},
        {"version",               -1,   4, "07000000"},
        {"skins-zero",            -1,  48, "00000000"},
        {"skins-max",             -1,  48, "21000000"},
        {"skin-tall",             -1,  56, "01040000"},
        {"skin-width-zero",       -1,  52, "00000000"},
        {"skin-width-negative",   -1,  52, "F8FFFFFF"},
        {"skin-wrap",             -1,  52, "00000040"},   // 2^30 x 4 = 2^32
        {"verts-zero",            -1,  60, "00000000"},
        {"verts-max",             -1,  60, "01100000"},
        {"tris-zero",             -1,  64, "00000000"},
        {"tris-max",              -1,  64, "01100000"},
        {"frames-zero",           -1,  68, "00000000"},
        {"frames-past-end",       -1,  68, "03000000"},
        {"cut-skin",             104,   0, ""},
        {"cut-stverts",          224,   0, ""},
        {"cut-triangles",        280,   0, ""},
        {"cut-pose-header",      328,   0, ""},
        {"truncate",             459,   0, ""},
        {"skin-type",             -1, 120, "02000000"},
        {"skin-group-negative",   -1, 124, "FFFFFFFF"},
        {"skin-group-wrap",       -1, 124, "00000040"},
        {"vertindex-max",         -1, 252, "00100000"},
        {"vertindex-negative",    -1, 252, "FFFFFFFF"},
        {"vertindex-past-verts",  -1, 252, "04000000"},
        {"frame-type",            -1, 356, "02000000"},
        {"frame-group-zero",      -1, 360, "00000000"},
        {"frame-group-negative",  -1, 360, "FFFFFFFF"},
        {"frame-group-wrap",      -1, 360, "00000040"},
        {"interval-zero",         -1, 372, "00000000"},
        {"interval-negative",     -1, 372, "000080BF"},
    };
    bytes_t base = Mdl_Bytes(Mdl_MakeSample());
    ToolTest_ExpectNamedVariants(mdl_break_names, MDL_BREAK_COUNT, Mdl_Break, base, cases);
}

TEST(MdlWrite, VariantsRefuseFilesTheyDoNotFit) {
    static const struct { const char *what; int kind; bool groups; bool model; } cases[] = {
        {"skin group variant, no skin group",   MDL_BREAK_SKIN_TYPE,       false, true },
        {"frame group variant, no frame group", MDL_BREAK_INTERVAL_ZERO,   false, true },
        {"not a model",                         MDL_BREAK_MAGIC,           true,  false},
        {"unknown variant",                     MDL_BREAK_COUNT,           true,  true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t bytes = Mdl_Bytes(c.groups ? Mdl_MakeSample() : Mdl_SingleModel());
        if (!c.model)
            bytes.push_back(0);                      // the walk no longer ends at the end
        EXPECT_FALSE(ToolTest_ExpectRefusal(Mdl_Break, bytes, c.kind).empty());
    }
}
