// dem_write_test.cpp: the bytes of demo files laid out by hand from the format's table, and
// every broken variant damaging what it names.

#include <gtest/gtest.h>

#include "tests/tools/tool_test.h"
#include "tools/dem_write.h"

//==== Fixtures ================================================================================

// Track 5; an svc_nop at (10, 90, 0), then 3 message bytes at (0, -90.5, 2).
static demo_t Demo_Sample(void) {
    // Only two records are pushed, yet the written file has three: the disconnect comes from
    // end_with_disconnect, which this demo leaves at its default.
    demo_t d;
    d.cd_track = 5;
    d.records.push_back({{10, 90, 0}, {0x01}});
    d.records.push_back({{0, -90.5f, 2}, {0x08, 'h', 'i'}});
    return d;
}

static bytes_t Demo_Bytes(const demo_t &d) {
    return ToolTest_Write(Demo_Write, d);
}

//==== Writing =================================================================================

TEST(DemWrite, RecordsMatchTheHandLayout) {
    // The length word counts the message alone, not the 12 bytes of angles, so a record takes 16
    // bytes plus its message. The angles are little-endian floats: 10 is 0x41200000 and is dumped
    // as 00002041.
    EXPECT_BYTES(Demo_Bytes(Demo_Sample()), Hex(
        "\"5\" 0A"                                        // the CD track line
        " 01000000 00002041 0000B442 00000000 01"         // length, pitch, yaw, roll, message
        " 03000000 00000000 0000B5C2 00000040 08 \"hi\""
        " 01000000 00000000 0000B5C2 00000040 02"));      // disconnect at the last angles
}

// The closing record repeats the last angles written; with no records to take them from they are
// three zero floats.
TEST(DemWrite, LineAndClosingRecordFollowTheDescription) {
    demo_t none;
    demo_t open_ended = none;
    open_ended.end_with_disconnect = false;
    demo_t track = none;
    track.cd_track = 12;
    const struct { const char *what; const demo_t *demo; const char *dump; } cases[] = {
        {"no track, no records: the disconnect at level angles", &none,
         "\"-1\" 0A 01000000 00*12 02"},
        {"no closing record", &open_ended, "\"-1\" 0A"},
        {"two-digit track", &track, "\"12\" 0A 01000000 00*12 02"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_BYTES(Demo_Bytes(*c.demo), Hex(c.dump));
    }
}

// The writer leaves this limit to the player, so tests can produce demos that are too long for it.
// The offsets start at 3 because the default line "-1" and its line feed take three bytes.
TEST(DemWrite, MessagesLongerThanThePlayerTakesAreWritten) {
    demo_t d;
    d.end_with_disconnect = false;
    d.records.push_back({{0, 0, 0}, bytes_t(TOOL_DEMO_MAX_MESSAGE + 1, 0x01)});
    bytes_t out = Demo_Bytes(d);
    ASSERT_EQ(out.size(), 3u + 16 + 65528);
    EXPECT_EQ(Tool_GetLong(out, 3), 65528);
}

//==== Broken variants =========================================================================

// The sample's layout: the line "5\n" (2 bytes); record 0 at 2 (17 bytes), record 1 at 19
// (19 bytes), the disconnect at 38 (17 bytes); 55 bytes in all.
TEST(DemWrite, EveryVariantDamagesWhatItNames) {
    // The columns are the new file size (-1 keeps it), then the offset and the bytes written
    // there. Size 40 stops two bytes into the disconnect's length, and 48 stops six bytes into its
    // angles (38 + 4 + 6). For length-past-end, 0x26 is 38 while 37 bytes follow record 0's
    // angles.
    static const tooltest_named_variant_t cases[] = {
        {"line-only",        1,  0, ""},
        {"no-disconnect",   38,  0, ""},
        {"cut-length",      40,  0, ""},
        {"cut-angles",      48,  0, ""},
        {"truncate",        54,  0, ""},
        {"length-over",     -1,  2, "F8FF0000"},
        {"length-negative", -1,  2, "FFFFFFFF"},
        {"length-past-end", -1,  2, "26000000"},      // 55 - 18 bytes remain, and 1 more
        {"trailing",        60, 55, "0102030405"},
    };
    bytes_t base = Demo_Bytes(Demo_Sample());
    ASSERT_EQ(base.size(), 55u);
    ToolTest_ExpectNamedVariants(demo_break_names, DEMO_BREAK_COUNT, Demo_Break, base, cases);
}

TEST(DemWrite, VariantsRefuseFilesTheyDoNotFit) {
    demo_t empty;
    empty.end_with_disconnect = false;
    demo_t silent = empty;
    silent.records.push_back({{0, 0, 0}, {}});
    bytes_t no_feed = {'5'};
    bytes_t cut = Demo_Bytes(Demo_Sample());
    cut.pop_back();
    // The struct holds its bytes by value because some rows are built from temporaries.
    // DEMO_BREAK_COUNT lies one past the last variant, so it stands for an unknown kind.
    const struct { const char *what; const bytes_t bytes; int kind; } cases[] = {
        {"record variant, no record",         Demo_Bytes(empty),  DEMO_BREAK_LENGTH_OVER},
        {"truncate, empty last message",      Demo_Bytes(silent), DEMO_BREAK_TRUNCATE},
        {"no line feed",                      no_feed,            DEMO_BREAK_TRAILING},
        {"the last record runs past the end", cut,                DEMO_BREAK_CUT_LENGTH},
        {"unknown variant",                   Demo_Bytes(silent), DEMO_BREAK_COUNT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToolTest_ExpectRefusal(Demo_Break, c.bytes, c.kind);
    }
}
