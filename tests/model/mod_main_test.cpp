// mod_main_test.cpp: the model registry: records by name, missing files, the level-change
// reset, "mcache", point-in-leaf and visibility rows against the map builder's own walks, and
// the dedicated server loading every kind of model from a pack without any GL.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "core/mem.h"
#include "model/mod_local.h"
#include "tests/model/mod_fixture.h"
#include "tools/bsp_map.h"
#include "tools/mdl_write.h"
#include "tools/pak_write.h"
#include "tools/spr_write.h"

//==== Fixtures ================================================================================

// Two sealed rooms, the west one split by a pillar and holding a pool: the rooms cannot see
// each other, the leaves of one room can.
static const char MOD_ROOMS_MAP[] = R"(
texture wall 64 64 checker 10 20
entity worldspawn
  box solid -512 -256 -64  512 256 256  wall
  box empty -448 -192 0  -64 192 192
  box solid -288 -32 0  -224 32 192  wall
  box water -448 -192 0  -320 -64 32  *water
  box empty 64 -192 0  448 192 192
end
entity info_player_start
  origin -128 0 24
end
)";

// Bytes of the tools' sample alias model, as a file would hold them. The tests choose the name
// they are stored under, so the same bytes can stand for several models.
static bytes_t ModTest_AliasModel(void) {
    return ModTest_AliasBytes(Mdl_MakeSample());
}

static bytes_t ModTest_Sprite(void) {
    return ModTest_SpriteBytes(Spr_MakeSample(TOOL_SPR_VERSION_8));
}

//==== Records by name =========================================================================

TEST(ModMain, NamesFindOneRecordEachCaseMatters) {
    ModTest_Start();
    model_t *first = Mod_FindName("progs/a.mdl");
    EXPECT_EQ(Mod_FindName("progs/a.mdl"), first);
    EXPECT_NE(Mod_FindName("PROGS/A.MDL"), first);
    // Three lookups made two records: the repeated name found the first again, and the upper-case
    // spelling counts as a name of its own.
    EXPECT_EQ(mod_numknown, 2);
    // Looking a name up reads no file, so the record still waits to be loaded.
    EXPECT_EQ(first->needs_load, 1);

    // 63 characters is the longest name accepted and must come back uncut. One more is refused as
    // fatal instead of being shortened, since a shortened name could match another model's record.
    std::string longest(63, 'x'), too_long(64, 'x');
    EXPECT_EQ(std::string(Mod_FindName(longest.c_str())->name), longest);
    EXPECT_EQ(Test_ExpectFatal([&] { Mod_FindName(too_long.c_str()); }),
              "Mod_FindName: name '" + too_long + "' too long (64, max = 63)");
    EXPECT_EQ(Test_ExpectFatal([] { Mod_FindName(""); }), "Mod_FindName: NULL name");
}

TEST(ModMain, TheRegistryHolds2048NamesAndForgetsOnlyTheNewestMissing) {
    ModTest_Start();
    // Missing models asked for while newest leave no record behind.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(Mod_LoadByName(("missing" + std::to_string(i)).c_str(), 0), nullptr);
    // Each missing name was the newest record when its load failed, so the count fell back to 0
    // every time. Otherwise ten dead records would remain.
    EXPECT_EQ(mod_numknown, 0);

    // This relies on the registry being empty: m0 to m2047 then fill slots 0 to 2047 in order,
    // which is why m7 can be expected at index 7 further down.
    for (int i = 0; i < MAX_MOD_KNOWN; i++)
        Mod_FindName(("m" + std::to_string(i)).c_str());
    EXPECT_EQ(Test_ExpectFatal([] { Mod_FindName("one more"); }),
              "Mod_FindName: mod_numknown == MAX_MOD_KNOWN (2048)");
    // Known names are still found when the registry is full.
    EXPECT_EQ(Mod_FindName("m7"), &mod_records[7]);
}

TEST(ModMain, AMissingModelIsNullOrEndsTheGame) {
    ModTest_Start();
    EXPECT_EQ(Mod_LoadByName("progs/gone.mdl", 0), nullptr);
    EXPECT_EQ(mod_numknown, 0);

    // Not the newest: the record stays, still to be loaded.
    model_t *older = Mod_FindName("progs/gone.mdl");
    // A second name makes gone.mdl the older of two records, so its failed load can't be undone by
    // taking the last record off the registry.
    Mod_FindName("progs/newer.mdl");
    EXPECT_EQ(Mod_LoadModel(older, 0), nullptr);
    EXPECT_EQ(mod_numknown, 2);
    EXPECT_EQ(older->needs_load, 1);

    // Searched for again once it exists.
    ModTest_WriteGameFile("progs/gone.mdl", ModTest_AliasModel());
    EXPECT_EQ(Mod_LoadModel(older, 0), older);
    EXPECT_EQ(older->type, mod_alias);

    // With the crash flag the game ends, which a dedicated server does not outlive.
    EXPECT_EQ(Test_ExpectFatal([] { Mod_LoadByName("progs/never.mdl", 1); }),
              "Host_Error: Mod_LoadModel: progs/never.mdl not found\n");
    // Still the two records from before: the one for never.mdl was already dropped when the error
    // ended the load.
    EXPECT_EQ(mod_numknown, 2);
}

TEST(ModMain, ALoadedModelIsNotReadAgain) {
    ModTest_Start();
    model_t *world = ModTest_Load("maps/rooms.bsp", ModTest_MapBytes(MOD_ROOMS_MAP));
    // With the file gone and the crash flag set, a second read would end in a fatal error. Getting
    // the same record back shows that the loaded model was used as it was.
    remove((mod_test_base + "/kelvane/maps/rooms.bsp").c_str());
    EXPECT_EQ(Mod_LoadByName("maps/rooms.bsp", 1), world);
}

TEST(ModMain, AForgottenRecordIsClearedBeforeItsSlotIsReused) {
    ModTest_Start();
    model_t *flame = ModTest_Load("progs/flame.mdl", ModTest_AliasModel());
    // These fields must be set now, or finding them at zero in the reused slot would prove
    // nothing.
    ASSERT_TRUE(flame->noshadow && flame->fullbright && flame->cache_size > 0);
    // The cache lost it and its file is gone: the reload fails and the newest record goes.
    Cache_Free(&flame->cache);
    // Losing the cached data alone would only lead to a fresh read from disk. The file has to go
    // too for the load to fail.
    remove((mod_test_base + "/kelvane/progs/flame.mdl").c_str());
    EXPECT_EQ(Mod_LoadModel(flame, 0), nullptr);
    EXPECT_EQ(mod_numknown, 0);

    model_t *other = Mod_FindName("progs/other.mdl");
    // The new name gets the same slot, so a pointer kept to a forgotten record now refers to a
    // different model.
    EXPECT_EQ(other, flame);
    // mod_brush is also what a cleared record reads as. The type therefore tells nothing about a
    // model until it has been loaded.
    EXPECT_EQ(other->type, mod_brush);
    EXPECT_EQ(other->cache_size, 0);
    EXPECT_EQ(other->noshadow + other->fullbright + other->flags + other->frame_count, 0);
    EXPECT_EQ(other->cache.data, nullptr);
}

TEST(ModMain, AReloadKeepsNothingOfAnotherKind) {
    ModTest_Start();
    // The same name is a map in one game directory and an alias model in the next.
    model_t *model = ModTest_Load("progs/x.mdl", ModTest_MapBytes(MOD_ROOMS_MAP));
    ASSERT_EQ(model->type, mod_brush);
    // Without the reset the map would still count as loaded, and the next load would return it
    // without looking at the new file.
    Mod_ResetAll();
    ModTest_WriteGameFile("progs/x.mdl", ModTest_AliasModel());
    // The record is found by name and keeps its address over the reload, so pointers to it stay
    // good while its contents change kind.
    ASSERT_EQ(Mod_LoadByName("progs/x.mdl", 1), model);
    EXPECT_EQ(model->type, mod_alias);
    EXPECT_EQ(model->nodes, nullptr);
    EXPECT_EQ(model->submodel_count, 0);
    const float point[3] = {0, 0, 0};
    EXPECT_EQ(Test_ExpectFatal([&] { Mod_PointInLeaf(point, model); }),
              "Mod_PointInLeaf: bad model");
}

//==== The level change ========================================================================

TEST(ModMain, ResetAllMarksMapsAndSpritesAndFreesTheWorldsLumps) {
    // Run once for each setting: by default alias models stay cached over a level change, with
    // -freemdl they are freed and have to be loaded again.
    for (bool free_alias : {false, true}) {
        SCOPED_TRACE(free_alias ? "-freemdl" : "default");
        ModTest_Start(free_alias ? std::vector<std::string>{"-freemdl"}
                                 : std::vector<std::string>{});
        model_t *world = ModTest_Load("maps/rooms.bsp", ModTest_MapBytes(MOD_ROOMS_MAP));
        model_t *alias = ModTest_Load("progs/a.mdl", ModTest_AliasModel());
        model_t *sprite = ModTest_Load("sprites/s.spr", ModTest_Sprite());
        // A value other than 0, so that the reset below can be seen.
        alias->reload_count = 3;
        ASSERT_NE(world->visdata, nullptr);

        Mod_ResetAll();
        EXPECT_EQ(mod_free_alias_on, free_alias ? 1 : 0);
        EXPECT_EQ(world->needs_load, 1);
        EXPECT_EQ(sprite->needs_load, 1);
        EXPECT_EQ(world->visdata, nullptr);
        EXPECT_EQ(world->light_data, nullptr);
        EXPECT_EQ(alias->reload_count, 0);
        EXPECT_EQ(alias->needs_load, free_alias ? 1 : 0);
        EXPECT_EQ(alias->cache.data == nullptr, free_alias);
    }
}

TEST(ModMain, McachePrintsEveryRecordAndTheTotal) {
    ModTest_Start();
    Mod_PrintCache_f();
    EXPECT_EQ(Test_TakeConsole(), "Cached models:\n\n0 models (0.0 megabyte)\n");

    model_t *alias = ModTest_Load("progs/a.mdl", ModTest_AliasModel());
    Mod_FindName("maps/none.bsp");
    // Drops whatever the load printed, so that only the listing is compared.
    Test_TakeConsole();
    Mod_PrintCache_f();
    char expected[512];
    // The record that was never loaded has a null pointer and a blank size. Its two spaces after
    // the six-wide field take the place of the "k" and the space in the loaded line, which keeps
    // the colons in one column. It adds nothing to the total, which is therefore the alias model's
    // size alone.
    snprintf(expected, sizeof(expected),
             "Cached models:\n(%8p) %6.1fk : progs/a.mdl\n(%8p) %6s  : maps/none.bsp\n"
             "\n2 models (%.1f megabyte)\n",
             alias->cache.data, alias->cache_size / 1024.0, (void *)nullptr, "",
             alias->cache_size / 1048576.0);
    EXPECT_EQ(Test_TakeConsole(), expected);
}

//==== Leaves and visibility ===================================================================

TEST(ModMain, PointInLeafAgreesWithTheBuilder) {
    ModTest_Start();
    // The builder's walk and the loader get the same bytes, so leaf numbers can be compared
    // directly.
    bytes_t    bytes = ModTest_MapBytes(MOD_ROOMS_MAP);
    bsp_file_t file = ModTest_MapRecords(bytes);
    model_t   *world = ModTest_Load("maps/rooms.bsp", bytes);
    int        checked = 0;
    // Off the 16-unit grid, so no point lies on a plane.
    for (float x = -500.37f; x < 500; x += 23)
        for (float y = -250.37f; y < 250; y += 19)
            for (float z = -60.37f; z < 250; z += 29) {
                const float point[3] = {x, y, z};
                leaf_t *leaf = Mod_PointInLeaf(point, world);
                ASSERT_EQ(leaf - world->leafs, BSP_PointLeaf(file, 0, point))
                    << x << " " << y << " " << z;
                checked++;
            }
    // Guards against a loop that checks next to nothing. The steps give 44 x 27 x 11 = 13068
    // points.
    EXPECT_GT(checked, 1000);

    const float in_pool[3] = {-400, -150, 10}, in_east[3] = {200, 0, 50};
    EXPECT_EQ(Mod_PointInLeaf(in_pool, world)->contents, CONTENTS_WATER);
    EXPECT_EQ(Mod_PointInLeaf(in_east, world)->contents, CONTENTS_EMPTY);

    model_t *alias = ModTest_Load("progs/a.mdl", ModTest_AliasModel());
    EXPECT_EQ(Test_ExpectFatal([&] { Mod_PointInLeaf(in_pool, alias); }),
              "Mod_PointInLeaf: bad model");
    EXPECT_EQ(Test_ExpectFatal([&] { Mod_PointInLeaf(in_pool, nullptr); }),
              "Mod_PointInLeaf: bad model");
}

// Leaf 0 has no bit in a row, so leaf n is bit n - 1: leaf 10 is bit 1 of byte 1. The leaf must be
// 1 or higher.
static bool ModTest_Sees(const byte *row, int leaf) {
    return row[(leaf - 1) / 8] & (1 << ((leaf - 1) % 8));
}

TEST(ModMain, VisibilityRowsAgreeWithTheBuildersRooms) {
    ModTest_Start();
    bytes_t    bytes = ModTest_MapBytes(MOD_ROOMS_MAP);
    bsp_file_t file = ModTest_MapRecords(bytes);
    model_t   *world = ModTest_Load("maps/rooms.bsp", bytes);
    // One bit a leaf, rounded up to whole bytes: 9 leaves need (9 + 7) / 8 = 2.
    int        row_bytes = (world->leaf_count + 7) / 8;
    // leaf_count leaves out leaf 0, so the last valid index is leaf_count itself.
    for (int leaf = 1; leaf <= world->leaf_count; leaf++) {
        std::vector<uint8_t> expected = BSP_LeafRow(file, leaf);
        byte                *row = Mod_LeafVisibility(&world->leafs[leaf], world);
        // Decoded rows share one buffer, mod_vis_row, and the next call overwrites it. The row has
        // to be compared or copied before then.
        ASSERT_EQ(std::vector<uint8_t>(row, row + row_bytes), expected) << "leaf " << leaf;
    }

    // West and pool lie in the same room on either side of the pillar; east is behind the solid
    // block between x -64 and 64.
    const float west[3] = {-128, 100, 100}, east[3] = {200, 0, 50}, pool[3] = {-400, -150, 10};
    int         west_leaf = (int)(Mod_PointInLeaf(west, world) - world->leafs);
    int         east_leaf = (int)(Mod_PointInLeaf(east, world) - world->leafs);
    int         pool_leaf = (int)(Mod_PointInLeaf(pool, world) - world->leafs);
    byte       *row = Mod_LeafVisibility(&world->leafs[west_leaf], world);
    EXPECT_TRUE(ModTest_Sees(row, west_leaf));
    EXPECT_TRUE(ModTest_Sees(row, pool_leaf));
    EXPECT_FALSE(ModTest_Sees(row, east_leaf));
}

TEST(ModMain, LeafZeroAndNovisTwoSeeEverything) {
    ModTest_Start();
    static cvar_t r_novis = {"r_novis", "0"};   // the renderer registers it later
    Cvar_RegisterVariable(&r_novis);
    model_t *world = ModTest_Load("maps/rooms.bsp", ModTest_MapBytes(MOD_ROOMS_MAP));
    int      row_bytes = (world->leaf_count + 7) / 8;
    const float east[3] = {200, 0, 50};
    leaf_t     *leaf = Mod_PointInLeaf(east, world);

    // The address is compared, not just the bytes: leaf 0 gets the shared row without any
    // decoding.
    EXPECT_EQ(Mod_LeafVisibility(&world->leafs[0], world), mod_all_visible_row);
    EXPECT_EQ(mod_all_visible_row[MAX_VIS_ROW - 1], 0xFF);
    // The two calls give the start and end of one range. This works only because both return the
    // same buffer, filled with the same leaf's row.
    std::vector<uint8_t> decoded(Mod_LeafVisibility(leaf, world),
                                 Mod_LeafVisibility(leaf, world) + row_bytes);
    // If this leaf saw everything anyway, the check with r_novis 2 could not tell the two cases
    // apart.
    EXPECT_NE(decoded, std::vector<uint8_t>(row_bytes, 0xFF));

    Cvar_Set("r_novis", "1");   // still decoded: the 3-D view handles 1 itself
    byte *row = Mod_LeafVisibility(leaf, world);
    EXPECT_EQ(std::vector<uint8_t>(row, row + row_bytes), decoded);
    Cvar_Set("r_novis", "2");
    row = Mod_LeafVisibility(leaf, world);
    EXPECT_EQ(std::vector<uint8_t>(row, row + row_bytes), std::vector<uint8_t>(row_bytes, 0xFF));
}

// A zero byte in the visdata is followed by a count of zero bytes; other bytes are copied as they
// are. So 05 00 FF means a 5 and then 255 zeros, more than the row holds, 07 00 lacks its count,
// and 03 just ends. In all three the rest of the row must read 0.
TEST(ModMain, VisibilityDecodingStopsAtTheRowAndAtTheData) {
    static const struct {
        const char          *what;
        std::vector<uint8_t> tail;    // a row appended to the visdata for leaf 1
        std::vector<uint8_t> row;     // the first bytes expected; the rest are 0
    } cases[] = {
        {"a run of zeros longer than the row stops at its end", {0x05, 0x00, 0xFF}, {0x05}},
        {"a zero as the last byte of the data has no count", {0x07, 0x00}, {0x07}},
        {"a row whose data ends early", {0x03}, {0x03}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        bsp_file_t file = ModTest_MapRecords(ModTest_MapBytes(MOD_ROOMS_MAP));
        // The offset is taken before the tail is appended, so it points at the tail's first byte.
        // Being last, the tail ends exactly where the data ends.
        file.leafs[1].visofs = (int32_t)file.visdata.size();
        file.visdata.insert(file.visdata.end(), c.tail.begin(), c.tail.end());
        model_t *world = ModTest_Load("maps/rooms.bsp", BSP_WriteFile(file));
        int      row_bytes = (world->leaf_count + 7) / 8;
        // The filler shows two things: zeros in the row were really written, not left over, and
        // the byte after the row was not touched.
        memset(mod_vis_row, 0xAB, sizeof(mod_vis_row));
        byte *row = Mod_LeafVisibility(&world->leafs[1], world);
        std::vector<uint8_t> expected(row_bytes, 0);
        std::copy(c.row.begin(), c.row.end(), expected.begin());
        EXPECT_EQ(std::vector<uint8_t>(row, row + row_bytes), expected);
        EXPECT_EQ(row[row_bytes], 0xAB);   // nothing written past the row
    }
}

//==== The dedicated server ====================================================================

TEST(ModMain, TheDedicatedServerLoadsEveryKindFromAPackWithoutGL) {
    ModTest_Start();
    bytes_t map = ModTest_MapBytes(MOD_ROOMS_MAP), alias = ModTest_AliasModel(),
            sprite = ModTest_Sprite();
    Test_WritePack(mod_test_base + "/kelvane/pak0.pak",
                   {{"maps/rooms.bsp", std::string(map.begin(), map.end())},
                    {"progs/a.mdl", std::string(alias.begin(), alias.end())},
                    {"sprites/s.spr", std::string(sprite.begin(), sprite.end())}});
    // The pack was written after the start, so the search path is set up again to include it.
    COM_InitSearchPath();
    // Emptied here so that the last check covers the three loads alone.
    Test_TakeConsole();

    model_t *world = Mod_LoadByName("maps/rooms.bsp", 1);
    model_t *model = Mod_LoadByName("progs/a.mdl", 1);
    model_t *spr = Mod_LoadByName("sprites/s.spr", 1);
    EXPECT_EQ(world->type, mod_brush);
    EXPECT_GT(world->node_count, 0);
    EXPECT_EQ(model->type, mod_alias);
    EXPECT_EQ(spr->type, mod_sprite);
    // No texture may reach the upload step on a dedicated server, and the texture numbers below
    // must stay 0 for the same reason.
    EXPECT_TRUE(mod_test_uploads.empty());

    const alias_header_t *header = (const alias_header_t *)Mod_Extradata(model);
    for (int skin = 0; skin < header->skin_count; skin++)
        for (int slot = 0; slot < 4; slot++)
            EXPECT_EQ(header->gl_texture_number[skin][slot], 0);
    const sprite_t *frames = (const sprite_t *)spr->cache.data;
    EXPECT_EQ(frames->frames[0].frame->gl_texture_number, 0);
    // Loading all three kinds prints nothing, warnings included.
    EXPECT_EQ(Test_TakeConsole(), "");
}
