// gl_draw_test.cpp: the 2-D drawing through real GL: pictures from the WAD, the scrap and the
// cache, characters and coloured strings, fills, the console background, the translated
// player picture, and hostile picture tables; each screen compared with the pixels the
// palette and the pictures' bytes give.
#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "tests/render/draw_fixture.h"

//==== Pictures ================================================================================

TEST(GlDraw, WadCacheAndScrapPicturesShowTheirPixels) {
    draw_test_data_t data;
    bytes_t small = DrawTest_Pattern(24, 24, 5, true);
    bytes_t wide = DrawTest_Pattern(64, 8, 9, true);
    bytes_t tiny = DrawTest_Pattern(3, 5, 11, false);      // 15 pixels: fewer than the GL part
    bytes_t cached = DrawTest_Pattern(32, 16, 17, true);
    data.wad_pics = {{"first", 24, 24, small}, {"second", 24, 24, small},
                     {"wide", 64, 8, wide},    {"tiny", 3, 5, tiny}};
    data.files = {{"gfx/sign.lmp", DrawTest_Lmp(32, 16, cached)}};
    std::string why;
    if (!DrawTest_Start(160, 120, data, &why))
        GTEST_SKIP() << why;
    // The start-up text is thrown away here, so the string taken after the five loads holds only
    // what those loads printed.
    Test_TakeConsole();

    pic_t *first = Draw_PicFromWad("first");
    pic_t *second = Draw_PicFromWad("second");
    pic_t *wide_pic = Draw_PicFromWad("wide");
    pic_t *tiny_pic = Draw_PicFromWad("tiny");
    pic_t *sign = Draw_CachePic("gfx/sign.lmp");
    std::string console = Test_TakeConsole();

    // "disc" took the scrap's corner at start-up, so the two 24 x 24 pictures follow it.
    EXPECT_EQ(first->gl.texnum, scrap_texnum_base);
    // The coordinate is the block's left edge in the 256-wide scrap, moved in by 0.01 texel:
    // behind the 24-wide disc the first picture gives 24.01 / 256 and the second 48.01 / 256.
    EXPECT_FLOAT_EQ(first->gl.sl, (24 + 0.01f) / 256);
    EXPECT_FLOAT_EQ(second->gl.sl, (48 + 0.01f) / 256);
    // A 64 x 8 picture has to get a texture of its own, so its number may be neither of the two
    // scrap pages, which are numbered in sequence from scrap_texnum_base.
    EXPECT_NE(wide_pic->gl.texnum, scrap_texnum_base);
    EXPECT_NE(wide_pic->gl.texnum, scrap_texnum_base + 1);
    // A repeated request returns the stored record, and WAD names match without regard to case, so
    // the very same pointer must come back.
    EXPECT_EQ(Draw_PicFromWad("FIRST"), first) << "asked again: the same record";
    EXPECT_EQ(Draw_CachePic("gfx/sign.lmp"), sign);
    EXPECT_EQ(sign->width, 32);
    EXPECT_EQ(sign->height, 16);
    EXPECT_NE(console.find("image size insufficient (15, normal min = 20) in 'tiny'"),
              std::string::npos)
        << console;

    // The six places do not overlap, so the drawing order has no effect on the result and an error
    // in one picture shows only at its own place.
    Draw_Pic(4, 4, first);
    Draw_Pic(40, 4, second);
    Draw_Pic(4, 40, wide_pic);
    Draw_Pic(80, 40, tiny_pic);
    Draw_Pic(100, 60, sign);
    Draw_TransPic(4, 80, draw_disc);

    draw_screen_t expected(160, 120, {0, 0, 0});
    expected.Picture(4, 4, 24, 24, small);
    expected.Picture(40, 4, 24, 24, small);
    expected.Picture(4, 40, 64, 8, wide);
    expected.Picture(80, 40, 3, 5, tiny);
    expected.Picture(100, 60, 32, 16, cached);
    expected.Picture(4, 80, 24, 24, DrawTest_Pattern(24, 24, 1, true));
    EXPECT_EQ(DrawTest_Compare(expected, "gl_draw_pictures"), 0);
    GLTest_CloseWindow();
}

TEST(GlDraw, ScrapBlocksTakeTheLowestRunAndFullPagesAreFatal) {
    // The allocator needs no GL window, so none is opened. The reset empties both pages; blocks
    // left from an earlier test would shift the positions expected here.
    Draw_ResetState();
    int x, y;
    EXPECT_EQ(Scrap_AllocBlock(24, 24, &x, &y), 0);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(Scrap_AllocBlock(24, 24, &x, &y), 0);
    EXPECT_EQ(x, 24);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(Scrap_AllocBlock(8, 30, &x, &y), 0);
    EXPECT_EQ(x, 48);
    // A block wider than what is left of the first row goes on top of the lowest run.
    EXPECT_EQ(Scrap_AllocBlock(220, 4, &x, &y), 0);
    // Columns 56 to 255 are the 200 still empty, too few for 220. Every possible start from 0 to
    // 36 crosses the 30-high block at column 48, so they all give y 30 and the leftmost wins.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 30);

    Draw_ResetState();
    // Blocks are counted by the page number returned. Four 63-wide blocks take 252 of 256 columns
    // and the 4 left hold no fifth, so 16 fill a page and 32 fill both.
    int pages[2] = {};
    for (int i = 0; i < 2 * 4 * 4; i++)         // 63 x 63 blocks: 4 by 4 on each page
        pages[Scrap_AllocBlock(63, 63, &x, &y)]++;
    EXPECT_EQ(pages[0], 16);
    EXPECT_EQ(pages[1], 16);
    EXPECT_EQ(Test_ExpectFatal([] {
                  int bx, by;
                  Scrap_AllocBlock(63, 63, &bx, &by);
              }),
              "Scrap_AllocBlock: full");
    // Both pages are full at this point, and an allocation made without this reset would end in
    // the same fatal error.
    Draw_ResetState();
}

//==== Characters, fills and the background ===================================================

TEST(GlDraw, CharactersStringsAndColourCodesShowTheFontPage) {
    std::string why;
    if (!DrawTest_Start(160, 64, {}, &why))
        GTEST_SKIP() << why;
    Draw_Char(0, 0, 'A');
    Draw_Char(8, 0, 'A' + 128);                 // the second set
    // Neither blank has a counterpart in the expected screen: codes 32 and 160 must leave no
    // pixel.
    Draw_Char(16, 0, ' ');
    Draw_Char(24, 0, ' ' + 128);
    Draw_Char(32, -8, 'X');                     // skipped
    Draw_Char(40, -7, 'Y');                     // its last line shows
    Draw_String(0, 16, "Kel 09~");
    // A colour code is &c with one digit each for red, green and blue, where 9 is full and 0 is
    // none: 900 gives 1, 0, 0. The character right after the code, here x, is dropped and takes no
    // cell.
    Draw_ColoredString(0, 32, "&c900xred");
    Draw_ColoredString(0, 48, "a&c090zb&rwc");

    draw_screen_t expected(160, 64, {0, 0, 0});
    expected.Char(0, 0, 'A');
    expected.Char(8, 0, 'A' + 128);
    expected.Char(40, -7, 'Y');
    expected.String(0, 16, "Kel 09~");
    for (int i = 0; i < 3; i++)
        expected.Char(8 + 8 * i, 32, "red"[i], 1, 0, 0);
    // A coloured string's first character lands one cell right of the x passed in, hence 8 and not
    // 0. The z and w behind the two codes vanish, so b and c follow at 16 and 24, with c back in
    // the default colour after &r.
    expected.Char(8, 48, 'a');
    expected.Char(16, 48, 'b', 0, 1, 0);
    expected.Char(24, 48, 'c');
    EXPECT_EQ(DrawTest_Compare(expected, "gl_draw_chars", 1), 0);
    GLTest_CloseWindow();
}

TEST(GlDraw, FillsTilesDimmingAndTheConsoleBackground) {
    std::string why;
    if (!DrawTest_Start(128, 96, {}, &why))
        GTEST_SKIP() << why;
    // Clearing to blue lets untouched pixels be told apart from black ones, and gives the
    // half-open console below a known colour to blend with.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Draw_FillRect(0, 0, 32, 16, 79);
    Draw_FillRect(32, 0, 32, 16, 240);
    Draw_TileRect(64, 0, 64, 32);
    draw_screen_t expected(128, 96, {0, 0, 255});
    expected.Fill(0, 0, 32, 16, DrawTest_PaletteRgb(79));
    expected.Fill(32, 0, 32, 16, DrawTest_PaletteRgb(240));
    // The area starts at x 64 and y 0, both multiples of the 64-pixel tile, so the pattern begins
    // at its own corner. Only 32 lines are filled, which are the tile's first 64 x 32 bytes.
    bytes_t tile = DrawTest_Pattern(64, 64, 2, false);
    expected.Picture(64, 0, 64, 32, bytes_t(tile.begin(), tile.begin() + 64 * 32));
    EXPECT_EQ(DrawTest_Compare(expected, "gl_draw_fills"), 0);

    // The background down to 96 lines is opaque; at 40 of 96 lines it lets the clear colour
    // through by 1 - 1.2 x 40 / 72.
    glClear(GL_COLOR_BUFFER_BIT);
    Draw_ConsoleBack(96);
    draw_screen_t opaque(128, 96, DrawTest_PaletteRgb(DRAW_TEST_CONBACK_INDEX));
    EXPECT_EQ(DrawTest_Compare(opaque, "gl_draw_conback_opaque"), 0);
    EXPECT_EQ(draw_conback->width, 128) << "stretched over the screen";

    // Blue has to be put back first, or the console would blend with the opaque background of the
    // step before and its alpha would not show.
    glClear(GL_COLOR_BUFFER_BIT);
    Draw_ConsoleBack(40);
    // For 40 lines this is 48 / 72, about 0.667, so a third of the clear colour remains and its
    // blue 255 contributes 85. Adding 0.5 before the casts below rounds to the nearest value.
    float      alpha = 1.2f * 40 / 72;
    draw_rgb_t back = DrawTest_PaletteRgb(DRAW_TEST_CONBACK_INDEX);
    draw_screen_t seen(128, 96, {0, 0, 255});
    seen.Fill(0, 0, 128, 40,
              {(int)(back.r * alpha + 0.5f), (int)(back.g * alpha + 0.5f),
               (int)(back.b * alpha + 255 * (1 - alpha) + 0.5f)});
    EXPECT_EQ(DrawTest_Compare(seen, "gl_draw_conback_alpha", 2), 0);

    glClear(GL_COLOR_BUFFER_BIT);
    Draw_FillRect(0, 0, 128, 96, 15);
    // Dimming keeps 0.6 of each channel over the whole screen: a channel of 200 would become 120.
    Draw_DimScreen();
    draw_rgb_t white = DrawTest_PaletteRgb(15);
    draw_screen_t dim(128, 96, {(int)(white.r * 0.6f + 0.5f), (int)(white.g * 0.6f + 0.5f),
                                (int)(white.b * 0.6f + 0.5f)});
    EXPECT_EQ(DrawTest_Compare(dim, "gl_draw_dim", 2), 0);
    GLTest_CloseWindow();
}

//==== The translated player picture ===========================================================

TEST(GlDraw, TranslatedPlayerSamplesItsOwnPixelsAfterTheTemporaryAreaMoves) {
    draw_test_data_t data;
    bytes_t player = DrawTest_Pattern(16, 32, 3, true);
    data.files = {{"gfx/menuplyr.lmp", DrawTest_Lmp(16, 32, player)},
                  {"gfx/big.lmp", DrawTest_Lmp(64, 64, DrawTest_Pattern(64, 64, 4, false))},
                  {"gfx/other.lmp", DrawTest_Lmp(8, 8, bytes_t(64, 7))}};
    std::string why;
    if (!DrawTest_Start(96, 96, data, &why))
        GTEST_SKIP() << why;
    // The player picture has not been loaded, so this call must return without touching the null
    // table. Had it drawn at 0, 0, the strip left of and above the later picture at 8, 8 would no
    // longer be black.
    Draw_TransPicTranslate(0, 0, Draw_CachePic("gfx/big.lmp"), nullptr);   // nothing yet
    // Loading this path is what supplies the translation's pixels, and they have to survive the
    // next load. Read later from the temporary area, they would be the 64 bytes of value 7 from
    // other.lmp.
    Draw_CachePic("gfx/menuplyr.lmp");
    Draw_CachePic("gfx/other.lmp");             // the temporary area holds another file now
    byte table[256];
    // Indices 0 to 15 move to 96 to 111 and the rest map to themselves, so drawing without the
    // table shows wherever a low index occurs.
    for (int i = 0; i < 256; i++)
        table[i] = (byte)(i < 16 ? i + 96 : i);

    // Drawn at the 64 x 64 size of another picture: texel centres land on pixel centres.
    Draw_TransPicTranslate(8, 8, Draw_CachePic("gfx/big.lmp"), table);
    draw_screen_t expected(96, 96, {0, 0, 0});
    bytes_t sampled(64 * 64);
    for (int i = 0; i < 64; i++)
        for (int j = 0; j < 64; j++) {
            // Each source pixel is spread over 4 columns and 2 rows: for i 5 and j 9 the row is 5
            // x 32 / 64 = 2 and the column 9 x 16 / 64 = 2, which is byte 34.
            byte p = player[(size_t)(i * 32 / 64) * 16 + j * 16 / 64];
            sampled[i * 64 + j] = p == 255 ? 255 : table[p];
        }
    expected.Picture(8, 8, 64, 64, sampled);
    EXPECT_EQ(DrawTest_Compare(expected, "gl_draw_translate", 1), 0);
    GLTest_CloseWindow();
}

//==== Clipping ================================================================================

TEST(GlDraw, PicturesBeyondTheScreenAreClippedWithOneWarning) {
    draw_test_data_t data;
    bytes_t big = DrawTest_Pattern(64, 64, 8, false);
    data.files = {{"gfx/big.lmp", DrawTest_Lmp(64, 64, big)}};
    std::string why;
    if (!DrawTest_Start(96, 48, data, &why))
        GTEST_SKIP() << why;
    // Holding the clock at 100 means no time passes between the two draws, so the warning's
    // throttle cannot run out. The global points at this local and has to be set back to null
    // before the test returns.
    double clock = 100;
    sys_test_clock = &clock;
    Test_TakeConsole();
    pic_t *pic = Draw_CachePic("gfx/big.lmp");
    // At -16, 8 the screen shows source columns 16 to 63 and rows 0 to 39; at 60, -20 it shows
    // columns 0 to 35 and rows 20 to 63. The two visible parts do not touch.
    Draw_TransPic(-16, 8, pic);
    Draw_TransPic(60, -20, pic);
    std::string console = Test_TakeConsole();
    sys_test_clock = nullptr;

    draw_screen_t expected(96, 48, {0, 0, 0});
    expected.Picture(-16, 8, 64, 64, big);
    expected.Picture(60, -20, 64, 64, big);
    EXPECT_EQ(DrawTest_Compare(expected, "gl_draw_clipped"), 0);
    size_t at = console.find("is clipped to the screen");
    EXPECT_NE(at, std::string::npos) << console;
    // The search resumes one character past the first hit, so it finds something only if a second
    // warning was printed.
    EXPECT_EQ(console.find("is clipped", at + 1), std::string::npos) << "throttled: " << console;
    GLTest_CloseWindow();
}

//==== Start-up and commands ===================================================================

TEST(GlDraw, InitRegistersTheTextureVariablesAndSmoothFont) {
    std::string why;
    if (!DrawTest_Start(64, 64, {}, &why))
        GTEST_SKIP() << why;
    for (const char *name : {"gl_nobind", "gl_max_size", "gl_picmip", "gl_texquality"})
        EXPECT_NE(Cvar_Find(name), nullptr) << name;
    EXPECT_TRUE(Cmd_IsCommand("gl_texturemode"));
    Test_TakeConsole();
    // Without an argument the command prints the current value; with one it sets draw_smooth_font
    // and changes the font page's filter at once.
    Cmd_Execute("gl_smoothfont", CMD_FROM_BUFFER);
    EXPECT_EQ(Test_TakeConsole(), "gl_smoothfont is 0\n");
    Cmd_Execute("gl_smoothfont 1", CMD_FROM_BUFFER);
    EXPECT_EQ(draw_smooth_font, 1);
    GLint filter = 0;
    // The test binds nothing itself, so this reads the filter of whichever texture the command
    // left bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR) << "the font page is bound and smooth";
    GLTest_CloseWindow();
}

TEST(GlDraw, AGlideRendererLimitsTheTextureSize) {
    // The start-up steps are taken one by one because gl_renderer has to be replaced after the
    // screen is open and before Draw_Init picks the size limit from it.
    DrawTest_StartGame({});
    std::string why;
    if (!DrawTest_OpenScreen(64, 64, &why))
        GTEST_SKIP() << why;
    scr_disabled_for_loading = 1;
    const char *saved = gl_renderer;
    gl_renderer = "3DFX Voodoo";
    Draw_ResetState();
    Draw_Init();
    EXPECT_STREQ(Cvar_String("gl_max_size"), "256");
    gl_renderer = saved;
    GLTest_CloseWindow();
}

//==== Hostile pictures ========================================================================

static bytes_t DrawTest_Header(int32_t width, int32_t height, size_t pixels) {
    // The pixel count is independent of the two sides, so a header can claim more than the data
    // holds. Each byte after the header has the value 1.
    bytes_t out(8 + pixels, 1);
    memcpy(out.data(), &width, 4);
    memcpy(out.data() + 4, &height, 4);
    return out;
}

// Each row is one damaged picture; the sizes are checked before a pixel is read. In a WAD the
// loader already refuses pixels past the file's end, so there the drawing's own check is the
// one against the lump.
static const struct {
    // Sizes include the 8-byte header: 4 x 4 needs 24 bytes, but 12 pixels give only 20. The sides
    // 65536 x 65536 multiply to 2^32, which is 0 in 32 bits and would pass a check made on the
    // wrapped product.
    const char *what;
    int32_t     width, height;
    size_t      pixels;             // bytes after the header
    const char *message;            // the start of the error
    bool        wad_loader;         // in a WAD, W_LoadWadFile refuses it first
} draw_bad_pics[] = {
    {"zero width",            0,          4,     16, "invalid dimensions (0x4)",        false},
    {"zero height",           4,          0,     16, "invalid dimensions (4x0)",        false},
    {"negative height",       4,          -1,    16, "invalid dimensions (4x-1)",       true},
    {"side over the limit",   1073741824, 1,     16, "invalid dimensions (1073741824x1)", true},
    {"one row short",         4,          4,     12, "pixels is outside file (24, max = 20)", false},
    {"product wraps 32 bits", 65536,      65536, 16, "pixels is outside file",          true},
};

TEST(GlDraw, DamagedWadPicturesAreFatalBeforeAnyPixelIsRead) {
    for (const auto &c : draw_bad_pics) {
        SCOPED_TRACE(c.what);
        std::vector<wad_lump_t> lumps = DrawTest_WadLumps({});
        lumps.push_back({"bad", TOOL_WAD_PICTURE, DrawTest_Header(c.width, c.height, c.pixels)});
        // Bytes after the lump: reading past it would not leave the file.
        lumps.push_back({"after", TOOL_WAD_RAW, bytes_t(1 << 16, 0)});
        bytes_t     wad;
        std::string error;
        ASSERT_TRUE(Wad_Write(lumps, wad, error)) << error;
        // The game is started inside the lambda because for some rows the loader already ends it
        // there; whichever check fires first supplies the message.
        std::string message = Test_ExpectFatal([&] {
            DrawTest_StartGame({}, &wad);
            Draw_ResetState();
            Draw_PicFromWad("bad");
        });
        std::string want = c.wad_loader ? "W_LoadWadFile: picture bad is outside file"
                                        : std::string("Draw_PicFromWad: ") + c.message;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the wanted text.
        EXPECT_EQ(message.rfind(want, 0), 0u) << message;
    }
}

TEST(GlDraw, DamagedOrMissingCachedPicturesAreFatalForTheGameAndEndOnlyTheGameFromOutside) {
    for (const auto &c : draw_bad_pics) {
        SCOPED_TRACE(c.what);
        draw_test_data_t data;
        data.files = {{"gfx/bad.lmp", DrawTest_Header(c.width, c.height, c.pixels)}};
        DrawTest_StartGame(data);
        Draw_ResetState();
        // The same file goes through both entries: Draw_CachePic must end in a fatal error,
        // Draw_CacheOutsidePic in host_abort_t. The count is checked after both, so neither may
        // leave an entry behind.
        std::string message = Test_ExpectFatal([] { Draw_CachePic("gfx/bad.lmp"); });
        EXPECT_EQ(message.rfind(std::string("Draw_CachePic: ") + c.message, 0), 0u) << message;
        EXPECT_THROW(Draw_CacheOutsidePic("gfx/bad.lmp"), host_abort_t);
        EXPECT_EQ(menu_numcachepics, 0) << "no half-made entry";
    }

    draw_test_data_t data;
    // Seven bytes cannot hold the 8-byte header, so no sides are read from the file and the
    // message reports 0x0.
    data.files = {{"gfx/short.lmp", bytes_t(7, 1)}};
    DrawTest_StartGame(data);
    Draw_ResetState();
    EXPECT_EQ(Test_ExpectFatal([] { Draw_CachePic("gfx/short.lmp"); }),
              "Draw_CachePic: invalid dimensions (0x0) for 'gfx/short.lmp'");
    EXPECT_EQ(Test_ExpectFatal([] { Draw_CachePic("gfx/none.lmp"); }),
              "Draw_CachePic: failed to load gfx/none.lmp");
    for (const char *name : {"gfx/none.lmp", "../kelvane/gfx/short.lmp", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(Draw_CacheOutsidePic(name), host_abort_t);
    }
    EXPECT_EQ(menu_numcachepics, 0);
}

TEST(GlDraw, TheCacheHoldsOneHundredTwentyEightPaths) {
    // The loop bound is inclusive: 129 files are made, p0 to p128, one more than the cache holds.
    draw_test_data_t data;
    for (int i = 0; i <= MAX_CACHED_PICS; i++)
        data.files.push_back({"gfx/p" + std::to_string(i) + ".lmp",
                              DrawTest_Lmp(1, 1, bytes_t(1, (uint8_t)i))});
    DrawTest_StartGame(data);
    std::string why;
    if (!DrawTest_OpenScreen(16, 16, &why))
        GTEST_SKIP() << why;
    Draw_ResetState();
    // A name made by va(), as the menus make the cursor's, is kept as given although loading
    // the file writes va()'s buffer again: asked once more, it takes no second entry.
    pic_t *first = Draw_CachePic(va("gfx/p%d.lmp", 0));
    EXPECT_EQ(Draw_CachePic(va("gfx/p%d.lmp", 0)), first);
    EXPECT_STREQ(menu_cachepics[0].path, "gfx/p0.lmp");
    EXPECT_EQ(menu_numcachepics, 1);
    // p0 is already cached and takes no new entry, so this adds p1 to p127 and leaves exactly 128
    // entries.
    for (int i = 0; i < MAX_CACHED_PICS; i++)
        Draw_CachePic(("gfx/p" + std::to_string(i) + ".lmp").c_str());
    EXPECT_EQ(Test_ExpectFatal([] { Draw_CachePic("gfx/p128.lmp"); }),
              "menu_numcachepics == MAX_CACHED_PICS (128)");
    EXPECT_THROW(Draw_CacheOutsidePic("gfx/p128.lmp"), host_abort_t);
    EXPECT_NE(Draw_CacheOutsidePic("gfx/p5.lmp"), nullptr) << "a cached path is still found";
    GLTest_CloseWindow();
}

TEST(GlDraw, AMissingOrDamagedConsoleBackgroundIsFatal) {
    draw_test_data_t data;
    data.conback = false;
    DrawTest_StartGame(data);
    std::string why;
    if (!DrawTest_OpenScreen(16, 16, &why))
        GTEST_SKIP() << why;
    Draw_ResetState();
    EXPECT_EQ(Test_ExpectFatal([] { Draw_Init(); }), "Couldn't load gfx/conback.lmp");

    // The file is one row short: 8 + 320 x 200 = 64008 bytes are needed and 8 + 320 x 199 = 63688
    // are there. The conback flag stays false, so this entry is the background the game finds.
    data.files = {{"gfx/conback.lmp", DrawTest_Header(320, 200, 320 * 199)}};
    DrawTest_StartGame(data);
    Draw_ResetState();
    EXPECT_EQ(Test_ExpectFatal([] { Draw_Init(); }),
              "Draw_Init: pixels is outside file (64008, max = 63688) in gfx/conback.lmp");
    GLTest_CloseWindow();
}
