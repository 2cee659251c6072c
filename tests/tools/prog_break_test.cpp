// prog_break_test.cpp: every broken variant of a program damages what it names, as a loader
// following the format's checks in their order sees it.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/prog_test_reader.h"
#include "tools/prog_build.h"

//==== Fixture ==================================================================================

static bytes_t ProgBreak_Valid(void) {
    // The source declares a field, a global and a function with a body, so the blocks for fields,
    // globals, functions and statements hold something to damage. The build is checked with EXPECT
    // because the ASSERT macros return without a value and can't stand in a function that returns
    // one. After a failed build the bytes are handed back as they are, so a caller has to check
    // them before relying on them.
    bytes_t out;
    std::string error;
    EXPECT_TRUE(Prog_Build({{"t.kpa", "field float speed\n"
                                      "global float x = 2\n"
                                      "function void f()\n"
                                      "    x = x * 2\n"
                                      "end\n"}},
                           out, error)) << error;
    return out;
}

//==== Tests ====================================================================================

TEST(ProgBreak, EachVariantFailsTheCheckItNames) {
    bytes_t valid = ProgBreak_Valid();
    // The undamaged program must pass first; otherwise an error found below could come from the
    // build and not from the damage.
    ASSERT_EQ(PT_LoaderCheck(valid), "");
    const int size = (int)valid.size();
    // These are byte positions in the header. A block has two words there, its offset and then its
    // count: 8 and 12 for statements, 16 and 20 for globaldefs, 24 and 28 for fielddefs, 32 and 36
    // for functions, 40 and 44 for strings, 48 and 52 for globals.
    const int globals = PT_Long(valid, 52), statements = PT_Long(valid, 12);
    const int strings_at = PT_Long(valid, 40), strings = PT_Long(valid, 44);
    // Builds the expected message for a block whose end, offset plus count times entry size, is
    // not inside the file. An entry takes 36 bytes in functions, 8 in statements and both def
    // blocks, 4 in globals and 1 in strings. A block moved to offset -1 thus ends at -1 + count *
    // entry size, and one with a count of -1 ends one entry before its own start. The cast keeps
    // the low 32 bits, as the printed %d does: 0x71C71C72 functions of 36 bytes are 16 * 2^32 + 8
    // bytes, so the message shows the block's offset plus 8.
    auto outside = [&](const char *block, int64_t end, int file_size) {
        return PT_Format("PR_LoadProgs: progs object '%s' is outside file (%d, max = %d)", block,
                         (int)end, file_size);
    };
    // The offset is widened to 64 bits so that the sums in the table stay exact until outside()
    // cuts them for printing. For an 8-byte entry a length of 0x100000000 is 0x20000000 entries,
    // and the printed end is then the bare offset, which looks harmless although the block is far
    // too long.
    auto block_at = [&](int header) { return (int64_t)PT_Long(valid, header); };
    // The 32-bit wrap of a count's byte length leaves an end that fits in 32 bits; the loader
    // sums in 64 and sees it outside.
    const struct { const char *variant; std::string error; } cases[] = {
        {"truncate-header", "shorter than its header"},
        {"truncate", outside("strings", strings_at + strings, size - 1)},
        {"version", "progs.dat has wrong version number (7 should be 6)"},
        {"crc", "progs.dat system vars have been modified, progdefs is out of date"},
        {"functions-negative", outside("functions", -1 + PT_Long(valid, 36) * 36, size)},
        {"functions-past-end", outside("functions", size + 1, size)},
        {"functions-count-negative", outside("functions", block_at(32) - 36, size)},
        {"functions-wrap", outside("functions", block_at(32) + 0x71C71C72LL * 36, size)},
        {"strings-negative", outside("strings", -1 + strings, size)},
        {"strings-past-end", outside("strings", size + 1, size)},
        {"strings-count-negative", outside("strings", strings_at - 1, size)},
        {"strings-wrap", outside("strings", strings_at + 0x7fffffffLL, size)},
        {"globaldefs-negative", outside("globaldefs", -1 + PT_Long(valid, 20) * 8, size)},
        {"globaldefs-past-end", outside("globaldefs", size + 1, size)},
        {"globaldefs-count-negative", outside("globaldefs", block_at(16) - 8, size)},
        {"globaldefs-wrap", outside("globaldefs", block_at(16) + 0x100000000LL, size)},
        {"fielddefs-negative", outside("fielddefs", -1 + PT_Long(valid, 28) * 8, size)},
        {"fielddefs-past-end", outside("fielddefs", size + 1, size)},
        {"fielddefs-count-negative", outside("fielddefs", block_at(24) - 8, size)},
        {"fielddefs-wrap", outside("fielddefs", block_at(24) + 0x100000000LL, size)},
        {"statements-negative", outside("statements", -1 + statements * 8, size)},
        {"statements-past-end", outside("statements", size + 1, size)},
        {"statements-count-negative", outside("statements", block_at(8) - 8, size)},
        {"statements-wrap", outside("statements", block_at(8) + 0x100000000LL, size)},
        {"globals-negative", outside("globals", -1 + globals * 4, size)},
        {"globals-past-end", outside("globals", size + 1, size)},
        {"globals-count-negative", outside("globals", block_at(48) - 4, size)},
        {"globals-wrap", outside("globals", block_at(48) + 0x100000000LL, size)},
        {"first-statement",
         PT_Format("PR_LoadProgs: invalid pr_functions[%d].first_statement (%d, max = %d)",
                   PT_Long(valid, 36) - 1, statements, statements)},
        {"fielddef-saveglobal", "PR_LoadProgs: pr_fielddefs[1].type & DEF_SAVEGLOBAL (32770)"},
        {"bad-opcode", "PR_LoadProgs1: statement 0: bad opcode 66"},
        {"operand-a", PT_Format("PR_LoadProgs2: statement 0: invalid global %d, max = %d",
                                globals, globals)},
        {"operand-b", PT_Format("PR_LoadProgs3: statement 0: invalid global %d, max = %d",
                                globals, globals)},
        {"operand-c", PT_Format("PR_LoadProgs4: statement 0: invalid global %d, max = %d",
                                globals, globals)},
        {"not-a", PT_Format("PR_LoadProgs5: statement 0: invalid global %d, max = %d",
                            globals, globals)},
        {"not-c", PT_Format("PR_LoadProgs6: statement 0: invalid global %d, max = %d",
                            globals, globals)},
        {"store-a", PT_Format("PR_LoadProgs7: statement 0: invalid global %d, max = %d",
                              globals, globals)},
        {"store-b", PT_Format("PR_LoadProgs8: statement 0: invalid global %d, max = %d",
                              globals, globals)},
        {"call-a", PT_Format("PR_LoadProgs9: statement 0: invalid global %d, max = %d",
                             globals, globals)},
        {"if-a", PT_Format("PR_LoadProgs1: statement 0: invalid global %d, max = %d",
                           globals, globals)},
        {"if-before", PT_Format("PR_LoadProgs1: statement 0: invalid IF/IFNOT statement -1 "
                                "(max = %d)", statements)},
        {"if-past-end", PT_Format("PR_LoadProgs1: statement 0: invalid IF/IFNOT statement %d "
                                  "(max = %d)", statements, statements)},
        {"goto-before", PT_Format("PR_LoadProgs1: statement 0: invalid GOTO statement -1 "
                                  "(max = %d)", statements)},
        {"goto-past-end", PT_Format("PR_LoadProgs1: statement 0: invalid GOTO statement %d "
                                    "(max = %d)", statements, statements)},
    };
    // Marks the variants that a row has tried, so that a kind added to the list without a row here
    // makes the test fail at its end.
    std::vector<bool> covered(PROG_BREAK_COUNT, false);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variant);
        int kind = Tool_FindName(prog_break_names, PROG_BREAK_COUNT, c.variant);
        // The lookup result is used as an index into covered on the next line, so a misspelt
        // variant has to stop the test here.
        ASSERT_GE(kind, 0);
        covered[kind] = true;
        // A fresh copy for each row keeps the damage of one variant from adding to that of the
        // next.
        bytes_t bytes = valid;
        std::string error;
        ASSERT_TRUE(Prog_Break(bytes, kind, error)) << error;
        // The whole message is compared, numbers included. A variant that trips an earlier check
        // than the one it is named for therefore fails, even though the program is refused in both
        // cases.
        EXPECT_EQ(PT_LoaderCheck(bytes), c.error);
    }
    // These two kinds don't stop a load, so they have no row above;
    // TolerableDamageLoadsWithItsReport tries them.
    covered[PROG_BREAK_BAD_NAMES] = covered[PROG_BREAK_EXCESSIVE_GLOBALS] = true;
    for (int k = 0; k < PROG_BREAK_COUNT; k++)
        EXPECT_TRUE(covered[k]) << prog_break_names[k] << " has no row";
}

// The two reports a loader prints and goes on after.
TEST(ProgBreak, TolerableDamageLoadsWithItsReport) {
    static const struct { const char *variant; const char *warning; } cases[] = {
        {"bad-names", "3 invalid string offsets found"},
        {"excessive-globals", "excessive globals (normal max = 32768)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variant);
        // Built anew for each row, so that one kind of damage is present at a time and a single
        // warning can be expected.
        bytes_t bytes = ProgBreak_Valid();
        std::string error;
        ASSERT_TRUE(Prog_Break(bytes, Tool_FindName(prog_break_names, PROG_BREAK_COUNT,
                                                    c.variant), error)) << error;
        std::vector<std::string> warnings;
        // An empty result means that the program loads; what the check reports without refusing it
        // arrives through the second argument.
        EXPECT_EQ(PT_LoaderCheck(bytes, &warnings), "");
        // Fatal, because the next line reads the first warning. It also catches damage that sets
        // off a second report.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], c.warning);
    }
    // The new global block keeps the old words; the rest are zero.
    bytes_t valid = ProgBreak_Valid(), bytes = valid;
    std::string error;
    ASSERT_TRUE(Prog_Break(bytes, PROG_BREAK_EXCESSIVE_GLOBALS, error));
    pt_program_t before, after;
    ASSERT_TRUE(PT_Read(valid, before));
    ASSERT_TRUE(PT_Read(bytes, after));
    // One word more than the normal maximum of 32768, the smallest count that is excessive.
    ASSERT_EQ(after.globals.size(), 32769u);
    // Compares as many words as the old block has, starting at the front of the new one. The size
    // check above comes first because this form of std::equal doesn't look at where the second
    // range ends.
    EXPECT_TRUE(std::equal(before.globals.begin(), before.globals.end(), after.globals.begin()));
    EXPECT_EQ(after.globals.back(), 0u);
    // The block was given a new offset, and its 4-byte words must still start on a multiple of 4.
    EXPECT_EQ(after.header[PT_GLOBALS] % 4, 0);
}

TEST(ProgBreak, RefusesWhatIsNoProgram) {
    // A hundred zero bytes reach past the header words used in this file, and their version reads
    // as 0, so it is the version that gets them refused and not their length.
    bytes_t bytes(100, 0);
    std::string error;
    EXPECT_FALSE(Prog_Break(bytes, PROG_BREAK_CRC, error));
    EXPECT_EQ(error, "not a version 6 program");
    bytes = ProgBreak_Valid();
    // PROG_BREAK_COUNT is one past the last kind. The bytes are a valid program this time, which
    // leaves the kind as the only reason to refuse. The error string still holds the first
    // message, so the comparison also shows that it is replaced and not added to.
    EXPECT_FALSE(Prog_Break(bytes, PROG_BREAK_COUNT, error));
    EXPECT_EQ(error, "no such variant");
}
