// gl_texture_test.cpp: the texture manager against a real GL context: what GL holds after an
// upload (level sizes, formats and pixels worked out here from the palette and the input),
// reuse by identifier and checksum, the bind record, freeing, gl_texturemode and the fatal
// limits.
#include "render/gl_texture.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/sys.h"
#include "render/draw.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"

namespace {

// Four bytes a pixel in the order red, green, blue, alpha, row after row without padding. Palette
// indices are kept in plain byte vectors instead.
typedef std::vector<uint8_t> image_t;

//==== The expected images, worked out from the palette and the input ==========================

// A palette in which neighbouring indices differ in every channel.
uint8_t TestPaletteChannel(int index, int channel) {
    // The multipliers are odd, so within a channel no two of the 256 indices share a value. Index
    // 40 gives 283 & 255 = 27, 525 & 255 = 13 and 1171 & 255 = 147.
    static const int mul[3] = {7, 13, 29}, add[3] = {3, 5, 11};
    return (uint8_t)((index * mul[channel] + add[channel]) & 255);
}

void TestSetPalette(void) {
    // Red sits in the lowest byte and alpha in the highest. Index 255 keeps its colour here and
    // only loses its alpha, so the transparent black that TestExpand expects is not a plain
    // palette lookup.
    for (int i = 0; i < 256; i++)
        vid_rgba_palette[i] = (unsigned)TestPaletteChannel(i, 0) |
                              (unsigned)TestPaletteChannel(i, 1) << 8 |
                              (unsigned)TestPaletteChannel(i, 2) << 16 |
                              (i == 255 ? 0u : 255u << 24);
}

// Index 255 is transparent black with alpha, else every index is its colour, alpha 255.
image_t TestExpand(const std::vector<uint8_t> &indices, bool alpha) {
    image_t rgba;
    for (uint8_t index : indices) {
        // Without alpha, index 255 is an ordinary colour, 252, 248, 238, and comes out opaque
        // although its palette entry has alpha 0.
        if (alpha && index == 255) {
            rgba.insert(rgba.end(), {0, 0, 0, 0});
            continue;
        }
        rgba.insert(rgba.end(), {TestPaletteChannel(index, 0), TestPaletteChannel(index, 1),
                                 TestPaletteChannel(index, 2), 255});
    }
    return rgba;
}

// Bilinear weights of 1/256 between a pixel, its right neighbour and the row below, on steps
// that put the first and last output pixels on the first and last input pixels.
image_t TestBilinear(const image_t &in, int iw, int ih, int ow, int oh, bool alpha) {
    image_t out((size_t)ow * oh * 4);
    // Steps are in 1/65536 of a source pixel and divide by the output side less one, so both
    // output sides must be at least 2. From 24 to 32 rows the step is 23 x 65536 / 31 = 48623;
    // rounding down puts output row 31 at 22 + 255/256, a hair before source row 23.
    long ystep = ((long)(ih - 1) * 65536) / (oh - 1), xstep = ((long)(iw - 1) * 65536) / (ow - 1);
    for (int y = 0; y < oh; y++) {
        long fy = y * ystep, row = fy / 65536, yf = (fy / 256) % 256;
        // On the last source row there is nothing below, so the row is paired with itself and the
        // read stays inside the image. The column is handled the same way.
        long below = row + 1 < ih ? row + 1 : row;
        for (int x = 0; x < ow; x++) {
            long fx = x * xstep, col = fx / 65536, xf = (fx / 256) % 256;
            long right = col + 1 < iw ? col + 1 : col;
            for (int c = 0; c < 4; c++) {
                long p = in[(row * iw + col) * 4 + c], s = in[(row * iw + right) * 4 + c];
                long r = in[(below * iw + col) * 4 + c], r2 = in[(below * iw + right) * 4 + c];
                // The four weights add up to 256 x 256 = 65536, so equal inputs come out
                // unchanged, and the division drops the fraction.
                long v = ((256 - yf) * ((256 - xf) * p + xf * s) +
                          yf * ((256 - xf) * r + xf * r2)) / 65536;
                out[((size_t)y * ow + x) * 4 + c] = (uint8_t)(c == 3 && !alpha ? 255 : v);
            }
        }
    }
    return out;
}

image_t TestNearest(const image_t &in, int iw, int ih, int ow, int oh) {
    image_t out;
    // Columns are taken at the middle of each step but rows at its top, and the expected image has
    // to keep that difference. From 40 to 64 columns the step is 40960: column 1 reads 61440 /
    // 65536 = 0 and column 2 reads 102400 / 65536 = 1.
    long step = ((long)iw * 65536) / ow;
    for (int i = 0; i < oh; i++) {
        long row = (long)i * ih / oh;
        for (int j = 0; j < ow; j++) {
            long col = (step / 2 + j * step) / 65536;
            if (col >= iw)
                col = iw - 1;
            out.insert(out.end(), in.begin() + (row * iw + col) * 4,
                       in.begin() + (row * iw + col) * 4 + 4);
        }
    }
    return out;
}

// The next mip level: each byte the mean of its 2 x 2 block, rounded down.
image_t TestHalve(const image_t &in, int w, int h) {
    // The result goes into a new image and the input is left alone. A side of 1 halves to 0 and
    // gives an empty result, so callers use this only when both sides are larger.
    image_t out;
    for (int i = 0; i < h / 2; i++)
        for (int j = 0; j < w / 2; j++)
            for (int c = 0; c < 4; c++) {
                auto at = [&](int y, int x) { return (int)in[((size_t)y * w + x) * 4 + c]; };
                out.push_back((uint8_t)((at(2 * i, 2 * j) + at(2 * i, 2 * j + 1) +
                                         at(2 * i + 1, 2 * j) + at(2 * i + 1, 2 * j + 1)) >> 2));
            }
    return out;
}

// A pattern whose every neighbouring pair differs, with no index 255 unless asked.
std::vector<uint8_t> TestPattern(int w, int h, int seed, bool with_transparent) {
    // The remainder keeps indices at 249 or less, so 255 appears only through the middle pixel set
    // below. Neighbours in a row are 37 apart modulo 250, and the seed shifts the whole pattern.
    std::vector<uint8_t> pixels((size_t)w * h);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)((i * 37 + seed * 11 + i / w * 5) % 250);
    if (with_transparent)
        pixels[pixels.size() / 2] = 255;
    return pixels;
}

// A ring of one colour on another, with a transparent middle: a shape to look at.
std::vector<uint8_t> TestRing(int w, int h) {
    std::vector<uint8_t> pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // r is the squared distance from the centre, as a share of the side, so no root is
            // needed: 0.03 is a radius of about 0.17 and 0.16 a radius of 0.4. The half pixel
            // measures from pixel centres.
            double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5, r = dx * dx + dy * dy;
            pixels[(size_t)y * w + x] = r < 0.03 ? 255 : r < 0.16 ? 40 : 2;
        }
    return pixels;
}

//==== What GL holds ===========================================================================

struct level_t {
    int     width, height;
    image_t rgba;
};

// This asks GL itself and not gl_current_texture, so a test can find out whether the engine's
// record agrees with what is really bound.
int TestBound(void) {
    int bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return bound;
}

// Every level GL has for the texture, read back as RGBA.
std::vector<level_t> TestLevels(int texnum) {
    // Binding directly goes round GL_BindTexture, so its record has to be updated by hand. Left
    // stale, it could make a later GL_BindTexture skip a bind that is needed.
    glBindTexture(GL_TEXTURE_2D, (GLuint)texnum);
    gl_current_texture = texnum;
    std::vector<level_t> levels;
    for (int level = 0; level < 32; level++) {
        level_t l = {};
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &l.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &l.height);
        // GL reports size 0 for a level that was not uploaded, which ends the list; 32 is just an
        // upper bound for the loop.
        if (l.width == 0 || l.height == 0)
            break;
        l.rgba.resize((size_t)l.width * l.height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, l.rgba.data());
        levels.push_back(l);
    }
    return levels;
}

// Tells whether GL stored an alpha component at all. The number of bits is the driver's choice, so
// tests compare the result with zero only.
int TestAlphaBits(int texnum) {
    glBindTexture(GL_TEXTURE_2D, (GLuint)texnum);
    gl_current_texture = texnum;
    int bits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &bits);
    return bits;
}

int TestFilter(int texnum, GLenum which) {
    glBindTexture(GL_TEXTURE_2D, (GLuint)texnum);
    gl_current_texture = texnum;
    int filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, which, &filter);
    return filter;
}

// Levels after the first of a mipmapped texture, built from the expected first level.
void TestExpectMipChain(const std::vector<level_t> &levels) {
    // Each level is checked against the one above it as GL returned it, so an error in level 0
    // passes unnoticed here and the caller has to check that level. The list must not be empty.
    for (size_t i = 1; i < levels.size(); i++) {
        SCOPED_TRACE("level " + std::to_string(i));
        const level_t &above = levels[i - 1];
        EXPECT_EQ(levels[i].width, above.width > 1 ? above.width / 2 : 1);
        EXPECT_EQ(levels[i].height, above.height > 1 ? above.height / 2 : 1);
        // Once one side is 1 there is no 2 x 2 block to average, so only the sizes are checked
        // from there on.
        if (above.width > 1 && above.height > 1) {
            EXPECT_EQ(levels[i].rgba, TestHalve(above.rgba, above.width, above.height));
        }
    }
    // A chain that stops before 1 x 1 is incomplete, and GL would not sample such a texture with a
    // mipmap filter.
    const level_t &last = levels.back();
    EXPECT_TRUE(last.width == 1 && last.height == 1) << last.width << "x" << last.height;
}

void TestCommand(const char *line) {
    Cmd_Execute(line, CMD_FROM_BUFFER);
}

//==== Fixture =================================================================================

cvar_t test_gl_notrans = {"gl_notrans", "0"};

// The suite shares one GL window, while the engine, the texture table and the bind record are set
// up afresh for each test. gl_next_texnum is not set here, so tests that need it compare with the
// value they find at their start.
class GLTexture : public ::testing::Test {
  protected:
    static inline bool        have_gl;
    static inline std::string why;

    // A window that cannot be opened is no failure: the reason is kept in why and each test is
    // then skipped with it.
    static void SetUpTestSuite() {
        have_gl = GLTest_OpenWindow(64, 64, &why);
    }
    static void TearDownTestSuite() {
        if (have_gl)
            GLTest_CloseWindow();
    }

    void SetUp() override {
        if (!have_gl)
            GTEST_SKIP() << why;
        // The engine has to run before variables can be registered, and the skip above leaves
        // before any of this when there is no window.
        Test_StartEngine();
        GL_RegisterTextureVars();
        Cvar_RegisterVariable(&test_gl_notrans);
        TestSetPalette();
        // GL_LoadTexture returns 0 while this entry is null, and some tests replace it, so it is
        // set again each time.
        gl_bind_texture_fn = glBindTexture;
        gl_numtextures = 0;
        // No texture has the number -1, so the first bind on either unit reaches GL. The filters
        // below are also reset, since gl_texturemode changes them.
        gl_current_texture = -1;
        gl_unit_textures[0] = gl_unit_textures[1] = -1;
        gl_filter_min = GL_LINEAR_MIPMAP_NEAREST;
        gl_filter_max = GL_LINEAR;
        sys_dedicated = 0;
        Test_TakeConsole();
    }
};

//==== Uploads: sizes, rounding, limits, formats and pixels ====================================

TEST_F(GLTexture, UploadsHoldTheSizesLevelsAndPixelsTheRulesGive) {
    // Names the way level 0 is worked out from the input: palette colours as they are, brightened,
    // resampled in one of two ways, or halved once.
    enum { PAL, BRIGHT, BILINEAR, NEAREST, PICMIP };
    static const struct {
        const char *what;
        // The alpha field is what the caller asks for and transparent is what the image contains;
        // GL should store alpha only when both are set.
        int         w, h, mipmap, alpha, transparent;
        // The identifiers differ from row to row, so no row gets an earlier row's texture back.
        // They also name the picture files, and "charset" is the one that brings the brightening.
        const char *texquality, *max_size, *picmip, *identifier;
        // By the 1.5 rule 40 counts as 60 and becomes 64, while 48 counts as 72 and becomes 128.
        // Exact rounding takes 24 to 32 where the 1.5 rule takes it to 64.
        int         sw, sh;         // level 0 as GL holds it
        int         pixels;         // how level 0 follows from the input
    } cases[] = {
        {"power of two, mipmapped: kept, full chain", 64, 64, 1, 0, 0, "1", "1024", "0", "wall",
         64, 64, PAL},
        {"power of two, unmipmapped: straight from the data", 32, 16, 0, 0, 0, "1", "1024", "0",
         "plain", 32, 16, PAL},
        {"24 mipmapped rounds exactly to 32", 24, 24, 1, 0, 0, "1", "1024", "0", "m24", 32, 32,
         BILINEAR},
        {"24 unmipmapped takes the 1.5 rule to 64", 24, 24, 0, 0, 0, "1", "1024", "0", "u24", 64,
         64, BILINEAR},
        {"40 x 20 unmipmapped becomes 64 x 32", 40, 20, 0, 0, 0, "1", "1024", "0", "u40", 64, 32,
         BILINEAR},
        {"48 under the 1.5 rule becomes 128", 48, 48, 0, 0, 0, "1", "1024", "0", "u48", 128,
         128, BILINEAR},
        {"256 x 16 stays under the 1.5 rule", 256, 16, 0, 0, 0, "1", "1024", "0", "s1", 256, 16,
         PAL},
        {"256 x 16 stays under exact rounding", 256, 16, 1, 0, 0, "1", "1024", "0", "s2", 256, 16,
         PAL},
        {"gl_texquality 2 keeps the 1.5 rule for mipmaps", 24, 24, 1, 0, 0, "2", "1024", "0",
         "q2", 64, 64, BILINEAR},
        {"gl_texquality 0: plain rounding, nearest sampling", 40, 20, 0, 0, 0, "0", "1024", "0",
         "q0", 64, 32, NEAREST},
        {"a width stretched past twice is halved", 44, 4, 0, 0, 0, "1", "1024", "0", "wide", 64,
         4, BILINEAR},
        {"a height stretched past twice is halved", 5, 44, 0, 0, 0, "1", "1024", "0", "tall", 8,
         64, BILINEAR},
        {"gl_max_size 256 shrinks 512 before mip levels", 512, 512, 1, 0, 0, "1", "256", "0",
         "big", 256, 256, BILINEAR},
        {"gl_max_size 1 gives 2 x 2", 16, 16, 1, 0, 0, "1", "1", "0", "tiny", 2, 2, BILINEAR},
        {"sides below 2 become 2", 1, 1, 0, 0, 0, "1", "1024", "0", "dot", 2, 2, BILINEAR},
        {"gl_picmip 1 drops one level", 64, 64, 1, 0, 0, "1", "1024", "1", "pm1", 32, 32, PICMIP},
        {"gl_picmip leaves unmipmapped textures alone", 64, 64, 0, 0, 0, "1", "1024", "2",
         "pm2", 64, 64, PAL},
        {"alpha with index 255: transparent black", 16, 16, 0, 1, 1, "1", "1024", "0", "hole",
         16, 16, PAL},
        {"alpha with index 255, resampled", 24, 24, 1, 1, 1, "1", "1024", "0", "hole2", 32, 32,
         BILINEAR},
        {"alpha without index 255: three components", 16, 16, 0, 1, 0, "1", "1024", "0",
         "solid", 16, 16, PAL},
        {"the character page is brightened by 10", 16, 16, 0, 1, 1, "1", "1024", "0", "charset",
         16, 16, BRIGHT},
        {"a ring, resampled with alpha", 24, 24, 1, 1, 2, "1", "1024", "0", "ring", 32, 32,
         BILINEAR},
        {"a ring, resampled without alpha", 24, 24, 0, 0, 2, "1", "1024", "0", "ring2", 64, 64,
         BILINEAR},
        {"a ring, sampled nearest", 24, 24, 0, 1, 2, "0", "1024", "0", "ring3", 32, 32,
         NEAREST},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The three variables are set for every row, so no row depends on the settings of the one
        // before.
        Cvar_Set("gl_texquality", c.texquality);
        Cvar_Set("gl_max_size", c.max_size);
        Cvar_Set("gl_picmip", c.picmip);
        // transparent: 0 none, 1 one pixel of index 255, 2 the ring with its transparent middle.
        std::vector<uint8_t> input =
            c.transparent == 2 ? TestRing(c.w, c.h) : TestPattern(c.w, c.h, c.sw, c.transparent);
        // The last four arguments are mipmap, alpha, bytes per pixel and freeable, here one byte
        // per pixel and not freeable.
        int texnum = GL_LoadTexture(c.identifier, c.w, c.h, input.data(), c.mipmap, c.alpha, 1, 0);
        ASSERT_GT(texnum, 0);

        std::vector<level_t> levels = TestLevels(texnum);
        // The checks below index level 0, so the test has to stop here if GL holds nothing.
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels[0].width, c.sw);
        EXPECT_EQ(levels[0].height, c.sh);
        if (c.mipmap) {
            TestExpectMipChain(levels);
        } else {
            EXPECT_EQ(levels.size(), 1u);
        }
        // A caller may ask for alpha on an image without index 255; three components are then
        // enough and GL should have no alpha bits.
        bool has_alpha = c.alpha && c.transparent;
        EXPECT_EQ(TestAlphaBits(texnum) > 0, has_alpha);
        // Unmipmapped textures use gl_filter_max for shrinking too, because a mipmap filter on a
        // single level would leave the texture incomplete.
        EXPECT_EQ(TestFilter(texnum, GL_TEXTURE_MIN_FILTER),
                  c.mipmap ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
        EXPECT_EQ(TestFilter(texnum, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

        // Without alpha GL holds three components and reads alpha back as 255.
        image_t rgba = TestExpand(input, has_alpha);
        image_t expected;
        switch (c.pixels) {
        case PAL:
            expected = rgba;
            break;
        // Ten is added to the colour bytes and held at 255: 244 becomes 254 and 245 becomes 255.
        // Alpha is left out, so the transparent pixel becomes 10, 10, 10, 0.
        case BRIGHT:
            expected = rgba;
            for (size_t i = 0; i < expected.size(); i++)
                if (i % 4 != 3)
                    expected[i] = expected[i] < 245 ? expected[i] + 10 : 255;
            break;
        // Shrinking goes through the same sampling as enlarging, as in the row from 512 to 256.
        // For the 1 x 1 input both steps are 0 and the four outputs are copies of the one pixel.
        case BILINEAR:
            expected = TestBilinear(rgba, c.w, c.h, c.sw, c.sh, has_alpha);
            break;
        case NEAREST:
            expected = TestNearest(rgba, c.w, c.h, c.sw, c.sh);
            break;
        case PICMIP:
            // gl_picmip 1 means that what would have been the second level is uploaded as the
            // first, so one halving of the input is expected.
            expected = TestHalve(rgba, c.w, c.h);
            break;
        }
        EXPECT_EQ(levels[0].rgba, expected);

        // A copy to look at: level 0 over a grey that shows the transparent pixels.
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < levels[0].rgba.size(); i += 4)
            for (int k = 0; k < 3; k++)
                rgb.push_back(levels[0].rgba[i + 3] ? levels[0].rgba[i + k] : 128);
        GLTest_WritePng(GLTest_PictureDir() + "/gl_texture_" + c.identifier + ".png", rgb,
                        levels[0].width, levels[0].height);
    }
}

TEST_F(GLTexture, DeveloperTwoReportsUploadsThatAreNotThePlainPowerOfTwo) {
    Cvar_RegisterVariable(&developer);
    Cvar_Set("developer", "2");
    std::vector<uint8_t> image = TestPattern(24, 24, 1, false);
    GL_LoadTexture("exact", 24, 24, image.data(), 1, 0, 1, 0);      // 32 x 32: plain
    GL_LoadTexture("wider", 24, 24, image.data(), 0, 0, 1, 0);      // 64 x 64
    // The whole console text is compared, which also proves that the 32 x 32 upload printed
    // nothing.
    EXPECT_EQ(Test_TakeConsole(), "GL_Upload32: in:24x24, out:64x64, 'wider'\n");
    Cvar_Set("developer", "0");
}

TEST_F(GLTexture, NothingLoadsBeforeTheBindEntryIsKnown) {
    // SetUp puts the entry back before the next test. Until then a load must return 0 without
    // taking a slot.
    gl_bind_texture_fn = nullptr;
    std::vector<uint8_t> image = TestPattern(4, 4, 1, false);
    EXPECT_EQ(GL_LoadTexture("early", 4, 4, image.data(), 0, 0, 1, 0), 0);
    EXPECT_EQ(gl_numtextures, 0);
}

TEST_F(GLTexture, RgbaUploadsKeepTheirBytes) {
    image_t rgba = TestExpand(TestPattern(8, 8, 3, true), true);
    int texnum = GL_LoadTexture("rgba", 8, 8, rgba.data(), 1, 1, 4, 0);
    std::vector<level_t> levels = TestLevels(texnum);
    // 8 x 8, 4 x 4, 2 x 2 and 1 x 1 make four levels. Four-byte pixels skip the palette, so level
    // 0 must equal the input byte for byte.
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0].rgba, rgba);
    EXPECT_GT(TestAlphaBits(texnum), 0);
    TestExpectMipChain(levels);
}

TEST_F(GLTexture, AnEmptyImageLoadsAsATransparentPairOfPixels) {
    // A null pointer is allowed with size 0: the loader has to warn and supply pixels of its own,
    // which the minimum side of 2 turns into a 2 x 2 level.
    int texnum = GL_LoadTexture("empty", 0, 0, nullptr, 0, 0, 1, 0);
    ASSERT_GT(texnum, 0);
    std::vector<level_t> levels = TestLevels(texnum);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].width, 2);
    EXPECT_EQ(levels[0].height, 2);
    // Alpha is not requested, so it reads back as 255 and the four pixels are opaque black.
    EXPECT_EQ(levels[0].rgba, image_t({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
    EXPECT_NE(Test_TakeConsole().find("GL_LoadTexture: texture 'empty' has size 0\n"),
              std::string::npos);
}

TEST_F(GLTexture, AnOpaqueImageOfOddSizeWarnsAndLoads) {
    std::vector<uint8_t> input = TestPattern(3, 3, 1, false);
    int texnum = GL_LoadTexture("odd", 3, 3, input.data(), 0, 0, 1, 0);
    EXPECT_GT(texnum, 0);
    // 3 x 3 is 9 bytes. The warning starts with a byte of value 2, and the texture is loaded all
    // the same.
    EXPECT_EQ(Test_TakeConsole(), "\2GL_Upload8: size 9 is not a multiple of 4 in 'odd'\n");
}

TEST_F(GLTexture, TheDedicatedServerUploadsNothing) {
    sys_dedicated = 1;
    std::vector<uint8_t> input = TestPattern(4, 4, 1, false);
    // The number is noted first to show that a refused load uses up neither a slot nor a texture
    // number.
    int before = gl_next_texnum;
    EXPECT_EQ(GL_LoadTexture("server", 4, 4, input.data(), 0, 0, 1, 0), 0);
    EXPECT_EQ(gl_numtextures, 0);
    EXPECT_EQ(gl_next_texnum, before);
}

//==== Reuse by identifier and checksum ========================================================

TEST_F(GLTexture, ReuseNeedsTheSameIdentifierChecksumAndSize) {
    std::vector<uint8_t> image = TestPattern(64, 64, 1, false);
    int first = GL_LoadTexture("crate", 64, 64, image.data(), 1, 0, 1, 0);
    ASSERT_GT(first, 0);
    std::string long_name(70, 'x');
    int long_first = GL_LoadTexture(long_name.c_str(), 64, 64, image.data(), 1, 0, 1, 0);

    std::vector<uint8_t> changed = image;
    // One changed value alters the checksum, whereas the exchange below keeps the count of each
    // value and therefore the sum.
    changed[100] ^= 1;
    std::vector<uint8_t> swapped = image;     // the same bytes, two of them exchanged
    std::swap(swapped[0], swapped[1]);
    static const struct {
        const char *what;
        const char *identifier;
        int         which;          // 0 same image, 1 one pixel changed, 2 two pixels swapped
        int         w, h;
        // Reused means that the first number comes back and the table does not grow; otherwise
        // exactly one slot is added. Earlier slots stay, so by the third row two textures are
        // called "crate" and the search must still reach the right one.
        bool        reused;
    } cases[] = {
        {"same identifier and image", "crate", 0, 64, 64, true},
        {"one pixel value changed", "crate", 1, 64, 64, false},
        {"two pixels exchanged: the checksum counts values, not places", "crate", 2, 64, 64,
         true},
        {"another identifier", "barrel", 0, 64, 64, false},
        {"identifiers differ in case", "CRATE", 0, 64, 64, false},
        {"the same bytes as another shape", "crate", 0, 32, 128, false},
        {"an empty identifier never matches", "", 0, 64, 64, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> &data = c.which == 0 ? image : c.which == 1 ? changed : swapped;
        int slots = gl_numtextures;
        int texnum = GL_LoadTexture(c.identifier, c.w, c.h, data.data(), 1, 0, 1, 0);
        EXPECT_EQ(texnum == first, c.reused);
        EXPECT_EQ(gl_numtextures, slots + (c.reused ? 0 : 1));
    }
    // An identifier longer than a slot holds is kept cut, and found again by its cut form.
    EXPECT_EQ(GL_LoadTexture(long_name.c_str(), 64, 64, image.data(), 1, 0, 1, 0), long_first);
    // Slot 1 belongs to the 70-character name, the second texture loaded. A slot has room for 63
    // characters and the terminator.
    EXPECT_EQ(strlen(gl_textures[1].identifier), 63u);
    // Two loads with an empty identifier and the same image must give two numbers, as neither may
    // match a slot.
    EXPECT_NE(GL_LoadTexture("", 64, 64, image.data(), 1, 0, 1, 0),
              GL_LoadTexture("", 64, 64, image.data(), 1, 0, 1, 0));
}

TEST_F(GLTexture, ASlotRecordsTheImageAsPassedIn) {
    std::vector<uint8_t> image = TestPattern(24, 24, 2, false);
    int next = gl_next_texnum;
    int texnum = GL_LoadTexture("record", 24, 24, image.data(), 1, 0, 1, 1);
    EXPECT_EQ(texnum, next);
    EXPECT_EQ(gl_next_texnum, next + 1);
    const gltexture_t &slot = gl_textures[0];
    EXPECT_STREQ(slot.identifier, "record");
    EXPECT_EQ(slot.texnum, texnum);
    // The recorded size is the caller's 24 x 24 and not the uploaded 32 x 32, because a later load
    // is compared by the size it passes in.
    EXPECT_EQ(slot.width, 24);
    EXPECT_EQ(slot.height, 24);
    EXPECT_EQ(slot.mipmap, 1);
    EXPECT_EQ(slot.freeable, 1);
    EXPECT_EQ(slot.bytesperpixel, 1);
    // The n-th occurrence of value v (from 0) adds v + 1 + n.
    int sum = 0, seen[256] = {};
    // Two pixels of value 5 add 6 and then 7, which makes 13. The sum depends on how often a value
    // occurs and not on where.
    for (uint8_t v : image)
        sum += v + 1 + seen[v]++;
    EXPECT_EQ(slot.checksum, sum);
}

//==== Fatal limits ============================================================================

TEST_F(GLTexture, BadImagesAndAFullTableAreFatal) {
    // Four bytes are far fewer than the oversized rows claim, so those sizes must be refused
    // before any pixel is read.
    byte pixel[4] = {};
    static const struct {
        const char *what;
        int         w, h, bpp;
        // The message rounds to whole megabytes: -4 x 4 is -16 bytes and prints as -0M, and 32768
        // x 32769 is 32768 bytes over the limit yet still prints as 1024M. 65536 x 65536 x 4 is
        // 2^34, or 16384M.
        const char *message;
    } cases[] = {
        {"negative width", -4, 4, 1,
         "GL_LoadTexture: texture 'bad' has invalid size (-0M, max = 1024M)"},
        {"more than 2^30 bytes", 32768, 32769, 1,
         "GL_LoadTexture: texture 'bad' has invalid size (1024M, max = 1024M)"},
        {"products past 32 bits", 65536, 65536, 4,
         "GL_LoadTexture: texture 'bad' has invalid size (16384M, max = 1024M)"},
        {"three bytes per pixel", 1, 1, 3, "GL_LoadTexture: unknown bytesperpixel 3 for bad\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Test_ExpectFatal([&] { GL_LoadTexture("bad", c.w, c.h, pixel, 0, 0, c.bpp, 0); }),
                  c.message);
        EXPECT_EQ(gl_numtextures, 0);
    }

    // A different name for each load keeps reuse out of it, so each one takes a slot. The 2 x 1
    // images need only two of the four bytes in pixel.
    for (int i = 0; i < MAX_GL_TEXTURES; i++)
        ASSERT_GT(GL_LoadTexture(("many" + std::to_string(i)).c_str(), 2, 1, pixel, 0, 0, 1, 0),
                  0);
    EXPECT_EQ(gl_numtextures, MAX_GL_TEXTURES);
    EXPECT_EQ(Test_ExpectFatal([&] { GL_LoadTexture("extra", 2, 1, pixel, 0, 0, 1, 0); }),
              "GL_LoadTexture: cache full, max is 2048 textures");
    // A texture loaded before is still found with a full table.
    EXPECT_EQ(GL_LoadTexture("many0", 2, 1, pixel, 0, 0, 1, 0), gl_textures[0].texnum);
}

//==== The image steps =========================================================================

TEST_F(GLTexture, ResamplingReadsOnlyTheSource) {
    // Exact-size buffers, so a read past either end is a sanitizer report.
    static const struct {
        const char *what;
        // Sizes of 1 on either side are where a step or a neighbour could run off the image, and
        // 16383 is the widest input accepted.
        int         iw, ih, ow, oh;
    } cases[] = {
        {"up, odd sizes", 3, 5, 16, 8},     {"down", 100, 60, 64, 32},
        {"one column in", 1, 7, 4, 16},     {"one row in", 9, 1, 16, 2},
        {"one pixel out", 9, 9, 1, 1},      {"one column out", 5, 6, 1, 8},
        {"same size", 8, 8, 8, 8},          {"wide input", 16383, 2, 64, 2},
    };
    for (const char *quality : {"0", "1"}) {
        Cvar_Set("gl_texquality", quality);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", gl_texquality " + quality);
            image_t in((size_t)c.iw * c.ih * 4);
            for (size_t i = 0; i < in.size(); i++)
                in[i] = (uint8_t)(i * 31 % 251);
            image_t out((size_t)c.ow * c.oh * 4);
            GL_ResampleTexture(in.data(), c.iw, c.ih, out.data(), c.ow, c.oh, 1);
            // Nearest sampling ends here because its first output pixel need not be the source's
            // first: for 9 x 9 to 1 x 1 it reads column 4.
            if (quality[0] == '0') {
                EXPECT_EQ(out, TestNearest(in, c.iw, c.ih, c.ow, c.oh));
                continue;
            }
            // TestBilinear divides by the output sides less one, so outputs one pixel wide or high
            // are checked only by their first pixel.
            if (c.ow > 1 && c.oh > 1) {
                EXPECT_EQ(out, TestBilinear(in, c.iw, c.ih, c.ow, c.oh, true));
            }
            // The first output pixel lands on the source's first.
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 4, in.begin()));
        }
    }
}

TEST_F(GLTexture, ResamplingRefusesBadSizes) {
    byte buffer[16] = {};
    static const struct {
        const char *what;
        // The limits are met closely: 16384 is one more than the widest input, 32768 x 32768 is
        // exactly 2^30, and 65541 is the smallest height that reaches 2^30 at width 16383.
        int         iw, ih, ow, oh;
    } cases[] = {
        {"zero input width", 0, 4, 4, 4},
        {"negative output height", 4, 4, 4, -1},
        {"input width 16384", 16384, 1, 2, 2},
        {"in height x out height reaches 2^30", 1, 32768, 1, 32768},
        {"in width x in height reaches 2^30", 16383, 65541, 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char message[128];
        snprintf(message, sizeof message,
                 "GL_ResampleTexture: invalid parameters (in:%dx%d, out:%dx%d)", c.iw, c.ih, c.ow,
                 c.oh);
        // Source and target are the same 16 bytes, which is enough only because a refused call
        // must not read or write them.
        EXPECT_EQ(Test_ExpectFatal([&] {
                      GL_ResampleTexture(buffer, c.iw, c.ih, buffer, c.ow, c.oh, 0);
                  }),
                  message);
    }
}

TEST_F(GLTexture, MipStepsAndRounding) {
    // One row high: nothing is written, the sides still halve.
    image_t row = {10, 20, 30, 40, 50, 60, 70, 80};
    image_t kept = row;
    int w = 2, h = 1;
    GL_NextMipLevel(row.data(), &w, &h);
    EXPECT_EQ(row, kept);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);

    image_t block = {0, 4, 8, 255, 1, 4, 8, 255, 2, 4, 8, 0, 3, 4, 9, 0};
    // The result is written over the start of the block. The channel sums 6, 16, 33 and 510
    // shifted right by 2 give 1, 4, 8 and 127.
    GL_HalveImage(block.data(), 2, 2);
    EXPECT_EQ(image_t(block.begin(), block.begin() + 4), image_t({1, 4, 8, 127}));

    image_t bright = {0, 244, 245, 7, 255, 100, 250, 200};
    // 244 becomes 254, while 245, 250 and 255 end at 255 without wrapping. The alpha bytes 7 and
    // 200 stay as they are.
    GL_BrightenImage(bright.data(), 2, 1, 10);
    EXPECT_EQ(bright, image_t({10, 254, 255, 7, 255, 110, 255, 200}));

    static const struct {
        // Side 0 still gives 1. The rows at 2^30 are there because doubling once more would
        // overflow an int, so the result has to stop at 2^30 even when the 1.5 rule points higher.
        int side, exact;
        const char *texquality;
        int rounded;
    } rounds[] = {
        {0, 0, "1", 1},   {1, 0, "1", 1},   {3, 0, "1", 4},      {40, 0, "1", 64},
        {48, 0, "1", 128}, {48, 1, "1", 64}, {48, 0, "0", 64},    {256, 0, "1", 256},
        {257, 1, "1", 512}, {1 << 30, 0, "1", 1 << 30}, {(1 << 30) - 1, 0, "1", 1 << 30},
    };
    for (const auto &r : rounds) {
        SCOPED_TRACE(r.side);
        Cvar_Set("gl_texquality", r.texquality);
        EXPECT_EQ(GL_RoundTextureSize(r.side, r.exact), r.rounded);
    }
}

//==== Bind record =============================================================================

TEST_F(GLTexture, LoadingATextureKeepsTheBindRecordTrue) {
    std::vector<uint8_t> image = TestPattern(8, 8, 1, false);
    int first = GL_LoadTexture("first", 8, 8, image.data(), 0, 0, 1, 0);
    // A different pixel and, below, a different identifier make the later loads real uploads,
    // which bind a new texture, and not a reuse of the first.
    image[0] ^= 1;
    for (const char *notrans : {"0", "1"}) {
        SCOPED_TRACE(std::string("gl_notrans ") + notrans);
        Cvar_Set("gl_notrans", notrans);
        GL_BindTexture(first);
        // Stopping here if the first bind failed matters, as the checks after the load would then
        // say nothing about the record.
        ASSERT_EQ(TestBound(), first);
        image[1]++;
        int second = GL_LoadTexture(notrans, 8, 8, image.data(), 0, 0, 1, 0);
        // A load leaves its own texture bound in GL, and the record has to name that one. If it
        // still named the first, the bind below would be skipped as redundant.
        EXPECT_EQ(TestBound(), second);
        // The texture bound before the load must really be bound again.
        GL_BindTexture(first);
        EXPECT_EQ(TestBound(), first);
        int mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        // The environment mode is checked only with gl_notrans 1, where the load has to leave
        // GL_MODULATE set.
        if (notrans[0] == '1') {
            EXPECT_EQ(mode, GL_MODULATE);
        }
    }
}

TEST_F(GLTexture, RedundantBindsAreSkippedPerUnit) {
    // Every bind that reaches GL is counted through the bind entry.
    static int binds;
    binds = 0;
    gl_bind_texture_fn = [](GLenum target, GLuint n) {
        binds++;
        glBindTexture(target, n);
    };
    gl_mtexable = 1;
    // Real GL unit names are used so that glActiveTexture switches the context as well, and
    // TestBound then reports the texture of the selected unit.
    gl_tmu0 = GL_TEXTURE0;
    gl_tmu1 = GL_TEXTURE1;
    gl_current_unit = GL_TEXTURE0;
    gl_select_texture_fn = glActiveTexture;

    GL_BindTexture(5);
    GL_BindTexture(5);
    EXPECT_EQ(binds, 1);
    // Changing units stores the current number for unit 0 and takes up unit 1's, which SetUp left
    // at -1; that is why binding 5 again has to reach GL.
    GL_SelectTMU(GL_TEXTURE1);
    GL_BindTexture(5);              // unit 1 has nothing bound yet
    EXPECT_EQ(binds, 2);
    GL_BindTexture(6);
    EXPECT_EQ(TestBound(), 6);
    GL_SelectTMU(GL_TEXTURE0);
    EXPECT_EQ(gl_current_texture, 5);
    GL_BindTexture(5);
    // The three binds are 5 on unit 0, 5 on unit 1 and 6 on unit 1. Returning to unit 0 brings
    // back its recorded 5, so this last bind is skipped.
    EXPECT_EQ(binds, 3);
    EXPECT_EQ(TestBound(), 5);
    GL_SelectTMU(GL_TEXTURE1);
    GL_BindTexture(6);
    EXPECT_EQ(binds, 3);
    EXPECT_EQ(TestBound(), 6);
    // Unit 0 must be selected while switching still works; after gl_mtexable is 0 the context
    // would stay on unit 1 for the tests that follow.
    GL_SelectTMU(GL_TEXTURE0);

    // Without multitexture the unit never changes.
    gl_mtexable = 0;
    GL_SelectTMU(GL_TEXTURE1);
    EXPECT_EQ(gl_current_unit, GL_TEXTURE0);

    // gl_nobind binds the character page for everything.
    draw_char_texture = 9;
    Cvar_Set("gl_nobind", "1");
    GL_BindTexture(5);
    EXPECT_EQ(TestBound(), 9);
    // The variable is switched off again so that later binds get the texture they ask for.
    Cvar_Set("gl_nobind", "0");
}

//==== Level change ============================================================================

TEST_F(GLTexture, FreeingDeletesTheMapTexturesAndKeepsTheOrder) {
    std::vector<uint8_t> image = TestPattern(4, 4, 1, false);
    int numbers[5];
    for (int i = 0; i < 5; i++) {
        // The first pixel is set to i, and the last argument of the load marks textures 0, 2 and 4
        // as freeable while 1 and 3 are kept.
        image[0] = (uint8_t)i;
        numbers[i] = GL_LoadTexture(("t" + std::to_string(i)).c_str(), 4, 4, image.data(), 0, 0,
                                    1, i % 2 == 0);
    }
    GL_FreeMapTextures();
    ASSERT_EQ(gl_numtextures, 2);
    // The kept slots move down to close the gaps, so texture 1 is now in slot 0 and texture 3 in
    // slot 1.
    EXPECT_EQ(gl_textures[0].texnum, numbers[1]);
    EXPECT_EQ(gl_textures[1].texnum, numbers[3]);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(glIsTexture((GLuint)numbers[i]) == GL_TRUE, i % 2 == 1) << i;
    // A freed image loads again under a new number.
    image[0] = 0;
    // Name and image are those of the first load, but its slot is gone, so this has to be a new
    // upload; the number is higher than all five before it.
    int again = GL_LoadTexture("t0", 4, 4, image.data(), 0, 0, 1, 1);
    EXPECT_GT(again, numbers[4]);
}

//==== gl_texturemode ==========================================================================

TEST_F(GLTexture, TextureModeSetsTheFiltersOfMipmappedTextures) {
    std::vector<uint8_t> image = TestPattern(8, 8, 1, false);
    int mipmapped = GL_LoadTexture("mip", 8, 8, image.data(), 1, 0, 1, 0);
    int flat = GL_LoadTexture("flat", 8, 8, image.data(), 0, 0, 1, 0);

    TestCommand("gl_texturemode");
    // The number in brackets is the mode's place in the list counted from 1. This one is the mode
    // SetUp chose.
    EXPECT_EQ(Test_TakeConsole(), "GL_LINEAR_MIPMAP_NEAREST (4)\n");

    static const struct {
        const char *command;
        // The rows build on each other: 7 and gl_bogus are refused and must leave the filters set
        // by the row before. Names are accepted in lower case.
        int         min, mag;       // the filters of the mipmapped texture afterwards
        const char *printed;
    } cases[] = {
        {"gl_texturemode 3", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, ""},
        {"gl_texturemode gl_linear_mipmap_linear", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, ""},
        {"gl_texturemode gl_nearest_mipmap_nearest", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, ""},
        {"gl_texturemode 6", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, ""},
        {"gl_texturemode 7", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
         "bad filter name, available are:\nGL_NEAREST (1)\nGL_LINEAR (2)\n"
         "GL_NEAREST_MIPMAP_NEAREST (3)\nGL_LINEAR_MIPMAP_NEAREST (4)\n"
         "GL_NEAREST_MIPMAP_LINEAR (5)\nGL_LINEAR_MIPMAP_LINEAR (6)\n"},
        {"gl_texturemode gl_bogus", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
         "bad filter name, available are:\nGL_NEAREST (1)\nGL_LINEAR (2)\n"
         "GL_NEAREST_MIPMAP_NEAREST (3)\nGL_LINEAR_MIPMAP_NEAREST (4)\n"
         "GL_NEAREST_MIPMAP_LINEAR (5)\nGL_LINEAR_MIPMAP_LINEAR (6)\n"},
        {"gl_texturemode 1", GL_NEAREST, GL_NEAREST, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        TestCommand(c.command);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
        EXPECT_EQ(TestFilter(mipmapped, GL_TEXTURE_MIN_FILTER), c.min);
        EXPECT_EQ(TestFilter(mipmapped, GL_TEXTURE_MAG_FILTER), c.mag);
        // The flat texture keeps GL_LINEAR even while the mode is a nearest one, since the command
        // passes over textures without mip levels.
        EXPECT_EQ(TestFilter(flat, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(TestFilter(flat, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    }
    TestCommand("gl_texturemode");
    EXPECT_EQ(Test_TakeConsole(), "GL_NEAREST (1)\n");
    // A new upload takes the mode in force.
    int later = GL_LoadTexture("later", 8, 8, image.data(), 1, 0, 1, 0);
    // The command has to change the filters used for new uploads as well as the textures already
    // loaded.
    EXPECT_EQ(TestFilter(later, GL_TEXTURE_MIN_FILTER), GL_NEAREST);

    // This value matches no entry in the mode list, which is the case the special message is for.
    // SetUp restores the filter.
    gl_filter_min = 12345;
    TestCommand("gl_texturemode");
    EXPECT_EQ(Test_TakeConsole(), "current filter is unknown???\n");
}

}  // namespace
