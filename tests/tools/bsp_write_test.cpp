// bsp_write_test.cpp: the bytes of a map file: a small case laid out by hand against the
// format's tables, a compiled map read back and rewritten unchanged, and every broken variant
// damaging what it names.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/tools/hex_bytes.h"
#include "tools/bsp_map.h"

//==== Fixture =================================================================================

// One record of each kind, with values whose bytes are easy to follow.
static bsp_file_t BSP_HandFile(void) {
    bsp_file_t f;
    // Three bytes, so this lump ends off a 4-byte boundary and the next one shows whether the
    // writer pads: 124 + 3 = 127, and the planes start at 128.
    f.entities = {'{', '}', 0};
    f.planes.push_back({{0, 0, 1}, 16, 2});
    bsp_miptex_t tex;
    tex.present = true;
    tex.name = "ab";
    tex.width = tex.height = 16;
    // Level m is a square of side 16 >> m filled with the byte m + 1: 256 + 64 + 16 + 4 = 340
    // pixels. With one value per level, the first changed byte marks where the next level starts.
    for (int m = 0; m < 4; m++)
        tex.mips[m].assign((16 >> m) * (16 >> m), (uint8_t)(m + 1));
    f.textures.push_back(tex);
    f.vertexes.push_back({{1, 2, 3}});
    f.visdata = {0xff, 0x00, 0x02};
    // A negative node child c names leaf -1 - c, so -1 and -2 lead to leaf 0 (solid) and leaf 1
    // (open), the two leaves added below.
    f.nodes.push_back({0, {-1, -2}, {-8, -8, 0}, {8, 8, 16}, 0, 1});
    f.texinfo.push_back({{{1, 0, 0, 0}, {0, -1, 0, 0}}, 0, 0});
    // The face counts three edges though the file holds a single surfedge. This file is only
    // written, never walked, so its numbers have to be easy to spot in the bytes, not consistent
    // with each other.
    f.faces.push_back({0, 1, 0, 3, 0, {0, 255, 255, 255}, 0});
    f.lighting = {10, 20, 30, 40, 50};
    // The same -1 and -2 as in the node above, but a clip node's negative child is a contents
    // value, not a leaf: here empty and solid.
    f.clipnodes.push_back({0, {-1, -2}});
    bsp_leaf_t solid = {BSP_CONTENTS_SOLID, -1, {0, 0, 0}, {0, 0, 0}, 0, 0, {0, 0, 0, 0}};
    bsp_leaf_t open = {BSP_CONTENTS_EMPTY, 0, {-8, -8, 0}, {8, 8, 16}, 0, 1, {1, 2, 3, 4}};
    f.leafs = {solid, open};
    f.marksurfaces = {0};
    f.edges = {{{0, 0}}, {{0, 0}}};
    f.surfedges = {1};
    // Hull 2 is -2, the solid contents in place of a root node index, as the compiler stores a
    // hull that has no open space. It also puts a negative number among the hull fields.
    bsp_model_t model = {{-8, -8, 0}, {8, 8, 16}, {0, 0, 0}, {0, 0, -2, 0}, 1, 0, 1};
    f.models.push_back(model);
    return f;
}

// A closed room with a pool. The water box comes after the floor and overlaps it, and the later
// box decides the contents, so the pool is sunk into the floor. The light has no boxes and so
// yields no model.
static const char *const bsp_write_map =
    "entity worldspawn\n"
    "  box solid -128 -128 -16 128 128 0 floor\n"
    "  box solid -128 -128 128 128 128 144 floor\n"
    "  box solid -144 -128 -16 -128 128 144 wall\n"
    "  box solid 128 -128 -16 144 128 144 wall\n"
    "  box solid -144 -144 -16 144 -128 144 wall\n"
    "  box solid -144 128 -16 144 144 144 wall\n"
    "  box water -64 -64 -16 64 64 16 *water\n"
    "end\n"
    "entity func_door\n"
    "  box solid -8 -8 0 8 8 64 door\n"
    "end\n"
    "entity light\n"
    "  origin 0 0 96\n"
    "end\n";

// The prefix is put directly before the entity text, so a setting such as "vis off" must bring its
// own newline. A failed build is reported with EXPECT because gtest's ASSERT macros cannot be used
// in a function that returns a value; the caller then gets whatever bytes there are.
static std::vector<uint8_t> BSP_CompiledBytes(const char *prefix = "") {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(BSP_BuildFromText(std::string(prefix) + bsp_write_map, bytes, error)) << error;
    return bytes;
}

//==== Cases ===================================================================================

TEST(BspWrite, HeaderAndLumpTableMatchTheHandLayout) {
    std::vector<uint8_t> b = BSP_WriteFile(BSP_HandFile());
    // Lumps follow the header in directory order, each on a 4-byte boundary:
    // entities 124+3, planes 128+20, textures 148+388 (directory 8, record 40, pixels 340),
    // vertexes 536+12, visdata 548+3, nodes 552+24, texinfo 576+40, faces 616+20,
    // lighting 636+5, clipnodes 644+8, leafs 652+56, marksurfaces 708+2, edges 712+8,
    // surfedges 720+4, models 724+64; 788 bytes in all.
    EXPECT_EQ(b.size(), 788u);
    // The header is a 4-byte version and fifteen pairs of offset and length, 4 + 15 * 8 = 124
    // bytes, low byte first: 84 01 00 00 is 0x184 = 388. Lengths leave out the padding, so
    // entities say 3 while the next offset moves on by 4.
    EXPECT_EQ(HexSpan(b, 0, 124),
              "1d 00 00 00 "
              "7c 00 00 00 03 00 00 00 "   // entities
              "80 00 00 00 14 00 00 00 "   // planes
              "94 00 00 00 84 01 00 00 "   // textures
              "18 02 00 00 0c 00 00 00 "   // vertexes
              "24 02 00 00 03 00 00 00 "   // visdata
              "28 02 00 00 18 00 00 00 "   // nodes
              "40 02 00 00 28 00 00 00 "   // texinfo
              "68 02 00 00 14 00 00 00 "   // faces
              "7c 02 00 00 05 00 00 00 "   // lighting
              "84 02 00 00 08 00 00 00 "   // clipnodes
              "8c 02 00 00 38 00 00 00 "   // leafs
              "c4 02 00 00 02 00 00 00 "   // marksurfaces
              "c8 02 00 00 08 00 00 00 "   // edges
              "d0 02 00 00 04 00 00 00 "   // surfedges
              "d4 02 00 00 40 00 00 00");  // models
    // Padding after a short lump is zero.
    EXPECT_EQ(HexSpan(b, 124, 4), "7b 7d 00 00");
}

TEST(BspWrite, RecordsMatchTheHandLayout) {
    std::vector<uint8_t> b = BSP_WriteFile(BSP_HandFile());
    // Offsets count from the start of the file and follow from the lump layout in the test above,
    // so a lump that changes size shifts every later row. Mip offsets inside a texture record
    // count from that record instead: level 1 is at 40 + 256 = 296, which is byte 156 + 296 = 452
    // of the file.
    static const struct { const char *what; size_t offset, length; const char *hex; } records[] = {
        {"plane: normal (0 0 1), dist 16, type 2", 128, 20,
         "00 00 00 00 00 00 00 00 00 00 80 3f 00 00 80 41 02 00 00 00"},
        {"texture directory: one entry, its record at 8", 148, 8, "01 00 00 00 08 00 00 00"},
        {"texture record: name, 16 x 16, mips at 40, 296, 360, 376", 156, 40,
         "61 62 00 00 00 00 00 00 00 00 00 00 00 00 00 00 10 00 00 00 10 00 00 00 "
         "28 00 00 00 28 01 00 00 68 01 00 00 78 01 00 00"},
        {"texture pixels: last of level 0, level 1 starts", 156 + 40 + 255, 2, "01 02"},
        {"texture pixels: the four of level 3 end the lump", 536 - 4, 4, "04 04 04 04"},
        {"vertex (1 2 3)", 536, 12, "00 00 80 3f 00 00 00 40 00 00 40 40"},
        {"visdata and its padding", 548, 4, "ff 00 02 00"},
        {"node: plane 0, children -1 -2, box, face 0 count 1", 552, 24,
         "00 00 00 00 ff ff fe ff f8 ff f8 ff 00 00 08 00 08 00 10 00 00 00 01 00"},
        {"texinfo: s (1 0 0 0), t (0 -1 0 0), miptex 0, flags 0", 576, 40,
         "00 00 80 3f 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 00 00 00 80 bf 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"face: plane 0, back side, edges 0..3, texinfo 0, style 0, light at 0", 616, 20,
         "00 00 01 00 00 00 00 00 03 00 00 00 00 ff ff ff 00 00 00 00"},
        {"lighting", 636, 5, "0a 14 1e 28 32"},
        {"clip node: plane 0, children -1 -2", 644, 8, "00 00 00 00 ff ff fe ff"},
        {"leaf 0: solid, no row", 652, 8, "fe ff ff ff ff ff ff ff"},
        {"leaf 1: empty, row 0, box, mark 0 count 1, ambients", 680, 28,
         "ff ff ff ff 00 00 00 00 f8 ff f8 ff 00 00 08 00 08 00 10 00 00 00 01 00 01 02 03 04"},
        {"mark surface 0", 708, 2, "00 00"},
        {"surfedge 1", 720, 4, "01 00 00 00"},
        {"model: hulls, visleafs, faces", 724 + 36, 28,
         "00 00 00 00 00 00 00 00 fe ff ff ff 00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00"},
    };
    for (const auto &r : records) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(HexSpan(b, r.offset, r.length), r.hex);
    }
}

// This catches a field that only the reader or only the writer handles wrongly. A mistake both
// share would cancel out here, which is why the hand-laid bytes above are needed as well.
TEST(BspWrite, ACompiledMapReadsBackAndRewritesUnchanged) {
    std::vector<uint8_t> bytes = BSP_CompiledBytes();
    bsp_file_t file;
    std::string error;
    ASSERT_TRUE(BSP_ReadFile(bytes, file, error)) << error;
    EXPECT_EQ(file.version, 29);
    EXPECT_EQ(file.models.size(), 2u);
    EXPECT_EQ(BSP_WriteFile(file), bytes);
    // The entity text: worldspawn first, the door named as inline model 1, one NUL at the end.
    std::string text(file.entities.begin(), file.entities.end());
    // Position 0 means the text starts with this block, and the closing brace right after the
    // class name means worldspawn carries no other key.
    EXPECT_EQ(text.find("{\n\"classname\" \"worldspawn\"\n}\n"), 0u);
    EXPECT_NE(text.find("\"classname\" \"func_door\"\n\"model\" \"*1\"\n"), std::string::npos);
    // The first NUL is also the last byte, which rules out both a missing terminator and one in
    // the middle.
    EXPECT_EQ(text.find('\0'), text.size() - 1);
}

TEST(BspWrite, EveryBrokenVariantDamagesWhatItNames) {
    std::vector<uint8_t> good = BSP_CompiledBytes();
    bsp_file_t g;
    std::string error;
    ASSERT_TRUE(BSP_ReadFile(good, g, error));
    // Each check reads the damaged field of the broken file b against the good file g.
    typedef std::function<bool(const bsp_file_t &b)> check_t;
    static const check_t unreadable;   // the reader refuses the file
    // A count is the first index past the end of its table, so a damaged reference equal to it is
    // out of range by exactly one.
    const int planes = (int)g.planes.size(), faces = (int)g.faces.size();
    // The rows must stand in enum order, since the loop below uses the kind as index. The table is
    // not static because its lambdas hold references to this test's locals.
    const struct { bsp_break_t kind; check_t shows; } cases[] = {
        {BSP_BREAK_TRUNCATE_HEADER, unreadable},
        {BSP_BREAK_TRUNCATE, unreadable},
        {BSP_BREAK_VERSION, [](auto &b) { return b.version == 30; }},
        {BSP_BREAK_LUMP_OFFSET, unreadable},
        {BSP_BREAK_LUMP_NEGATIVE, unreadable},
        {BSP_BREAK_LUMP_LENGTH, unreadable},
        {BSP_BREAK_LUMP_SIZE, unreadable},
        {BSP_BREAK_NODE_CYCLE, [](auto &b) { return b.nodes[0].children[0] == 0; }},
        {BSP_BREAK_CLIPNODE_CYCLE, [](auto &b) {
             // With both children set to 0, a walk that reaches clip node 0 comes back to it
             // whichever side of the plane the point is on.
             return b.clipnodes[0].children[0] == 0 && b.clipnodes[0].children[1] == 0;
         }},
        {BSP_BREAK_NODE_PLANE, [&](auto &b) { return b.nodes[0].plane == planes; }},
        {BSP_BREAK_NODE_FACES,
         [&](auto &b) { return b.nodes[0].first_face == faces && b.nodes[0].face_count == 1; }},
        {BSP_BREAK_CLIPNODE_PLANE, [&](auto &b) { return b.clipnodes[0].plane == planes; }},
        {BSP_BREAK_FACE_PLANE, [&](auto &b) { return b.faces[0].plane == planes; }},
        {BSP_BREAK_FACE_TEXINFO,
         [&](auto &b) { return b.faces[0].texinfo == (int)g.texinfo.size(); }},
        {BSP_BREAK_FACE_EDGES,
         [&](auto &b) { return b.faces[0].first_edge == (int)g.surfedges.size(); }},
        {BSP_BREAK_FACE_LIGHTOFS, [&](auto &b) {
             // Any face will do: the check does not depend on which one the variant picked.
             for (const auto &f : b.faces)
                 if (f.lightofs == (int)g.lighting.size())
                     return true;
             return false;
         }},
        {BSP_BREAK_TEXINFO_MIPTEX,
         [&](auto &b) { return b.texinfo[0].miptex == (int)g.textures.size(); }},
        {BSP_BREAK_MARKSURFACE_FACE, [&](auto &b) { return b.marksurfaces[0] == faces; }},
        {BSP_BREAK_LEAF_MARKSURFACES, [&](auto &b) {
             // The count of 1 matters as much as the start: an empty range at the end of the table
             // would refer to nothing out of bounds.
             return b.leafs[1].first_mark == g.marksurfaces.size() && b.leafs[1].mark_count == 1;
         }},
        {BSP_BREAK_LEAF_VISOFS,
         [&](auto &b) { return b.leafs[1].visofs == (int)g.visdata.size(); }},
        {BSP_BREAK_EDGE_VERTEX, [&](auto &b) { return b.edges[1].v[1] == g.vertexes.size(); }},
        {BSP_BREAK_SURFEDGE_EDGE, [&](auto &b) { return b.surfedges[0] == (int)g.edges.size(); }},
        {BSP_BREAK_VERTEX_FAR, [](auto &b) { return b.vertexes[0].point[0] == 70000.0f; }},
        {BSP_BREAK_MODEL_FACES, [&](auto &b) { return b.models[0].first_face == faces; }},
        {BSP_BREAK_TEXTURE_COUNT, unreadable},
        {BSP_BREAK_TEXTURE_ENTRY, unreadable},
        {BSP_BREAK_TEXTURE_ALIGN, [](auto &b) { return b.textures[0].width == 8; }},
        {BSP_BREAK_TEXTURE_MIP, unreadable},
        {BSP_BREAK_ENTITY_NUL, [](auto &b) { return b.entities.back() != 0; }},
    };
    // A kind added to the enum without a row here stops the test before the loop can read past the
    // table.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), (size_t)BSP_BREAK_COUNT);
    for (int k = 0; k < BSP_BREAK_COUNT; k++) {
        const auto &c = cases[k];
        ASSERT_EQ(c.kind, (bsp_break_t)k);
        const char *name = BSP_BreakName(c.kind);
        SCOPED_TRACE(name);
        bsp_break_t by_name;
        ASSERT_TRUE(BSP_BreakByName(name, &by_name));
        EXPECT_EQ(by_name, c.kind);
        // Each variant starts from a fresh copy, as BSP_Break changes the bytes in place and
        // damage would otherwise pile up from one kind to the next.
        std::vector<uint8_t> bytes = good;
        ASSERT_TRUE(BSP_Break(bytes, c.kind, error)) << error;
        bool truncated = c.kind == BSP_BREAK_TRUNCATE_HEADER || c.kind == BSP_BREAK_TRUNCATE;
        // The two truncating kinds must change the file's length, and all others must keep it, so
        // that their damage lies in the contents alone.
        EXPECT_EQ(bytes.size() == good.size(), !truncated);
        bsp_file_t broken;
        std::string read_error;
        bool readable = BSP_ReadFile(bytes, broken, read_error);
        // An empty check converts to false, so this one line covers both groups: files the reader
        // must refuse and files it must still read despite the damage.
        EXPECT_EQ(readable, (bool)c.shows) << read_error;
        // If a file meant to be unreadable is read after all, the line above has already recorded
        // the failure; calling its empty check would throw.
        if (readable && c.shows) {
            EXPECT_TRUE(c.shows(broken));
        }
    }
}

TEST(BspWrite, AVariantRefusesAFileWithoutWhatItDamages) {
    // With visibility off no leaf has a row and the visibility lump is empty, so this variant
    // finds no offset to damage.
    std::vector<uint8_t> bytes = BSP_CompiledBytes("vis off\n");
    std::vector<uint8_t> before = bytes;
    std::string error;
    EXPECT_FALSE(BSP_Break(bytes, BSP_BREAK_LEAF_VISOFS, error));
    EXPECT_NE(error.find("visibility"), std::string::npos) << error;
    // A refusal must leave the caller's bytes exactly as they were, with no partial edit.
    EXPECT_EQ(bytes, before);
    bsp_break_t kind;
    EXPECT_FALSE(BSP_BreakByName("no-such-variant", &kind));
    // BSP_BREAK_COUNT is one past the last kind, so it has no name and the lookup gives null.
    EXPECT_EQ(BSP_BreakName(BSP_BREAK_COUNT), nullptr);
}
