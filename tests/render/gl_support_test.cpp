// gl_support_test.cpp: the tests' GL context draws and reads back what it drew.
#include "tests/support/gl_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

TEST(GLSupport, AClearedWindowReadsBackItsColour) {
    std::string why;
    if (!GLTest_OpenWindow(64, 48, &why))
        GTEST_SKIP() << why;
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgb = GLTest_ReadPixels(64, 48);
    // Three bytes a pixel make 9216 in all; this is asserted first because the checks below index
    // into the result.
    ASSERT_EQ(rgb.size(), 64u * 48 * 3);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    // The last byte is the blue of the final pixel.
    EXPECT_EQ(rgb[rgb.size() - 1], 0);
    GLTest_WritePng(GLTest_PictureDir() + "/gl_support_red.png", rgb, 64, 48);
    GLTest_CloseWindow();
}
