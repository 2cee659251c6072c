// art_make_test.cpp: the sample game's drawn pictures: big lettering worked by hand, banners
// and help pages and what they refuse, and the named pictures' sizes, colours and frames.

#include <gtest/gtest.h>

#include <set>

#include "tools/art_make.h"

static uint8_t At(const art_canvas_t &c, int x, int y) {
    return c.pixels[(size_t)y * c.width + x];
}

// The columns of row y (from x0, count long) as text: 'i' ink of colour ink, 's' shadow,
// '.' see-through, '?' anything else.
static std::string Row(const art_canvas_t &c, int y, int x0, int count, int ink) {
    std::string text;
    for (int x = x0; x < x0 + count; x++) {
        int p = At(c, x, y);
        text += p == ink ? 'i' : p == TOOL_ART_SHADOW ? 's' : p == TOOL_ART_CLEAR ? '.' : '?';
    }
    return text;
}

TEST(ArtMake, LetteringWorkedByHand) {
    // '-' is ink on glyph row 3, columns 1-5. Shade level 15 - (pixel row) x 8 / (7 x scale)
    // along the sand row (80 + level); the shadow falls half a glyph pixel, at least 1.
    art_canvas_t one = Art_Canvas(16, 10, TOOL_ART_CLEAR);
    Art_Text(one, 0, 0, "--", 1, 5);
    EXPECT_EQ(Row(one, 3, 0, 12, 80 + 12), "iiiii.iiiii.") << "second glyph 6 pixels on";
    EXPECT_EQ(Row(one, 4, 0, 12, 80 + 12), ".sssss.sssss");

    art_canvas_t two = Art_Canvas(16, 12, TOOL_ART_CLEAR);
    Art_Text(two, 1, 0, "-", 2, 5);
    EXPECT_EQ(Row(two, 6, 0, 12, 80 + 12), ".iiiiiiiiii.");
    EXPECT_EQ(Row(two, 7, 0, 13, 80 + 11), ".iiiiiiiiiis.") << "shaded darker a row down";
    EXPECT_EQ(Row(two, 8, 0, 13, 0), "..ssssssssss.");
    EXPECT_EQ(Art_TextWidth("--", 2), 22);
    EXPECT_EQ(Art_TextWidth("", 3), 0);

    art_canvas_t dim = Art_Canvas(8, 8, TOOL_ART_CLEAR);
    Art_Text(dim, 0, 0, "-", 1, 0, 8);
    EXPECT_EQ(At(dim, 0, 3), 12 - 8) << "dimmed by 8 levels along the grey row";
}

TEST(ArtMake, BannersPlaceTheirLinesAndRefuseWhatDoesNotFit) {
    art_banner_t menu;
    menu.width = 240;
    menu.height = 100;
    menu.step = 20;
    art_canvas_t c;
    std::string error;
    ASSERT_TRUE(Art_Banner(menu, {"-", "-", "-", "-", "-"}, c, error)) << error;
    ASSERT_EQ(c.width, 240);
    ASSERT_EQ(c.height, 100);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        // Top 2, left 4; the dash's glyph row 3 at scale 2 is pixel rows 6 and 7.
        EXPECT_EQ(At(c, 4, 2 + 20 * i + 6), 80 + 12);
        EXPECT_EQ(At(c, 4, 2 + 20 * i + 5), TOOL_ART_CLEAR);
    }

    art_banner_t fitted;
    fitted.rule = true;
    ASSERT_TRUE(Art_Banner(fitted, {"AB"}, c, error)) << error;
    EXPECT_EQ(c.width, 22 + 2 * 4) << "the text and the margins";
    EXPECT_EQ(c.height, 2 + 16 + 4 + 2) << "the glyph cells, the rule and the margins";
    EXPECT_EQ(At(c, 0, 2 + 14 + 4 - 2), Art_Shade(5, 12)) << "the rule's bright line";
    EXPECT_EQ(At(c, c.width - 1, 2 + 14 + 4 - 1), Art_Shade(5, 5)) << "and its dark one";

    static const struct {
        const char              *what;
        int                      width, height, scale;
        std::vector<std::string> lines;
    } refused[] = {
        {"a line wider than the picture", 240, 100, 2, {std::string(20, 'W')}},
        {"more lines than the height holds", 240, 60, 2, {"A", "B", "C", "D"}},
        {"no lines", 240, 100, 2, {}},
        {"scale 0", 240, 100, 0, {"A"}},
        {"a picture past the side limit", 2000, 10, 1, {"A"}},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        art_banner_t o;
        o.width = r.width;
        o.height = r.height;
        o.scale = r.scale;
        o.step = 20;
        EXPECT_FALSE(Art_Banner(o, r.lines, c, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ArtMake, HelpPagesHoldATitleAndLinesOfText) {
    art_canvas_t c;
    std::string error;
    ASSERT_TRUE(Art_Page("-\n# a comment, not drawn\n-\n", c, error)) << error;
    ASSERT_EQ(c.width, TOOL_ART_PAGE_W);
    ASSERT_EQ(c.height, TOOL_ART_PAGE_H);
    EXPECT_EQ(At(c, (320 - 10) / 2, 8 + 6), 80 + 12) << "the title centred, in sand, scale 2";
    EXPECT_EQ(At(c, 16, 36 + 3), 12) << "the first text line in grey, scale 1";
    EXPECT_NE(At(c, 16, 46 + 3), 12) << "the comment took no line";
    for (uint8_t p : c.pixels)
        ASSERT_NE(p, TOOL_ART_CLEAR) << "a page is drawn opaque over the whole screen";

    std::string seventeen = "TITLE\n";
    for (int i = 0; i < 17; i++)
        seventeen += "line\n";
    static const struct {
        const char *what;
        std::string text;
    } refused[] = {
        {"no title", "# only a comment\n"},
        {"17 lines of text, max 16", seventeen},
        {"a text line wider than the page", "T\n" + std::string(49, 'x') + "\n"},
        {"a title wider than the page", std::string(26, 'W') + "\n"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(Art_Page(r.text, c, error));
    }
}

TEST(ArtMake, NamedPicturesHaveTheSizesTheirPlacesNeed) {
    static const struct {
        const char *name;
        int         width, height;
        const char *why;
    } cases[] = {
        {"vplaque", 32, 144, "between x 16 and the cursor at 54"},
        {"menudot1", 16, 16, "the cursor left of the items at 72"},
        {"box_tl", 8, 8, "an edge column of a text box"},
        {"box_mm2", 16, 8, "a middle column: two characters"},
        {"bigbox", 72, 72, "the figure 12 in and 8 down, 48 x 56"},
        {"menuplyr", 48, 56, "inside the big box"},
        {"num_0", 24, 24, "the big digits step 24"},
        {"anum_minus", 24, 24, "the warning set's minus"},
        {"num_colon", 12, 24, "12 before the tens of seconds"},
        {"num_slash", 8, 24, "8 before the total"},
        {"inv_shotgun", 24, 16, "weapons step 24 on the 16-line row"},
        {"inva5_lightng", 24, 16, "the last flash state"},
        {"sb_key1", 16, 16, "items step 16"},
        {"sb_sigil4", 8, 16, "sigils step 8"},
        {"sb_armor3", 24, 24, "left of the armour number"},
        {"face_p5", 24, 24, "the face at 112"},
        {"ibar", 320, 24, "the inventory bar"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        art_canvas_t pic;
        std::string error;
        ASSERT_TRUE(Art_Draw(c.name, pic, error)) << error;
        EXPECT_EQ(pic.width, c.width) << c.why;
        EXPECT_EQ(pic.height, c.height) << c.why;
    }

    std::set<std::string> seen;
    for (const std::string &name : Art_Names()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "named twice";
        art_canvas_t pic;
        std::string error;
        ASSERT_TRUE(Art_Draw(name, pic, error)) << error;
        ASSERT_EQ(pic.pixels.size(), (size_t)pic.width * pic.height);
        size_t drawn = 0;
        for (uint8_t p : pic.pixels)
            drawn += p != TOOL_ART_CLEAR;
        EXPECT_GT(drawn, pic.pixels.size() / 10) << "mostly empty";
    }
    // Menu pieces 19; digits 22, colon and slash; 7 weapons x 7 states; ammunition 4, armour
    // 3, keys 2, power-ups 4, sigils 4, faces 14, bars 3.
    EXPECT_EQ(seen.size(), 19u + 22u + 2u + 49u + 4u + 3u + 2u + 4u + 4u + 14u + 3u);
    art_canvas_t pic;
    std::string error;
    EXPECT_FALSE(Art_Draw("menudot7", pic, error));
    EXPECT_NE(error.find("menudot7"), std::string::npos);
}

TEST(ArtMake, ColoursFollowWhatTheEngineDoesWithThem) {
    art_canvas_t pic;
    std::string error;

    // The setup page swaps 16-31 for the shirt colour and 96-111 for the trousers.
    ASSERT_TRUE(Art_Draw("menuplyr", pic, error));
    int shirt = 0, pants = 0;
    for (uint8_t p : pic.pixels) {
        shirt += p >= 16 && p <= 31;
        pants += p >= 96 && p <= 111;
    }
    EXPECT_GT(shirt, 200);
    EXPECT_GT(pants, 150);

    // Text boxes cover what lies under them.
    for (const char *tile : {"box_tl", "box_mm", "box_mm2", "box_br"}) {
        ASSERT_TRUE(Art_Draw(tile, pic, error));
        for (uint8_t p : pic.pixels)
            ASSERT_NE(p, TOOL_ART_CLEAR) << tile;
    }

    // The big box leaves its top 8 rows to the name's text box above it, and frames the rest.
    ASSERT_TRUE(Art_Draw("bigbox", pic, error));
    for (int y = 0; y < 72; y++)
        for (int x = 0; x < 72; x += 71)
            ASSERT_EQ(At(pic, x, y) == TOOL_ART_CLEAR, y < 8) << x << "," << y;

    // The warning digits are red (brick, 64-79), the others sand (80-95).
    for (int set = 0; set < 2; set++) {
        ASSERT_TRUE(Art_Draw(set ? "anum_7" : "num_7", pic, error));
        int first = set ? 64 : 80;
        for (uint8_t p : pic.pixels)
            if (p != TOOL_ART_CLEAR && p != TOOL_ART_SHADOW)
                ASSERT_TRUE(p >= first && p < first + 16) << (int)p;
    }

    // The cursor's lit bead (the one white pixel, 239) goes once round in six pictures.
    std::set<int> places;
    for (int n = 1; n <= 6; n++) {
        ASSERT_TRUE(Art_Draw("menudot" + std::to_string(n), pic, error));
        int white = 0, place = -1;
        for (size_t i = 0; i < pic.pixels.size(); i++)
            if (pic.pixels[i] == 239) {
                white++;
                place = (int)i;
            }
        EXPECT_EQ(white, 1) << n;
        places.insert(place);
    }
    EXPECT_EQ(places.size(), 6u);
}
