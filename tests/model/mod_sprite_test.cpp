// mod_sprite_test.cpp: sprites made by the sprite writer load with their frames, groups and
// bounds, upload each picture under its frame number, honour nospr32 and gl_oldspr32, and
// broken sprites end in the loader's own message.
#include <string.h>

#include <string>
#include <vector>

#include "model/mod_local.h"
#include "tests/model/mod_fixture.h"
#include "tools/spr_write.h"

//==== Fixtures ================================================================================

static std::string SprTest_TryLoad(const bytes_t &bytes, model_t **out = nullptr) {
    // The name is fixed because the fatal messages and the upload identifiers checked below
    // contain it.
    return ModTest_TryLoad("sprites/test.spr", bytes, out);
}

// The origin is the picture's top left corner relative to its middle: a 2 x 4 picture gets (-1,
// 2). The pixel count follows bytes_per_pixel, so that picture holds 8 bytes in a version 8 sprite
// and 32 in a version 32 one.
static spr_picture_t SprTest_Picture(int width, int height, int bytes_per_pixel) {
    spr_picture_t picture;
    picture.width = width;
    picture.height = height;
    picture.origin_x = -width / 2;
    picture.origin_y = height / 2;
    picture.pixels.assign((size_t)width * height * bytes_per_pixel, 9);
    return picture;
}

//==== Loading =================================================================================

TEST(ModSprite, TheSampleLoadsItsFramesAndGroups) {
    ModTest_Start();
    model_t *model = nullptr;
    // An assertion, because the model is read right after and is still null if the load failed.
    ASSERT_EQ(SprTest_TryLoad(ModTest_SpriteBytes(Spr_MakeSample(TOOL_SPR_VERSION_8)), &model), "");
    EXPECT_EQ(model->type, mod_sprite);
    EXPECT_EQ(model->frame_count, 2);
    const sprite_t *sprite = (const sprite_t *)model->cache.data;
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->max_width, 4);
    EXPECT_EQ(sprite->max_height, 3);
    EXPECT_EQ(sprite->frame_count, 2);

    // The type decides whether the entry's frame or its group may be read, so it is asserted
    // before either pointer is followed.
    ASSERT_EQ(sprite->frames[0].type, MOD_FRAME_SINGLE);
    const sprite_frame_t *single = sprite->frames[0].frame;
    EXPECT_EQ(single->width, 4);
    EXPECT_EQ(single->height, 2);
    // The four edges span the picture exactly: up minus down is its height 2, right minus left its
    // width 4.
    EXPECT_EQ(single->up, 1);
    EXPECT_EQ(single->down, -1);
    EXPECT_EQ(single->left, -2);
    EXPECT_EQ(single->right, 2);

    ASSERT_EQ(sprite->frames[1].type, MOD_FRAME_GROUP);
    const sprite_group_t *group = sprite->frames[1].group;
    ASSERT_EQ(group->count, 2);
    EXPECT_FLOAT_EQ(group->intervals[0], 0.1f);
    EXPECT_FLOAT_EQ(group->intervals[1], 0.25f);
    EXPECT_EQ(group->frames[1]->width, 2);
    EXPECT_EQ(group->frames[1]->up, 2);
    // From 2 down to -1 is a height of 3, the tallest picture of the sample and so its max_height.
    EXPECT_EQ(group->frames[1]->down, -1);

    // Width 4 and height 3, halved in integers.
    EXPECT_EQ(model->mins[0], -2);
    // The y bounds come from the width just as x does, 4 / 2 = 2; only z uses the height, 3 / 2 =
    // 1.
    EXPECT_EQ(model->maxs[1], 2);
    EXPECT_EQ(model->mins[2], -1);
    EXPECT_EQ(model->maxs[2], 1);
    EXPECT_EQ(Test_TakeConsole(), "");
}

TEST(ModSprite, BoundsComeFromTheLargestFrame) {
    ModTest_Start();
    spr_sprite_t sprite = Spr_MakeSample(TOOL_SPR_VERSION_8);
    // Only the sprite's own size fields change while the pictures stay at most 4 x 3. Bounds of 32
    // and 24 therefore show that the loader halves these fields and does not measure the pictures.
    sprite.width = 64;
    sprite.height = 48;
    model_t *model = nullptr;
    ASSERT_EQ(SprTest_TryLoad(ModTest_SpriteBytes(sprite), &model), "");
    EXPECT_EQ(model->mins[0], -32);
    EXPECT_EQ(model->mins[1], -32);
    EXPECT_EQ(model->mins[2], -24);
    EXPECT_EQ(model->maxs[0], 32);
    EXPECT_EQ(model->maxs[2], 24);
}

TEST(ModSprite, EveryPictureIsUploadedUnderItsFrameNumber) {
    for (int version : {TOOL_SPR_VERSION_8, TOOL_SPR_VERSION_32}) {
        SCOPED_TRACE(version);
        // The tests here that look at mod_test_uploads all pass true as the second argument.
        ModTest_Start({}, true);
        // The pictures added below must match the version's pixel size, or the loader would step
        // past them by the wrong number of bytes.
        int          bpp = version == TOOL_SPR_VERSION_32 ? 4 : 1;
        spr_sprite_t sprite = Spr_MakeSample(version);
        // Frame 3 is a group of three: its last picture is frame number 302.
        sprite.frames.push_back({false, {}, {SprTest_Picture(2, 2, bpp)}});
        // Pictures of a group are numbered frame * 100 + position, so this group gives 300, 301
        // and 302, while a single picture keeps the plain frame number.
        sprite.frames.push_back({true, {0.1f, 0.2f, 0.3f},
                                 {SprTest_Picture(2, 2, bpp), SprTest_Picture(4, 2, bpp),
                                  SprTest_Picture(2, 4, bpp)}});
        ASSERT_EQ(SprTest_TryLoad(ModTest_SpriteBytes(sprite)), "");
        std::vector<std::string> names;
        for (const auto &upload : mod_test_uploads) {
            names.push_back(upload.identifier);
            EXPECT_EQ(upload.alpha, 1);
            EXPECT_EQ(upload.mipmap, 1);
            EXPECT_EQ(upload.bytes_per_pixel, bpp);
            EXPECT_EQ(upload.freeable, 0);
        }
        // The whole list is compared in order: pictures are uploaded as they stand in the file,
        // groups included.
        EXPECT_EQ(names, (std::vector<std::string>{
                             "sprites/test.spr_0", "sprites/test.spr_100", "sprites/test.spr_101",
                             "sprites/test.spr_2", "sprites/test.spr_300", "sprites/test.spr_301",
                             "sprites/test.spr_302"}));
        EXPECT_EQ(mod_test_uploads[0].data, sprite.frames[0].pictures[0].pixels);
    }
}

TEST(ModSprite, Nospr32RefusesRgbaSprites) {
    ModTest_Start();
    // Static because registering links the variable itself into the engine's list, which outlives
    // this test's body.
    static cvar_t nospr32 = {"nospr32", "1"};   // the game extras register it later
    Cvar_RegisterVariable(&nospr32);
    EXPECT_EQ(SprTest_TryLoad(ModTest_SpriteBytes(Spr_MakeSample(TOOL_SPR_VERSION_32))),
              "Mod_LoadSpriteModel: precaching spr32 with nospr32 cvar in sprites/test.spr!");
    // The same setting leaves one-byte sprites alone.
    EXPECT_EQ(SprTest_TryLoad(ModTest_SpriteBytes(Spr_MakeSample(TOOL_SPR_VERSION_8))), "");
}

TEST(ModSprite, OldSpr32StepsFramesAtOneBytePerPixel) {
    // Two 2 x 2 frames laid out one byte a pixel, then marked as version 32, with room behind
    // them for the last texture's four bytes a pixel.
    spr_sprite_t sprite;
    sprite.frames.push_back({false, {}, {SprTest_Picture(2, 2, 1)}});
    sprite.frames.push_back({false, {}, {SprTest_Picture(2, 2, 1)}});
    bytes_t bytes = ModTest_SpriteBytes(sprite);
    // The version is the second 4-byte word of the header, stored low byte first. Both versions
    // fit in one byte, so changing byte 4 is enough.
    bytes[4] = TOOL_SPR_VERSION_32;
    // A 2 x 2 texture takes 16 bytes at four a pixel but only 4 were written for the last frame;
    // the 12 added bytes make up the difference.
    bytes.resize(bytes.size() + 12, 0);

    ModTest_Start({}, true);
    Cvar_Set("gl_oldspr32", "1");
    model_t *model = nullptr;
    ASSERT_EQ(SprTest_TryLoad(bytes, &model), "");
    const sprite_t *loaded = (const sprite_t *)model->cache.data;
    EXPECT_EQ(loaded->frames[1].frame->width, 2);
    ASSERT_EQ(mod_test_uploads.size(), 2u);
    // The setting changes only how far the loader steps from frame to frame; the texture itself is
    // still handed on as four bytes a pixel.
    EXPECT_EQ(mod_test_uploads[1].bytes_per_pixel, 4);

    // Read at four bytes a pixel, the second frame's header lies elsewhere.
    ModTest_Start();
    // With gl_oldspr32 no longer set to 1, frame 0 is stepped over as 16 bytes, not 4. Only
    // failure is checked, since the message depends on which bytes are then taken for a header.
    EXPECT_NE(SprTest_TryLoad(bytes), "");
}

// The frames step one byte a pixel, but the texture of each is still read at four: a last
// frame holding only width x height bytes, or one byte short of four a pixel, is refused.
TEST(ModSprite, OldSpr32StillNeedsFourBytesAPixelForTheTexture) {
    static const struct {
        const char *what;
        int         room;           // bytes behind the last frame's one byte a pixel
    } cases[] = {
        {"one byte a pixel only",   0},
        {"one byte short of four", 11},
    };
    spr_sprite_t sprite;
    sprite.frames.push_back({false, {}, {SprTest_Picture(2, 2, 1)}});
    sprite.frames.push_back({false, {}, {SprTest_Picture(2, 2, 1)}});
    // Kept unchanged, as its size enters the expected message and each case starts from a fresh
    // copy of it.
    const bytes_t valid = ModTest_SpriteBytes(sprite);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t bytes = valid;
        bytes[4] = TOOL_SPR_VERSION_32;
        bytes.resize(bytes.size() + c.room, 0);
        ModTest_Start({}, true);
        Cvar_Set("gl_oldspr32", "1");
        // The texture of frame 1 would end 16 bytes after its start, 12 past the valid file's end.
        // With room 0 that is 12 bytes too far, with room 11 just one.
        EXPECT_EQ(SprTest_TryLoad(bytes),
                  "Mod_LoadSpriteFrame: frame 1 is outside file (" +
                      std::to_string(valid.size() + 12) + ", max = " +
                      std::to_string(bytes.size()) + ") in sprites/test.spr");
        // Frame 0 also asks for 16 bytes, but these run on into frame 1's data and still lie
        // inside the file, so it is uploaded before frame 1 is refused.
        EXPECT_EQ(mod_test_uploads.size(), 1u);   // frame 0's only
    }
}

//==== Broken sprites ==========================================================================

TEST(ModSprite, BrokenSpritesEndInTheLoadersMessage) {
    // Each message ends in " in sprites/test.spr" unless it names the sprite itself; {S} is the
    // broken file's size, {V} the valid one's.
    static const struct {
        // In each row just one of fatal and console is set. The 40 in the first two messages is
        // the 36-byte header and the 4-byte type of the first frame, which are checked together: a
        // file of 39 bytes fails like one of 35.
        spr_break_t kind;
        int         version;
        const char *fatal;     // null: the sprite loads
        const char *console;
    } cases[] = {
        {SPR_BREAK_SHORT_HEADER, 1,
         "Mod_LoadSpriteModel: sprite header is outside file (40, max = 35)", nullptr},
        {SPR_BREAK_NO_FRAME_TYPE, 1,
         "Mod_LoadSpriteModel: sprite header is outside file (40, max = 39)", nullptr},
        {SPR_BREAK_VERSION, 1,
         "Mod_LoadSpriteModel: sprites/test.spr has wrong version number (2 should be 1 or 32)",
         nullptr},
        {SPR_BREAK_FRAMES_ZERO, 1, "Mod_LoadSpriteModel: invalid # of frames 0", nullptr},
        {SPR_BREAK_FRAMES_NEGATIVE, 1, "Mod_LoadSpriteModel: invalid # of frames -1", nullptr},
        {SPR_BREAK_FRAMES_PAST_END, 1,
         "Mod_LoadSpriteModel: frame 2 is outside file ({S+4}, max = {S})", nullptr},
        {SPR_BREAK_PICTURE_PAST_END, 1,
         "Mod_LoadSpriteFrame: frame 101 is outside file ({S+2}, max = {S})", nullptr},
        {SPR_BREAK_PICTURE_NEGATIVE, 1,
         "Mod_LoadSpriteFrame: frame 101 is outside file (-1, max = {S})", nullptr},
        {SPR_BREAK_PICTURE_WRAP, 1,
         "Mod_LoadSpriteFrame: frame 101 is outside file (2147483647, max = {S})", nullptr},
        {SPR_BREAK_PICTURE_WRAP_RGBA, 32,
         "Mod_LoadSpriteFrame: frame 101 is outside file (2147483647, max = {S})", nullptr},
        // (2^31 - 1)^2 pixels at four bytes each pass 2^63: the size is held, not wrapped.
        {SPR_BREAK_PICTURE_HUGE, 32,
         "Mod_LoadSpriteFrame: frame 101 is outside file (2147483647, max = {S})", nullptr},
        {SPR_BREAK_TRUNCATE, 1, "Mod_LoadSpriteFrame: frame 101 is outside file ({V}, max = {S})",
         nullptr},
        {SPR_BREAK_GROUP_NEGATIVE, 1, "Mod_LoadSpriteGroup: invalid # of frames -1", nullptr},
        {SPR_BREAK_GROUP_HUGE, 1,
         "Mod_LoadSpriteGroup: intervals is outside file (2147483647, max = {S})", nullptr},
        {SPR_BREAK_INTERVAL_ZERO, 1, "Mod_LoadSpriteGroup: interval 0.000000 <= 0", nullptr},
        {SPR_BREAK_INTERVAL_NEGATIVE, 1, "Mod_LoadSpriteGroup: interval -1.000000 <= 0",
         nullptr},
        {SPR_BREAK_INTERVAL_NAN, 1, "Mod_LoadSpriteGroup: interval nan <= 0", nullptr},
        {SPR_BREAK_FRAME_TYPE, 1, nullptr,
         "\002Mod_LoadSpriteModel: invalid frametype 2 in frame 1 in sprites/test.spr\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(spr_break_names[c.kind]);
        ModTest_Start();
        // Built with the case's version, since some breaks need four-byte pixels to reach the size
        // they test.
        const bytes_t valid = ModTest_SpriteBytes(Spr_MakeSample(c.version));
        bytes_t       bytes = valid;
        std::string   error;
        // The break is made in place and can itself fail. Without this assertion an unbroken
        // sprite would go on to the loader and the case would blame the wrong code.
        ASSERT_TRUE(Spr_Break(bytes, c.kind, error)) << error;
        std::string fatal = SprTest_TryLoad(bytes);
        if (!c.fatal) {
            EXPECT_EQ(fatal, "");
            EXPECT_EQ(Test_TakeConsole(), c.console);
            continue;
        }
        // Fills in the sizes of this very file: {S+4} becomes the broken file's size plus 4, {V}
        // the size before the break.
        std::string expected = ModTest_Sizes(c.fatal, bytes.size(), valid.size());
        // The wrong-version message already has the sprite's name in its middle; the others get it
        // as their ending.
        if (expected.find("sprites/test.spr") == std::string::npos)
            expected += " in sprites/test.spr";
        EXPECT_EQ(fatal, expected);
    }
}

TEST(ModSprite, AGroupOfNoPicturesIsRefused) {
    ModTest_Start();
    spr_sprite_t sprite = Spr_MakeSample(TOOL_SPR_VERSION_8);
    // A group with neither intervals nor pictures, so the count in the file is 0 and there is no
    // first picture to read.
    sprite.frames[1] = {true, {}, {}};
    EXPECT_EQ(SprTest_TryLoad(ModTest_SpriteBytes(sprite)),
              "Mod_LoadSpriteGroup: invalid # of frames 0 in sprites/test.spr");
}

TEST(ModSprite, AHugeFrameCountFailsAtTheFirstMissingFrame) {
    ModTest_Start();
    bytes_t bytes = ModTest_SpriteBytes(Spr_MakeSample(TOOL_SPR_VERSION_8));
    const int32_t count = 0x7fffffff;
    // The frame count lies at byte 24, behind six 4-byte header fields.
    memcpy(&bytes[24], &count, 4);
    // The two real frames load, then the type word of frame 2 would end 4 bytes past the file. The
    // load stops there, however many frames the header claims.
    EXPECT_EQ(SprTest_TryLoad(bytes),
              "Mod_LoadSpriteModel: frame 2 is outside file (" + std::to_string(bytes.size() + 4) +
                  ", max = " + std::to_string(bytes.size()) + ") in sprites/test.spr");
}
