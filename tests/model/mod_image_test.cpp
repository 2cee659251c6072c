// mod_image_test.cpp: the TGA and PCX readers on files of the data tools' image writer, good
// and damaged, and the replacement-texture search of the loaders: which names are looked for
// in which order, and when the embedded pixels stay.
#include "model/mod_image.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cvar.h"
#include "model/mod_local.h"
#include "tests/model/mod_fixture.h"
#include "tools/img_write.h"

namespace {

//==== Helpers =================================================================================

// The renderer registers gl_alphablend; the model tests run without it.
cvar_t image_test_alphablend = {"gl_alphablend", "1"};

void ImageTest_Start(bool client = false) {
    ModTest_Start({}, client);
    if (!Cvar_Find("gl_alphablend"))
        Cvar_RegisterVariable(&image_test_alphablend);
    Cvar_Set("gl_alphablend", "1");
}

// w x h RGBA pixels, each a different colour (alpha too), rows top to bottom.
bytes_t ImageTest_Rgba(int w, int h) {
    bytes_t rgba((size_t)w * h * 4);
    for (size_t i = 0; i < rgba.size() / 4; i++) {
        rgba[i * 4 + 0] = (uint8_t)(i * 7 + 1);
        rgba[i * 4 + 1] = (uint8_t)(i * 13 + 2);
        rgba[i * 4 + 2] = (uint8_t)(i * 29 + 3);
        rgba[i * 4 + 3] = (uint8_t)(255 - i);
    }
    return rgba;
}

bytes_t ImageTest_Tga(int w, int h, const bytes_t &rgba, const tga_options_t &options) {
    bytes_t     out;
    std::string error;
    EXPECT_TRUE(Img_WriteTga(w, h, rgba, options, out, error)) << error;
    return out;
}

bytes_t ImageTest_Palette(void) {
    bytes_t palette(768);
    for (int i = 0; i < 768; i++)
        palette[i] = (uint8_t)(i * 5 + i / 3);
    return palette;
}

bytes_t ImageTest_Indices(int w, int h) {
    bytes_t pixels((size_t)w * h);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i / 5 * 3 + 200);    // runs of 5, some indices 192 and up
    return pixels;
}

bytes_t ImageTest_Pcx(int w, int h, const bytes_t &pixels) {
    bytes_t     out;
    std::string error;
    EXPECT_TRUE(Img_WritePcx(w, h, pixels, ImageTest_Palette(), out, error)) << error;
    return out;
}

// The RGBA a PCX of those indices decodes to, alpha 255.
bytes_t ImageTest_PcxRgba(const bytes_t &pixels) {
    bytes_t palette = ImageTest_Palette(), rgba;
    for (uint8_t index : pixels) {
        rgba.insert(rgba.end(), palette.begin() + index * 3, palette.begin() + index * 3 + 3);
        rgba.push_back(255);
    }
    return rgba;
}

// Reads the file written as gfx/test.<extension>; "" and the pixels, or the fatal message.
std::string ImageTest_Read(const char *extension, const bytes_t &file, bytes_t *rgba, int *w,
                           int *h, int alpha = 0) {
    ModTest_WriteGameFile(std::string("gfx/test.") + extension, file);
    try {
        byte *pixels = !strcmp(extension, "tga") ? LoadTGA("gfx/test", w, h, alpha)
                                                 : LoadPCX("gfx/test", w, h, alpha);
        if (!pixels)
            return "missing";
        rgba->assign(pixels, pixels + (size_t)*w * *h * 4);
        free(pixels);
    } catch (const sys_fatal_t &fatal) {
        return fatal.message;
    }
    return "";
}

}  // namespace

//==== TGA =====================================================================================

// Every kind the reader takes comes out as the image that was written, top row first, whether
// the file stores its rows bottom up or top down and whether its packets run across rows.
TEST(ModImage, TgaFilesOfEveryKindReadBackAsWritten) {
    ImageTest_Start();
    static const struct {
        const char *what;
        int         w, h, bits;
        bool        rle, top_down, uniform;
        const char *id;
    } cases[] = {
        {"32 bit, bottom up", 5, 3, 32, false, false, false, ""},
        {"32 bit, top down", 5, 3, 32, false, true, false, ""},
        {"24 bit with an identifier", 4, 4, 24, false, false, false, "kelvorth"},
        {"run-length, bottom up, mixed packets", 7, 5, 32, true, false, false, ""},
        {"run-length, top down", 7, 5, 32, true, true, false, ""},
        {"run-length, bottom up, one run across every row", 5, 3, 32, true, false, true, ""},
        {"run-length 24 bit, runs across rows", 9, 4, 24, true, false, true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t source = ImageTest_Rgba(c.w, c.h);
        if (c.uniform)
            for (size_t i = 0; i < source.size(); i++)
                source[i] = source[i % 4];
        tga_options_t options;
        options.bits = c.bits;
        options.rle = c.rle;
        options.top_down = c.top_down;
        options.id = c.id;
        bytes_t rgba;
        int     w = 0, h = 0;
        ASSERT_EQ(ImageTest_Read("tga", ImageTest_Tga(c.w, c.h, source, options), &rgba, &w, &h),
                  "");
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        if (c.bits == 24)
            for (size_t i = 3; i < source.size(); i += 4)
                source[i] = 255;
        EXPECT_EQ(rgba, source);
    }
}

// 24-bit pixels take the mean of their colour as alpha only when asked and gl_alphablend is
// on; 32-bit pixels always keep their own.
TEST(ModImage, TgaAlphaFollowsTheFlagAndTheBlendVariable) {
    ImageTest_Start();
    static const struct {
        int         bits, alpha;
        const char *alphablend;
        bool        mean;
    } cases[] = {
        {24, 1, "1", true}, {24, 0, "1", false}, {24, 1, "0", false}, {32, 1, "1", false},
    };
    bytes_t source = ImageTest_Rgba(3, 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, alpha " + std::to_string(c.alpha) +
                     ", gl_alphablend " + c.alphablend);
        Cvar_Set("gl_alphablend", c.alphablend);
        tga_options_t options;
        options.bits = c.bits;
        bytes_t rgba;
        int     w, h;
        ASSERT_EQ(ImageTest_Read("tga", ImageTest_Tga(3, 2, source, options), &rgba, &w, &h,
                                 c.alpha),
                  "");
        for (size_t i = 0; i < 6; i++) {
            const uint8_t *s = &source[i * 4];
            int expected = c.bits == 32 ? s[3] : c.mean ? (s[0] + s[1] + s[2]) / 3 : 255;
            EXPECT_EQ(rgba[i * 4 + 3], expected) << "pixel " << i;
        }
    }
}

// Each damaged file ends in the reader's error, never in an access outside the file or the
// image: sizes are checked before memory is sized by them.
TEST(ModImage, DamagedTgaFilesEndInTheReadersError) {
    ImageTest_Start();
    auto set_size = [](bytes_t &b, int w, int h) {
        b[12] = (uint8_t)w;
        b[13] = (uint8_t)(w >> 8);
        b[14] = (uint8_t)h;
        b[15] = (uint8_t)(h >> 8);
    };
    static const struct {
        const char *what;
        bool        rle;
        int         kind;          // a variant of the writer, or -1 for the edit below
        int         edit;          // 0 none, 1 size 65535 x 65535, 2 width 0, 3 4096 x 8192
        const char *error;         // the start of the message
    } cases[] = {
        {"header cut short", false, TGA_BREAK_SHORT_HEADER, 0, "LoadTGA: can't read header"},
        {"colour-mapped type", false, TGA_BREAK_TYPE, 0,
         "LoadTGA: gfx/test.tga: only type 2 and 10 targa RGB images supported, not 1"},
        {"colour map present", false, TGA_BREAK_COLORMAP, 0,
         "LoadTGA: gfx/test.tga: only 24 and 32 bit images supported (no colormaps, type=1, "
         "bpp=32)"},
        {"16-bit pixels", false, TGA_BREAK_BPP, 0,
         "LoadTGA: gfx/test.tga: only 24 and 32 bit images supported (no colormaps, type=0, "
         "bpp=16)"},
        {"last row short", false, TGA_BREAK_TRUNCATE, 0, "LoadTGA1: invalid buffer access"},
        {"identifier over the pixels", false, TGA_BREAK_ID_LENGTH, 0,
         "LoadTGA1: invalid buffer access"},
        {"rows wider than the data", false, TGA_BREAK_WIDER, 0,
         "LoadTGA1: invalid buffer access"},
        {"last packet short", true, TGA_BREAK_TRUNCATE, 0, "LoadTGA"},
        {"packets run out", true, TGA_BREAK_WIDER, 0, "LoadTGA4: invalid buffer access"},
        {"last run past the image", true, TGA_BREAK_RLE_OVERRUN, 0,
         "LoadTGA3: invalid buffer access"},
        {"65535 x 65535 from a small file", true, -1, 1, "LoadTGA: bad image size"},
        {"no columns", false, -1, 2, "LoadTGA: bad image size"},
        {"4096 x 8192 from a small file: refused before allocating", false, -1, 3,
         "LoadTGA1: invalid buffer access (134217746, max = 114)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tga_options_t options;
        options.rle = c.rle;
        bytes_t source = ImageTest_Rgba(6, 4);
        for (size_t i = 16; i < 24; i++)      // a run inside the image, raw packets around it
            source[i] = source[i % 4 + 16];
        bytes_t file = ImageTest_Tga(6, 4, source, options);
        std::string error;
        if (c.kind >= 0) {
            ASSERT_TRUE(Img_BreakTga(file, c.kind, error)) << error;
        }
        if (c.edit == 1)
            set_size(file, 65535, 65535);
        if (c.edit == 2)
            set_size(file, 0, 4);
        if (c.edit == 3)
            set_size(file, 4096, 8192);
        bytes_t rgba;
        int     w, h;
        std::string got = ImageTest_Read("tga", file, &rgba, &w, &h);
        EXPECT_EQ(got.compare(0, strlen(c.error), c.error), 0) << got;
    }
}

//==== PCX =====================================================================================

TEST(ModImage, PcxFilesReadThroughTheirPalette) {
    ImageTest_Start();
    for (int w : {16, 7, 1}) {
        SCOPED_TRACE(w);
        bytes_t indices = ImageTest_Indices(w, 3), rgba;
        int     got_w, got_h;
        ASSERT_EQ(ImageTest_Read("pcx", ImageTest_Pcx(w, 3, indices), &rgba, &got_w, &got_h), "");
        EXPECT_EQ(got_w, w);
        EXPECT_EQ(got_h, 3);
        EXPECT_EQ(rgba, ImageTest_PcxRgba(indices));
    }
}

// Rows stored with padding to an even bytes-per-line: the padding is skipped, not read as the
// next row's first pixel.
TEST(ModImage, PcxRowsHonourTheBytesPerLine) {
    ImageTest_Start();
    const int w = 5, h = 3;
    bytes_t   indices = ImageTest_Indices(w, h);
    bytes_t   file = ImageTest_Pcx(w, h, bytes_t(indices.size(), 1));
    file.resize(128);
    file[66] = 6;                              // bytes per line
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t index = indices[(size_t)y * w + x];
            if (index >= 0xC0)
                file.push_back(0xC1);
            file.push_back(index);
        }
        file.push_back(0xC1);                  // the pad byte, as a run of one
        file.push_back(0xEE);
    }
    file.push_back(12);
    bytes_t palette = ImageTest_Palette();
    file.insert(file.end(), palette.begin(), palette.end());
    bytes_t rgba;
    int     got_w, got_h;
    ASSERT_EQ(ImageTest_Read("pcx", file, &rgba, &got_w, &got_h), "");
    EXPECT_EQ(rgba, ImageTest_PcxRgba(indices));
}

// A palette marker other than 12 only prints: the byte counts as data, which the image does
// not reach. The other damaged files end in the reader's error.
TEST(ModImage, DamagedPcxFilesEndInTheReadersError) {
    ImageTest_Start();
    static const struct {
        const char *what;
        int         kind;           // a variant of the writer, or -1 for the edit below
        int         edit;           // 1 xmax below xmin, 2 header and 100 bytes, 3 65535 wide
        const char *error;          // the start of the message; "" loads
    } cases[] = {
        {"header cut short", PCX_BREAK_SHORT_HEADER, 0, "LoadPCX: can't read header"},
        {"manufacturer", PCX_BREAK_MANUFACTURER, 0,
         "LoadPCX: bad format in gfx/test.pcx (mf=11, ver=5, enc=1, bpp=8, pal=12)"},
        {"version", PCX_BREAK_VERSION, 0, "LoadPCX: bad format in gfx/test.pcx (mf=10, ver=4"},
        {"encoding", PCX_BREAK_ENCODING, 0,
         "LoadPCX: bad format in gfx/test.pcx (mf=10, ver=5, enc=0"},
        {"4 bits per pixel", PCX_BREAK_BPP, 0, "LoadPCX: bad format"},
        {"3 planes", PCX_BREAK_PLANES, 0, "LoadPCX: bad format"},
        {"palette marker 0", PCX_BREAK_MARKER, 0, ""},
        {"data runs out", PCX_BREAK_SHORT_DATA, 0, "LoadPCX"},
        {"last run past the slack", PCX_BREAK_RUN_OVERRUN, 0, "LoadPCX3: invalid buffer access"},
        {"xmax below xmin", -1, 1, "LoadPCX: bad image size"},
        {"file shorter than a palette", -1, 2, "LoadPCX1: invalid buffer access"},
        {"65535 wide from a small file", -1, 3, "LoadPCX1: invalid buffer access"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t indices = ImageTest_Indices(16, 4);
        bytes_t file = ImageTest_Pcx(16, 4, indices);
        std::string error;
        if (c.kind >= 0) {
            ASSERT_TRUE(Img_BreakPcx(file, c.kind, error)) << error;
        }
        if (c.edit == 1)
            file[4] = 20;                      // xmin 20, xmax 15
        if (c.edit == 2)
            file.resize(228);
        if (c.edit == 3)
            file[8] = file[9] = 0xFF;
        Test_TakeConsole();
        bytes_t rgba;
        int     w, h;
        std::string got = ImageTest_Read("pcx", file, &rgba, &w, &h);
        EXPECT_EQ(got.compare(0, strlen(c.error), c.error), 0) << got;
        if (c.kind == PCX_BREAK_MARKER) {
            EXPECT_EQ(rgba, ImageTest_PcxRgba(indices));
            EXPECT_NE(Test_TakeConsole().find(
                          "LoadPCX: palette id invalid (0, should be 12) in gfx/test"),
                      std::string::npos);
        }
    }
}

// TGA first, then PCX; neither is no image and no error.
TEST(ModImage, LoadImageTriesTgaBeforePcx) {
    ImageTest_Start();
    int   w, h;
    EXPECT_EQ(R_LoadImage("gfx/none", &w, &h, 0), nullptr);
    ModTest_WriteGameFile("gfx/both.pcx", ImageTest_Pcx(4, 2, ImageTest_Indices(4, 2)));
    byte *pixels = R_LoadImage("gfx/both", &w, &h, 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 4);
    free(pixels);
    ModTest_WriteGameFile("gfx/both.tga", ImageTest_Tga(3, 2, ImageTest_Rgba(3, 2), {}));
    pixels = R_LoadImage("gfx/both", &w, &h, 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 3);
    free(pixels);
    // Names the file system refuses, and names too long for a path, are missing files.
    EXPECT_EQ(R_LoadImage("../kelvane/gfx/both", &w, &h, 0), nullptr);
    EXPECT_EQ(R_LoadImage(std::string(200, 'a').c_str(), &w, &h, 0), nullptr);
}

//==== Replacement textures ====================================================================

namespace {

// Calls Mod_LoadExternalTexture with an 8 x 8 embedded image after writing each file of the
// list (a 2 x 2 TGA or PCX by its extension); returns the identifier that was uploaded and
// its bytes per pixel, "" when nothing was.
std::string ImageTest_Replace(const std::vector<std::string> &files,
                              const std::function<void()> &call, int *bytes_per_pixel) {
    ImageTest_Start(true);
    Cvar_Set("gl_exttex", "1");
    for (const auto &file : files) {
        bool tga = file.substr(file.size() - 4) == ".tga";
        ModTest_WriteGameFile(file, tga ? ImageTest_Tga(2, 2, ImageTest_Rgba(2, 2), {})
                                        : ImageTest_Pcx(2, 2, ImageTest_Indices(2, 2)));
    }
    call();
    if (mod_test_uploads.empty())
        return "";
    *bytes_per_pixel = mod_test_uploads.back().bytes_per_pixel;
    return mod_test_uploads.back().identifier;
}

}  // namespace

// Brush textures: the map's own folder first, "*" written "#", TGA before PCX, then the
// common folder, then the embedded pixels. Skins and sprite frames: "models/" or "sprites/"
// first, then no folder; with the naming variables, beside the model.
TEST(ModImage, ReplacementSearchTakesTheFirstNameFound) {
    static const byte embedded[256] = {};
    auto brush = [] {
        COM_StrCopy(mod_load_name, "start");
        Mod_LoadExternalTexture("*water1", 8, 8, embedded, 1, 0, 0, -1, 1);
    };
    auto skin = [](int number, int group) -> std::function<void()> {
        return [=] {
            Mod_LoadExternalTexture("progs/player.mdl", 8, 8, embedded, 0, 0, number, group, 1);
        };
    };
    auto sprite = [](int number, int group) -> std::function<void()> {
        return [=] {
            Mod_LoadExternalTexture("progs/flare.spr", 8, 8, embedded, 0, 1, number, group, 4);
        };
    };
    static const struct {
        const char *what;
        const char *variable;        // set to 1 first, or null
        int         call;            // 0 brush, 1 skin 0, 2 image 1 of skin group 1, 3 skin 1,
                                     // 4 sprite frame 3, 5 picture 2 of sprite group 1
        std::vector<std::string> files;
        const char *identifier;
        int         bytes_per_pixel;
    } cases[] = {
        {"map folder, TGA", nullptr, 0,
         {"textures/start/#water1.tga", "textures/start/#water1.pcx", "textures/#water1.tga"},
         "textures/start/#water1", 4},
        {"map folder, PCX", nullptr, 0,
         {"textures/start/#water1.pcx", "textures/#water1.tga"}, "textures/start/#water1", 4},
        {"common folder", nullptr, 0, {"textures/#water1.pcx"}, "textures/#water1", 4},
        {"embedded", nullptr, 0, {"textures/*water1.tga"}, "*water1", 1},
        {"skin under models/", nullptr, 1,
         {"textures/models/player_0.tga", "textures/player_0.tga"}, "textures/models/player_0",
         4},
        {"skin without folder", nullptr, 1, {"textures/player_0.pcx"}, "textures/player_0", 4},
        {"skin embedded", nullptr, 1, {"textures/player_1.tga"}, "progs/player.mdl_0", 1},
        {"group image", nullptr, 2, {"textures/models/player_1_1.tga"},
         "textures/models/player_1_1", 4},
        {"group image embedded", nullptr, 2, {}, "progs/player.mdl_1_1", 1},
        {"sprite frame under sprites/", nullptr, 4, {"textures/sprites/flare_3.tga"},
         "textures/sprites/flare_3", 4},
        {"wz: beside the model, once", "gl_exttexwz", 3,
         {"progs/player_1.tga", "textures/models/player_1.tga"}, "progs/player_1", 4},
        {"wz: only that name", "gl_exttexwz", 3, {"textures/models/player_1.tga"},
         "progs/player.mdl_1", 1},
        {"dp: the model's whole name", "gl_exttexdp", 3, {"progs/player.mdl_1.pcx"},
         "progs/player.mdl_1", 4},
        {"dp: group picture by its index", "gl_exttexdp", 5, {"progs/flare.spr_1_2.tga"},
         "progs/flare.spr_1_2", 4},
        {"wz: group picture by its frame number", "gl_exttexwz", 5, {"progs/flare_102.tga"},
         "progs/flare_102", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::function<void()> call = c.call == 0   ? std::function<void()>(brush)
                                     : c.call == 1 ? skin(0, -1)
                                     : c.call == 2 ? skin(1, 1)
                                     : c.call == 3 ? skin(1, -1)
                                     : c.call == 4 ? sprite(3, -1)
                                                   : sprite(102, 1);
        int bpp = 0;
        std::string got = ImageTest_Replace(c.files, [&] {
            if (c.variable)
                Cvar_Set(c.variable, "1");
            call();
        }, &bpp);
        EXPECT_EQ(got, c.identifier);
        EXPECT_EQ(bpp, c.bytes_per_pixel);
    }
}

// Off, or for a world while gl_exttexworld is 0, the embedded pixels stay; gl_exttex 2 shows
// every replaced texture white.
TEST(ModImage, ReplacementFollowsTheSwitches) {
    static const byte embedded[256] = {};
    static const struct {
        const char *what;
        const char *exttex, *exttexworld;
        int         loading_world;
        const char *identifier;
        bool        white;
    } cases[] = {
        {"off", "0", "1", 0, "wall", false},
        {"world withheld", "1", "0", 1, "wall", false},
        {"brush model of a world withheld", "1", "0", 0, "textures/wall", false},
        {"world allowed", "1", "1", 1, "textures/wall", false},
        {"white", "2", "1", 0, "textures/wall", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int bpp;
        std::string got = ImageTest_Replace({"textures/wall.tga"}, [&] {
            Cvar_Set("gl_exttex", c.exttex);
            Cvar_Set("gl_exttexworld", c.exttexworld);
            mod_loading_world = c.loading_world;
            COM_StrCopy(mod_load_name, "start");
            Mod_LoadExternalTexture("wall", 8, 8, embedded, 1, 0, 0, -1, 1);
            mod_loading_world = 0;
        }, &bpp);
        EXPECT_EQ(got, c.identifier);
        if (c.white) {
            EXPECT_EQ(mod_test_uploads.back().data, bytes_t(16, 255));
        }
    }
}

// Through the map loader: the world's liquid texture is replaced from the map's own folder,
// its other texture keeps the file's pixels.
TEST(ModImage, MapTexturesAreReplacedWhereFilesExist) {
    ImageTest_Start(true);
    Cvar_Set("gl_exttex", "1");
    ModTest_WriteGameFile("textures/start/#water1.tga",
                          ImageTest_Tga(2, 2, ImageTest_Rgba(2, 2), {}));
    bytes_t map = ModTest_MapBytes(R"(
texture wall 16 16 solid 3 3
vis full
entity worldspawn
  box solid -256 -256 -64  256 256 128  wall
  box empty -224 -224 0  224 224 96
  box water -224 -224 0  224 224 32  *water1
end
)");
    mod_loading_world = 1;
    ASSERT_EQ(ModTest_TryLoad("maps/start.bsp", map), "");
    mod_loading_world = 0;
    std::vector<std::string> names;
    for (const auto &upload : mod_test_uploads)
        names.push_back(upload.identifier + "/" + std::to_string(upload.bytes_per_pixel));
    EXPECT_NE(std::find(names.begin(), names.end(), "textures/start/#water1/4"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "wall/1"), names.end());
}
