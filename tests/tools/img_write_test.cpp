// img_write_test.cpp: ".lmp" pictures, TGA (types 2 and 10) and PCX byte for byte against the
// format tables, the text form of pictures, the writers' refusals and every broken variant.

#include <gtest/gtest.h>

#include "tests/tools/tool_test.h"
#include "tools/img_write.h"

//==== Fixtures =================================================================================

// RGBA pixels from "RRGGBBAA" words, rows top to bottom.
static bytes_t Rgba(const char *dump) {
    return Hex(dump);
}

// A refusal is reported without stopping the test, so the caller goes on with whatever the writer
// left in the output.
static bytes_t Tga(int width, int height, const bytes_t &rgba, tga_options_t options) {
    bytes_t out;
    std::string error;
    EXPECT_TRUE(Img_WriteTga(width, height, rgba, options, out, error)) << error;
    return out;
}

// Palette entry i is (i, i, i): easy to recognise in a dump.
static bytes_t GreyPalette(void) {
    // The result is 768 bytes, three for each of 256 entries, as Img_WritePcx demands.
    bytes_t palette;
    for (int i = 0; i < 256; i++)
        palette.insert(palette.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i});
    return palette;
}

static bytes_t Pcx(int width, int height, const bytes_t &pixels) {
    bytes_t out;
    std::string error;
    EXPECT_TRUE(Img_WritePcx(width, height, pixels, GreyPalette(), out, error)) << error;
    return out;
}

// The PCX header of a width x height picture, as the format table lays it out.
static std::string PcxHeader(const char *xmax, const char *ymax, const char *bytes_per_line) {
    // The arguments are little-endian words in hex. The first two are the last column and row, not
    // the size: a width of 3 is passed as "0200". The pieces add up to 128 bytes, with the plane
    // count at 65.
    return std::string("0A 05 01 08  0000 0000 ") + xmax + " " + ymax + "  4800 4800  00*48  00" +
           "  01 " + bytes_per_line + " 0100  00*58";
}

static std::string GreyPaletteDump(void) {
    std::string dump = " 0C ";
    // Six digits, a blank and the terminating zero fill the eight characters exactly.
    char word[8];
    for (int i = 0; i < 256; i++) {
        snprintf(word, sizeof(word), "%02X%02X%02X ", i, i, i);
        dump += word;
    }
    return dump;
}

//==== Pictures =================================================================================

TEST(ImgWrite, LmpIsWidthHeightAndPixels) {
    bytes_t out;
    std::string error;
    ASSERT_TRUE(Img_WriteLmp(2, 2, {1, 2, 3, 4}, out, error));
    EXPECT_BYTES(out, Hex("02000000 02000000 01020304"));
    // A side of zero is valid and gives a header without pixels, while a negative side is refused
    // below.
    ASSERT_TRUE(Img_WriteLmp(0, 5, {}, out, error));
    EXPECT_BYTES(out, Hex("00000000 05000000"));

    EXPECT_FALSE(Img_WriteLmp(2, 2, {1, 2, 3}, out, error)) << "pixel count";
    EXPECT_FALSE(Img_WriteLmp(-1, 0, {}, out, error)) << "negative width";

    int width, height;
    bytes_t pixels;
    // Reading the file back checks that reader and writer agree on the layout, with sides that
    // differ so that swapping them would show.
    ASSERT_TRUE(Img_WriteLmp(3, 1, {7, 8, 9}, out, error));
    ASSERT_TRUE(Img_ReadLmp(out, width, height, pixels, error));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(pixels, bytes_t({7, 8, 9}));
}

TEST(ImgWrite, LmpBrokenVariants) {
    // The base is an 8-byte header and four pixels. A height of 3 asks for six pixels. The wrap
    // case has two sides of 65536, whose product is 2^32 and becomes 0 in 32 bits. The huge case
    // has a width of 2^30, which times the height of 2 gives 2^31, one more than a signed 32-bit
    // number holds.
    static const tooltest_variant_t cases[] = {
        {LMP_BREAK_SHORT_HEADER, 7,  0, ""},
        {LMP_BREAK_NEGATIVE,     -1, 0, "FFFFFFFF"},
        {LMP_BREAK_PAST_END,     -1, 4, "03000000"},
        {LMP_BREAK_WRAP,         -1, 0, "00000100 00000100"},
        {LMP_BREAK_HUGE,         -1, 0, "00000040"},
    };
    // A variant added to the enumeration without a row here stops the build.
    static_assert(sizeof(cases) / sizeof(cases[0]) == LMP_BREAK_COUNT, "a row per variant");
    bytes_t base;
    std::string error;
    ASSERT_TRUE(Img_WriteLmp(2, 2, {1, 2, 3, 4}, base, error));
    for (const auto &c : cases) {
        SCOPED_TRACE(lmp_break_names[c.kind]);
        bytes_t bytes;
        ToolTest_ExpectBroken(Img_BreakLmp, base, c.kind, Patched(base, c.size, c.offset, c.dump),
                              &bytes);
        int width, height;
        bytes_t pixels;
        // Matching the expected bytes is not enough: the damage must also be something the reader
        // refuses.
        EXPECT_FALSE(Img_ReadLmp(bytes, width, height, pixels, error))
            << "read back as a valid picture";
    }
}

TEST(ImgWrite, TextPictureGivesItsPixels) {
    // A '#' starts a comment only before the word "pixels"; after it, '#' is an ordinary picture
    // character, here index 12. The carriage return must not count as a fourth pixel, and the
    // empty line at the end is no third row.
    const char *text =
        "# two colours and a transparent corner\n"
        "size 3 2\n"
        "colour . 255\n"
        "colour # 12\n"
        "colour o 0\n"
        "pixels\n"
        "#o.\r\n"                  // a line end of another system
        "..#\n"
        "\n";
    int width, height;
    bytes_t pixels;
    std::string error;
    ASSERT_TRUE(Img_ParseTextPicture(text, width, height, pixels, error)) << error;
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(pixels, bytes_t({12, 0, 255, 255, 255, 12}));
}

TEST(ImgWrite, TextPictureErrorsNameTheirLine) {
    static const struct {
        const char *what;
        const char *text;
        const char *line;
    } cases[] = {
        {"character without colour", "size 2 1\ncolour a 1\npixels\nab\n",        "line 4:"},
        {"row too short",            "size 2 1\ncolour a 1\npixels\na\n",         "line 4:"},
        {"too many rows",            "size 1 1\ncolour a 1\npixels\na\na\n",      "line 5:"},
        {"too few rows",             "size 1 2\ncolour a 1\npixels\na\n",         "line 4:"},
        {"pixels before size",       "colour a 1\npixels\na\n",                   "line 2:"},
        {"index out of range",       "size 1 1\ncolour a 256\npixels\na\n",       "line 2:"},
        {"unknown word",             "size 1 1\nshade a 1\n",                     "line 2:"},
        {"no pixels at all",         "size 1 1\n",                                "line 1:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int width, height;
        bytes_t pixels;
        std::string error;
        EXPECT_FALSE(Img_ParseTextPicture(c.text, width, height, pixels, error));
        // rfind with position 0 can match only at the start, so the error has to begin with the
        // line number.
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << error;
    }
}

//==== TGA ======================================================================================

TEST(ImgWrite, TgaLayoutMatchesTheFormatTable) {
    // 2 x 2: red, green over blue, half-transparent white.
    const bytes_t square = Rgba("FF0000FF 00FF00FF  0000FFFF FFFFFF80");
    // No two pixels are equal and red differs from blue, so a wrong row order or swapped colour
    // channels would change the dump.
    tga_options_t bottom_up_32, top_down_24;
    // The first set of options is left at its defaults, which are 32 bits, bottom row first and no
    // run-length packets.
    top_down_24.bits = 24;
    top_down_24.top_down = true;
    top_down_24.id = "ab";
    // 3 x 2 for runs: A A B / B B C, with A = 102030, B = 405060, C = 708090.
    const bytes_t runs = Rgba("102030FF 102030FF 405060FF  405060FF 405060FF 708090FF");
    tga_options_t rle_top_down, rle_bottom_up;
    rle_top_down.bits = 24;
    rle_top_down.rle = rle_top_down.top_down = true;
    rle_bottom_up.rle = true;

    // These are the first 16 bytes, up to the height; each case adds the pixel size and the
    // descriptor byte. In the descriptor 08 gives the alpha bits and 20 marks the top row as
    // first. Pixels are stored blue, green, red, so A, 102030, appears as 302010.
    static const char *const header = "00 00 02 0000000000 0000 0000 0200 0200";
    // A packet byte holds the count less one, with the high bit set for a run: 81 repeats a pixel
    // twice, 82 three times, and 00 is one raw pixel. In the third case the 82 joins the B that
    // ends the first row to the two that start the second.
    const struct {
        const char   *what;
        int           width, height;
        bytes_t       rgba;
        tga_options_t options;
        std::string   dump;
    } cases[] = {
        {"type 2, 32 bits, bottom row first, 8 alpha bits", 2, 2, square, bottom_up_32,
         std::string(header) + " 20 08  FF0000FF FFFFFF80  0000FFFF 00FF00FF"},
        {"type 2, 24 bits, top row first, identifier", 2, 2, square, top_down_24,
         "02 00 02 0000000000 0000 0000 0200 0200 18 20  \"ab\"  0000FF 00FF00  FF0000 FFFFFF"},
        {"type 10: runs, one crossing the row end, then a raw pixel", 3, 2, runs, rle_top_down,
         "00 00 0A 0000000000 0000 0000 0300 0200 18 20"
         "  81 302010  82 605040  00 908070"},
        {"type 10 bottom-up: stored B B C A A B, runs and single raw pixels", 3, 2, runs,
         rle_bottom_up,
         "00 00 0A 0000000000 0000 0000 0300 0200 20 08"
         "  81 605040FF  00 908070FF  81 302010FF  00 605040FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_BYTES(Tga(c.width, c.height, c.rgba, c.options), Hex(c.dump));
    }
}

TEST(ImgWrite, TgaPacketsHoldAtMost128Pixels) {
    // The packet byte has seven bits for the count less one, so 0x7F, or 0xFF for a run, stands
    // for the maximum of 128.
    tga_options_t options;
    options.rle = true;
    options.bits = 24;
    // 130 equal pixels: a run of 128 and a run of 2.
    bytes_t same;
    for (int i = 0; i < 130; i++)
        same.insert(same.end(), {1, 2, 3, 255});
    EXPECT_BYTES(Tga(130, 1, same, options),
                 Hex("00 00 0A 0000000000 0000 0000 8200 0100 18 00  FF 030201  81 030201"));
    // 129 different pixels: a raw packet of 128, then one of 1.
    bytes_t different;
    for (int i = 0; i < 129; i++)
        different.insert(different.end(), {(uint8_t)i, 0, 0, 255});
    // The size is the 18-byte header, a packet byte with 128 pixels of 3 bytes, and another packet
    // byte with one pixel.
    bytes_t out = Tga(129, 1, different, options);
    ASSERT_EQ(out.size(), 18u + 1 + 128 * 3 + 1 + 3);
    EXPECT_EQ(out[18], 0x7F);
    EXPECT_EQ(out[18 + 1 + 128 * 3], 0x00);
}

TEST(ImgWrite, TgaRefusals) {
    tga_options_t bits16, long_id;
    bits16.bits = 16;
    long_id.id = std::string(256, 'i');
    const bytes_t one = Rgba("01020304");
    // Each row breaks one rule and is otherwise valid. The identifier's length is a single byte,
    // so 255 is its limit, and the width is a 16-bit word. The 65536-wide picture gets all its
    // pixel bytes, so its width alone is the reason for the refusal.
    const struct {
        const char   *what;
        int           width, height;
        bytes_t       rgba;
        tga_options_t options;
    } cases[] = {
        {"16-bit pixels",        1, 1, one, bits16},
        {"256-byte identifier",  1, 1, one, long_id},
        {"no pixels",            0, 1, {}, tga_options_t()},
        {"65536 wide",           65536, 1, bytes_t(65536 * 4), tga_options_t()},
        {"pixel bytes missing",  2, 1, one, tga_options_t()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t out;
        std::string error;
        EXPECT_FALSE(Img_WriteTga(c.width, c.height, c.rgba, c.options, out, error));
    }
}

// The particles' smoke: opaque in the middle, clear at the rim, falling off as (1 - d^2)^2
// with no more than an eighth taken off by the grain; the same puff every run.
TEST(ImgWrite, SmokePuffFadesFromItsMiddleToItsRim) {
    // The size is even, so the puff's centre lies at 16, between pixels 15 and 16, and distances
    // are measured from pixel centres.
    const int size = 32;
    bytes_t   puff = Img_SmokePuff(size);
    ASSERT_EQ(puff.size(), (size_t)size * size * 4);
    EXPECT_EQ(puff, Img_SmokePuff(size));
    // The alpha is the fourth byte of each RGBA pixel.
    auto alpha = [&](int x, int y) { return puff[(y * size + x) * 4 + 3]; };
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // Dividing by 16 puts the rim at distance 1. Outside it, in the corners, fall is
            // negative; its square would be positive again, so the full value is set to 0 there.
            float dx = (x + 0.5f - 16) / 16, dy = (y + 0.5f - 16) / 16;
            float fall = 1 - (dx * dx + dy * dy);
            float full = fall > 0 ? 255 * fall * fall : 0;
            // The half on either side allows for rounding to a whole alpha value, and 7 / 8 is the
            // most the grain may take away.
            EXPECT_LE(alpha(x, y), full + 0.5f);
            EXPECT_GE(alpha(x, y), full * 7 / 8 - 0.5f);
            EXPECT_EQ(puff[(y * size + x) * 4], 200) << "light grey throughout";
        }
    // At (15, 15) the formula gives about 254, and seven eighths of that is about 222, so 220 is
    // within reach with any grain. At (0, 16) it gives about 0.9, which may round to 1.
    EXPECT_GE(alpha(15, 15), 220);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_LE(alpha(0, 16), 1) << "all but clear at the rim";

    bytes_t     out;
    std::string error;
    ASSERT_TRUE(Img_WriteTga(size, size, puff, tga_options_t(), out, error)) << error;
    EXPECT_EQ(out[16], 32) << "32-bit, so the alpha is kept";
}

TEST(ImgWrite, TgaBrokenVariants) {
    // Base: the 3 x 2 run-length file above (bottom-up, 32 bits): packets at 18, 23, 28, 33.
    tga_options_t options;
    options.rle = true;
    const bytes_t base = Tga(3, 2,
                             Rgba("102030FF 102030FF 405060FF  405060FF 405060FF 708090FF"),
                             options);
    ASSERT_EQ(base.size(), 38u);
    // The wider variant asks for 4 x 2 = 8 pixels while the packets give 6. An identifier length
    // of 255 reaches far beyond the 38-byte file. The overrun changes only the packet byte at 33,
    // where five pixels are already out and one is left to fill.
    static const tooltest_variant_t cases[] = {
        {TGA_BREAK_SHORT_HEADER, 17, 0,  ""},
        {TGA_BREAK_TYPE,         -1, 2,  "01"},
        {TGA_BREAK_COLORMAP,     -1, 1,  "01"},
        {TGA_BREAK_BPP,          -1, 16, "10"},
        {TGA_BREAK_TRUNCATE,     37, 0,  ""},
        {TGA_BREAK_ID_LENGTH,    -1, 0,  "FF"},
        {TGA_BREAK_WIDER,        -1, 12, "0400"},
        {TGA_BREAK_RLE_OVERRUN,  -1, 33, "FF"},      // the raw last pixel becomes a run of 128
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == TGA_BREAK_COUNT, "a row per variant");
    ToolTest_ExpectVariants(tga_break_names, Img_BreakTga, base, cases);

    // An overrun needs packets, and a last packet with room to grow.
    std::string error;
    // An uncompressed file has no packet byte to change. A run of 128 already has the largest
    // count, so it cannot be made longer. Both must be refused rather than returned undamaged.
    bytes_t plain = Tga(1, 1, Rgba("01020304"), tga_options_t());
    EXPECT_FALSE(Img_BreakTga(plain, TGA_BREAK_RLE_OVERRUN, error));
    bytes_t full_run;
    for (int i = 0; i < 128; i++)
        full_run.insert(full_run.end(), {9, 9, 9, 255});
    bytes_t run128 = Tga(128, 1, full_run, options);
    EXPECT_FALSE(Img_BreakTga(run128, TGA_BREAK_RLE_OVERRUN, error));
}

//==== PCX ======================================================================================

TEST(ImgWrite, PcxLayoutMatchesTheFormatTable) {
    // A byte from 0xC0 on is a run count in its low six bits. Index 0xC8 would be read as one, so
    // even a single pixel is written as C1 C8. Six bits also limit a run to 63, so 64 equal pixels
    // become FF 09 and one plain 09.
    const struct {
        const char *what;
        int         width, height;
        bytes_t     pixels;
        std::string data;
    } cases[] = {
        {"a run per row; an index from 192 on needs a run of 1", 3, 2,
         {5, 5, 5, 0xC8, 7, 7},
         "C3 05  C1 C8  C2 07"},
        {"single low indices stay single bytes; odd width, no pad", 3, 1,
         {1, 2, 1},
         "01 02 01"},
        {"a run of 64 is 63 and 1", 64, 1,
         bytes_t(64, 9),
         "FF 09  09"},
    };
    // These arrays run parallel to the cases and need an entry for each. The third picture is 64
    // wide: its last column is 63 (3F00) and its line takes 64 bytes (4000).
    const char *xmax[] = {"0200", "0200", "3F00"}, *ymax[] = {"0100", "0000", "0000"},
               *line[] = {"0300", "0300", "4000"};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        SCOPED_TRACE(cases[i].what);
        std::string dump = PcxHeader(xmax[i], ymax[i], line[i]) + "  " + cases[i].data +
                           GreyPaletteDump();
        EXPECT_BYTES(Pcx(cases[i].width, cases[i].height, cases[i].pixels), Hex(dump));
    }
}

TEST(ImgWrite, PcxRefusals) {
    bytes_t out;
    std::string error;
    // 767 bytes is one short of the 768 a full palette takes.
    EXPECT_FALSE(Img_WritePcx(2, 1, {1, 2}, bytes_t(767), out, error)) << "short palette";
    EXPECT_FALSE(Img_WritePcx(2, 2, {1, 2}, GreyPalette(), out, error)) << "pixels missing";
    EXPECT_FALSE(Img_WritePcx(0, 0, {}, GreyPalette(), out, error)) << "no pixels";
}

TEST(ImgWrite, PcxBrokenVariants) {
    // Base: 3 x 2 of the first layout case; data "C3 05 C1 C8 C2 07" at 128, marker at 134.
    const bytes_t base = Pcx(3, 2, {5, 5, 5, 0xC8, 7, 7});
    // 128 bytes of header, 6 of data, and 769 for the marker and the palette.
    ASSERT_EQ(base.size(), 128u + 6 + 769);
    bytes_t no_last_byte = base;
    // Byte 133 is the value of the last run. Taking it out moves the marker up to 133, so the run
    // C2 is left without its value. Patched can only cut at the end, which is why this file is
    // built separately.
    no_last_byte.erase(no_last_byte.begin() + 133);
    static const tooltest_variant_t cases[] = {
        {PCX_BREAK_SHORT_HEADER, 127, 0,   ""},
        {PCX_BREAK_MANUFACTURER, -1,  0,   "0B"},
        {PCX_BREAK_VERSION,      -1,  1,   "04"},
        {PCX_BREAK_ENCODING,     -1,  2,   "00"},
        {PCX_BREAK_BPP,          -1,  3,   "04"},
        {PCX_BREAK_PLANES,       -1,  65,  "03"},
        {PCX_BREAK_MARKER,       -1,  134, "00"},
        {PCX_BREAK_SHORT_DATA,   -2,  0,   ""},       // compared with no_last_byte
        {PCX_BREAK_RUN_OVERRUN,  -1,  132, "FF"},     // the last run of 2 becomes 63
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == PCX_BREAK_COUNT, "a row per variant");
    for (const auto &c : cases) {
        SCOPED_TRACE(pcx_break_names[c.kind]);
        // The -2 has to be tested first, since Patched takes any negative size to mean that the
        // size stays.
        bytes_t expected = c.size == -2 ? no_last_byte : Patched(base, c.size, c.offset, c.dump);
        ToolTest_ExpectBroken(Img_BreakPcx, base, c.kind, expected);
    }

    // A last pixel on its own gets a run byte in front of it.
    bytes_t single = Pcx(3, 1, {1, 2, 1});
    std::string error;
    ASSERT_TRUE(Img_BreakPcx(single, PCX_BREAK_RUN_OVERRUN, error)) << error;
    // The data was 01 02 01. The new FF in front of the last 01 makes the file one byte longer, so
    // the palette marker 0C is now at 132.
    EXPECT_BYTES(bytes_t(single.begin() + 128, single.begin() + 133), Hex("01 02 FF 01 0C"));
    // A last run of 55 or more cannot pass the reader's slack of 8.
    bytes_t long_run = Pcx(60, 1, bytes_t(60, 3));
    // The longest run is 63, so a run of 60 can gain only 3 pixels, which the slack absorbs. The
    // variant is refused because it would damage nothing the reader notices.
    EXPECT_FALSE(Img_BreakPcx(long_run, PCX_BREAK_RUN_OVERRUN, error));
}
