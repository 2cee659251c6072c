// pak_write_test.cpp: pack files byte for byte against the format's table, the writer's
// refusals, every broken variant, and the sample game's pak0.pak as the build made it.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/tools/tool_test.h"
#include "tools/font_make.h"
#include "tools/pak_write.h"
#include "tools/pal_make.h"
#include "tools/wad_write.h"

// Builds small packs in memory, compares them with hex dumps of the format, and reads them back
// through Pak_Read, so the writer is held to fixed bytes and to the reader. The damage tests start
// from the pack of OneFilePack and pass it through Pak_Break one kind at a time. The last test
// reads a pack from the build directory instead and compares its files with what the generators
// return now; it is skipped when that pack can't be read.
static bytes_t Text(const char *text) {
    return bytes_t(text, text + strlen(text));
}

// The offsets in the damage table below are worked out for exactly this name and text; changing
// either one moves the directory and the table has to be redone.
static bytes_t OneFilePack(void) {
    return ToolTest_Write(Pak_Write, {{"a.txt", Text("hi")}});
}

// An entry is 64 bytes: the name padded with zeros to 56, then offset and length, little-endian.
// For "a.txt" that is 5 + 51 bytes, then 12 and 2. The directory follows the data, at 12 + 2 = 14,
// hence 0E000000 in the header.
TEST(PakWrite, LayoutMatchesTheFormatTable) {
    static const struct {
        const char              *what;
        std::vector<pak_entry_t> entries;
        const char              *dump;
    } cases[] = {
        {"one file: header, data, one entry",
         {{"a.txt", Text("hi")}},
         "\"PACK\" 0E000000 40000000  \"hi\""
         "  \"a.txt\" 00*51 0C000000 02000000"},
        {"an empty file takes no data, its offset is where the next data would be",
         {{"a.txt", Text("hi")}, {"gfx/b", {}}},
         "\"PACK\" 0E000000 80000000  \"hi\""
         "  \"a.txt\" 00*51 0C000000 02000000"
         "  \"gfx/b\" 00*51 0E000000 00000000"},
        {"a 55-character name keeps one terminating zero",
         {{std::string(55, 'n'), Text("xyz")}},
         "\"PACK\" 0F000000 40000000  \"xyz\"  6E*55 00 0C000000 03000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t out;
        std::string error;
        ASSERT_TRUE(Pak_Write(c.entries, out, error)) << error;
        EXPECT_BYTES(out, Hex(c.dump));

        std::vector<pak_entry_t> back;
        ASSERT_TRUE(Pak_Read(out, back, error)) << error;
        ASSERT_EQ(back.size(), c.entries.size());
        for (size_t i = 0; i < back.size(); i++) {
            EXPECT_EQ(back[i].name, c.entries[i].name);
            EXPECT_EQ(back[i].data, c.entries[i].data);
        }
    }
}

TEST(PakWrite, RefusesWhatNoReaderCouldTake) {
    std::vector<pak_entry_t> too_many(TOOL_PAK_MAX_FILES + 1, pak_entry_t{"x", {}});
    const struct {
        const char              *what;
        std::vector<pak_entry_t> entries;
    } cases[] = {
        {"empty name",             {{"", Text("a")}}},
        {"56-character name",      {{std::string(56, 'n'), Text("a")}}},
        {"5001 files",             too_many},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ToolTest_WriteError(Pak_Write, c.entries).empty());
    }
    bytes_t out;
    std::string error;
    // The limit itself is still accepted, and since these entries share one name, the writer takes
    // duplicates too.
    EXPECT_TRUE(Pak_Write(std::vector<pak_entry_t>(TOOL_PAK_MAX_FILES, {"x", {}}), out, error));
}

TEST(PakWrite, EachBrokenVariantChangesOnlyItsField) {
    // The base: 12 header bytes, "hi" at 12, the directory of one entry at 14 (78 bytes).
    static const tooltest_variant_t cases[] = {
        {PAK_BREAK_SHORT_HEADER,         11, 0,  ""},
        {PAK_BREAK_MAGIC,                -1, 0,  "\"PACC\""},
        {PAK_BREAK_DIR_IN_HEADER,        -1, 4,  "08000000"},
        {PAK_BREAK_DIR_EMPTY,            -1, 8,  "00000000"},
        {PAK_BREAK_DIR_PAST_END,         77, 0,  ""},
        {PAK_BREAK_DIR_WRAP,             -1, 4,  "CCFFFFFF"},     // 2^32 - 64 + 12
        {PAK_BREAK_TOO_MANY,             14 + 5001 * 64, 8, "40E20400"},
        {PAK_BREAK_FILE_NEGATIVE,        -1, 70, "FFFFFFFF"},
        {PAK_BREAK_FILE_PAST_END,        -1, 74, "03000000"},     // 78 - (64 + 12) + 1
        {PAK_BREAK_FILE_LENGTH_NEGATIVE, -1, 74, "FFFFFFFF"},
        {PAK_BREAK_FILE_IN_HEADER,       -1, 70, "04000000 01000000"},
        {PAK_BREAK_FILE_IN_DIR,          -1, 70, "0E000000 01000000"},
        {PAK_BREAK_NAME_FULL,            -1, 19, "78*51"},
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == PAK_BREAK_COUNT, "a row per variant");
    const bytes_t base = OneFilePack();
    ToolTest_ExpectVariants(pak_break_names, Pak_Break, base, cases);
}

TEST(PakWrite, BreakRefusesWhatItCannotDamage) {
    std::string error;
    // The magic is right, but the next four bytes, " but", read as a directory offset of over 1.9
    // billion in a text of 47 bytes.
    bytes_t not_a_pack = Text("PACK but nothing after it, not even a directory");
    EXPECT_FALSE(Pak_Break(not_a_pack, PAK_BREAK_MAGIC, error));
    bytes_t pack = OneFilePack();
    EXPECT_FALSE(Pak_Break(pack, PAK_BREAK_COUNT, error));
    EXPECT_FALSE(Pak_Break(pack, -1, error));
    // A refused kind must leave the bytes as they were.
    EXPECT_EQ(pack, OneFilePack());
}

TEST(PakWrite, ReadRefusesFilesOutsideThePack) {
    for (pak_break_t kind : {PAK_BREAK_FILE_NEGATIVE, PAK_BREAK_FILE_LENGTH_NEGATIVE,
                             PAK_BREAK_DIR_PAST_END, PAK_BREAK_SHORT_HEADER}) {
        SCOPED_TRACE(pak_break_names[kind]);
        bytes_t bytes = OneFilePack();
        std::string error;
        ASSERT_TRUE(Pak_Break(bytes, kind, error));
        std::vector<pak_entry_t> entries;
        EXPECT_FALSE(Pak_Read(bytes, entries, error));
    }
}

// The build's rule for the sample game: what kvtool packed is what the writers make.
TEST(PakWrite, SampleGamePackHoldsTheGamesFirstData) {
    std::string path = KELVORTH_BUILD_DIR "/game/kelvane/pak0.pak", error;
    bytes_t bytes;
    if (!Tool_ReadFile(path, bytes, error))
        GTEST_SKIP() << "the kelvane_game target has not been built: " << error;
    std::vector<pak_entry_t> entries;
    ASSERT_TRUE(Pak_Read(bytes, entries, error)) << error;
    // Returns a pointer into entries, so that vector must not change while the results are in use.
    // A miss is recorded without stopping, so several missing files show up in one run before the
    // assertion below ends the test.
    auto find = [&](const char *name) -> const bytes_t * {
        for (const pak_entry_t &e : entries)
            if (e.name == name)
                return &e.data;
        ADD_FAILURE() << name << " is not in pak0.pak";
        return nullptr;
    };

    const bytes_t *palette = find("gfx/palette.lmp");
    const bytes_t *colormap = find("gfx/colormap.lmp");
    const bytes_t *rc = find("vorth.rc");
    const bytes_t *wad = find("gfx.wad");
    ASSERT_TRUE(palette && colormap && rc && wad);
    EXPECT_EQ(*palette, Pal_MakePalette());
    EXPECT_EQ(*colormap, Pal_MakeColourMap(Pal_MakePalette()));
    EXPECT_NE(std::string(rc->begin(), rc->end()).find("stuffcmds"), std::string::npos);

    std::vector<wad_lump_t> lumps;
    ASSERT_TRUE(Wad_Read(*wad, lumps, error)) << error;
    bool conchars = false;
    // The flag stays false both when the lump is missing and when its bytes differ from the
    // generated font.
    for (const wad_lump_t &lump : lumps)
        if (lump.name == "conchars")
            conchars = lump.data == Font_MakeConchars();
    EXPECT_TRUE(conchars) << "gfx.wad lacks the console font";
}
