// r_init_test.cpp: the renderer's start-up (texture-number ranges, the multitexture default,
// the commands), the "notexture" checkerboard, the per-map reset (light styles, the sky
// texture), the players' translated skins read back from GL, and "timerefresh".
#include "render/r_local.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "render/r_part.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"
#include "tools/mdl_write.h"

namespace {

//==== Helpers =================================================================================

const char SKY_MAP[] = R"(
vis full
entity worldspawn
  light 200
  box solid -256 -256 -64  256 256 320  wall
  box empty -192 -192 0  192 192 256
  box sky -64 -64 256  0 0 320  sky1
  box sky 64 64 256  128 128 320  skyb
end
)";

// Storage behind cl.scores, which SetPlayer points here. It lives at file scope so the pointer
// stays good after SetPlayer returns, and its two entries match the maxclients of 2 set there.
playerscore_t rtest_scores[2];

// The sample alias model as "progs/player.mdl" (skin 8 x 4 of indices 16..47), or with a
// skin of w x h.
model_t *LoadPlayerModel(int w = 0, int h = 0) {
    // With w left at 0 the sample goes out unchanged. Otherwise a single skin filled with index 20
    // replaces its skins, and every skin coordinate moves to 0 so that none lies outside a smaller
    // skin.
    mdl_model_t m = Mdl_MakeSample();
    if (w) {
        m.skin_width = w;
        m.skin_height = h;
        bytes_t image((size_t)w * h, 20);
        m.skins = {{false, {}, {image}}};
        for (auto &st : m.stverts)
            st.s = st.t = 0;
    }
    bytes_t     bytes;
    std::string error;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
    // in a function that returns the model.
    EXPECT_TRUE(Mdl_Write(m, bytes, error)) << error;
    Test_WriteFile(std::string(com_gamedir) + "/progs/player.mdl", bytes);
    return Mod_LoadByName("progs/player.mdl", 1);
}

// Slot n is drawn by entity n + 1, so the two are filled together. The slot must be 0 or 1, the
// size of rtest_scores. The high four bits of colors pick the top row and the low four the bottom
// row: 0xC3 is top 0xC0, bottom 0x30.
void SetPlayer(int slot, model_t *model, int colors) {
    cl.maxclients = 2;
    cl.scores = rtest_scores;
    rtest_scores[slot].colors = colors;
    cl_entities[slot + 1] = entity_t{};
    cl_entities[slot + 1].model = model;
}

// One texture level read back from GL, four bytes to a texel, row after row: texel (x, y) is at y
// * width + x.
struct texture_image_t {
    int                       width, height;
    std::vector<unsigned int> texels;
};

// Binds with GL directly, so the engine's record is set to a number no texture has; otherwise a
// later bind of the recorded texture could be skipped as already done. A number that never
// received an image gives width and height 0 and no texels.
texture_image_t ReadTexture(int texnum) {
    texture_image_t image = {};
    glBindTexture(GL_TEXTURE_2D, texnum);
    gl_current_texture = -1;        // the bind record no longer names what is bound
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &image.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &image.height);
    image.texels.resize((size_t)image.width * image.height);
    if (!image.texels.empty())
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.texels.data());
    return image;
}

class RInitGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!RTest_Start(320, 240, &why))
            GTEST_SKIP() << why;
        // Drops the start-up output, so a test that compares the whole console text sees only what
        // it caused itself.
        Test_TakeConsole();
    }
};

//==== Start-up ================================================================================

TEST(RInit, NoTextureIsATwoByTwoCheckerboardOnEveryMipLevel) {
    Test_StartEngine();
    R_BuildNoTexture();
    ASSERT_NE(r_notexture, nullptr);
    EXPECT_STREQ(r_notexture->name, "notexture");
    EXPECT_EQ(r_notexture->width, 16);
    EXPECT_EQ(r_notexture->height, 16);
    // Each level is split into four squares, 255 where x and y fall in the same half and 0 where
    // they differ. Level 1 is 8 wide, so (4, 3) is right half, upper half: byte 3 * 8 + 4 = 28,
    // value 0.
    struct {
        int level, x, y, index;
    } cases[] = {
        {0, 0, 0, 255},  {0, 7, 7, 255},  {0, 8, 0, 0},  {0, 0, 8, 0},
        {0, 8, 8, 255},  {0, 15, 15, 255}, {1, 3, 3, 255}, {1, 4, 3, 0},
        {2, 1, 2, 0},    {2, 2, 2, 255},  {3, 0, 0, 255}, {3, 1, 0, 0},
        {3, 0, 1, 0},    {3, 1, 1, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.x << "," << c.y);
        int         size = 16 >> c.level;
        // The offsets count bytes from the start of the texture structure itself, hence the cast
        // before adding.
        const byte *pixels = (const byte *)r_notexture + r_notexture->offsets[c.level];
        EXPECT_EQ(pixels[c.y * size + c.x], c.index);
    }
    // The levels lie end to end without gaps: 16 x 16, 8 x 8 and 4 x 4 bytes.
    EXPECT_EQ(r_notexture->offsets[1] - r_notexture->offsets[0], 256);
    EXPECT_EQ(r_notexture->offsets[2] - r_notexture->offsets[1], 64);
    EXPECT_EQ(r_notexture->offsets[3] - r_notexture->offsets[2], 16);
}

TEST_F(RInitGL, StartUpTakesSeventyFiveTextureNumbersAndRegistersTheCommands) {
    for (int mtex : {0, 1}) {
        SCOPED_TRACE(mtex);
        std::string why;
        ASSERT_TRUE(RTest_Start(320, 240, &why)) << why;
        // Both registries are emptied on each pass, so the commands and variables found below come
        // from this start-up. The texture variables are registered after the reset, which would
        // otherwise wipe them.
        Cmd_ResetState();
        Cmd_Init();
        Cvar_ResetState();
        GL_RegisterTextureVars();
        // The next free number is read just before the call, since the start of the window may
        // already have used some. All later checks are relative to it.
        int saved = gl_mtexable, first = gl_next_texnum;
        gl_mtexable = mtex;
        R_InitRenderer();
        gl_mtexable = saved;
        // The five particle textures in their order, then 64 player skins and 6 sky faces.
        const int particles[5] = {r_particle_dot_texture, r_particle_smoke_texture,
                                  r_particle_glow_texture, r_particle_sphere_texture,
                                  r_particle_smoke_sprite_texture};
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(particles[i], first + i) << "particle texture " << i;
        // 5 particle textures put the skins at first + 5, 64 skins put the sky at first + 69, and
        // 6 faces end at first + 75.
        EXPECT_EQ(r_player_texture_base, first + 5);
        EXPECT_EQ(r_sky_box_texture_base, first + 69);
        EXPECT_EQ(gl_next_texnum, first + 75);
        EXPECT_NE(Cvar_Find("r_particles"), nullptr);
        // A multitexture card takes the single-pass path by default.
        EXPECT_EQ(gl_texsort.value, mtex ? 0 : 1);
        for (const char *name : {"timerefresh", "pointfile", "loadsky", "sky", "lightmaps"})
            EXPECT_TRUE(Cmd_IsCommand(name)) << name;
        EXPECT_EQ(r_clearcolor.value, 251);
    }
}

//==== Per map =================================================================================

TEST_F(RInitGL, NewMapResetsStylesAndTakesTheFirstSkyTexture) {
    // A value the map load does not produce, so the 264 below must have been written by the load.
    for (int &value : r_light_style_values)
        value = 7;
    model_t *world = RTest_LoadMap(SKY_MAP);
    for (int value : r_light_style_values)
        ASSERT_EQ(value, 264);
    ASSERT_GE(r_sky_texture_index, 0);
    ASSERT_LT(r_sky_texture_index, world->texture_count);
    int first_sky = -1, skies = 0;
    for (int i = 0; i < world->texture_count; i++) {
        // Entries of the texture list can be null. The prefix matches both sky1 and skyb.
        if (!world->textures[i] || strncmp(world->textures[i]->name, "sky", 3))
            continue;
        skies++;
        if (first_sky < 0)
            first_sky = i;
    }
    EXPECT_EQ(skies, 2);
    // The first in the world's texture list wins, so the test looks that up instead of assuming
    // the order in the map text.
    EXPECT_EQ(r_sky_texture_index, first_sky);
    std::string console = Test_TakeConsole();
    size_t      at = console.find("R_NewMap: multiple sky textures\n");
    EXPECT_NE(at, std::string::npos) << console;
    // The message is 32 characters with its line end, so this search begins just after it.
    EXPECT_EQ(console.find("multiple sky textures", at + 32), std::string::npos) << "once";
    EXPECT_EQ(r_world_entity.model, world);
    EXPECT_EQ(r_view_leaf, nullptr);
}

//==== Player skins ============================================================================

TEST_F(RInitGL, PlayerSkinTranslatesTheColourRowsAndFitsTheCard) {
    model_t *model = LoadPlayerModel();
    // Top 0xC0 runs backwards: index 16 + i becomes 0xCF - i; the bottom rows (96..111) are
    // not in the skin, and 32..47 stay as they are.
    SetPlayer(1, model, 0xC3);
    // Large enough not to limit the 512 x 256 result.
    Cvar_Set("gl_max_size", "1024");
    R_TranslatePlayerSkin(1);
    texture_image_t image = ReadTexture(r_player_texture_base + 1);
    ASSERT_EQ(image.width, 512);
    ASSERT_EQ(image.height, 256);
    // The 8 x 4 skin is stretched 64 times each way, so (0, 64) is skin texel (0, 1). Its index is
    // 16 + 8 = 24, which becomes 0xCF - 8 = 0xC7.
    struct {
        int x, y, index;
    } cases[] = {
        // Skin texel (0, 0) is left out: the loader's flood fill of the background may
        // change it.
        {64, 0, 0xce},         // skin (1, 0): 17
        {511, 0, 0xc8},        // skin (7, 0): 23
        {64, 63, 0xce},        // still skin row 0
        {0, 64, 0xc7},         // skin (0, 1): 24
        {511, 127, 0xc0},      // skin (7, 1): 31
        {0, 128, 32},          // skin (0, 2): untouched
        {511, 255, 47},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Alpha is forced on in both values, so only the colours are compared.
        EXPECT_EQ(image.texels[(size_t)c.y * image.width + c.x] | 0xff000000u,
                  vid_rgba_palette[c.index] | 0xff000000u);
    }
}

TEST_F(RInitGL, PlayerSkinSizeFollowsMaxSizeAndPlayerMip) {
    model_t *model = LoadPlayerModel();
    SetPlayer(0, model, 0);
    // Each side starts from 512 x 256, is halved once per gl_playermip step, is capped by
    // gl_max_size and does not drop below 2. With a mip of 8, 512 gives 2, and 256 would give 1
    // but stays at 2. A negative mip counts as 0.
    struct {
        const char *max_size, *playermip;
        int         width, height;
    } cases[] = {
        {"1024", "0", 512, 256}, {"256", "0", 256, 256}, {"512", "1", 256, 128},
        {"512", "8", 2, 2},      {"512", "-3", 512, 256}, {"512", "100", 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_size << " / " << c.playermip);
        Cvar_Set("gl_max_size", c.max_size);
        Cvar_Set("gl_playermip", c.playermip);
        R_TranslatePlayerSkin(0);
        texture_image_t image = ReadTexture(r_player_texture_base);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

TEST_F(RInitGL, PlayerSkinWhoseSizeIsNotAMultipleOfFourIsFatal) {
    // 3 x 5 makes 15 texels. The model still loads; the error comes only when the skin is
    // translated.
    model_t *model = LoadPlayerModel(3, 5);
    SetPlayer(0, model, 0);
    EXPECT_EQ(Test_ExpectFatal([] { R_TranslatePlayerSkin(0); }),
              "R_TranslateSkin: size is not a multiple of 4 in progs/player.mdl");
}

TEST_F(RInitGL, PlayerWithoutAnAliasModelGetsNoSkin) {
    model_t *world = RTest_LoadMap(SKY_MAP);
    struct {
        const char *what;
        model_t    *model;
        int         slot;
    } cases[] = {
        {"no model", nullptr, 0},
        {"a brush model", world, 1},
        {"a slot beyond the server's count", nullptr, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Slot 5 has no entry in rtest_scores, so it is not set up. It relies on the earlier rows
        // having left maxclients at 2.
        if (c.slot < 2)
            SetPlayer(c.slot, c.model, 0x11);
        R_TranslatePlayerSkin(c.slot);
        // Width 0 shows that no image was uploaded under the player's number.
        EXPECT_EQ(ReadTexture(r_player_texture_base + c.slot).width, 0);
    }
}

//==== timerefresh =============================================================================

TEST_F(RInitGL, TimeRefreshDrawsItsViewsAndReports) {
    RTest_LoadMap(SKY_MAP);
    RTest_Camera(0, 0, 64, 0, 0);
    // Read after the map load and camera set-up, so the difference of 128 counts only the frames
    // the command draws.
    int before = r_frame_number;
    Cmd_Execute("timerefresh", CMD_FROM_BUFFER);
    EXPECT_EQ(r_frame_number, before + 128);
    EXPECT_EQ(r_timerefresh_active, 0);
    std::string console = Test_TakeConsole();
    // The time and rate vary from run to run, so only the fixed text around them is checked.
    EXPECT_NE(console.find(" seconds ("), std::string::npos) << console;
    EXPECT_NE(console.find(" fps)\n"), std::string::npos) << console;
}

TEST_F(RInitGL, TimeRefreshWithoutAMapOnlyReports) {
    Cmd_Execute("timerefresh", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "timerefresh: no map loaded\n");
}

}  // namespace
