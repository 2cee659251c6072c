// mod_brush_test.cpp: maps made by the map builder load into records that match what was
// built, inline models get their own records, broken maps end in the loader's own error or
// substitute, and the texture lump's animations link. Visibility and point-in-leaf are in
// mod_main_test.cpp.
#include <math.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "model/mod_local.h"
#include "tests/model/mod_fixture.h"
#include "tools/bsp_map.h"

//==== Fixtures ================================================================================

// A hall with a pool and a sky slab, a door into a second hall, and two brush entities.
static const char MOD_TEST_MAP[] = R"(
texture wall 64 64 checker 10 20
texture floor 32 32 stripes 30 40
texture *water 64 64 noise 200 210
texture sky_test 256 128 noise 40 45
entity worldspawn
  box solid -256 -256 -64  288 256 256  wall
  box empty -192 -192 0  0 192 192
  box solid -192 -192 -16  0 192 0  floor
  box sky -192 -192 192  0 192 208  sky_test
  box water -160 -64 0  -64 64 48  *water
  box empty 0 -64 0  32 64 128
  box empty 32 -192 0  224 192 192
  light 100
end
entity info_player_start
  origin -96 0 24
end
entity light
  origin -96 96 160
  light 250
end
entity func_door
  box solid 8 -64 0  24 64 128  wall
end
entity func_wall
  box solid 100 100 0  120 120 40  floor
end
)";

// Fixes the path to maps/test.bsp, which the expected messages of this suite spell out. The result
// is the fatal message, or an empty string when the load came to its end; the tests therefore
// compare it with "" before they look at the records behind out.
static std::string ModTest_TryLoad(const bytes_t &bytes, model_t **out = nullptr) {
    return ModTest_TryLoad("maps/test.bsp", bytes, out);
}

// The header is a 4-byte version followed by 8-byte pairs of offset and length, so lump 2 has its
// offset at byte 4 + 8 * 2 = 20. The value is copied out because a byte buffer promises no
// alignment, and widened to 64 bits so that sums with the file size cannot wrap.
static int64_t ModTest_LumpOffset(const bytes_t &bytes, int lump) {
    uint32_t value;
    memcpy(&value, &bytes[4 + 8 * lump], 4);
    return value;
}

// The length is the second half of the pair, four bytes after the offset: byte 24 for lump 2.
static int64_t ModTest_LumpLength(const bytes_t &bytes, int lump) {
    uint32_t value;
    memcpy(&value, &bytes[8 + 8 * lump], 4);
    return value;
}

// The first face with a light map and the bytes its map takes: the extents give (extents / 16
// + 1) texels a side for each style.
static int     mod_test_lit_face;
// Both values sit at file scope because the expectation lambdas in the table of broken maps
// capture nothing, and the table is built before a map is loaded. The test fills them in before it
// runs its cases.
static int64_t mod_test_lit_bytes;

// The style list ends at the first 255 or after four entries. Extents of 64 x 32 with one style
// give 5 * 3 * 1 = 15 bytes; a list that begins with 255 gives 0. The surface must come from a
// loaded map, since extents are computed at load and are not in the face record.
static int64_t ModTest_LightBytes(const surface_t *surface) {
    int styles = 0;
    while (styles < 4 && surface->styles[styles] != 255)
        styles++;
    // The cast on the first factor makes the whole product 64 bits wide, so large extents do not
    // overflow an int.
    return (int64_t)(surface->extents[0] / 16 + 1) * (surface->extents[1] / 16 + 1) * styles;
}

static std::string ModTest_Name(const char *text) {
    return std::string(text) + " in maps/test.bsp";
}

// The loaders' "%s is out of bounds (%d, max = %d)" message for an element of the map.
static std::string ModTest_OutOfBounds(const char *what, size_t value, size_t max) {
    // For example, a value of 11 with a max of 10 for "MOD_LoadNodes: plane" gives "MOD_LoadNodes:
    // plane is out of bounds (11, max = 10) in maps/test.bsp".
    return ModTest_Name((std::string(what) + " is out of bounds (" + std::to_string(value) +
                         ", max = " + std::to_string(max) + ")").c_str());
}

// Fills level m with the byte m + 1, so a test can tell from the pixels which level it is looking
// at. A 16 x 16 texture gets levels of 256, 64, 16 and 4 bytes; a height of 0 gives four empty
// levels. Sides are not checked here, which lets tests build sizes the loader refuses.
static bsp_miptex_t ModTest_Miptex(const std::string &name, uint32_t width, uint32_t height) {
    bsp_miptex_t texture = {true, name, width, height, {}};
    for (int m = 0; m < 4; m++)
        texture.mips[m].assign((size_t)(width >> m) * (height >> m), (uint8_t)(m + 1));
    return texture;
}

//==== Loading =================================================================================

TEST(ModBrush, RecordsMatchTheBuiltMap) {
    ModTest_Start();
    bytes_t    bytes = ModTest_MapBytes(MOD_TEST_MAP);
    // The expected values are parsed back from the same bytes the loader gets, so the test
    // compares two readings of one file and does not depend on how many planes or faces the
    // builder happens to make.
    bsp_file_t file = ModTest_MapRecords(bytes);
    model_t   *world = ModTest_Load("maps/test.bsp", bytes);

    EXPECT_EQ(world->type, mod_brush);
    EXPECT_EQ(world->needs_load, 0);
    EXPECT_EQ(world->frame_count, 2);
    EXPECT_EQ(world->vertex_count, (int)file.vertexes.size());
    EXPECT_EQ(world->edge_count, (int)file.edges.size());
    EXPECT_EQ(world->surfedge_count, (int)file.surfedges.size());
    EXPECT_EQ(world->total_surface_count, (int)file.faces.size());
    EXPECT_EQ(world->texinfo_count, (int)file.texinfo.size());
    EXPECT_EQ(world->mark_surface_count, (int)file.marksurfaces.size());
    EXPECT_EQ(world->node_count, (int)file.nodes.size());
    EXPECT_EQ(world->clip_node_count, (int)file.clipnodes.size());
    EXPECT_EQ(world->submodel_count, (int)file.models.size());
    // The count comes from the world model's visleafs, which leaves out leaf 0. The leaf array is
    // longer than that, which is why the loop over leaves further down runs over the file's
    // records instead.
    EXPECT_EQ(world->leaf_count, file.models[0].visleafs);
    // Stops the test on a mismatch, because the loop below indexes the loaded planes with the
    // file's count.
    ASSERT_EQ(world->plane_count, (int)file.planes.size());

    for (size_t i = 0; i < file.planes.size(); i++) {
        SCOPED_TRACE("plane " + std::to_string(i));
        const plane_t &plane = world->planes[i];
        for (int axis = 0; axis < 3; axis++)
            EXPECT_EQ(plane.normal[axis], file.planes[i].normal[axis]);
        EXPECT_EQ(plane.dist, file.planes[i].dist);
        EXPECT_EQ(plane.type, file.planes[i].type);
        // The sign bits are not stored in the file; the loader derives them from the normal, so
        // they are checked against the math helper.
        EXPECT_EQ(plane.signbits, Math_PlaneSignbits(plane.normal));
    }
    for (size_t i = 0; i < file.leafs.size(); i++) {
        EXPECT_EQ(world->leafs[i].contents, file.leafs[i].contents) << "leaf " << i;
        EXPECT_EQ(world->leafs[i].mark_surface_count, file.leafs[i].mark_count) << "leaf " << i;
    }
    ASSERT_EQ(world->texture_count, (int)file.textures.size());
    for (size_t i = 0; i < file.textures.size(); i++) {
        const texture_t *texture = world->textures[i];
        // The index is the same on both sides: a texture keeps its number from the lump, which
        // texinfo records refer to.
        EXPECT_EQ(std::string(texture->name), file.textures[i].name);
        EXPECT_EQ(texture->width, (int)file.textures[i].width);
        // The pixels sit behind our own record, whatever its size on this machine.
        EXPECT_EQ(texture->offsets[0], (int)sizeof(texture_t));
        // Level 3 is compared because it lies behind the three larger levels: its offset is right
        // only if their sizes were added up correctly.
        EXPECT_EQ(0, memcmp((const byte *)texture + texture->offsets[3],
                            file.textures[i].mips[3].data(), file.textures[i].mips[3].size()));
    }
    // The lump's last byte is the terminating NUL. It is dropped from the expected text, since a
    // string made from the loaded pointer stops before it.
    EXPECT_EQ(std::string(world->entities),
              std::string(file.entities.begin(), file.entities.end() - 1));

    // Hulls: 0 walks the nodes, 1 and 2 the clip nodes with the player's and a large box.
    EXPECT_EQ(world->hulls[0].last_clip_node, world->node_count - 1);
    EXPECT_EQ(world->hulls[0].first_clip_node, file.models[0].hulls[0]);
    EXPECT_EQ(world->hulls[1].first_clip_node, file.models[0].hulls[1]);
    EXPECT_EQ(world->hulls[2].last_clip_node, world->clip_node_count - 1);
    EXPECT_EQ(world->hulls[1].box_mins[2], -24);
    EXPECT_EQ(world->hulls[2].box_maxs[0], 32);
    // Hull 0 is a copy of the drawing tree in clip node form. Negative contents mark the child as
    // a leaf, and the clip node then holds those contents directly; otherwise it holds the child's
    // index, so a child at nodes + 5 becomes 5. Reading contents through a node pointer works for
    // leaves because both records begin with the same fields.
    for (int i = 0; i < world->node_count; i++) {
        const node_t *child = world->nodes[i].children[0];
        int expected = child->contents < 0 ? child->contents : (int)(child - world->nodes);
        ASSERT_EQ(world->hulls[0].clipnodes[i].children[0], expected) << "node " << i;
    }
    // The loaded box is one unit larger than the stored one on each side: a stored minimum of -192
    // becomes -193. The inline model test checks the same for a maximum.
    EXPECT_EQ(world->mins[0], file.models[0].mins[0] - 1);
    EXPECT_NE(world->visdata, nullptr);
    EXPECT_NE(world->light_data, nullptr);
    // A sound map must load without a single warning. This also shows that the warnings expected
    // by the later tests come from their damage and not from the map itself.
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(ModBrush, SurfacesCarrySkyLiquidAndUnderwaterFlags) {
    ModTest_Start();
    model_t *world = ModTest_Load("maps/test.bsp", ModTest_MapBytes(MOD_TEST_MAP));
    int sky = 0, liquid = 0;
    for (int i = 0; i < world->total_surface_count; i++) {
        const surface_t *surface = &world->surfaces[i];
        const char      *name = surface->texinfo->texture->name;
        if (!strcmp(name, "sky_test")) {
            sky++;
            // Masking with both flags before comparing requires the two to be set and ignores
            // other bits the surface may carry.
            EXPECT_EQ(surface->flags & (SURF_SKY | SURF_TILED), SURF_SKY | SURF_TILED);
        }
        if (!strcmp(name, "*water")) {
            liquid++;
            EXPECT_EQ(surface->flags & (SURF_TURBULENT | SURF_TILED), SURF_TURBULENT | SURF_TILED);
            // Liquid faces get fixed values instead of ones measured from their vertices: a range
            // of 16384 starting at -8192, and so centred on 0.
            EXPECT_EQ(surface->extents[0], 16384);
            EXPECT_EQ(surface->texture_mins[1], -8192);
        }
        // Sky and liquid faces carry TEXINFO_SPECIAL and are exempt from the limit; ordinary faces
        // have light maps whose size follows from the extents, so these have to stay small.
        if (!(surface->texinfo->flags & TEXINFO_SPECIAL)) {
            EXPECT_LE(surface->extents[0], 512);
        }
    }
    // Without these counts the loop would also pass on a map in which no face matched either name.
    EXPECT_GT(sky, 0);
    EXPECT_GT(liquid, 0);
    int water_leaves = 0;
    // One more than leaf_count, because that count leaves out leaf 0 while the array includes it.
    for (int i = 0; i < world->leaf_count + 1; i++) {
        const leaf_t *leaf = &world->leafs[i];
        if (leaf->contents != CONTENTS_WATER)
            continue;
        water_leaves++;
        // The flag belongs to the surface, but it is set by way of the leaf: whatever a water leaf
        // marks is seen from under water, including the walls and floor of the pool.
        for (int j = 0; j < leaf->mark_surface_count; j++)
            EXPECT_TRUE(leaf->first_mark_surface[j]->flags & SURF_UNDERWATER);
    }
    EXPECT_GT(water_leaves, 0);
}

TEST(ModBrush, InlineModelsGetRecordsThatShareTheMapsArrays) {
    ModTest_Start();
    bytes_t    bytes = ModTest_MapBytes(MOD_TEST_MAP);
    bsp_file_t file = ModTest_MapRecords(bytes);
    // The world, the door and the func_wall. The player start and the light have no brushes and so
    // get no model.
    ASSERT_EQ(file.models.size(), 3u);
    model_t *world = ModTest_Load("maps/test.bsp", bytes);
    // One record for the map and one for each of its two inline models. The map takes slot 0 here,
    // so "*1" and "*2" land at the indexes their names give.
    EXPECT_EQ(mod_numknown, 3);

    for (int i = 1; i < 3; i++) {
        std::string name = "*" + std::to_string(i);
        SCOPED_TRACE(name);
        // Asking for an inline model by name finds the record that loading the map has already
        // filled in. There is no file of that name to read, so the record has to be complete at
        // this point.
        model_t *sub = Mod_LoadByName(name.c_str(), 1);
        EXPECT_EQ(sub, &mod_records[i]);
        EXPECT_EQ(sub->type, mod_brush);
        EXPECT_EQ(sub->needs_load, 0);
        // An inline model points into the arrays of its map and differs by its ranges and head
        // nodes. Such a record is therefore valid just as long as the map's own data.
        EXPECT_EQ(sub->planes, world->planes);
        EXPECT_EQ(sub->surfaces, world->surfaces);
        // Visibility and light data are not handed on to inline models; code that needs them has
        // to go to the world's record.
        EXPECT_EQ(sub->visdata, nullptr);
        EXPECT_EQ(sub->light_data, nullptr);
        EXPECT_EQ(sub->first_surface, file.models[i].first_face);
        EXPECT_EQ(sub->surface_count, file.models[i].face_count);
        EXPECT_EQ(sub->hulls[0].first_clip_node, file.models[i].hulls[0]);
        EXPECT_EQ(sub->hulls[1].first_clip_node, file.models[i].hulls[1]);
        EXPECT_EQ(sub->mins[2], file.models[i].mins[2] - 1);
        EXPECT_EQ(sub->maxs[1], file.models[i].maxs[1] + 1);
        // The radius is taken from the widened bounds, not from the ones stored in the file.
        EXPECT_FLOAT_EQ(sub->radius, Mod_BoundsRadius(sub->mins, sub->maxs));
        EXPECT_EQ(sub->leaf_count, file.models[i].visleafs);
        // The renderer walks the head node's tree; it has parents like the world's.
        EXPECT_EQ(sub->nodes[file.models[i].hulls[0]].parent, nullptr);
    }

    // A second map with fewer models rewrites "*1" and leaves "*2" as it was.
    model_t saved_second = mod_records[2];
    bsp_file_t smaller = file;
    // Dropping the last model leaves the world and "*1". The changed first face gives the second
    // map's "*1" a value that can be recognised after the reload.
    smaller.models.pop_back();
    smaller.models[1].first_face = 0;
    // Marks the records as needing a load but keeps the table, so the names and slots of the first
    // map are still there when the second one loads.
    Mod_ResetAll();
    ModTest_WriteGameFile("maps/small.bsp", BSP_WriteFile(smaller));
    Mod_LoadByName("maps/small.bsp", 1);
    // The three records of the first map plus one for maps/small.bsp; its "*1" reuses the existing
    // slot 1.
    EXPECT_EQ(mod_numknown, 4);
    EXPECT_EQ(mod_records[1].first_surface, 0);
    EXPECT_EQ(mod_records[1].needs_load, 0);
    EXPECT_EQ(mod_records[2].first_surface, saved_second.first_surface);
    // The second map has no model 2, so nothing clears the mark set by the reset. The old contents
    // remain, but the record no longer counts as loaded.
    EXPECT_EQ(mod_records[2].needs_load, 1);
}

TEST(ModBrush, ModelCountsWarnAt257AndStopAt1025) {
    // 300 lies between the normal limit of 256 and the hard limit of 1024 and must only warn; 1025
    // is the first count past the hard limit.
    for (size_t count : {300, 1025}) {
        SCOPED_TRACE(count);
        ModTest_Start();
        bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
        while (file.models.size() < count)
            file.models.push_back(file.models[1]);
        std::string fatal = ModTest_TryLoad(BSP_WriteFile(file));
        if (count == 1025) {
            EXPECT_EQ(fatal, "Mod_LoadSubmodels: too many models (1025, max = 1024) in "
                             "maps/test.bsp");
            continue;
        }
        EXPECT_EQ(fatal, "");
        // Warnings arrive with a leading \002 byte, which is part of the compared text. An octal
        // escape takes at most three digits, so the letter after it is not swallowed.
        EXPECT_EQ(Test_TakeConsole(),
                  "\002Mod_LoadSubmodels: excessive models (300, normal max = 256) in "
                  "maps/test.bsp\n");
        // The world and 299 inline models, the last of which is "*299".
        EXPECT_EQ(mod_numknown, 300);
        EXPECT_EQ(std::string(mod_records[299].name), "*299");
    }
}

//==== Broken maps =============================================================================

TEST(ModBrush, BrokenMapsEndInTheLoadersMessage) {
    // Builds the expected text from the unbroken map, given both as records and as bytes, since
    // the limits in the messages are the sizes of that map's lumps.
    typedef std::function<std::string(const bsp_file_t &, const bytes_t &)> expect_t;
    static const struct {
        bsp_break_t kind;
        bool        fatal;
        expect_t    expect;   // the fatal message, or the console text of a map that loads
    } cases[] = {
        {BSP_BREAK_TRUNCATE_HEADER, true,
         [](const bsp_file_t &, const bytes_t &) {
             // 124 is the size of the header: a 4-byte version and 15 lumps of 8 bytes each.
             return ModTest_Name("Mod_LoadBrushModel: header is outside file (124, max = 100)");
         }},
        {BSP_BREAK_TRUNCATE, true,
         [](const bsp_file_t &, const bytes_t &b) {
             // The file loses its last byte. The models lump is the one that reaches the end of
             // the file, so it is named: it still ends at the old size, one more than the new one.
             return ModTest_Name(("Mod_LoadBrushModel: models is outside file (" +
                                  std::to_string(b.size()) + ", max = " +
                                  std::to_string(b.size() - 1) + ")").c_str());
         }},
        {BSP_BREAK_VERSION, true,
         [](const bsp_file_t &, const bytes_t &) {
             return std::string("Mod_LoadBrushModel: maps/test.bsp has wrong version number "
                                "(30 should be 29)");
         }},
        {BSP_BREAK_LUMP_NEGATIVE, true,
         [](const bsp_file_t &, const bytes_t &b) {
             return ModTest_Name(("Mod_LoadBrushModel: faces is outside file (-1, max = " +
                                  std::to_string(b.size()) + ")").c_str());
         }},
        {BSP_BREAK_LUMP_OFFSET, true,
         [](const bsp_file_t &f, const bytes_t &b) {
             // The faces lump now starts where the file ends. The message prints the lump's end,
             // so its length of 20 bytes a face is added: 100 faces in a file of 50000 bytes give
             // 52000.
             return ModTest_Name(("Mod_LoadBrushModel: faces is outside file (" +
                                  std::to_string(b.size() + 20 * f.faces.size()) +
                                  ", max = " + std::to_string(b.size()) + ")").c_str());
         }},
        {BSP_BREAK_LUMP_SIZE, true,
         [](const bsp_file_t &f, const bytes_t &) {
             // One byte short of whole planes. The lump still lies inside the file, so the range
             // check passes and the size check in the plane loader is the one that answers.
             return ModTest_Name(("Mod_LoadPlanes: lump size " +
                                  std::to_string(20 * f.planes.size() - 1) +
                                  " is not a multiple of 20").c_str());
         }},
        {BSP_BREAK_LUMP_LENGTH, true,
         [](const bsp_file_t &, const bytes_t &b) {
             // Here the offset is right and the length is as large as the file, so the printed end
             // is offset plus file size.
             return ModTest_Name(("Mod_LoadBrushModel: faces is outside file (" +
                                  std::to_string(ModTest_LumpOffset(b, BSP_LUMP_FACES) +
                                                 b.size()) +
                                  ", max = " + std::to_string(b.size()) + ")").c_str());
         }},
        {BSP_BREAK_NODE_CYCLE, true,
         [](const bsp_file_t &, const bytes_t &) {
             // The walk that sets the parents would go round a loop among the nodes without end; a
             // limit on its depth turns that into this message.
             return ModTest_Name("Mod_SetParent: excessive tree depth");
         }},
        {BSP_BREAK_NODE_PLANE, true,
         [](const bsp_file_t &f, const bytes_t &) {
             // The fatal range checks print where the range ends, not where it begins. A single
             // plane at index n, in a map of n planes, ends at n + 1.
             return ModTest_OutOfBounds("MOD_LoadNodes: plane", f.planes.size() + 1,
                                        f.planes.size());
         }},
        {BSP_BREAK_NODE_FACES, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_OutOfBounds("MOD_LoadNodes: face", f.faces.size() + 1, f.faces.size());
         }},
        {BSP_BREAK_FACE_PLANE, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_OutOfBounds("MOD_LoadFaces: plane", f.planes.size() + 1,
                                        f.planes.size());
         }},
        {BSP_BREAK_FACE_TEXINFO, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_OutOfBounds("MOD_LoadFaces: texinfo", f.texinfo.size() + 1,
                                        f.texinfo.size());
         }},
        {BSP_BREAK_FACE_EDGES, true,
         [](const bsp_file_t &f, const bytes_t &) {
             // The same rule with a longer range: face 0's edges begin at the end of the
             // surfedges, so the printed end is the surfedge count plus that face's edge count.
             return ModTest_OutOfBounds("MOD_LoadFaces: surfedge",
                                        f.surfedges.size() + f.faces[0].edge_count,
                                        f.surfedges.size());
         }},
        {BSP_BREAK_TEXINFO_MIPTEX, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_OutOfBounds("Mod_LoadTexinfo: miptex", f.textures.size() + 1,
                                        f.textures.size());
         }},
        {BSP_BREAK_MARKSURFACE_FACE, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_OutOfBounds("Mod_LoadMarksurfaces: face", f.faces.size() + 1,
                                        f.faces.size());
         }},
        {BSP_BREAK_LEAF_MARKSURFACES, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_OutOfBounds("MOD_LoadLeafs: marksurfaces", f.marksurfaces.size() + 1,
                                        f.marksurfaces.size());
         }},
        {BSP_BREAK_MODEL_FACES, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_OutOfBounds("Mod_LoadSubmodels: face",
                                        f.faces.size() + f.models[0].face_count, f.faces.size());
         }},
        {BSP_BREAK_TEXTURE_ALIGN, true,
         [](const bsp_file_t &f, const bytes_t &) {
             return ModTest_Name(("Mod_LoadTextures: texture '" + f.textures[0].name +
                                  "' is not 16 aligned (8x" +
                                  std::to_string(f.textures[0].height) + ")").c_str());
         }},
        {BSP_BREAK_CLIPNODE_CYCLE, false,
         [](const bsp_file_t &, const bytes_t &) { return std::string(); }},
        {BSP_BREAK_CLIPNODE_PLANE, false,
         [](const bsp_file_t &f, const bytes_t &) {
             std::string n = std::to_string(f.planes.size());
             // The warnings for single indexes print the index itself, unlike the fatal range
             // checks above: with n planes, index n is the first bad one, and both numbers in the
             // text are n.
             return "\002Mod_LoadClipnodes: plane in clipnode 0 out of bounds (" + n +
                    ", max = " + n + ") in maps/test.bsp\n";
         }},
        {BSP_BREAK_EDGE_VERTEX, false,
         [](const bsp_file_t &f, const bytes_t &) {
             std::string n = std::to_string(f.vertexes.size());
             return "\002Mod_LoadEdges: vertex 1 in edge 1 out of bounds (" + n + ", max = " +
                    n + ") in maps/test.bsp\n";
         }},
        {BSP_BREAK_SURFEDGE_EDGE, false,
         [](const bsp_file_t &f, const bytes_t &) {
             std::string n = std::to_string(f.edges.size());
             return "\002Mod_LoadSurfedges: edge in surfedge 0 out of bounds (" + n +
                    ", max = " + n + ") in maps/test.bsp\n";
         }},
        {BSP_BREAK_VERTEX_FAR, false,
         [](const bsp_file_t &, const bytes_t &) {
             // The pair after "vertex" is the vertex number and the axis, so 0,0 is the x
             // coordinate of the first vertex.
             return std::string("\002Mod_LoadVertexes: vertex 0,0 way out of bounds (70000, "
                                "max = 4096) in maps/test.bsp\n");
         }},
        {BSP_BREAK_LEAF_VISOFS, false,
         [](const bsp_file_t &f, const bytes_t &) {
             std::string n = std::to_string(f.visdata.size());
             return "\002MOD_LoadLeafs: visofs in leaf 1 out of bounds (" + n + ", max = " + n +
                    ") in maps/test.bsp\n";
         }},
        {BSP_BREAK_TEXTURE_MIP, false,
         [](const bsp_file_t &f, const bytes_t &b) {
             // The level starts one byte past the lump's end and the message prints where it
             // stops. With a lump of 10000 bytes and the 64 bytes that level 3 of a 64 x 64
             // texture has, that is 10000 + 1 + 64 = 10065.
             int64_t length = ModTest_LumpLength(b, BSP_LUMP_TEXTURES);
             return "\002Mod_LoadTextures: miptex object 3 for '" + f.textures[0].name +
                    "' is outside texture lump (" +
                    std::to_string(length + 1 + f.textures[0].mips[3].size()) + ", max = " +
                    std::to_string(length) + ") in maps/test.bsp\n";
         }},
        {BSP_BREAK_FACE_LIGHTOFS, false,
         [](const bsp_file_t &f, const bytes_t &) {
             // The start is the lump's end; the end of its light map is printed.
             return "\002MOD_LoadFaces: lightofs in face " + std::to_string(mod_test_lit_face) +
                    " out of bounds (" + std::to_string(f.lighting.size() + mod_test_lit_bytes) +
                    ", max = " + std::to_string(f.lighting.size()) + ") in maps/test.bsp\n";
         }},
        {BSP_BREAK_ENTITY_NUL, false,
         [](const bsp_file_t &, const bytes_t &) {
             return std::string("\002Mod_LoadEntities: missing NUL in entity lump in "
                                "maps/test.bsp\n");
         }},
    };
    const bytes_t    valid = ModTest_MapBytes(MOD_TEST_MAP);
    const bsp_file_t file = ModTest_MapRecords(valid);
    ModTest_Start();
    model_t *world = nullptr;
    // The valid map is loaded once before the cases run, because the size of a light map depends
    // on extents that exist only in loaded surfaces.
    ASSERT_EQ(ModTest_TryLoad(valid, &world), "");
    // Skips faces without a light map, which have an offset of -1. The loop relies on the map
    // having at least one lit face, which the lights in MOD_TEST_MAP provide.
    while (file.faces[mod_test_lit_face].lightofs == -1)
        mod_test_lit_face++;
    mod_test_lit_bytes = ModTest_LightBytes(&world->surfaces[mod_test_lit_face]);
    for (const auto &c : cases) {
        SCOPED_TRACE(BSP_BreakName(c.kind));
        ModTest_Start();
        // Damage goes into a fresh copy, so that a case never sees what an earlier one has broken.
        bytes_t     bytes = valid;
        std::string error;
        ASSERT_TRUE(BSP_Break(bytes, c.kind, error)) << error;
        std::string fatal = ModTest_TryLoad(bytes);
        std::string expected = c.expect(file, valid);
        if (!c.fatal) {
            // A map that loads must give exactly the expected text, so a second warning caused by
            // the same damage would fail the case too.
            EXPECT_EQ(fatal, "");
            EXPECT_EQ(Test_TakeConsole(), expected);
            continue;
        }
        EXPECT_EQ(fatal, expected);
    }
}

TEST(ModBrush, TextureLumpOffsetsCountFromTheLump) {
    const bytes_t valid = ModTest_MapBytes(MOD_TEST_MAP);
    uint32_t      length;
    memcpy(&length, &valid[8 + 8 * BSP_LUMP_TEXTURES], 4);

    static const struct {
        bsp_break_t kind;
        int         what;   // 0 directory, 1 entry
    } cases[] = {{BSP_BREAK_TEXTURE_COUNT, 0}, {BSP_BREAK_TEXTURE_ENTRY, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(BSP_BreakName(c.kind));
        ModTest_Start();
        bytes_t     bytes = valid;
        std::string error;
        ASSERT_TRUE(BSP_Break(bytes, c.kind, error)) << error;
        // For the directory case the count equals the lump's length. The table is a 4-byte count
        // and 4 bytes for each entry, so a lump of 1000 bytes would need 4 + 4 * 1000 = 4004. For
        // the entry case the texture starts at the lump's end and its 40-byte record stops 40
        // bytes later.
        std::string expected =
            c.what == 0 ? "Mod_LoadTextures: miptex lump is outside file (" +
                              std::to_string(4 + 4 * (int64_t)length) + ", max = " +
                              std::to_string(length) + ")"
                        : "Mod_LoadTextures: miptex entry is outside file (" +
                              std::to_string(length + 40) + ", max = " + std::to_string(length) +
                              ")";
        EXPECT_EQ(ModTest_TryLoad(bytes), ModTest_Name(expected.c_str()));
    }
}

TEST(ModBrush, ANegativeTextureCountFailsItsTableCheck) {
    ModTest_Start();
    bytes_t  bytes = ModTest_MapBytes(MOD_TEST_MAP);
    uint32_t offset, length;
    memcpy(&offset, &bytes[4 + 8 * BSP_LUMP_TEXTURES], 4);
    memcpy(&length, &bytes[8 + 8 * BSP_LUMP_TEXTURES], 4);
    const int32_t minus_one = -1;
    // The texture count is the first number in the lump.
    memcpy(&bytes[offset], &minus_one, 4);
    // A count of -1 makes a table of 4 * -1 = -4 bytes, and that negative length is what gets
    // printed. Adding it to the 4 bytes of the count would give an end of 0, which looks as if it
    // were inside the lump.
    EXPECT_EQ(ModTest_TryLoad(bytes),
              ModTest_Name(("Mod_LoadTextures: miptex lump is outside file (-4, max = " +
                            std::to_string(length) + ")").c_str()));
}

// Damage the builder has no variant for, made by editing the records of a built map.
TEST(ModBrush, DamagedRecordsEndInAnErrorOrASubstitute) {
    typedef std::function<void(bsp_file_t &)> edit_t;
    // Edits are made on records and then written out as a whole file, so lump offsets and lengths
    // agree with the contents and just the edited value is wrong.
    static const struct {
        const char *what;
        edit_t      edit;
        const char *fatal;     // the message, or null when the map loads
        const char *console;   // the first console line expected (null: not checked)
    } cases[] = {
        {"a surfedge of -2^31 has no magnitude in 32 bits",
         [](bsp_file_t &f) { f.surfedges[0] = INT32_MIN; }, nullptr,
         "\002Mod_LoadSurfedges: edge in surfedge 0 out of bounds (-2147483648"},
        {"a leaf with contents 0 would be walked as a node",
         [](bsp_file_t &f) { f.leafs[1].contents = 0; },
         "MOD_LoadLeafs: contents in leaf 1 is out of bounds (0, max = -1)", nullptr},
        {"an inline model's head node past the nodes",
         [](bsp_file_t &f) { f.models[1].hulls[0] = (int32_t)f.nodes.size(); },
         "Mod_LoadSubmodels: headnode is out of bounds", nullptr},
        {"the world's visleafs past the leaf records",
         [](bsp_file_t &f) { f.models[0].visleafs = (int32_t)f.leafs.size(); },
         "Mod_LoadSubmodels: visleafs is out of bounds", nullptr},
        {"negative visleafs would give a negative row",
         [](bsp_file_t &f) { f.models[2].visleafs = -8; },
         "Mod_LoadSubmodels: visleafs is out of bounds (-8, max = ", nullptr},
        {"visleafs above 32767",
         [](bsp_file_t &f) { f.models[0].visleafs = 40000; },
         "Mod_LoadSubmodels: too many visleafs (40000, max = 32767)", nullptr},
        {"a map without leaves",
         [](bsp_file_t &f) {
             // The world's visleafs goes to 0 along with the leaves; otherwise the two would
             // disagree and the visleafs check could answer in place of this one.
             f.leafs.clear();
             f.models[0].visleafs = 0;
         },
         "MOD_LoadLeafs: no leafs", nullptr},
        {"a map without models",
         [](bsp_file_t &f) { f.models.clear(); }, "Mod_LoadSubmodels: no models", nullptr},
        {"a map without nodes",
         [](bsp_file_t &f) {
             f.nodes.clear();
             // The head nodes are reset as well, since those of the inline models would point past
             // an empty node array and fail the headnode check first.
             for (auto &m : f.models)
                 m.hulls[0] = 0;
         },
         "Mod_SetParent: invalid node", nullptr},
        {"a face of no edges gets empty extents",
         [](bsp_file_t &f) { f.faces[0].edge_count = 0; }, nullptr,
         "\002CalcSurfaceExtents: no edges in face 0"},
        {"a texture 16 x 0",
         [](bsp_file_t &f) { f.textures[0] = ModTest_Miptex(f.textures[0].name, 16, 0); },
         "Mod_LoadTextures: texture 'wall' is not 16 aligned (16x0)", nullptr},
        {"a texture 8 x 8",
         [](bsp_file_t &f) { f.textures[0] = ModTest_Miptex(f.textures[0].name, 8, 8); },
         "Mod_LoadTextures: texture 'wall' is not 16 aligned (8x8)", nullptr},
        {"sides near 2^32 are too large, not a product past 2^63",
         [](bsp_file_t &f) {
             // Both sides are multiples of 16, so the alignment check lets them through. Their
             // product is 252 * 208 * 2^48 = 52416 * 2^48, above 2^63 = 32768 * 2^48, so
             // multiplying before checking would overflow a signed 64-bit number. The fields are
             // set directly because ModTest_Miptex would try to allocate the pixels.
             f.textures[0].width = 0xFC000000u;
             f.textures[0].height = 0xD0000000u;
         },
         "Mod_LoadTextures: texture 'wall' is too large (4227858432x3489660928)", nullptr},
        {"a second character that names no frame",
         [](bsp_file_t &f) { f.textures[0].name = "+xlava"; },
         "Bad animating texture '+xlava'", nullptr},
        {"'9' is the last main frame",
         [](bsp_file_t &f) { f.textures[0].name = "+9lava"; }, nullptr,
         "\002Mod_LoadTextures: missing frame 0 of '+9lava'\n"},
        {"':' follows '9' but names no frame",
         [](bsp_file_t &f) { f.textures[0].name = "+:lava"; },
         "Bad animating texture '+:lava'", nullptr},
        {"'j' is the last alternate frame",
         [](bsp_file_t &f) { f.textures[0].name = "+jlava"; }, nullptr,
         "\002Mod_LoadTextures: missing alternate"},
        {"'k' follows the ten alternate frames",
         [](bsp_file_t &f) { f.textures[0].name = "+klava"; },
         "Bad animating texture '+klava'", nullptr},
        {"'K' in capitals too (the name is lowered)",
         [](bsp_file_t &f) { f.textures[0].name = "+Klava"; },
         "Bad animating texture '+klava'", nullptr},
        {"a vertex at 60000 stays",
         [](bsp_file_t &f) { f.vertexes[0].point[1] = 60000; }, nullptr, ""},
        {"a NaN coordinate counts as out of bounds",
         [](bsp_file_t &f) { f.vertexes[0].point[2] = NAN; }, nullptr,
         "\002Mod_LoadVertexes: vertex 0,2 way out of bounds ("},
    };
    const bsp_file_t valid = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        bsp_file_t file = valid;
        c.edit(file);
        bytes_t bytes = BSP_WriteFile(file);
        std::string fatal = ModTest_TryLoad(bytes);
        if (c.fatal) {
            // Searching backwards from position 0 finds the text only at the very start, so this
            // is a prefix test. The table can leave out the limits and the map name at the end of
            // a message.
            EXPECT_EQ(fatal.rfind(c.fatal, 0), 0u) << fatal;
            continue;
        }
        EXPECT_EQ(fatal, "");
        std::string console = Test_TakeConsole();
        if (c.console) {
            // Again just the start is compared; one damaged record may cause further warnings that
            // are of no interest here.
            EXPECT_EQ(console.substr(0, strlen(c.console)), c.console);
        }
    }
}

TEST(ModBrush, LightMapsMustFitTheLightingLump) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    int        lit = -1;
    for (size_t i = 0; i < file.faces.size() && lit < 0; i++)
        if (file.faces[i].lightofs != -1)
            lit = (int)i;
    ASSERT_GE(lit, 0);
    // The block starts inside the lump and runs past its end by one byte.
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    // The size has to come from a first load of the undamaged file, as the face record has no
    // extents.
    int64_t block = ModTest_LightBytes(&world->surfaces[lit]);
    // With 1000 bytes of lighting and a block of 15, the start becomes 986 and the end 1001. The
    // start alone would pass a check, so this shows that the loader looks at the end as well.
    file.faces[lit].lightofs = (int32_t)(file.lighting.size() - block + 1);

    ModTest_Start();
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    // The face is kept and merely loses its light map, so nothing reads past the lump.
    EXPECT_EQ(world->surfaces[lit].samples, nullptr);
    EXPECT_EQ(Test_TakeConsole(),
              "\002MOD_LoadFaces: lightofs in face " + std::to_string(lit) +
                  " out of bounds (" + std::to_string(file.lighting.size() + 1) + ", max = " +
                  std::to_string(file.lighting.size()) + ") in maps/test.bsp\n");
}

TEST(ModBrush, NodeChildrenBeyondTheArraysAreClamped) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    // A negative child -1 - n stands for leaf n, so -32768 would be leaf 32767. With fewer than
    // 32768 leaves that leaf does not exist, and the number has to be taken as a node.
    ASSERT_LT(file.leafs.size(), 32768u);
    // -32768 lies below minus the leaf count: it is node 32768, past the last node.
    file.nodes[0].children[0] = -32768;
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    // An out-of-range child becomes the last node, so the pointer stays inside the array.
    EXPECT_EQ(world->nodes[0].children[0], &world->nodes[world->node_count - 1]);
}

TEST(ModBrush, ClipNodeChildrenPastTheClipNodesBecomeSolid) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    int        count = (int)file.clipnodes.size();
    // Clip nodes are numbered from 0, so the count itself is the first number without a node.
    file.clipnodes[0].children[1] = (int16_t)count;
    // Children are stored in 16 bits, where -9 and 65536 - 9 = 65527 are the same pattern. The
    // loader reads this one as a node number, which is why the warning prints 65527.
    file.clipnodes[1].children[0] = -9;   // node 65527
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    // Solid is the substitute in both cases: a trace that reaches the bad child ends there instead
    // of following it.
    EXPECT_EQ(world->clipnodes[0].children[1], CONTENTS_SOLID);
    EXPECT_EQ(world->clipnodes[1].children[0], CONTENTS_SOLID);
    std::string n = std::to_string(count);
    EXPECT_EQ(Test_TakeConsole(),
              "\002Mod_LoadClipnodes: child 1 of clipnode 0 out of bounds (" + n + ", max = " +
                  n + ") in maps/test.bsp\n" +
                  "\002Mod_LoadClipnodes: child 0 of clipnode 1 out of bounds (65527, max = " +
                  n + ") in maps/test.bsp\n");
}

TEST(ModBrush, EdgeZeroAndTheSpareVertexKeepEveryNumberInRange) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    // A map of no vertices: every edge end becomes vertex 0, which must still exist.
    file.vertexes.clear();
    // With no vertices, 7 is out of range like any other number. It makes the first warning
    // predictable: edge 0, end 0, value 7, max 0.
    file.edges[0].v[0] = 7;
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    // The count stays 0 while the array has one zeroed vertex, so the substitute index 0 is
    // readable even in a map without vertices.
    EXPECT_EQ(world->vertex_count, 0);
    EXPECT_EQ(world->edges[0].v[0], 0);
    EXPECT_EQ(world->vertexes[0].position[0], 0);
    // Other edges refer to missing vertices too and bring warnings of their own, so only the
    // beginning of the console text is compared.
    EXPECT_EQ(Test_TakeConsole().rfind("\002Mod_LoadEdges: vertex 0 in edge 0 out of bounds "
                                       "(7, max = 0)",
                                       0),
              0u);
}

//==== Textures ================================================================================

TEST(ModBrush, MipLevelsStayInsideTheirOwnTexture) {
    // Offsets count from the texture's record: below 40 a level starts inside the record itself,
    // past its pixels inside the next texture. Either way the level points at level 0 instead.
    static const struct {
        const char *what;
        int         level;
        int         offset;         // -1: the start of texture 1's pixels
    } cases[] = {
        {"level 1 inside the next texture, though inside the lump", 1, -1},
        {"level 0 at the record's first byte",                      0,  0},
        {"level 3 at the record's last byte",                       3, 39},
    };
    const bsp_file_t valid = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        bytes_t  bytes = BSP_WriteFile(valid);
        uint32_t lump;
        memcpy(&lump, &bytes[4 + 8 * BSP_LUMP_TEXTURES], 4);
        int32_t entry0, entry1;
        // The lump begins with the texture count, followed by one offset for each texture, counted
        // from the lump's start: entry 0 at byte 4, entry 1 at byte 8.
        memcpy(&entry0, &bytes[lump + 4], 4);
        memcpy(&entry1, &bytes[lump + 8], 4);
        // A negative offset in the table asks for the first pixel of texture 1, measured from
        // texture 0's record: the distance between the two records plus the 40 bytes of the second
        // one.
        uint32_t offset = c.offset >= 0 ? (uint32_t)c.offset : (uint32_t)(entry1 - entry0 + 40);
        // The four level offsets follow 16 bytes of name, 4 of width and 4 of height, so they
        // begin at byte 24 of the record and level 3's is at byte 36.
        memcpy(&bytes[lump + entry0 + 24 + 4 * c.level], &offset, 4);

        model_t *world = nullptr;
        ASSERT_EQ(ModTest_TryLoad(bytes, &world), "");
        EXPECT_EQ(world->textures[0]->offsets[c.level], (int)sizeof(texture_t));
        // A quarter of the pixels for each further level adds up to 85/64 of level 0: 4096 + 1024
        // + 256 + 64 = 5440.
        int64_t pixels = 64 * 64 / 64 * 85;
        int64_t level_bytes = (64 * 64) >> (2 * c.level);
        // The message prints the level's end. For level 0 at offset 0 that is 4096, below the max
        // of 5480: this level is refused for starting inside the record, not for its end.
        EXPECT_EQ(Test_TakeConsole(),
                  "\002Mod_LoadTextures: miptex object " + std::to_string(c.level) +
                      " for 'wall' is outside its texture (" +
                      std::to_string(offset + level_bytes) + ", max = " +
                      std::to_string(40 + pixels) + ") in maps/test.bsp\n");
    }
}

// The last texture runs past the lump's end while the file goes on with its own pixels: only
// what lies inside the lump is copied, the rest of its room stays zero.
TEST(ModBrush, ATextureCutByTheLumpsEndKeepsOnlyWhatIsInside) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    file.textures.push_back(ModTest_Miptex("cut", 16, 16));   // level m's bytes are m + 1
    const int last = (int)file.textures.size() - 1;
    bytes_t   bytes = BSP_WriteFile(file);
    uint32_t  lump;
    memcpy(&lump, &bytes[4 + 8 * BSP_LUMP_TEXTURES], 4);
    int32_t entry;
    memcpy(&entry, &bytes[lump + 4 + 4 * last], 4);
    const int kept = 100;                                      // of level 0's 256 bytes
    // The lump now ends 100 bytes into level 0. The record itself stays whole, so the entry passes
    // its own check and the texture is loaded in part.
    uint32_t  length = (uint32_t)(entry + 40 + kept);
    // Just the length in the header is changed. The remaining pixels are still in the file, so a
    // loader that copied them would be caught by their values, which are not 0.
    memcpy(&bytes[8 + 8 * BSP_LUMP_TEXTURES], &length, 4);

    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(bytes, &world), "");
    const texture_t *cut = world->textures[last];
    // 256 + 64 + 16 + 4 = 340 bytes for the four levels, of which 240 must come out as zero.
    const int        pixels = 16 * 16 / 64 * 85;
    const byte      *data = (const byte *)(cut + 1);
    EXPECT_EQ(std::vector<byte>(data, data + kept), std::vector<byte>(kept, 1));
    EXPECT_EQ(std::vector<byte>(data + kept, data + pixels), std::vector<byte>(pixels - kept, 0));

    std::string expected;
    // Ends counted from the texture's record: level 0 begins after the 40-byte record, and each
    // following level begins where the one before it ends. The last one, 380, is 40 plus the 340
    // bytes of pixels.
    const int   level_ends[4] = {40 + 256, 296 + 64, 360 + 16, 376 + 4};
    for (int m = 0; m < 4; m++) {
        // With 140 bytes inside the lump no level fits, so the levels share the offset of level 0,
        // including level 0 itself, which is reported but stays where it is.
        EXPECT_EQ(cut->offsets[m], (int)sizeof(texture_t));
        expected += "\002Mod_LoadTextures: miptex object " + std::to_string(m) +
                    " for 'cut' is outside texture lump (" +
                    std::to_string(entry + level_ends[m]) + ", max = " + std::to_string(length) +
                    ") in maps/test.bsp\n";
    }
    // A fifth warning follows the four for the levels: it is about the copy of the pixels as a
    // whole and names the same end as level 3.
    expected += "\002Mod_LoadTextures: pixels for 'cut' is outside texture lump (" +
                std::to_string(entry + 40 + pixels) + ", max = " + std::to_string(length) +
                ") in maps/test.bsp\n";
    EXPECT_EQ(Test_TakeConsole(), expected);
}

TEST(ModBrush, SixteenCharacterNamesKeepATerminator) {
    ModTest_Start();
    bytes_t  bytes = ModTest_MapBytes(MOD_TEST_MAP);
    uint32_t lump;
    memcpy(&lump, &bytes[4 + 8 * BSP_LUMP_TEXTURES], 4);
    int32_t entry;
    memcpy(&entry, &bytes[lump + 4], 4);
    memcpy(&bytes[lump + entry], "ABCDEFGHIJKLMNOP", 16);   // all 16 bytes, no terminator
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(bytes, &world), "");
    // The name is lowered to small letters, and the loaded record has room for a terminator behind
    // the 16 characters, so it can be used as a C string.
    EXPECT_EQ(std::string(world->textures[0]->name), "abcdefghijklmnop");
}

TEST(ModBrush, AnimatedTexturesLinkTheirSequences) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    // The alternate frame stands between the two main ones, so the links have to be made from the
    // characters in the names and not from the order in the lump.
    file.textures.push_back(ModTest_Miptex("+0lava", 16, 16));
    file.textures.push_back(ModTest_Miptex("+Alava", 16, 16));
    file.textures.push_back(ModTest_Miptex("+1lava", 16, 16));
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    int        first = (int)file.textures.size() - 3;
    texture_t *frame0 = world->textures[first], *alt0 = world->textures[first + 1],
              *frame1 = world->textures[first + 2];
    EXPECT_EQ(std::string(alt0->name), "+alava");
    // Two frames give a length of 4, so a frame lasts two steps: frame 0 covers 0 up to 2 and
    // frame 1 covers 2 up to 4. The following pointers close the ring.
    EXPECT_EQ(frame0->anim_length, 4);
    EXPECT_EQ(frame0->anim_from, 0);
    EXPECT_EQ(frame0->anim_to, 2);
    EXPECT_EQ(frame0->anim_following, frame1);
    EXPECT_EQ(frame1->anim_from, 2);
    EXPECT_EQ(frame1->anim_following, frame0);
    // A frame of either sequence points to the first frame of the other, here from the second main
    // frame to the only alternate one.
    EXPECT_EQ(frame1->anim_alternate, alt0);
    EXPECT_EQ(alt0->anim_length, 2);
    // A sequence of one frame is a ring as well: it follows itself and has a length of 2.
    EXPECT_EQ(alt0->anim_following, alt0);
    EXPECT_EQ(alt0->anim_alternate, frame0);
    EXPECT_EQ(world->textures[0]->anim_following, nullptr);
}

TEST(ModBrush, AnAnimationGapIsReportedOnceAndLinksNothing) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    file.textures.push_back(ModTest_Miptex("+0slime", 16, 16));
    file.textures.push_back(ModTest_Miptex("+2slime", 16, 16));
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    std::string console = Test_TakeConsole();
    const std::string gap = "missing frame 1 of '+0slime'\n";
    size_t            at = console.find(gap);
    ASSERT_NE(at, std::string::npos) << console;
    // Searches for the shorter text behind the first message, because a second report might name
    // '+2slime' instead of '+0slime'. Both textures belong to one sequence, which must be handled
    // once.
    EXPECT_EQ(console.find("frame 1 of", at + gap.size()), std::string::npos) << console;
    // The two frames were added last. Neither is linked, so a sequence with a gap is drawn as
    // still textures.
    for (int i = 1; i <= 2; i++)
        EXPECT_EQ(world->textures[file.textures.size() - i]->anim_following, nullptr);
}

TEST(ModBrush, MissingTexturesDrawAsNotexture) {
    // The second argument starts a client instead of a dedicated server; the upload checks at the
    // end need one.
    ModTest_Start({}, true);
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    file.textures[1].present = false;   // "floor"
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    // The missing texture leaves a null in its place, so the numbers of the textures after it do
    // not shift. Code that walks the array has to expect nulls.
    EXPECT_EQ(world->textures[1], nullptr);
    int replaced = 0;
    for (int i = 0; i < world->texinfo_count; i++)
        if (file.texinfo[i].miptex == 1) {
            replaced++;
            EXPECT_EQ(world->texinfo[i].texture, r_notexture);
            EXPECT_EQ(world->texinfo[i].flags, 0);
        }
    EXPECT_GT(replaced, 0);
    // The warning counts textures, not the texinfo records that use them, so it says 1 however
    // many faces had the floor.
    EXPECT_EQ(Test_TakeConsole(), "\002Mod_LoadTexinfo: 1 texture is missing in maps/test.bsp\n");
    ASSERT_FALSE(mod_test_uploads.empty());
    const mod_test_upload_t &last = mod_test_uploads.back();
    EXPECT_EQ(last.identifier, "notexture");
    // The placeholder is shared by maps, so its upload must not be released along with one of
    // them.
    EXPECT_EQ(last.freeable, 0);
    // Texture numbers are given out in upload order starting at 1, so the last upload has the
    // number of uploads made so far.
    EXPECT_EQ(r_notexture->gl_texture_number, (int)mod_test_uploads.size());
}

TEST(ModBrush, ClientUploadsEveryTextureButSkyAndTheDedicatedServerNone) {
    for (bool client : {false, true}) {
        SCOPED_TRACE(client ? "client" : "dedicated");
        ModTest_Start({}, client);
        model_t *world = ModTest_Load("maps/test.bsp", ModTest_MapBytes(MOD_TEST_MAP));
        if (!client) {
            EXPECT_TRUE(mod_test_uploads.empty());
            // 0 means that nothing was uploaded. The records exist on the server all the same.
            for (int i = 0; i < world->texture_count; i++)
                EXPECT_EQ(world->textures[i]->gl_texture_number, 0);
            continue;
        }
        std::vector<std::string> names;
        for (const auto &upload : mod_test_uploads) {
            names.push_back(upload.identifier);
            EXPECT_EQ(upload.mipmap, 1);
            EXPECT_EQ(upload.alpha, 0);
            EXPECT_EQ(upload.bytes_per_pixel, 1);
            EXPECT_EQ(upload.freeable, 1);
        }
        // The uploads come in the order of the lump. The sky texture is not among them.
        EXPECT_EQ(names, (std::vector<std::string>{"wall", "floor", "*water"}));
        EXPECT_EQ(world->textures[0]->gl_texture_number, 1);
        // One byte a pixel and level 0 alone: 64 * 64 = 4096 bytes. The smaller levels are not
        // passed along.
        EXPECT_EQ(mod_test_uploads[0].data.size(), 64u * 64);
    }
}

TEST(ModBrush, UnnamedTexturesAreRenamedWithExternalTextures) {
    ModTest_Start();
    bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_TEST_MAP));
    file.textures[1].name = "";
    // Set after the start and before the load, as the renaming happens while the textures are
    // loaded.
    Cvar_Set("gl_exttex", "1");
    model_t *world = nullptr;
    ASSERT_EQ(ModTest_TryLoad(BSP_WriteFile(file), &world), "");
    // The number in the new name is the texture's index in the lump, which keeps several unnamed
    // textures of one map apart.
    EXPECT_EQ(std::string(world->textures[1]->name), "unnamed1");
}
