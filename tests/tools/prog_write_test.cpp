// prog_write_test.cpp: the bytes of a "progs.dat": a tiny image laid out by hand against the
// format's tables, and the values the writer refuses.

#include <gtest/gtest.h>

#include "tests/tools/tool_test.h"
#include "tests/tools/prog_test_reader.h"
#include "tools/prog_build.h"

//==== Fixture ==================================================================================

// Three statements, one saved float global, one vector field, a function and a builtin.
static prog_image_t ProgWrite_HandImage(void) {
    // The order of the Prog_AddString calls below fixes the name offsets the byte table expects:
    // "" at 0, "x" at 1, "org" at 3, "f" at 7, "a" at 9 and "b" at 11. Adding, dropping or moving
    // a call shifts every later offset.
    prog_image_t image;
    // The empty string goes in first so that offset 0, which the zeroed entry at the head of each
    // table uses as its name, reads as no name.
    Prog_AddString(image, "");
    image.statements = {{0, 0, 0, 0}, {PROG_OP_ADD_F, 4, 5, 6}, {PROG_OP_GOTO, -1, 0, 0}};
    image.globaldefs = {{0, 0, 0},
                        {PROG_TYPE_FLOAT | PROG_DEF_SAVEGLOBAL, 4, Prog_AddString(image, "x")}};
    // A vector takes three words, so the field at word 0 fills words 0 to 2, which is the
    // entityfield_count of 3 set below.
    image.fielddefs = {{0, 0, 0}, {PROG_TYPE_VECTOR, 0, Prog_AddString(image, "org")}};
    // Zeroing matters: the parameter sizes that are never set are part of the 36 bytes compared
    // for function 1.
    prog_function_t none = {}, f = {}, b = {};
    f.first_statement = 1;
    f.first_parm = 4;
    f.locals = 2;
    f.name = Prog_AddString(image, "f");
    f.file = Prog_AddString(image, "a");
    f.parm_count = 1;
    f.parm_sizes[0] = 1;
    // A negative first statement marks a builtin by its number: -5 is written as fb ff ff ff.
    b.first_statement = -5;
    b.name = Prog_AddString(image, "b");
    // "a" is already in the block, so this must yield offset 9 again; a second copy would lengthen
    // the 13 bytes of strings.
    b.file = Prog_AddString(image, "a");
    image.functions = {none, f, b};
    // Words 4 and 5 hold the bit patterns of 1.0f and 2.0f. They are the operands of the ADD_F
    // statement, whose result goes to word 6, so eight words cover every operand.
    image.globals = {0, 0, 0, 0, 0x3f800000, 0x40000000, 0, 0};
    image.entityfield_count = 3;
    return image;
}

//==== Tests ====================================================================================

// Header 60 bytes; statements 3 x 8 at 0x3c; global definitions 2 x 8 at 0x54; field
// definitions 2 x 8 at 0x64; functions 3 x 36 at 0x74; globals 8 x 4 at 0xe0; strings
// "\0x\0org\0f\0a\0b\0" (13 bytes) at 0x100; 269 bytes in all.
TEST(ProgWrite, TinyImageMatchesBytesWorkedOutByHand) {
    bytes_t out;
    std::string error;
    ASSERT_TRUE(Prog_Write(ProgWrite_HandImage(), out, error)) << error;
    ASSERT_EQ(out.size(), 269u);
    // Numbers are little-endian, so crc 5927 (0x1727) reads 27 17. The header names strings before
    // globals although their data comes after, hence 256 ahead of 224.
    static const struct { const char *what; size_t at, length; const char *hex; } rows[] = {
        {"version 6, crc 5927", 0, 8, "06 00 00 00 27 17 00 00"},
        {"statements at 60, 3", 8, 8, "3c 00 00 00 03 00 00 00"},
        {"globaldefs at 84, 2", 16, 8, "54 00 00 00 02 00 00 00"},
        {"fielddefs at 100, 2", 24, 8, "64 00 00 00 02 00 00 00"},
        {"functions at 116, 3", 32, 8, "74 00 00 00 03 00 00 00"},
        {"strings at 256, 13 bytes", 40, 8, "00 01 00 00 0d 00 00 00"},
        {"globals at 224, 8", 48, 8, "e0 00 00 00 08 00 00 00"},
        {"3 field words", 56, 4, "03 00 00 00"},
        {"statement 1: ADD_F 4 5 6", 0x44, 8, "06 00 04 00 05 00 06 00"},
        {"statement 2: GOTO -1", 0x4c, 8, "3d 00 ff ff 00 00 00 00"},
        {"globaldef 1: saved float at 4, name 1", 0x5c, 8, "02 80 04 00 01 00 00 00"},
        {"fielddef 1: vector at 0, name 3", 0x6c, 8, "03 00 00 00 03 00 00 00"},
        {"function 1: statement 1, parm 4, 2 locals, name 7, file 9, 1 parm of 1 word",
         0x98, 36, "01 00 00 00 04 00 00 00 02 00 00 00 00 00 00 00 07 00 00 00 09 00 00 00 "
                   "01 00 00 00 01 00 00 00 00 00 00 00"},
        {"function 2: builtin 5, name 11", 0xbc, 28,
         "fb ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00 0b 00 00 00 09 00 00 00 "
         "00 00 00 00"},
        {"globals 4 and 5: 1.0 and 2.0", 0xf0, 8, "00 00 80 3f 00 00 00 40"},
        {"strings", 0x100, 13, "00 78 00 6f 72 67 00 66 00 61 00 62 00"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(HexSpan(out, r.at, r.length), r.hex);
    }
    EXPECT_EQ(PT_LoaderCheck(out), "");
}

// The bad operands sit just outside what 16 bits can hold, read as unsigned (65536) or signed
// (-32769). Messages count statements and functions by index but name a definition by its word.
TEST(ProgWrite, RefusesValuesTheRecordsCannotHold) {
    static const struct { const char *what; void (*damage)(prog_image_t &); const char *error; }
    cases[] = {
        {"operand past 16 bits", [](prog_image_t &i) { i.statements[1].c = 65536; },
         "statement 1 has a value that needs more than 16 bits"},
        {"jump below -32768", [](prog_image_t &i) { i.statements[2].a = -32769; },
         "statement 2 has a value that needs more than 16 bits"},
        {"definition word past 16 bits", [](prog_image_t &i) { i.fielddefs[1].ofs = 70000; },
         "definition at word 70000 has a type or word that needs more than 16 bits"},
        {"nine parameters", [](prog_image_t &i) { i.functions[1].parm_count = 9; },
         "function 1 has 9 parameters, max = 8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh image for each case keeps one damage from hiding behind an earlier one.
        prog_image_t image = ProgWrite_HandImage();
        c.damage(image);
        EXPECT_EQ(ToolTest_WriteError(Prog_Write, image), c.error);
    }
}

// An image without a string block still gets the empty string at offset 0.
TEST(ProgWrite, EmptyStringBlockBecomesOneZeroByte) {
    prog_image_t image = ProgWrite_HandImage();
    // The definitions and functions keep their old name offsets, now past the block, and the write
    // must still succeed.
    image.strings.clear();
    bytes_t out;
    std::string error;
    ASSERT_TRUE(Prog_Write(image, out, error)) << error;
    // Offset 44 is the second half of the header's strings entry, its length. Strings end the
    // file, so the last byte is the block's single zero.
    EXPECT_EQ(PT_Long(out, 44), 1);
    EXPECT_EQ(out.back(), 0);
}
