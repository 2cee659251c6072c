// r_fog_test.cpp: GL fog around the world through a real context: a black square 100 units
// in front of the eye takes the fog colour by the squared exponential of its density, and
// fog that is off or blocked leaves it black.
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cvar.h"
#include "core/fs.h"
#include "render/gl_local.h"
#include "render/r_local.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"
#include "ui/ui.h"

namespace {

#define FOG_SIDE 32

// A black square filling the view at eye depth 100, drawn between Fog_Begin and Fog_End;
// returns the centre pixel and whether fog was still on after Fog_End.
std::vector<uint8_t> DrawFoggedSquare(const std::string &picture, bool *left_on) {
    glViewport(0, 0, FOG_SIDE, FOG_SIDE);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Fog_Begin();
    glColor3f(0, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -100);
    glVertex3f(1, -1, -100);
    glVertex3f(1, 1, -100);
    glVertex3f(-1, 1, -100);
    glEnd();
    Fog_End();
    *left_on = glIsEnabled(GL_FOG) != 0;
    std::vector<uint8_t> rgb = GLTest_ReadPixels(FOG_SIDE, FOG_SIDE);
    GLTest_WritePng(GLTest_PictureDir() + "/" + picture, rgb, FOG_SIDE, FOG_SIDE);
    int centre = ((FOG_SIDE / 2) * FOG_SIDE + FOG_SIDE / 2) * 3;
    return {rgb[centre], rgb[centre + 1], rgb[centre + 2]};
}

}  // namespace

TEST(RFog, TheSquareTakesTheFogColourByItsDensity) {
    std::string why;
    if (!GLTest_OpenWindow(FOG_SIDE, FOG_SIDE, &why))
        GTEST_SKIP() << why;
    std::string base = Test_TempDir();
    Test_StartEngine({"-basedir", base.c_str()});
    Test_WriteFile(base + "/kelvane/maps/kel1m4.bsp", "x");
    COM_InitSearchPath();
    Extras_Init();
    Cvar_Set("gl_fogred", "1");
    Cvar_Set("gl_foggreen", "0.5");
    Cvar_Set("gl_fogblue", "0");

    static const struct {
        const char *what, *picture, *enable, *disable, *density;
    } cases[] = {
        {"off", "r_fog_off.png", "0", "0", "1"},
        {"blocked", "r_fog_blocked.png", "1", "1", "1"},
        {"density 1: exp(-1) of the square left", "r_fog_density1.png", "1", "0", "1"},
        {"density 0.5", "r_fog_density05.png", "1", "0", "0.5"},
        {"density 3 hides the square", "r_fog_density3.png", "1", "0", "3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("gl_fogenable", c.enable);
        Cvar_Set("gl_fogdisable", c.disable);
        Cvar_Set("gl_fogdensity", c.density);
        bool                 left_on = true;
        std::vector<uint8_t> pixel = DrawFoggedSquare(c.picture, &left_on);
        EXPECT_FALSE(left_on) << "Fog_End turns off what Fog_Begin turned on";
        // The variable is in hundredths; the square is 100 units away.
        float amount = 0;
        if (atof(c.enable) != 0 && atof(c.disable) == 0) {
            float d = (float)atof(c.density) / 100.0f * 100.0f;
            amount = 1.0f - expf(-d * d);
        }
        EXPECT_NEAR(pixel[0], 255 * amount, 3);
        EXPECT_NEAR(pixel[1], 255 * amount * 0.5f, 3);
        EXPECT_EQ(pixel[2], 0) << "the square covers the blue background";
    }
    GLTest_CloseWindow();
}
