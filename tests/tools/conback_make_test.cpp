// conback_make_test.cpp: the console background: its size, the name picture laid in its
// corner at twice its size over a shadow, the lower edge, its sameness from run to run, and
// name pictures that do not fit.

#include <gtest/gtest.h>

#include "tools/conback_make.h"

static uint8_t At(const bytes_t &pixels, int x, int y) {
    return pixels[(size_t)y * TOOL_CONBACK_WIDTH + x];
}

TEST(ConbackMake, TheNameSitsInTheLowerRightCornerOverItsShadow) {
    // A 2 x 1 name: ink 90 on the left, see-through on the right.
    bytes_t pixels, again;
    std::string error;
    ASSERT_TRUE(Conback_Make(2, 1, {90, 255}, pixels, error)) << error;
    ASSERT_EQ(pixels.size(), (size_t)TOOL_CONBACK_WIDTH * TOOL_CONBACK_HEIGHT);

    // Doubled: 4 x 2 pixels whose left 2 x 2 are ink, ending 8 pixels from the right and 8
    // above the 3 rows of the edge.
    int left = 320 - 8 - 4, top = 200 - 3 - 8 - 2;
    for (int y = top; y < top + 2; y++)
        for (int x = left; x < left + 2; x++)
            EXPECT_EQ(At(pixels, x, y), 90) << x << "," << y;
    EXPECT_EQ(At(pixels, left + 2, top + 1), TOOL_CONBACK_SHADOW) << "shadow down and right";
    EXPECT_EQ(At(pixels, left + 1, top + 2), TOOL_CONBACK_SHADOW);
    EXPECT_NE(At(pixels, left + 3, top), TOOL_CONBACK_SHADOW) << "see-through casts none";

    for (int x = 0; x < TOOL_CONBACK_WIDTH; x++) {
        EXPECT_EQ(At(pixels, x, 199), At(pixels, 0, 199)) << "one colour along the edge";
        EXPECT_NE(At(pixels, x, 199), 255);
    }
    ASSERT_TRUE(Conback_Make(2, 1, {90, 255}, again, error));
    EXPECT_EQ(pixels, again) << "the same picture every run";
}

TEST(ConbackMake, NamesThatDoNotFitAreRefused) {
    static const struct {
        const char *what;
        int         width, height;
        size_t      pixels;
    } cases[] = {
        {"wider than the margins allow", 153, 1, 153},
        {"taller than the margins allow", 1, 91, 91},
        {"pixels that do not match the size", 4, 4, 15},
        {"no pixels", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t pixels;
        std::string error;
        EXPECT_FALSE(Conback_Make(c.width, c.height, bytes_t(c.pixels, 1), pixels, error));
        EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
    }
    bytes_t pixels;
    std::string error;
    EXPECT_TRUE(Conback_Make(152, 90, bytes_t(152 * 90, 1), pixels, error)) << "the largest";
}
