// font_make_test.cpp: the console font page: where a character's cell lies, its ink, shading
// and shadow worked by hand, the full-cell glyphs, and the glyph table's completeness.

#include <gtest/gtest.h>

#include <set>

#include "tests/tools/hex_bytes.h"
#include "tools/font_make.h"

// The 8 x 8 pixels of character c, rows top to bottom.
static bytes_t Cell(const bytes_t &page, int c) {
    // The page has 16 characters to a row, so c / 16 picks the row of cells and c % 16 the column.
    // 'A' is 65, row 4 and column 1, and its first pixel is at x 8, y 32.
    bytes_t cell;
    for (int y = 0; y < 8; y++) {
        const uint8_t *row = &page[((c / 16) * 8 + y) * TOOL_FONT_SIDE + (c % 16) * 8];
        cell.insert(cell.end(), row, row + 8);
    }
    return cell;
}

TEST(FontMake, CellsWorkedByHand) {
    bytes_t page = Font_MakeConchars();
    ASSERT_EQ(page.size(), (size_t)TOOL_FONT_BYTES);
    // Ink wins over shadow: the top bar of 'A' would shade columns 3 to 5 of the next row, but
    // column 5 has ink and keeps 0F. Adding 128 raises only the ink, 0F to 5F, and leaves the
    // shadow at 1. The string pieces join without a blank, which is harmless because Hex reads
    // longer words as pairs.
    static const struct {
        const char *what;
        int         c;
        const char *cell;
    } cases[] = {
        {"'A': grey ink shaded 15 to 12 down the rows, shadow 1 one pixel down and right", 'A',
         "00 00 0F 0F 0F 00 00 00"
         "00 0F 00 01 01 0F 00 00"
         "00 0E 01 00 00 0E 01 00"
         "00 0E 0E 0E 0E 0E 01 00"
         "00 0D 01 01 01 0D 01 00"
         "00 0D 01 00 00 0D 01 00"
         "00 0C 01 00 00 0C 01 00"
         "00 00 01 00 00 00 01 00"},
        {"'A' + 128: the same in sand (80 + shade)", 'A' + 128,
         "00 00 5F 5F 5F 00 00 00"
         "00 5F 00 01 01 5F 00 00"
         "00 5E 01 00 00 5E 01 00"
         "00 5E 5E 5E 5E 5E 01 00"
         "00 5D 01 01 01 5D 01 00"
         "00 5D 01 00 00 5D 01 00"
         "00 5C 01 00 00 5C 01 00"
         "00 00 01 00 00 00 01 00"},
        {"the bar's middle fills the cell's width and casts no shadow", 30,
         "00*16  0E*8 0E*8 0D*8 0D*8  00*16"},
        {"space is empty", ' ', "00*64"},
        {"a character without a glyph is empty", 5, "00*64"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_BYTES(Cell(page, c.c), Hex(c.cell));
    }
}

TEST(FontMake, DigitsOfTheSecondSetSitAt18) {
    bytes_t page = Font_MakeConchars();
    // Digit 0 must look the same at 18 and at 48 + 128 = 176, so the second set is compared in its
    // sand colour.
    for (int d = 0; d < 10; d++) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Cell(page, 18 + d), Cell(page, '0' + d + 128));
    }
}

TEST(FontMake, EveryPrintableCharacterHasItsOwnGlyph) {
    // insert reports false in second when the same eight rows are already in the set, which
    // reveals two characters that look alike.
    std::set<std::vector<uint8_t>> seen;
    for (int c = 33; c < 127; c++) {
        SCOPED_TRACE(std::string(1, (char)c));
        uint8_t rows[8];
        Font_GlyphRows(c, rows);
        std::vector<uint8_t> glyph(rows, rows + 8);
        EXPECT_NE(glyph, std::vector<uint8_t>(8, 0)) << "no ink";
        EXPECT_TRUE(seen.insert(glyph).second) << "same ink as another character";
        // The highest bit is the leftmost column. 0x83 covers column 0 and columns 6 and 7, so the
        // shadow, one pixel to the right, reaches column 6 at most.
        for (uint8_t row : rows)
            EXPECT_EQ(row & 0x83, 0) << "ink outside columns 1-5 leaves no gap to the next";
    }
    // The specials that the console and the menus draw.
    for (int c : {11, 12, 13, 16, 17, 29, 30, 31, 128, 129, 130, 131}) {
        uint8_t rows[8];
        Font_GlyphRows(c, rows);
        EXPECT_NE(std::vector<uint8_t>(rows, rows + 8), std::vector<uint8_t>(8, 0)) << c;
    }
}
