// r_sky_test.cpp: the sky box: the quarter turns of RotateImage, the faces named by the world
// entity's "sky" key seen through GL in each direction (also rotated and in sky-first mode),
// the fallback folder, a missing face, the same name again, the "fog" key and the command.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "render/gl_texture.h"
#include "render/r_local.h"
#include "render/r_surf.h"
#include "tests/render/r_view_fixture.h"
#include "tests/support/test_support.h"
#include "tools/img_write.h"

namespace {

//==== Helpers =================================================================================

// The game extras register these; the renderer's tests run without them.
cvar_t sky_test_vars[] = {
    {"gl_fogenable", "0"}, {"gl_fogdisable", "0"}, {"gl_fogdensity", "0"}, {"gl_fogred", "0"},
    {"gl_foggreen", "0"},  {"gl_fogblue", "0"},    {"gl_skyclip", "4608"}, {"gl_skyfix", "1"},
};

void SkyTest_RegisterExtras(void) {
    for (auto &var : sky_test_vars)
        if (!Cvar_Find(var.name))
            Cvar_RegisterVariable(&var);
}

struct sky_face_colour_t {
    const char *suffix;
    uint8_t     r, g, b;
};
// One colour per file, so each face can be told by its pixels.
const sky_face_colour_t sky_face_colours[6] = {
    {"rt", 255, 0, 0}, {"bk", 0, 255, 0},   {"lf", 0, 0, 255},
    {"ft", 255, 255, 0}, {"up", 0, 255, 255}, {"dn", 255, 0, 255},
};

// Writes the six faces of a box as 32 x 32 TGA files of one colour each under folder.
void SkyTest_WriteBox(const std::string &folder, const std::string &name, int skip = -1,
                      int shift = 0) {
    for (int k = 0; k < 6; k++) {
        if (k == skip)
            continue;
        const sky_face_colour_t &c = sky_face_colours[(k + shift) % 6];
        const char              *suffix = sky_face_colours[k].suffix;
        bytes_t rgba;
        for (int i = 0; i < 32 * 32; i++)
            rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
        bytes_t     file;
        std::string error;
        tga_options_t options;
        ASSERT_TRUE(Img_WriteTga(32, 32, rgba, options, file, error)) << error;
        Test_WriteFile(std::string(com_gamedir) + "/" + folder + name + suffix + ".tga",
                       file);
    }
}

// A hollow cube whose every inner face is sky, with the given worldspawn keys.
std::string SkyTest_Map(const std::string &keys) {
    return R"(
texture sky1 256 128 checker 40 45
vis full
entity worldspawn
)" + keys + R"(
  box sky -512 -512 -512  512 512 512  sky1
  box empty -448 -448 -448  448 448 448
end
)";
}

class RSkyGL : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!RTest_Start(160, 120, &why))
            GTEST_SKIP() << why;
        SkyTest_RegisterExtras();
        Cvar_SetFloat("gl_texsort", 1);
        r_sky_name[0] = 0;
        r_sky_box_rotated = 0;
        Test_TakeConsole();
    }
    void TearDown() override { gl_mtexable = real_mtexable; }
    int real_mtexable = gl_mtexable;
};

// The centre pixel of a view from the middle of the cube along yaw and pitch.
draw_rgb_t SkyTest_Look(float yaw, float pitch, const std::string &png) {
    RTest_Camera(0, 0, 0, pitch, yaw);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> rgb = RTest_Render(png);
    return RTest_Pixel(rgb, rtest_width / 2, rtest_height / 2);
}

// The direction of each box axis (+x, -x, +y, -y, +z, -z) as yaw and pitch.
const struct {
    const char *what;
    float       yaw, pitch;
} sky_directions[6] = {
    {"+x", 0, 0}, {"-x", 180, 0}, {"+y", 90, 0}, {"-y", 270, 0}, {"up", 0, -90}, {"down", 0, 90},
};

void SkyTest_ExpectFaces(const int files[6], const std::string &tag) {
    for (int axis = 0; axis < 6; axis++) {
        SCOPED_TRACE(sky_directions[axis].what);
        draw_rgb_t got = SkyTest_Look(sky_directions[axis].yaw, sky_directions[axis].pitch,
                                      "r_sky_" + tag + "_" + std::to_string(axis));
        const sky_face_colour_t &want = sky_face_colours[files[axis]];
        EXPECT_EQ(got.r, want.r);
        EXPECT_EQ(got.g, want.g);
        EXPECT_EQ(got.b, want.b);
    }
}

}  // namespace

//==== RotateImage =============================================================================

// A 3 x 3 image of numbered pixels turned each way; a non-square one stays as it is.
TEST(RSky, RotateImageTurnsSquareImagesAQuarterEachWay) {
    Test_StartEngine();
    auto image = [](int w, int h) {
        std::vector<uint32_t> pixels((size_t)w * h);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = (uint32_t)i;
        return pixels;
    };
    std::vector<uint32_t> down = image(3, 3), up = image(3, 3), wide = image(4, 2);
    RotateImage((byte *)down.data(), 3, 3, 1);
    RotateImage((byte *)up.data(), 3, 3, 0);
    // Row r, column c goes to row 2 - c, column r (down), or to row c, column 2 - r.
    EXPECT_EQ(down, (std::vector<uint32_t>{2, 5, 8, 1, 4, 7, 0, 3, 6}));
    EXPECT_EQ(up, (std::vector<uint32_t>{6, 3, 0, 7, 4, 1, 8, 5, 2}));
    RotateImage((byte *)wide.data(), 4, 2, 0);
    EXPECT_EQ(wide, image(4, 2));
    EXPECT_NE(Test_TakeConsole().find("RotateImage: image not symmetrical (4x2)"),
              std::string::npos);
}

//==== Through GL ==============================================================================

// Each direction shows its own face's colour at the centre: +x the first file ("rt"), -x the
// third, +y the second, -y the fourth, then up and down. A rotated box loads its side faces
// from "ft", "rt", "bk", "lf". Both ways of drawing (after the world, and sky first from the
// last frame's chain) show the same.
TEST_F(RSkyGL, EachDirectionShowsItsFace) {
    SkyTest_WriteBox("gfx/env/", "night");
    RTest_LoadMap(SkyTest_Map("  sky night").c_str());
    EXPECT_STREQ(r_sky_name, "night");
    EXPECT_EQ(r_oldsky.value, 0);
    static const int normal[6] = {0, 2, 1, 3, 4, 5};
    SkyTest_ExpectFaces(normal, "normal");

    // Into the corner of +x, +y and up: the right of the view (toward +x, -y) is the +x face,
    // the left the +y face, the top the up face; where they meet, their edges.
    SkyTest_Look(45, -35.26f, "r_sky_corner");
    std::vector<uint8_t> corner = GLTest_ReadPixels(rtest_width, rtest_height);
    static const struct {
        const char *what;
        int         x, y, file;
    } spots[] = {{"right: +x", 120, 80, 0}, {"left: +y", 40, 80, 1}, {"top: up", 80, 10, 4}};
    for (const auto &spot : spots) {
        SCOPED_TRACE(spot.what);
        draw_rgb_t got = RTest_Pixel(corner, spot.x, spot.y);
        EXPECT_EQ(got.r, sky_face_colours[spot.file].r);
        EXPECT_EQ(got.g, sky_face_colours[spot.file].g);
        EXPECT_EQ(got.b, sky_face_colours[spot.file].b);
    }

    if (gl_mtexable) {
        SCOPED_TRACE("sky first");
        Cvar_SetFloat("gl_texsort", 0);
        SkyTest_Look(0, 0, "r_sky_first_warmup");      // collects the chain the next draws
        SkyTest_ExpectFaces(normal, "first");
        Cvar_SetFloat("gl_texsort", 1);
    }

    SCOPED_TRACE("rotated");
    Cvar_SetFloat("r_skywz", 1);
    R_LoadSkyBox("night");
    EXPECT_EQ(r_sky_box_rotated, 1);
    static const int rotated[6] = {3, 1, 0, 2, 4, 5};
    SkyTest_ExpectFaces(rotated, "rotated");
    Cvar_SetFloat("r_skywz", 0);
}

// Seen from the middle with yaw 0, every face shows its image upright and unmirrored: the
// image's top-left quarter at the view's top left, and so on.
TEST_F(RSkyGL, EveryFaceShowsItsImageUpright) {
    static const uint8_t quarters[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    bytes_t rgba;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const uint8_t *c = quarters[(y >= 16) * 2 + (x >= 16)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    bytes_t       file;
    std::string   error;
    tga_options_t options;
    ASSERT_TRUE(Img_WriteTga(32, 32, rgba, options, file, error)) << error;
    for (const auto &face : sky_face_colours)
        Test_WriteFile(std::string(com_gamedir) + "/gfx/env/quad" + face.suffix + ".tga", file);
    RTest_LoadMap(SkyTest_Map("  sky quad").c_str());
    for (int axis = 0; axis < 6; axis++) {
        const auto &direction = sky_directions[axis];
        SCOPED_TRACE(direction.what);
        SkyTest_Look(direction.yaw, direction.pitch, "r_sky_quad_" + std::to_string(axis));
        std::vector<uint8_t> rgb = GLTest_ReadPixels(rtest_width, rtest_height);
        for (int q = 0; q < 4; q++) {
            draw_rgb_t got = RTest_Pixel(rgb, rtest_width / 4 + q % 2 * rtest_width / 2,
                                         rtest_height / 4 + q / 2 * rtest_height / 2);
            EXPECT_EQ(got.r, quarters[q][0]) << "quarter " << q;
            EXPECT_EQ(got.g, quarters[q][1]) << "quarter " << q;
            EXPECT_EQ(got.b, quarters[q][2]) << "quarter " << q;
        }
    }
}

// A face missing under gfx/env/ sends the search to env/; a face missing there too keeps the
// box that was loaded. The same name again loads nothing: a changed file does not show.
TEST_F(RSkyGL, MissingFacesKeepTheOldBoxAndTheSameNameLoadsNothing) {
    SkyTest_WriteBox("gfx/env/", "night");
    SkyTest_WriteBox("gfx/env/", "day", 3);
    SkyTest_WriteBox("env/", "day");
    SkyTest_WriteBox("env/", "dusk", 5);
    RTest_LoadMap(SkyTest_Map("").c_str());
    EXPECT_EQ(r_oldsky.value, 1) << "no sky key: the layers";

    R_LoadSkyBox("day");
    EXPECT_STREQ(r_sky_name, "day");
    EXPECT_EQ(r_oldsky.value, 0);
    draw_rgb_t up = SkyTest_Look(0, -90, "r_sky_day_up");
    EXPECT_EQ(up.b, 255);

    Test_TakeConsole();
    R_LoadSkyBox("dusk");
    EXPECT_NE(Test_TakeConsole().find("Couldn't load skybox dusk"), std::string::npos);
    EXPECT_STREQ(r_sky_name, "day");
    R_LoadSkyBox("../env/day");
    EXPECT_NE(Test_TakeConsole().find("Couldn't load skybox ../env/day"), std::string::npos);
    std::string long_name(MAX_SKY_NAME, 'a');
    R_LoadSkyBox(long_name.c_str());
    EXPECT_STREQ(r_sky_name, "day");

    // The files change but the name does not: nothing is read, the faces keep their colour.
    SkyTest_WriteBox("env/", "day", -1, 1);
    R_LoadSkyBox("day");
    EXPECT_EQ(r_oldsky.value, 0);
    draw_rgb_t again = SkyTest_Look(0, -90, "r_sky_day_again");
    EXPECT_EQ(again.r, up.r);
    EXPECT_EQ(again.g, up.g);
    EXPECT_EQ(again.b, up.b);
}

// The "fog" key: density and colour, fog on only for a density other than 0; missing numbers
// keep the defaults. Every map start sets the defaults first.
TEST_F(RSkyGL, FogKeySetsTheFogVariables) {
    static const struct {
        const char *keys;
        float       enable, density, red, green, blue;
    } cases[] = {
        {"  fog 0 0.5 0.5 0.5", 0, 0, 0.5f, 0.5f, 0.5f},
        {"  _fog 0.05 0.1 0.2 0.4", 1, 0.05f, 0.1f, 0.2f, 0.4f},
        {"  fog 0.2", 1, 0.2f, 0.3f, 0.3f, 0.3f},
        {"  message a room", 0, 0.8f, 0.3f, 0.3f, 0.3f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();                               // a fresh registry: the map is loaded anew
        Cvar_SetFloat("gl_fogenable", 1);
        RTest_LoadMap(SkyTest_Map(c.keys).c_str());
        EXPECT_EQ(Cvar_Value("gl_fogenable"), c.enable);
        EXPECT_FLOAT_EQ(Cvar_Value("gl_fogdensity"), c.density);
        EXPECT_FLOAT_EQ(Cvar_Value("gl_fogred"), c.red);
        EXPECT_FLOAT_EQ(Cvar_Value("gl_foggreen"), c.green);
        EXPECT_FLOAT_EQ(Cvar_Value("gl_fogblue"), c.blue);
    }
}

TEST_F(RSkyGL, SkyCommandShowsAndLoads) {
    SkyTest_WriteBox("gfx/env/", "night");
    RTest_LoadMap(SkyTest_Map("").c_str());
    static const struct {
        const char *line;
        const char *printed;
        const char *name;
    } cases[] = {
        {"sky", "\"sky\" is \"\"", ""},
        {"loadsky night", "", "night"},
        {"sky", "\"sky\" is \"night\"", "night"},
        {"sky a b", "usage: [load]sky <skyname>", "night"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Test_TakeConsole();
        Cmd_Execute(c.line, CMD_FROM_BUFFER);
        EXPECT_NE(Test_TakeConsole().find(c.printed), std::string::npos);
        EXPECT_STREQ(r_sky_name, c.name);
    }
}
