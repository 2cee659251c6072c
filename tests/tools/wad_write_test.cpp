// wad_write_test.cpp: WAD2 archives byte for byte against the format's table (alignment,
// picture lumps, full-length names), the writer's refusals and every broken variant.

#include <gtest/gtest.h>

#include "tests/tools/tool_test.h"
#include "tools/wad_write.h"

// Checks the archive writer from both sides: its output must match hand-written dumps and must
// come back unchanged through Wad_Read. The two-lump archive built from this raw lump and a 2 x 1
// picture is also the base for the broken variants, which are compared with a patched copy of it.
// Its size and offsets are written into that table as numbers, so changing either lump means
// working the table out again.
static const wad_lump_t raw_lump = {"conchars", TOOL_WAD_RAW, {1, 2, 3}};

static bytes_t TwoLumpWad(void) {
    return ToolTest_Write(Wad_Write, {raw_lump, Wad_PictureLump("disc", 2, 1, {5, 6})});
}

// The first case adds up as 12 bytes of header, 3 + 1 for the raw lump and 8 + 2 + 2 for the
// picture, which puts the directory at 28 (0x1C). Each directory entry takes 32 bytes. Recorded
// lengths leave the padding out: 3 and 10, not 4 and 12.
TEST(WadWrite, LayoutMatchesTheFormatTable) {
    static const struct {
        const char             *what;
        std::vector<wad_lump_t> lumps;
        const char             *dump;
    } cases[] = {
        {"raw and picture lumps, each padded to 4 bytes, then the directory",
         {raw_lump, Wad_PictureLump("disc", 2, 1, {5, 6})},
         "\"WAD2\" 02000000 1C000000"
         "  010203 00"                                       // lump 0 at 12
         "  02000000 01000000 0506 0000"                     // lump 1 at 16: 2 x 1
         "  0C000000 03000000 03000000 44 00 0000 \"conchars\" 00*8"
         "  10000000 0A000000 0A000000 42 00 0000 \"disc\" 00*12"},
        {"a 16-character name has no terminator; an empty lump takes no room",
         {{"abcdefghijklmnop", 7, {}}},
         "\"WAD2\" 01000000 0C000000"
         "  0C000000 00000000 00000000 07 00 0000 \"abcdefghijklmnop\""},
        {"no lumps",
         {},
         "\"WAD2\" 00000000 0C000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t out;
        std::string error;
        ASSERT_TRUE(Wad_Write(c.lumps, out, error)) << error;
        EXPECT_BYTES(out, Hex(c.dump));

        // Reading back shows that padding does not leak into the data and that a 16-character name
        // survives without a terminator.
        std::vector<wad_lump_t> back;
        ASSERT_TRUE(Wad_Read(out, back, error)) << error;
        // The sizes must agree before the loop, which indexes both lists.
        ASSERT_EQ(back.size(), c.lumps.size());
        for (size_t i = 0; i < back.size(); i++) {
            EXPECT_EQ(back[i].name, c.lumps[i].name);
            EXPECT_EQ(back[i].type, c.lumps[i].type);
            EXPECT_EQ(back[i].data, c.lumps[i].data);
        }
    }
}

// A picture lump starts with 8 bytes of width and height, so 4 bytes are too few. A 2 x 2 picture
// needs 4 pixels and gets 3; Wad_PictureLump still builds it, leaving the refusal to Wad_Write.
TEST(WadWrite, RefusesNamesAndPicturesNoReaderCouldTake) {
    static const struct {
        const char *what;
        wad_lump_t  lump;
    } cases[] = {
        {"17-character name",              {std::string(17, 'n'), TOOL_WAD_RAW, {1}}},
        {"empty name",                     {"", TOOL_WAD_RAW, {1}}},
        {"picture without width, height",  {"pic", TOOL_WAD_PICTURE, {1, 2, 3, 4}}},
        {"picture of the wrong size",      Wad_PictureLump("pic", 2, 2, {1, 2, 3})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ToolTest_WriteError(Wad_Write, {c.lump}).empty());
    }
}

// The wrap rows overflow 32-bit arithmetic: 2 + 2^27 entries of 32 bytes come to 2^32 + 64, which
// wraps to 64, the true directory size, and 65536 x 65536 pixels wrap to 0. The past-end rows miss
// narrowly: 3 bytes at 91 end at 94 of 92, and 35 rows of 2 need 70 bytes where 68 remain.
TEST(WadWrite, EachBrokenVariantChangesOnlyItsField) {
    // The base of LayoutMatchesTheFormatTable's first case: 92 bytes, directory at 28, the
    // picture lump's header at 16.
    static const tooltest_variant_t cases[] = {
        {WAD_BREAK_SHORT_HEADER,   8,  0,  ""},
        {WAD_BREAK_MAGIC,          -1, 0,  "\"WAD3\""},
        {WAD_BREAK_COUNT_NEGATIVE, -1, 4,  "FFFFFFFF"},
        {WAD_BREAK_COUNT_PAST_END, -1, 4,  "03000000"},
        {WAD_BREAK_COUNT_WRAP,     -1, 4,  "02000008"},      // 2 + 2^27
        {WAD_BREAK_DIR_PAST_END,   -1, 8,  "5C000000"},      // 92
        {WAD_BREAK_DIR_NEGATIVE,   -1, 8,  "FFFFFFFF"},
        {WAD_BREAK_LUMP_PAST_END,  -1, 28, "5B000000"},      // 91
        {WAD_BREAK_LUMP_NEGATIVE,  -1, 28, "FFFFFFFF"},
        {WAD_BREAK_PIC_HUGE,       -1, 16, "00000040"},      // 2^30 wide
        {WAD_BREAK_PIC_PAST_END,   -1, 20, "23000000"},      // (92 - 24) / 2 + 1 rows
        {WAD_BREAK_PIC_WRAP,       -1, 16, "00000100 00000100"},
    };
    // ToolTest_ExpectVariants does not count its rows, so a variant added without one is caught
    // here, at compile time.
    static_assert(sizeof(cases) / sizeof(cases[0]) == WAD_BREAK_COUNT, "a row per variant");
    const bytes_t base = TwoLumpWad();
    // The offsets in the table hold for this size; stopping here beats a dozen confusing
    // mismatches.
    ASSERT_EQ(base.size(), 92u);
    ToolTest_ExpectVariants(wad_break_names, Wad_Break, base, cases);
}

TEST(WadWrite, BreakRefusesWhatItCannotDamage) {
    std::string error;
    // One archive has a lump but no picture, the other has no lumps, so each lacks what its
    // variant would damage.
    bytes_t raw_only, empty;
    ASSERT_TRUE(Wad_Write({raw_lump}, raw_only, error));
    ASSERT_TRUE(Wad_Write({}, empty, error));
    EXPECT_FALSE(Wad_Break(raw_only, WAD_BREAK_PIC_HUGE, error)) << "no picture lump";
    EXPECT_FALSE(Wad_Break(empty, WAD_BREAK_LUMP_NEGATIVE, error)) << "no lump at all";
    bytes_t base = TwoLumpWad();
    // WAD_BREAK_COUNT is one past the last variant. The refusal must also leave the bytes as they
    // were.
    EXPECT_FALSE(Wad_Break(base, WAD_BREAK_COUNT, error));
    EXPECT_EQ(base, TwoLumpWad());
}
