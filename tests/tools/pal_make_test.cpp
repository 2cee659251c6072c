// pal_make_test.cpp: the palette's layout (ramps, their direction, the glowing colours) and the
// colour map's rules, first on a small palette worked by hand, then on ours.

#include <gtest/gtest.h>

#include "tests/tools/hex_bytes.h"
#include "tools/pal_make.h"

static int Brightness(const bytes_t &palette, int i) {
    return palette[i * 3] + palette[i * 3 + 1] + palette[i * 3 + 2];
}

TEST(PalMake, PaletteEntriesWorkedByHand) {
    bytes_t palette = Pal_MakePalette();
    ASSERT_EQ(palette.size(), 768u);
    static const struct {
        int         index;
        const char *rgb;
    } cases[] = {
        {0,   "000000"},     // black: the transparent ink of the font page
        {1,   "111111"},     // 17 a step
        {15,  "FFFFFF"},
        {16,  "160A04"},     // rust's first step, (22, 10, 4)
        {24,  "845C3E"},     // (22 x 7 + 228 x 8 + 7) / 15 = 132, then 92, 62
        {31,  "E4A470"},
        {128, "DEACF2"},     // row 8 starts bright
        {224, "FF4000"},     // the first flame
        {251, "303440"},     // the default clear colour
        {255, "FF00FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_BYTES(bytes_t(&palette[c.index * 3], &palette[c.index * 3] + 3), Hex(c.rgb));
    }
}

TEST(PalMake, RampsRunTheWayTheColourTranslationExpects) {
    bytes_t palette = Pal_MakePalette();
    // The translation copies rows from 128 on reversed: rows 0-7 brighten with the index,
    // rows 8-13 darken, so a shirt keeps light above and shade below whichever row it takes.
    for (int row = 0; row < 14; row++) {
        SCOPED_TRACE(row);
        for (int i = 1; i < 16; i++) {
            int before = Brightness(palette, row * 16 + i - 1);
            int now = Brightness(palette, row * 16 + i);
            if (row < 8)
                EXPECT_GT(now, before);
            else
                EXPECT_LT(now, before);
        }
    }
    // No two colours below the glows are equal, so the colour map's normal row can only be
    // the identity.
    for (int a = 0; a < TOOL_PAL_FULLBRIGHT; a++)
        for (int b = a + 1; b < TOOL_PAL_FULLBRIGHT; b++)
            ASSERT_FALSE(memcmp(&palette[a * 3], &palette[b * 3], 3) == 0) << a << " and " << b;
}

// Entries 0..3 black, grey 100, grey 200, grey 50; 4..223 black again; from 224 white.
static bytes_t SmallPalette(void) {
    bytes_t palette(768, 0);
    for (int k = 0; k < 3; k++) {
        palette[1 * 3 + k] = 100;
        palette[2 * 3 + k] = 200;
        palette[3 * 3 + k] = 50;
    }
    for (int i = TOOL_PAL_FULLBRIGHT * 3; i < 768; i++)
        palette[i] = 255;
    return palette;
}

TEST(PalMake, ColourMapWorkedByHand) {
    bytes_t map = Pal_MakeColourMap(SmallPalette());
    ASSERT_EQ(map.size(), (size_t)TOOL_COLORMAP_BYTES);
    static const struct {
        const char *what;
        int         level, colour, expected;
    } cases[] = {
        {"row 0 doubles: 100 lit to 200",                       0,  1,   2},
        {"row 0 clamps 400 to 255: 200 wins, the glowing whites don't count", 0, 2, 2},
        {"row 48 halves: (100 x 16 + 16) / 32 = 50",            48, 1,   3},
        {"row 63: 3 is nearest black, lowest index",            63, 1,   0},
        {"row 32: a repeated black stays itself",               32, 5,   5},
        {"row 63: grey 200 lit to 6, black",                    63, 2,   0},
        {"a glowing colour keeps itself when dark",              63, 240, 240},
        {"and when bright",                                      0,  255, 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(map[c.level * 256 + c.colour], c.expected);
    }
    EXPECT_TRUE(Pal_MakeColourMap(bytes_t(767)).empty());
}

TEST(PalMake, OurColourMapKeepsItsRules) {
    bytes_t palette = Pal_MakePalette(), map = Pal_MakeColourMap(palette);
    ASSERT_EQ(map.size(), (size_t)TOOL_COLORMAP_BYTES);
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(map[TOOL_PAL_NORMAL_LEVEL * 256 + c], c) << "the normal row";
        for (int level = 0; level < TOOL_PAL_LEVELS; level++) {
            int lit = map[level * 256 + c];
            if (c >= TOOL_PAL_FULLBRIGHT)
                ASSERT_EQ(lit, c) << "glows ignore light, level " << level;
            else
                ASSERT_LT(lit, TOOL_PAL_FULLBRIGHT) << "light made a glow, level " << level;
        }
        if (c >= TOOL_PAL_FULLBRIGHT)
            continue;
        EXPECT_GE(Brightness(palette, map[c]), Brightness(palette, c)) << "row 0 brightens";
        EXPECT_LE(Brightness(palette, map[63 * 256 + c]), Brightness(palette, c))
            << "row 63 darkens";
    }
}

TEST(PalMake, BrokenVariantsCutTheFile) {
    bytes_t bytes = Pal_MakePalette();
    std::string error;
    ASSERT_TRUE(Pal_Break(bytes, PAL_BREAK_SHORT, error));
    EXPECT_EQ(bytes.size(), 767u);
    ASSERT_TRUE(Pal_Break(bytes, PAL_BREAK_EMPTY, error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(Pal_Break(bytes, PAL_BREAK_SHORT, error)) << "nothing left to cut";
}
