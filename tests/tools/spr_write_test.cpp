// spr_write_test.cpp: the bytes of sprites laid out by hand from the format's table (8-bit
// and RGBA, single frames and groups), the layout faults the writer refuses, and every broken
// variant damaging what it names.

#include <gtest/gtest.h>

#include "tests/tools/tool_test.h"
#include "tools/spr_write.h"

//==== Fixtures ================================================================================

static bytes_t Spr_Bytes(const spr_sprite_t &s) {
    return ToolTest_Write(Spr_Write, s);
}

//==== Writing =================================================================================

TEST(SprWrite, PaletteFrameMatchesTheHandLayout) {
    spr_sprite_t s;
    s.type = 2;
    s.bounding_radius = 1.5f;
    s.sync_type = 1;
    s.frames.push_back({false, {}, {{-1, 1, 2, 2, {0x01, 0x02, 0xFF, 0x03}}}});
    EXPECT_BYTES(Spr_Bytes(s), Hex(
        "\"KASP\" 01000000 02000000 0000C03F"  // magic, version, type, bounding radius
        " 02000000 02000000 01000000"          // width, height (the picture's), frames
        " 00000000 01000000"                   // beam length, sync_type
        " 00000000"                            // frame type 0
        " FFFFFFFF 01000000 02000000 02000000" // origin x, origin y, width, height
        " 0102FF03"));
}

TEST(SprWrite, RgbaGroupMatchesTheHandLayout) {
    spr_sprite_t s;
    s.version = TOOL_SPR_VERSION_32;
    s.width = 8;                             // given: kept although no picture is that wide
    s.beam_length = 16;
    s.frames.push_back({true, {0.1f, 0.2f},
                        {{0, 0, 1, 1, {0x11, 0x22, 0x33, 0x44}},
                         {-1, 0, 2, 1, {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}}}});
    EXPECT_BYTES(Spr_Bytes(s), Hex(
        "\"KASP\" 20000000 00000000 00000000"
        " 08000000 01000000 01000000 00008041 00000000"
        " 01000000 02000000 CDCCCC3D CDCC4C3E" // group: type, count, intervals 0.1 and 0.2
        " 00000000 00000000 01000000 01000000 11223344"
        " FFFFFFFF 00000000 02000000 01000000 55667788 99AABBCC"));
}

TEST(SprWrite, RefusesWhatTheLayoutCannotHold) {
    static const struct {
        const char *what;
        int         version;
        void (*damage)(spr_sprite_t &s);
    } cases[] = {
        {"pixels short of the picture", 1,
         [](spr_sprite_t &s) { s.frames[0].pictures[0].pixels.pop_back(); }},
        {"8-bit pixels in an RGBA sprite", 32,
         [](spr_sprite_t &s) { s.frames[0].pictures[0].pixels.resize(8); }},
        {"RGBA pixels in a version 2 sprite", 32, [](spr_sprite_t &s) { s.version = 2; }},
        {"negative height", 1, [](spr_sprite_t &s) { s.frames[0].pictures[0].height = -2; }},
        {"two pictures in a single frame", 1,
         [](spr_sprite_t &s) { s.frames[0].pictures.push_back(s.frames[0].pictures[0]); }},
        {"fewer intervals than pictures", 1,
         [](spr_sprite_t &s) { s.frames[1].intervals.pop_back(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        spr_sprite_t s = Spr_MakeSample(c.version);
        c.damage(s);
        EXPECT_FALSE(ToolTest_WriteError(Spr_Write, s).empty());
    }
}

//==== Broken variants =========================================================================

// The 8-bit sample: header 36; frame 0 type at 36, picture 40..64; the group's type at 64
// (count 68, intervals 72 and 76), pictures at 80 (4 x 2) and 104 (2 x 3: width 112, height
// 116); 126 bytes. The RGBA sample is the same with 4 bytes a pixel: 192 bytes.
TEST(SprWrite, SamplesHaveTheDocumentedLayout) {
    bytes_t palette = Spr_Bytes(Spr_MakeSample(TOOL_SPR_VERSION_8));
    bytes_t rgba = Spr_Bytes(Spr_MakeSample(TOOL_SPR_VERSION_32));
    ASSERT_EQ(palette.size(), 126u);
    EXPECT_EQ(rgba.size(), 192u);
    EXPECT_EQ(Tool_GetLong(palette, 16), 4);         // the widest picture
    EXPECT_EQ(Tool_GetLong(palette, 20), 3);         // the tallest
    EXPECT_EQ(Tool_GetLong(palette, 64), 1);
    EXPECT_EQ(Tool_GetLong(palette, 112), 2);
    EXPECT_EQ(Tool_GetLong(rgba, 4), 32);
    EXPECT_EQ(Tool_GetLong(rgba, 88), 1);            // the group after 16 + 4 x 2 x 4 bytes
}

TEST(SprWrite, EveryVariantDamagesWhatItNames) {
    static const tooltest_named_variant_t cases[] = {
        {"short-header",       35,   0, ""},
        {"no-frame-type",      39,   0, ""},
        {"magic",              -1,   3, "58"},
        {"version",            -1,   4, "02000000"},
        {"frames-zero",        -1,  24, "00000000"},
        {"frames-negative",    -1,  24, "FFFFFFFF"},
        {"frames-past-end",    -1,  24, "03000000"},
        {"picture-past-end",   -1, 116, "04000000"},
        {"picture-negative",   -1, 112, "FFFFFFFF"},
        {"picture-wrap",       -1, 112, "00000100 00000100"},
        {"picture-wrap-rgba",  -1, 112, "00400000 00000100"},
        {"picture-huge",       -1, 112, "FFFFFF7F FFFFFF7F"},
        {"truncate",          125,   0, ""},
        {"frame-type",         -1,  64, "02000000"},
        {"group-negative",     -1,  68, "FFFFFFFF"},
        {"group-huge",         -1,  68, "00000040"},
        {"interval-zero",      -1,  76, "00000000"},
        {"interval-negative",  -1,  72, "000080BF"},
        {"interval-nan",       -1,  72, "0000C07F"},
    };
    bytes_t base = Spr_Bytes(Spr_MakeSample(TOOL_SPR_VERSION_8));
    ToolTest_ExpectNamedVariants(spr_break_names, SPR_BREAK_COUNT, Spr_Break, base, cases);
}

TEST(SprWrite, VariantsFindTheirPlaceInRgbaSprites) {
    bytes_t base = Spr_Bytes(Spr_MakeSample(TOOL_SPR_VERSION_32));
    ToolTest_ExpectBroken(Spr_Break, base, SPR_BREAK_PICTURE_PAST_END,
                          Patched(base, -1, 152 + 12, "04000000"));
    ToolTest_ExpectBroken(Spr_Break, base, SPR_BREAK_INTERVAL_ZERO,
                          Patched(base, -1, 88 + 12, "00000000"));
}

TEST(SprWrite, VariantsRefuseFilesTheyDoNotFit) {
    spr_sprite_t single = Spr_MakeSample(TOOL_SPR_VERSION_8);
    single.frames.pop_back();
    static const struct { const char *what; int kind; bool group; bool sprite; } cases[] = {
        {"group variant, no group", SPR_BREAK_INTERVAL_NAN, false, true },
        {"not a sprite",            SPR_BREAK_TRUNCATE,     true,  false},
        {"unknown variant",         -1,                     true,  true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bytes_t bytes = Spr_Bytes(c.group ? Spr_MakeSample(TOOL_SPR_VERSION_8) : single);
        if (!c.sprite)
            bytes.pop_back();
        ToolTest_ExpectRefusal(Spr_Break, bytes, c.kind);
    }
}
