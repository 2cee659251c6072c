// mod_alias_test.cpp: alias models made by the model writer load into one cache block with
// their frames, poses and skins; the name-derived flags and the skin brightness; the flood
// fill of skin backgrounds; broken models end in the loader's own message. The strip and fan
// lists are tested in mod_mesh_test.cpp.
#include <string.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "model/mod_local.h"
#include "tests/model/mod_fixture.h"
#include "tools/mdl_write.h"

//==== Fixtures ================================================================================

static std::string ModTest_TryLoad(const bytes_t &bytes, const char *name = "progs/test.mdl",
                                   model_t **out = nullptr) {
    // The bytes come first here so that the name can be left to its default; the wrapped function
    // takes the name first. The result is the loader's fatal message, or an empty string when the
    // model loaded.
    return ModTest_TryLoad(std::string(name), bytes, out);
}

// The header sits at the start of the model's cache block. Mod_Extradata reads the model again if
// that block is gone, so tests ask for the header after a load instead of keeping a pointer across
// a free.
static const alias_header_t *ModTest_Header(model_t *model) {
    return (const alias_header_t *)Mod_Extradata(model);
}

// The texels entry is a byte offset from the start of the header, not a pointer, so the address
// has to be worked out from the block's current place.
static const byte *ModTest_Skin(model_t *model, int skin) {
    const alias_header_t *header = ModTest_Header(model);
    return (const byte *)header + header->texels[skin];
}

// A sample model whose first skin is the given image.
static mdl_model_t ModTest_WithSkin(const bytes_t &image) {
    // Only the pixels are replaced, while the skin size in the header stays 8 x 4, so the image
    // must hold exactly 32 bytes.
    mdl_model_t model = Mdl_MakeSample();
    model.skins[0].images[0] = image;
    return model;
}

//==== Loading =================================================================================

TEST(ModAlias, TheSampleLoadsIntoOneCacheBlock) {
    ModTest_Start();
    // Taken after the start-up, so that the later comparison shows just what the load itself
    // leaves on the hunk.
    int      mark = Hunk_GetLowMark();
    bytes_t  bytes = ModTest_AliasBytes(Mdl_MakeSample());
    model_t *model = nullptr;
    ASSERT_EQ(ModTest_TryLoad(bytes, "progs/test.mdl", &model), "");
    EXPECT_EQ(Hunk_GetLowMark(), mark);   // moved out of the hunk
    EXPECT_EQ(model->type, mod_alias);
    EXPECT_GT(model->cache_size, 0);
    ASSERT_NE(Cache_Touch(&model->cache), nullptr);

    const alias_header_t *header = ModTest_Header(model);
    EXPECT_EQ(header->skin_count, 2);
    EXPECT_EQ(header->skin_width, 8);
    EXPECT_EQ(header->skin_height, 4);
    // Four is the number of vertices in the file. The count per pose is a separate field,
    // pose_vertex_count, because the poses follow the command lists.
    EXPECT_EQ(header->numverts, 4);
    EXPECT_EQ(header->triangle_count, 4);
    // Two frames give three poses: frame 0 is a single pose, and frame 1 is a group of two whose
    // first pose is therefore number 1.
    EXPECT_EQ(header->frame_count, 2);
    EXPECT_EQ(model->frame_count, 2);
    EXPECT_EQ(header->pose_count, 3);
    // The expected size is the file's byte count over 11, so a file of 440 bytes would give 40.
    // The division leaves a fraction in general, hence the comparison with float tolerance.
    EXPECT_FLOAT_EQ(header->size, bytes.size() * (1.0f / 11));
    EXPECT_EQ(header->eye_position[2], 22);
    EXPECT_EQ(std::string(header->frames[0].name), "base");
    EXPECT_EQ(header->frames[0].pose_count, 1);
    EXPECT_EQ(header->frames[1].first_pose, 1);
    EXPECT_EQ(header->frames[1].pose_count, 2);
    EXPECT_FLOAT_EQ(header->frames[1].interval, 0.1f);
    EXPECT_EQ(header->frames[1].box_max.v[0], 132);

    // Packed bounds 0..132 x 0..128 x 0..192, scaled by 1/4 and moved by (-16, -16, -24); no
    // side nearer the origin than 16.
    EXPECT_EQ(model->mins[0], -16);
    EXPECT_EQ(model->mins[2], -24);
    // 132 / 4 - 16 = 17. In the same way the other sides come to 128 / 4 - 16 = 16 and 192 / 4 -
    // 24 = 24, and the lower ones are the offsets themselves, as their packed value is 0.
    EXPECT_EQ(model->maxs[0], 17);
    EXPECT_EQ(model->maxs[1], 16);
    EXPECT_EQ(model->maxs[2], 24);

    // Every pose holds one vertex per command-list vertex, copied from its own pose.
    const alias_vertex_t *poses =
        (const alias_vertex_t *)((const byte *)header + header->pose_data);
    // The poses lie one after another, so pose p starts at entry p * n. Without the check for n >
    // 0 the loop below would compare nothing.
    int n = header->pose_vertex_count;
    ASSERT_GT(n, 0);
    bool differ = false;
    // Compares pose 0, the single frame, with pose 2, the second of the group, four bytes to a
    // vertex. One difference anywhere is enough, since most vertices are alike in both; if all
    // poses were copied from one source there would be none.
    for (int k = 0; k < n; k++)
        differ |= memcmp(&poses[k], &poses[2 * n + k], 4) != 0;
    EXPECT_TRUE(differ);   // run2 moved vertex 3
    // A valid model loads without a warning, so any text here means that a limit or a type check
    // was hit.
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(ModAlias, AModelThatLostItsCacheBlockIsReadAgain) {
    ModTest_Start();
    model_t *model = nullptr;
    ASSERT_EQ(ModTest_TryLoad(ModTest_AliasBytes(Mdl_MakeSample()), "progs/test.mdl", &model), "");
    // The contents are copied before the block is freed, because a pointer into it would be of no
    // use afterwards. The last 16 bytes counted in cache_size are left out of the comparison.
    std::vector<byte> first((const byte *)Cache_Touch(&model->cache),
                            (const byte *)Cache_Touch(&model->cache) + model->cache_size - 16);
    Cache_Free(&model->cache);
    // Freeing the block does not mark the model for loading: needs_load stays 0, so the lost data
    // has to be noticed from the cache entry itself, which the next call does.
    EXPECT_EQ(model->needs_load, 0);

    const byte *again = (const byte *)Mod_Extradata(model);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(model->reload_count, 2);   // every load counts, the first one too
    // The skin texels of the copy are the filled ones both times; offsets are the same.
    EXPECT_EQ(std::vector<byte>(again, again + first.size()), first);
    Mod_RefreshCache("progs/test.mdl");
    // Neither the refresh nor another lookup by name makes a second model_t; callers that hold the
    // pointer from the first load can go on using it.
    EXPECT_EQ(Mod_LoadByName("progs/test.mdl", 1), model);
}

TEST(ModAlias, FramesBeyond256AreCut) {
    ModTest_Start();
    mdl_model_t model = Mdl_MakeSample();
    // Removes the group of two, so that each remaining frame is one pose and the limit on frames
    // is what the 257 copies run into.
    model.frames.erase(model.frames.begin() + 1);
    while (model.frames.size() < 257)
        model.frames.push_back(model.frames[0]);
    model_t *loaded = nullptr;
    ASSERT_EQ(ModTest_TryLoad(ModTest_AliasBytes(model), "progs/test.mdl", &loaded), "");
    EXPECT_EQ(Test_TakeConsole(),
              "\002Mod_LoadAliasModel: too many frames (257, max = 256) in progs/test.mdl\n");
    // Too many single frames are not fatal: the model loads with the first 256, and the pose count
    // is cut along with the frame count.
    EXPECT_EQ(loaded->frame_count, 256);
    EXPECT_EQ(ModTest_Header(loaded)->pose_count, 256);

    // Poses count too: 255 single frames and a group of two make 257.
    ModTest_Start();
    mdl_model_t grouped = Mdl_MakeSample();
    // Inserting at the front keeps the group last. The 256 frames are within the frame limit by
    // themselves, so it is the group's second pose that goes over.
    while (grouped.frames.size() < 256)
        grouped.frames.insert(grouped.frames.begin(), grouped.frames[0]);
    // Unlike surplus single frames, which are dropped with a warning, a group that does not fit
    // ends the load.
    EXPECT_EQ(ModTest_TryLoad(ModTest_AliasBytes(grouped)),
              "Mod_LoadAliasGroup: invalid # of frames (256, max = 256) in progs/test.mdl");
}

TEST(ModAlias, NullModelHasTheFixedBox) {
    ModTest_Start();
    model_t *model = nullptr;
    ASSERT_EQ(ModTest_TryLoad(ModTest_AliasBytes(Mdl_MakeSample()), "models/null.mdl", &model), "");
    for (int axis = 0; axis < 3; axis++) {
        EXPECT_EQ(model->mins[axis], -16);
        EXPECT_EQ(model->maxs[axis], 16);
    }
}

//==== Skins ===================================================================================

TEST(ModAlias, SkinGroupsFillTheFourSlots) {
    // Image i goes into slot i % 4, so the fifth image lands in slot 0 again. A group of fewer
    // than four then repeats from its start: with three images, slot 3 takes image 3 % 3 = 0.
    static const struct {
        const char      *what;
        int              images;
        std::vector<int> slots;   // image index in each slot
    } cases[] = {
        {"two images alternate", 2, {0, 1, 0, 1}},
        {"three repeat the first", 3, {0, 1, 2, 0}},
        {"five: the fifth overwrites the first", 5, {4, 1, 2, 3}},
        {"one fills all four", 1, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start({}, true);
        mdl_model_t model = Mdl_MakeSample();
        mdl_skin_t &group = model.skins[1];
        // The sample's group has two images, so this shrinks it for one and extends it for three
        // or five. Added images are copies of the first, which means the slots can be told apart
        // by texture number but not by pixels.
        group.images.resize(c.images, group.images[0]);
        // The file holds one interval per image, so both lists must keep the same length.
        group.intervals.resize(c.images, 0.1f);
        model_t *loaded = nullptr;
        ASSERT_EQ(ModTest_TryLoad(ModTest_AliasBytes(model), "progs/test.mdl", &loaded), "");
        // Upload 1 is skin 0; the group's images follow in order.
        ASSERT_EQ(mod_test_uploads.size(), 1u + c.images);
        const alias_header_t *header = ModTest_Header(loaded);
        for (int slot = 0; slot < 4; slot++) {
            // Texture numbers count uploads from 1. The single skin has number 1 in all four
            // slots, and image s of the group has number 2 + s, so three images give 2, 3, 4, 2.
            EXPECT_EQ(header->gl_texture_number[0][slot], 1);
            EXPECT_EQ(header->gl_texture_number[1][slot], 2 + c.slots[slot]) << "slot " << slot;
        }
        EXPECT_EQ(mod_test_uploads[0].identifier, "progs/test.mdl_0");
        // In a group's identifier the image index comes before the skin index: _0_1 is image 0 of
        // skin 1, and the next upload is _1_1. A single skin has just its own index.
        EXPECT_EQ(mod_test_uploads[1].identifier, "progs/test.mdl_0_1");
        if (c.images > 1) {
            EXPECT_EQ(mod_test_uploads[2].identifier, "progs/test.mdl_1_1");
        }
        for (const auto &upload : mod_test_uploads) {
            EXPECT_EQ(upload.mipmap, 1);
            EXPECT_EQ(upload.alpha, 0);
            EXPECT_EQ(upload.bytes_per_pixel, 1);
            EXPECT_EQ(upload.freeable, 0);
            EXPECT_EQ(upload.width * upload.height, 32);
        }
    }
}

TEST(ModAlias, TheBackgroundIsFilledFromItsSurroundings) {
    // An 8 x 4 skin: the left block of colour 9 touches the top-left corner; the rest counts up.
    bytes_t image(32);
    // Columns 0 to 2 get colour 9 and the others 103 to 131, so no texel outside the block shares
    // its colour and the fill has to stop at column 3.
    for (int i = 0; i < 32; i++)
        image[i] = (uint8_t)(i % 8 < 3 ? 9 : 100 + i);
    static const struct {
        const char *what;
        uint8_t     corner;     // top-left colour; 0 keeps the pattern above
        bool        uniform;    // the whole skin is the corner's colour
        bool        filled;
    } cases[] = {
        {"the corner's area takes its neighbours' colour", 0, false, true},
        {"a corner of 255 is left alone", 255, false, false},
        {"a corner of the fill colour 0 is left alone", 200, false, false},
        {"a skin of one colour is left alone", 9, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        bytes_t skin = image;
        // The corner value also picks how the skin is built. 255 changes just the one corner
        // texel, while 200 serves as a marker and never gets into the skin: it turns the left
        // block into colour 0.
        if (c.uniform)
            skin.assign(32, c.corner);
        else if (c.corner == 255)
            skin[0] = 255;
        else if (c.corner == 200)
            for (int i = 0; i < 32; i++)
                skin[i] = i % 8 < 3 ? 0 : skin[i];
        model_t *model = nullptr;
        ASSERT_EQ(ModTest_TryLoad(ModTest_AliasBytes(ModTest_WithSkin(skin)), "progs/test.mdl",
                                  &model),
                  "");
        // The texels are read from the loaded cache block, so they show the skin after any
        // filling, while skin still holds what went into the file.
        const byte *texels = ModTest_Skin(model, 0);
        if (!c.filled) {
            EXPECT_EQ(std::vector<byte>(texels, texels + 32), skin);
            continue;
        }
        for (int i = 0; i < 32; i++) {
            if (i % 8 >= 3) {
                // The fill stays inside the connected area of the corner's colour; texels beyond
                // its edge lend their colour but keep it.
                EXPECT_EQ(texels[i], skin[i]) << i;
                continue;
            }
            // Each filled pixel takes a neighbour outside the area, or one already filled.
            EXPECT_NE(texels[i], 9) << i;
            // This skin contains no 255 when it goes in, so finding one would mean that the fill
            // left a value of its own behind.
            EXPECT_NE(texels[i], 255) << i;
        }
        // Texel 2 borders on texel 3, so it takes that colour, 103. Texels further in get theirs
        // by way of neighbours, so they are checked just for having changed.
        EXPECT_EQ(texels[2], skin[3]);   // next to the first column of the rest
    }
}

// The fill colour is the palette's first pure red entry without alpha (RGBA word 255), so a
// corner of that colour is left alone and one of colour 0 is filled; no such entry means 0.
TEST(ModAlias, TheFillColourComesFromThePalette) {
    static const struct {
        const char *what;
        // The three rows separate the two ways to get a fill colour: with entry 200 the colour is
        // 200, so a corner of 0 differs and is filled; with no such entry it is 0, and the same
        // corner is left alone.
        int         red_entry;   // the palette entry whose word is 255; -1 none
        uint8_t     corner;
        bool        filled;
    } cases[] = {
        {"corner of the red entry", 200, 200, false},
        {"corner 0 with a red entry", 200, 0, true},
        {"corner 0 without one", -1, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        // Static, because the texture table below holds a pointer to it and it has to outlast the
        // load.
        static unsigned int palette[256];
        // The top byte is set in each entry, so none equals 255 by accident: even entry 255
        // becomes 0xFF0000FF. Only the assignment below can make a match.
        for (int i = 0; i < 256; i++)
            palette[i] = 0xFF000000u | (unsigned)i;
        if (c.red_entry >= 0)
            palette[c.red_entry] = 255;
        mod_textures_t table = {};
        table.rgba_palette = palette;
        Mod_SetTextures(&table);
        bytes_t skin(32);
        // The right part runs from 103 to 131, apart from both corner colours, 0 and 200, so the
        // area to fill is always the left three columns.
        for (int i = 0; i < 32; i++)
            skin[i] = (uint8_t)(i % 8 < 3 ? c.corner : 100 + i);
        model_t *model = nullptr;
        ASSERT_EQ(ModTest_TryLoad(ModTest_AliasBytes(ModTest_WithSkin(skin)), "progs/test.mdl",
                                  &model),
                  "");
        const byte *texels = ModTest_Skin(model, 0);
        // The corner is the start of the area, so whether that one texel changed tells whether the
        // fill ran.
        EXPECT_EQ(texels[0] != c.corner, c.filled);
        // The table is local to this pass of the loop, so it is taken out again before it goes out
        // of scope.
        Mod_SetTextures(nullptr);
    }
}

TEST(ModAlias, FireColouredSkinsNeedMoreLight) {
    // Of 32 pixels, 31 are about 97 per cent, 20 are 62.5 and 12 are 37.5, one on each side of the
    // limits of 50 and 75. The last two rows use a full share to show that the name decides before
    // the count.
    static const struct {
        const char *what;
        const char *name;
        uint8_t     colour;    // most of the skin
        int         share;     // pixels of 32 in that colour, the rest colour 7
        int         level0, level1;
        bool        noshadow;
    } cases[] = {
        {"glowing colours above 75 per cent", "progs/a.mdl", 230, 31, 150, 150, true},
        {"glowing colours above 50 per cent", "progs/a.mdl", 230, 20, 125, 125, true},
        {"ember colours count for level 1", "progs/a.mdl", 245, 31, 100, 150, true},
        {"too few", "progs/a.mdl", 230, 12, 0, 0, false},
        {"a fullbright name is not counted", "progs/flame.mdl", 230, 31, 0, 0, true},
        {"a name's own level is kept", "progs/candle.mdl", 230, 31, 125, 125, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ModTest_Start();
        // The corner is filled before counting: a lone pixel of its own takes a neighbour's
        // colour, which the shares below allow for.
        bytes_t skin(32, 7);
        // Colours the skin from its last pixel backwards. Even a share of 31 stops at pixel 1 and
        // leaves the corner free.
        for (int i = 0; i < c.share; i++)
            skin[31 - i] = c.colour;
        // A corner colour found nowhere else limits the fill to this pixel. With 7 here, the whole
        // area of 7 would be filled from the glowing colour beside it and the share would rise. As
        // it is, 31 pixels become 32, while 20 stay 20 because the corner's neighbours are 7.
        skin[0] = 5;
        model_t *model = nullptr;
        ASSERT_EQ(ModTest_TryLoad(ModTest_AliasBytes(ModTest_WithSkin(skin)), c.name, &model), "");
        EXPECT_EQ(model->autobright[0], c.level0);
        EXPECT_EQ(model->autobright[1], c.level1);
        // A skin that is counted as bright also loses its shadow, so the flag follows the levels
        // in the first four rows; for the flame and the candle it comes from the name.
        EXPECT_EQ(model->noshadow != 0, c.noshadow);
    }
}

//==== Name-derived flags ======================================================================

TEST(ModAlias, TheNameSetsTheRenderFlags) {
    // The bits belong to this test alone. They pack ten separate model fields into one number, so
    // a flag that is set without being expected fails a row just as a missing one does.
    enum { SHADOWLESS = 1, FULLBRIGHT = 2, EYES = 4, BOLT = 8, MISSILE = 16, QUAD = 32,
           INVULNERABLE = 64, LANTERN = 128, CANDLE = 256, NOLERP = 512 };
    // The last rows show that the directory and the case of letters count: neither progs/Flame.mdl
    // nor a bare flame.mdl gets anything. The two necro rows differ only in the command line,
    // where -ka1 takes away both of its flags.
    static const struct {
        const char *name;
        int         flags;
        int         autobright[2];
        const char *args;    // an extra command-line word, or null
    } cases[] = {
        {"progs/flame.mdl", SHADOWLESS | FULLBRIGHT, {0, 0}, nullptr},
        {"progs/flame2.mdl", SHADOWLESS | FULLBRIGHT, {0, 0}, nullptr},
        {"progs/eyes.mdl", EYES, {0, 0}, nullptr},
        {"progs/bolt.mdl", SHADOWLESS | BOLT, {0, 0}, nullptr},
        {"progs/bolt2.mdl", SHADOWLESS, {100, 150}, nullptr},
        {"progs/s_light.mdl", SHADOWLESS, {100, 150}, nullptr},
        {"progs/missile.mdl", SHADOWLESS | MISSILE, {0, 0}, nullptr},
        {"progs/quaddama.mdl", QUAD, {0, 0}, nullptr},
        {"progs/invulner.mdl", INVULNERABLE, {0, 0}, nullptr},
        {"maps/flame_big.mdl", SHADOWLESS, {255, 255}, nullptr},
        {"progs/torch.mdl", SHADOWLESS, {255, 255}, nullptr},
        {"progs/bm_reap.mdl", SHADOWLESS, {255, 255}, nullptr},
        {"progs/lantern3.mdl", SHADOWLESS | LANTERN, {150, 150}, nullptr},
        {"progs/braztall.mdl", SHADOWLESS | LANTERN, {150, 150}, nullptr},
        {"progs/candle.mdl", SHADOWLESS | CANDLE, {125, 125}, nullptr},
        {"progs/w_g_key.mdl", 0, {125, 125}, nullptr},
        {"progs/m_s_key.mdl", 0, {125, 125}, nullptr},
        {"progs/catkey.mdl", 0, {125, 125}, nullptr},
        {"progs/end3.mdl", 0, {125, 125}, nullptr},
        {"progs/necro.mdl", SHADOWLESS | NOLERP, {0, 0}, nullptr},
        {"progs/necro.mdl", 0, {0, 0}, "-ka1"},
        {"progs/wraith.mdl", SHADOWLESS | NOLERP, {0, 0}, nullptr},
        {"progs/fish.mdl", SHADOWLESS, {0, 0}, nullptr},
        {"progs/s_spike.mdl", SHADOWLESS, {0, 0}, nullptr},
        {"progs/v_spike.mdl", 0, {0, 0}, nullptr},
        {"progs/plasma_ball.mdl", SHADOWLESS, {0, 0}, nullptr},
        {"progs/tree2.mdl", SHADOWLESS, {0, 0}, nullptr},
        {"progs/wr_spike.mdl", SHADOWLESS, {0, 0}, nullptr},
        {"progs/player.mdl", 0, {0, 0}, nullptr},
        {"progs/Flame.mdl", 0, {0, 0}, nullptr},
        {"flame.mdl", 0, {0, 0}, nullptr},
    };
    // One set of bytes serves all the names. The progs/player.mdl row, with no flags and no light,
    // shows that the sample's skins add nothing, so what a row finds is due to its name.
    const bytes_t bytes = ModTest_AliasBytes(Mdl_MakeSample());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.args ? std::string(" ") + c.args : ""));
        // Each case starts anew because the command-line words are handed over here, and because
        // necro.mdl is loaded twice and must not be found already loaded.
        ModTest_Start(c.args ? std::vector<std::string>{c.args} : std::vector<std::string>{});
        model_t *model = nullptr;
        ASSERT_EQ(ModTest_TryLoad(bytes, c.name, &model), "");
        // The fields are tested for being non-zero, then joined. A failure prints plain numbers:
        // 513, for instance, is 512 + 1, NOLERP with SHADOWLESS.
        int flags = (model->noshadow ? SHADOWLESS : 0) | (model->fullbright ? FULLBRIGHT : 0) |
                    (model->is_eyes ? EYES : 0) | (model->glow_bolt ? BOLT : 0) |
                    (model->glow_missile ? MISSILE : 0) | (model->glow_quad ? QUAD : 0) |
                    (model->glow_invulnerability ? INVULNERABLE : 0) |
                    (model->glow_lantern ? LANTERN : 0) | (model->glow_candle ? CANDLE : 0) |
                    (model->nolerp ? NOLERP : 0);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(model->autobright[0], c.autobright[0]);
        EXPECT_EQ(model->autobright[1], c.autobright[1]);
    }
}

//==== Broken models ===========================================================================

TEST(ModAlias, BrokenModelsEndInTheLoadersMessage) {
    // Offsets in the sample: skins from 84 (single 36 bytes, group 80), texture vertices at
    // 200, triangles at 248, frames at 312. A message that does not name the model ends in
    // " in progs/test.mdl"; {S} is the broken file's size, {V} the valid one's.
    static const struct {
        // In an "outside file" message the first number is where the item would end and max is the
        // file's size: skin 0 needs 84 + 36 = 120 bytes, the texture vertices 200 + 4 * 12 = 248,
        // the triangles 248 + 4 * 16 = 312. An end too large for an int is reported as 2147483647
        // instead of wrapping round. For a vertex index, max is the vertex count, so 4 is already
        // out of range.
        mdl_break_t kind;
        const char *fatal;     // null: the model loads
        // An unknown skin or frame type is only warned about, and an interval of zero or below
        // passes without a word.
        const char *console;   // what a model that loads prints
    } cases[] = {
        {MDL_BREAK_SHORT_HEADER, "Mod_LoadAliasModel: model header is outside file (88, max = 83)",
         nullptr},
        {MDL_BREAK_NO_SKIN_TYPE, "Mod_LoadAliasModel: model header is outside file (88, max = 87)",
         nullptr},
        {MDL_BREAK_VERSION,
         "Mod_LoadAliasModel: progs/test.mdl has wrong version number (7 should be 6)", nullptr},
        {MDL_BREAK_SKINS_ZERO, "Mod_LoadAllSkins: invalid # of skins (0, max = 32)", nullptr},
        {MDL_BREAK_SKINS_MAX, "Mod_LoadAllSkins: invalid # of skins (33, max = 32)", nullptr},
        {MDL_BREAK_SKIN_TALL,
         "Mod_LoadAliasModel: model progs/test.mdl has a skin taller than 1024 (1025)", nullptr},
        {MDL_BREAK_SKIN_WIDTH_ZERO,
         "Mod_LoadAliasModel: model progs/test.mdl has an invalid skin size (0x4)", nullptr},
        {MDL_BREAK_SKIN_WIDTH_NEGATIVE,
         "Mod_LoadAliasModel: model progs/test.mdl has an invalid skin size (-8x4)", nullptr},
        {MDL_BREAK_SKIN_WRAP, "Mod_LoadAllSkins: skin 0 is outside file (2147483647, max = {S})",
         nullptr},
        {MDL_BREAK_VERTS_ZERO, "Mod_LoadAliasModel: model progs/test.mdl has no vertices",
         nullptr},
        {MDL_BREAK_VERTS_MAX,
         "Mod_LoadAliasModel: model progs/test.mdl has too many vertices (4097, max = 4096)",
         nullptr},
        {MDL_BREAK_TRIS_ZERO, "Mod_LoadAliasModel: model progs/test.mdl has no triangles",
         nullptr},
        {MDL_BREAK_TRIS_MAX,
         "Mod_LoadAliasModel: model progs/test.mdl has too many triangles (4097, max = 4096)",
         nullptr},
        {MDL_BREAK_FRAMES_ZERO, "Mod_LoadAliasModel: invalid # of frames 0", nullptr},
        {MDL_BREAK_FRAMES_PAST_END,
         "Mod_LoadAliasModel: frame 2 is outside file ({S+4}, max = {S})", nullptr},
        {MDL_BREAK_CUT_SKIN, "Mod_LoadAllSkins: skin 0 is outside file (120, max = 104)", nullptr},
        {MDL_BREAK_CUT_STVERTS, "Mod_LoadAliasModel: vertices is outside file (248, max = 224)",
         nullptr},
        {MDL_BREAK_CUT_TRIANGLES, "Mod_LoadAliasModel: triangles is outside file (312, max = 280)",
         nullptr},
        {MDL_BREAK_CUT_POSE_HEADER, "Mod_LoadAliasFrame: frame is outside file (340, max = 328)",
         nullptr},
        {MDL_BREAK_TRUNCATE, "Mod_LoadAliasGroup: trivertex is outside file ({V}, max = {S})",
         nullptr},
        {MDL_BREAK_SKIN_GROUP_NEGATIVE, "Mod_LoadAllSkins: invalid # of skins -1 in group 1",
         nullptr},
        {MDL_BREAK_SKIN_GROUP_WRAP,
         "Mod_LoadAllSkins: group 1, skin 0 is outside file (2147483647, max = {S})", nullptr},
        {MDL_BREAK_VERTINDEX_MAX,
         "Mod_LoadAliasModel: invalid triangles[0].vertindex[0] (4096, max = 4)", nullptr},
        {MDL_BREAK_VERTINDEX_NEGATIVE,
         "Mod_LoadAliasModel: invalid triangles[0].vertindex[0] (-1, max = 4)", nullptr},
        {MDL_BREAK_VERTINDEX_PAST_VERTS,
         "Mod_LoadAliasModel: invalid triangles[0].vertindex[0] (4, max = 4)", nullptr},
        {MDL_BREAK_FRAME_GROUP_ZERO, "Mod_LoadAliasGroup: invalid # of frames 0", nullptr},
        {MDL_BREAK_FRAME_GROUP_NEGATIVE, "Mod_LoadAliasGroup: invalid # of frames -1", nullptr},
        {MDL_BREAK_FRAME_GROUP_WRAP,
         "Mod_LoadAliasGroup: intervals is outside file (2147483647, max = {S})", nullptr},
        {MDL_BREAK_SKIN_TYPE, nullptr,
         "\002Mod_LoadAllSkins: invalid skintype 2 in skin 1 in progs/test.mdl\n"},
        {MDL_BREAK_FRAME_TYPE, nullptr,
         "\002Mod_LoadAliasModel: invalid frametype 2 in frame 1 in progs/test.mdl\n"},
        {MDL_BREAK_INTERVAL_ZERO, nullptr, ""},
        {MDL_BREAK_INTERVAL_NEGATIVE, nullptr, ""},
    };
    const bytes_t valid = ModTest_AliasBytes(Mdl_MakeSample());
    for (const auto &c : cases) {
        SCOPED_TRACE(mdl_break_names[c.kind]);
        ModTest_Start();
        // A fresh copy for each case, since Mdl_Break changes the bytes in place and may change
        // their number too.
        bytes_t     bytes = valid;
        std::string error;
        // Stops if the break could not be made; otherwise an intact file would be loaded and the
        // case would fail for a misleading reason.
        ASSERT_TRUE(Mdl_Break(bytes, c.kind, error)) << error;
        std::string fatal = ModTest_TryLoad(bytes);
        if (!c.fatal) {
            EXPECT_EQ(fatal, "");
            EXPECT_EQ(Test_TakeConsole(), c.console);
            continue;
        }
        // Sizes are filled in after the break, because {S} must be the length of the file that was
        // really loaded.
        std::string expected = ModTest_Sizes(c.fatal, bytes.size(), valid.size());
        if (expected.find("progs/test.mdl") == std::string::npos)
            expected += " in progs/test.mdl";
        EXPECT_EQ(fatal, expected);
    }
}

// The loader is chosen by the first four bytes, and a value it does not know goes to the brush
// model loader, which reads the same bytes as a map version.
TEST(ModAlias, AWrongMagicIsTakenForAMap) {
    ModTest_Start();
    bytes_t     bytes = ModTest_AliasBytes(Mdl_MakeSample());
    std::string error;
    ASSERT_TRUE(Mdl_Break(bytes, MDL_BREAK_MAGIC, error)) << error;
    int32_t version;
    // Reads the number back from the broken bytes, so the expected message holds whatever value
    // the break wrote there.
    memcpy(&version, bytes.data(), 4);
    EXPECT_EQ(ModTest_TryLoad(bytes), "Mod_LoadBrushModel: progs/test.mdl has wrong version "
                                      "number (" + std::to_string(version) + " should be 29)");
}
