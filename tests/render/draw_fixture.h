// draw_fixture.h: the 2-D drawing on a real GL context: a game directory with "gfx.wad" and
// the console background made by the data tools, the sample palette, the window code's GL
// state, and the screen the test expects, worked out from the palette and the pictures' bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/wad.h"
#include "host/host.h"
#include "render/draw.h"
#include "render/gl_texture.h"
#include "render/render.h"
#include "render/vid.h"
#include "tests/support/gl_support.h"
#include "tests/support/test_support.h"
#include "tools/font_make.h"
#include "tools/img_write.h"
#include "tools/pal_make.h"
#include "tools/wad_write.h"

//==== Game data ===============================================================================

#define DRAW_TEST_CONBACK_INDEX 35  // the test background: one slate blue all over

inline bytes_t draw_test_palette = Pal_MakePalette();
inline bytes_t draw_test_font = Font_MakeConchars();

// A picture of w x h whose pixels tell their places apart: (x * 7 + y * 13 + seed) % 224,
// with every fifth pixel transparent when holes is set.
inline bytes_t DrawTest_Pattern(int w, int h, int seed, bool holes) {
    bytes_t pixels((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int i = y * w + x;
            pixels[i] = (uint8_t)((x * 7 + y * 13 + seed) % 224);
            if (holes && i % 5 == 3)
                pixels[i] = 255;
        }
    return pixels;
}

inline bytes_t DrawTest_Lmp(int w, int h, const bytes_t &pixels) {
    bytes_t     out;
    std::string error;
    EXPECT_TRUE(Img_WriteLmp(w, h, pixels, out, error)) << error;
    return out;
}

// The picture lumps a test adds to the font, "disc" and "backtile".
struct draw_test_pic_t {
    std::string name;
    int         width, height;
    bytes_t     pixels;
};

struct draw_test_data_t {
    std::vector<draw_test_pic_t>                     wad_pics;
    std::vector<std::pair<std::string, bytes_t>>     files;      // game-relative path, bytes
    bool                                             conback = true;
};

inline std::vector<wad_lump_t> DrawTest_WadLumps(const std::vector<draw_test_pic_t> &pics) {
    std::vector<wad_lump_t> lumps;
    lumps.push_back({"conchars", TOOL_WAD_RAW, draw_test_font});
    lumps.push_back(Wad_PictureLump("disc", 24, 24, DrawTest_Pattern(24, 24, 1, true)));
    lumps.push_back(Wad_PictureLump("backtile", 64, 64, DrawTest_Pattern(64, 64, 2, false)));
    for (const auto &pic : pics)
        lumps.push_back(Wad_PictureLump(pic.name, pic.width, pic.height, pic.pixels));
    return lumps;
}

// A fresh engine whose game directory holds "gfx.wad" (or the given bytes) and the files.
inline void DrawTest_StartGame(const draw_test_data_t &data, const bytes_t *wad = nullptr) {
    std::string base = Test_TempDir();
    bytes_t     bytes;
    std::string error;
    if (wad)
        bytes = *wad;
    else
        EXPECT_TRUE(Wad_Write(DrawTest_WadLumps(data.wad_pics), bytes, error)) << error;
    Test_WriteFile(base + "/kelvane/gfx.wad", bytes);
    if (data.conback)
        Test_WriteFile(base + "/kelvane/gfx/conback.lmp",
                       DrawTest_Lmp(64, 64, bytes_t(64 * 64, DRAW_TEST_CONBACK_INDEX)));
    for (const auto &file : data.files)
        Test_WriteFile(base + "/kelvane/" + file.first, file.second);
    Test_StartEngine({"-basedir", base.c_str()});
    COM_InitSearchPath();
    W_LoadWadFile("gfx.wad");
    host_palette = draw_test_palette.data();
    // A client with a frame to recover into: Host_Error ends the game, not the program.
    clstatic.state = CA_DISCONNECTED;
    host_recovery_set = 1;
}

//==== The screen ==============================================================================

// Opens the window, brings GL to the window code's base state and makes the 2-D screen the
// window's size. Nearest filtering everywhere, so every screen pixel shows one texel.
inline bool DrawTest_OpenScreen(int width, int height, std::string *why) {
    if (!GLTest_OpenWindow(width, height, why))
        return false;
    GL_InitState();
    VID_BuildRgbaPalette(draw_test_palette.data());
    vid.width = vid.conwidth = width;
    vid.height = vid.conheight = height;
    scr_frame_x = scr_frame_y = 0;
    scr_frame_width = width;
    scr_frame_height = height;
    // The slots of an earlier test's context name textures this context does not have.
    gl_numtextures = 0;
    gl_current_texture = -1;
    gl_unit_textures[0] = gl_unit_textures[1] = -1;
    gl_filter_min = gl_filter_max = GL_NEAREST;
    return true;
}

// The game data, the screen and Draw_Init with the sharp font; the caller skips when false.
inline bool DrawTest_Start(int width, int height, const draw_test_data_t &data,
                           std::string *why) {
    DrawTest_StartGame(data);
    if (!DrawTest_OpenScreen(width, height, why))
        return false;
    // Prints must not start frames of the screen update in the middle of a test's drawing.
    scr_disabled_for_loading = 1;
    Draw_ResetState();
    Draw_Init();
    draw_smooth_font = 0;
    Draw_ApplySmoothFont();
    GL_Begin2D();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

struct draw_rgb_t {
    int r, g, b;
};

inline draw_rgb_t DrawTest_PaletteRgb(int index) {
    const uint8_t *p = &draw_test_palette[(size_t)index * 3];
    return {p[0], p[1], p[2]};
}

// The colour of a font texel: the texture manager brightens the page by 10.
inline draw_rgb_t DrawTest_FontRgb(int index) {
    draw_rgb_t c = DrawTest_PaletteRgb(index);
    auto up = [](int v) { return v < 255 - 10 ? v + 10 : 255; };
    return {up(c.r), up(c.g), up(c.b)};
}

// What the screen should show, built up by the test and compared pixel by pixel.
struct draw_screen_t {
    int                  width, height;
    std::vector<uint8_t> rgb;

    draw_screen_t(int w, int h, draw_rgb_t fill) : width(w), height(h), rgb((size_t)w * h * 3) {
        Fill(0, 0, w, h, fill);
    }
    void Put(int x, int y, draw_rgb_t c) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        uint8_t *p = &rgb[((size_t)y * width + x) * 3];
        p[0] = (uint8_t)c.r;
        p[1] = (uint8_t)c.g;
        p[2] = (uint8_t)c.b;
    }
    void Fill(int x, int y, int w, int h, draw_rgb_t c) {
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                Put(i, j, c);
    }
    // A picture's palette indices at (x, y); 255 leaves the screen as it was.
    void Picture(int x, int y, int w, int h, const bytes_t &pixels) {
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                int p = pixels[(size_t)j * w + i];
                if (p != 255)
                    Put(x + i, y + j, DrawTest_PaletteRgb(p));
            }
    }
    // A character of the font page, each colour channel scaled by tint (0..1).
    void Char(int x, int y, int c, float tr = 1, float tg = 1, float tb = 1) {
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++) {
                int p = draw_test_font[(size_t)((c >> 4) * 8 + j) * 128 + (c & 15) * 8 + i];
                if (p == 0)
                    continue;
                draw_rgb_t f = DrawTest_FontRgb(p);
                Put(x + i, y + j, {(int)(f.r * tr + 0.5f), (int)(f.g * tg + 0.5f),
                                   (int)(f.b * tb + 0.5f)});
            }
    }
    void String(int x, int y, const std::string &text) {
        for (size_t i = 0; i < text.size(); i++)
            Char(x + 8 * (int)i, y, (uint8_t)text[i]);
    }
};

// Reads the window back, saves it as a PNG under the test pictures, and counts the pixels
// that differ from the expected screen by more than tolerance in any channel.
inline int DrawTest_Compare(const draw_screen_t &expected, const std::string &name,
                            int tolerance = 0) {
    std::vector<uint8_t> got = GLTest_ReadPixels(expected.width, expected.height);
    GLTest_WritePng(GLTest_PictureDir() + "/" + name + ".png", got, expected.width,
                    expected.height);
    int bad = 0, first = -1;
    for (size_t i = 0; i < got.size(); i += 3) {
        for (int c = 0; c < 3; c++) {
            if (abs((int)got[i + c] - (int)expected.rgb[i + c]) > tolerance) {
                if (first < 0)
                    first = (int)(i / 3);
                bad++;
                break;
            }
        }
    }
    if (bad) {
        int x = first % expected.width, y = first / expected.width;
        const uint8_t *g = &got[(size_t)first * 3], *e = &expected.rgb[(size_t)first * 3];
        ADD_FAILURE() << name << ": " << bad << " pixels differ; first at (" << x << ", " << y
                      << "): got " << (int)g[0] << "," << (int)g[1] << "," << (int)g[2]
                      << " expected " << (int)e[0] << "," << (int)e[1] << "," << (int)e[2];
        GLTest_WritePng(GLTest_PictureDir() + "/" + name + "_expected.png", expected.rgb,
                        expected.width, expected.height);
    }
    return bad;
}
