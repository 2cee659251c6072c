// mem_hunk_test.cpp: the block's layout at start-up and "-zone", low-hunk blocks and marks, the
// temporary high block, the hunk check on damaged headers, Hunk_Contains and Hunk_Print.
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/cmd.h"
#include "host/host.h"
#include "core/mem.h"
#include "tests/support/test_support.h"

//==== Fixture =================================================================================

#define TEST_BLOCK_SIZE  (1 << 20)

static std::vector<max_align_t> test_block;

// The command line and a fresh block filled with fill, ready for Memory_Init; returns its
// base (16-aligned, so it is the hunk's base). The block has 16 spare bytes at the end.
static byte *PrepareBlock(const std::vector<const char *> &args, int fill = 0) {
    // Kept static so the argument array stays valid after the function returns. Entry 0 stands for
    // the program name, and the switches follow from entry 1.
    static std::vector<const char *> argv;
    argv.assign(1, "");
    argv.insert(argv.end(), args.begin(), args.end());
    Test_CatchFatal();
    COM_SetupArgs((int)argv.size(), argv.data());
    Cmd_ResetState();
    test_block.assign(TEST_BLOCK_SIZE / sizeof(max_align_t) + 1, {});
    // Filling after the assign lets a test start from dirty memory, where a forgotten clear in the
    // allocator would show.
    memset(test_block.data(), fill, test_block.size() * sizeof(max_align_t));
    Test_TakeConsole();
    return (byte *)test_block.data();
}

// The returned base is also where the hunk starts, so a test can turn a mark into an address by
// adding it to the base.
static byte *StartMemory(const std::vector<const char *> &args = {}) {
    byte *base = PrepareBlock(args);
    Memory_Init(base, TEST_BLOCK_SIZE);
    return base;
}

// Works for blocks of both hunks, since high blocks too have their 16-byte header directly in
// front of the data.
static hunkhdr_t *Header(void *data) {
    return (hunkhdr_t *)data - 1;
}

// A name of 8 characters fills the field and leaves no terminator, so the length has to be bounded
// by the field size.
static std::string Name(const hunkhdr_t *header) {
    return std::string(header->name, strnlen(header->name, sizeof(header->name)));
}

static bool AllZero(const byte *data, int length) {
    for (int i = 0; i < length; i++)
        if (data[i])
            return false;
    return true;
}

//==== Start-up ================================================================================

TEST(MemHunk, HeaderFieldsSitWhereTheRecordSays) {
    EXPECT_EQ(offsetof(hunkhdr_t, sentinel), 0u);
    EXPECT_EQ(offsetof(hunkhdr_t, size), 4u);
    EXPECT_EQ(offsetof(hunkhdr_t, name), 8u);
}

TEST(MemHunk, TheZoneIsTheFirstBlockAndSizedByTheSwitch) {
    // The switch counts in KB and anything under 64 is raised to 64 with a note. 4294967296 is 2
    // to the power 32, which becomes 0 as a 32-bit int, and "big" also reads as 0, so both end up
    // at the minimum.
    static const struct {
        const char               *what;
        std::vector<const char *> args;
        int                       zone_size;
        const char               *note;   // console text, "" for none
    } cases[] = {
        {"default",        {},                          DEFAULT_ZONE_SIZE, ""},
        {"in KB",          {"-zone", "128"},            128 * 1024,        ""},
        {"the minimum",    {"-zone", "64"},             64 * 1024,         ""},
        {"below minimum",  {"-zone", "10"},             64 * 1024,
         "Memory_Init: -zone 10 KB is below the minimum, using 64 KB\n"},
        {"negative",       {"-zone", "-5"},             64 * 1024,
         "Memory_Init: -zone -5 KB is below the minimum, using 64 KB\n"},
        {"wraps to zero",  {"-zone", "4294967296"},     64 * 1024,
         "Memory_Init: -zone 0 KB is below the minimum, using 64 KB\n"},
        {"not a number",   {"-zone", "big"},            64 * 1024,
         "Memory_Init: -zone 0 KB is below the minimum, using 64 KB\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The base is already aligned, so the zone's header sits at the very start of the block
        // and can be read through this pointer.
        hunkhdr_t *zone = (hunkhdr_t *)PrepareBlock(c.args);
        Memory_Init(zone, TEST_BLOCK_SIZE);
        EXPECT_EQ(Test_TakeConsole(), c.note);

        EXPECT_EQ(zone->sentinel, HUNK_SENTINEL);
        EXPECT_EQ(Name(zone), "zone");
        // The header counts in the stored size: a 64 KB zone makes a block of 65536 + 16 = 65552
        // bytes.
        EXPECT_EQ(zone->size, c.zone_size + 16);
        EXPECT_TRUE(Cmd_IsCommand("flush"));
#ifdef KELVORTH_DIAGNOSTIC
        EXPECT_TRUE(Cmd_IsCommand("hunk_print"));
#endif
        Hunk_Check();
    }
}

TEST(MemHunk, ZoneSwitchErrorsAreFatal) {
    static const struct { const char *what; std::vector<const char *> args; const char *message; }
        // 2048 KB is 2097152 bytes, plus the header 2097168. 3000000 KB would exceed an int, so
        // the size is held at 2097151 KB, the largest whole number of KB that fits: 2147482624 +
        // 16 = 2147482640. Both are then refused by the hunk.
        cases[] = {
            {"no size after it", {"-zone"},
             "Memory_Init: you must specify a size in KB after -zone"},
            {"larger than the block", {"-zone", "2048"},
             "Hunk_Alloc: failed on 2097168 bytes for 'zone'"},
            {"beyond an int", {"-zone", "3000000"},
             "Hunk_Alloc: failed on 2147482640 bytes for 'zone'"},
        };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        byte *base = PrepareBlock(c.args);
        EXPECT_EQ(Test_ExpectFatal([&] { Memory_Init(base, TEST_BLOCK_SIZE); }), c.message);
    }
}

TEST(MemHunk, AnUnalignedBaseIsRoundedUp) {
    // The size shrinks by the same 3 bytes, so the end of the range stays at the 1 MB point.
    // Rounding the base up to the next multiple of 16 gives up 13 more bytes at the front.
    byte *odd = PrepareBlock({}) + 3;
    Memory_Init(odd, TEST_BLOCK_SIZE - 3);

    void *data = Hunk_Alloc(5, "odd");
    EXPECT_EQ((uintptr_t)data % 16, 0u);
    void *temp = Hunk_TempAllocName(5, "odd");
    EXPECT_EQ((uintptr_t)temp % 16, 0u);
    EXPECT_TRUE(Hunk_Contains(temp, 16));
    // The given base now lies in front of the rounded one, so its first bytes are no part of the
    // hunk.
    EXPECT_FALSE(Hunk_Contains(odd, 1));
    EXPECT_TRUE(Hunk_Contains(odd + TEST_BLOCK_SIZE - 4, 1));    // the last byte
    EXPECT_FALSE(Hunk_Contains(odd + TEST_BLOCK_SIZE - 3, 1));
    Hunk_Check();
}

TEST(MemHunk, AllocationsFromADirtyBlockAreZeroFilled) {
    Memory_Init(PrepareBlock({}, 0xA5), TEST_BLOCK_SIZE);

    // 1000 rounds up to 1008, so the padding behind the request must be cleared too. The zone
    // check below asks for no more than the requested 1000.
    EXPECT_TRUE(AllZero((byte *)Hunk_Alloc(1000, "low"), 1008));
    EXPECT_TRUE(AllZero((byte *)Hunk_TempAllocName(1000, "high"), 1008));
    EXPECT_TRUE(AllZero((byte *)Z_Malloc(1000), 1000));
    Z_CheckHeap();
    Hunk_Check();
}

//==== Low hunk ================================================================================

TEST(MemHunk, BlocksAreRoundedTo16PlusTheHeaderAndKeep8NameCharacters) {
    // The size is rounded up to 16 before the 16-byte header is added: 17 becomes 32 + 16 = 48 and
    // 40 becomes 48 + 16 = 64. A size of 0 is legal and yields a bare header, which can serve as a
    // named marker.
    static const struct {
        const char *what;
        int         size;
        const char *name;
        int         block;
        const char *kept;
    } cases[] = {
        {"level mark",      0,  "-HOST_HUNKLEVEL-", 16, "-HOST_HU"},
        {"one byte",        1,  "a",                32, "a"},
        {"exact multiple",  16, "sixteen",          32, "sixteen"},
        {"one over",        17, "eightchr",         48, "eightchr"},
        {"nine characters", 40, "ninechars",        64, "ninechar"},
    };
    StartMemory();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int mark = Hunk_GetLowMark();
        byte *data = (byte *)Hunk_Alloc(c.size, c.name);
        // The mark counts bytes from the hunk's base, so it must advance by the same amount as the
        // size stored in the header. Hunk_Check relies on those sizes to step from block to block.
        EXPECT_EQ(Hunk_GetLowMark() - mark, c.block);
        hunkhdr_t *header = Header(data);
        EXPECT_EQ(header->sentinel, HUNK_SENTINEL);
        EXPECT_EQ(header->size, c.block);
        EXPECT_EQ(Name(header), c.kept);
        EXPECT_EQ((uintptr_t)data % 16, 0u);
    }
    Hunk_Check();
}

TEST(MemHunk, FreeingToAMarkZeroFillsAndReusesTheSpace) {
    byte *base = StartMemory();
    int mark = Hunk_GetLowMark();
    byte *first = (byte *)Hunk_Alloc(100, "first");
    memset(first, 0x5A, 100);
    Hunk_Alloc(200, "second");

    Hunk_FreeToLowMark(mark);
    EXPECT_EQ(Hunk_GetLowMark(), mark);
    // The range spans both freed blocks with their headers: 100 rounds to 112 and 200 to 208. The
    // pattern written into the first block would still be visible if the release just moved the
    // mark.
    EXPECT_TRUE(AllZero(base + mark, 112 + 16 + 208 + 16));

    byte *again = (byte *)Hunk_Alloc(100, "again");
    EXPECT_EQ(again, first);
    EXPECT_EQ(Name(Header(again)), "again");
    Hunk_Check();
}

TEST(MemHunk, LowHunkMisuseIsFatal) {
    StartMemory();
    int free_space = Hunk_FreeSpace();
    auto failed = [](int bytes, const char *name) {
        return "Hunk_Alloc: failed on " + std::to_string(bytes) + " bytes for '" + name + "'";
    };
    EXPECT_EQ(Test_ExpectFatal([] { Hunk_Alloc(-1, "neg"); }), "Hunk_Alloc: bad size -1 for 'neg'");
    // Rounding makes the block 16 bytes larger than the free space.
    EXPECT_EQ(Test_ExpectFatal([&] { Hunk_Alloc(free_space - 15, "big"); }),
              failed(free_space + 16, "big"));
    // 2147483647 rounds to 2147483648 and the header makes it 2147483664. In an int this would
    // turn negative and pass a plain comparison with the free space.
    EXPECT_EQ(Test_ExpectFatal([] { Hunk_AllocUnknown(0x7FFFFFFF); }),
              "Hunk_Alloc: failed on 2147483664 bytes for 'unknown'");

    // Three ways for a mark to be wrong: below zero, above the space in use, and within range but
    // not on a multiple of 16. A failed call must leave the low end where it was.
    int mark = Hunk_GetLowMark();
    EXPECT_EQ(Test_ExpectFatal([] { Hunk_FreeToLowMark(-16); }),
              "Hunk_FreeToLowMark: bad mark -16");
    EXPECT_EQ(Test_ExpectFatal([&] { Hunk_FreeToLowMark(mark + 16); }),
              "Hunk_FreeToLowMark: bad mark " + std::to_string(mark + 16));
    EXPECT_EQ(Test_ExpectFatal([&] { Hunk_FreeToLowMark(mark - 8); }),
              "Hunk_FreeToLowMark: bad mark " + std::to_string(mark - 8));
    EXPECT_EQ(Hunk_GetLowMark(), mark);

    // The temporary block's room is not the low hunk's.
    Hunk_TempAllocName(1000, "temp");
    // The temporary block takes 1008 + 16 = 1024 bytes. The low hunk does not push it out to make
    // room, so a request for all that is left fails by the size of its own header.
    EXPECT_EQ(Test_ExpectFatal([&] { Hunk_Alloc(free_space - 1024, "low"); }),
              failed(free_space - 1024 + 16, "low"));
    Hunk_Check();
}

TEST(MemHunk, AFullHunkStillTakesAnExactFit) {
    StartMemory({"-zone", "64"});
    int free_space = Hunk_FreeSpace();
    // With the header this uses exactly the free space, the largest request that can succeed.
    Hunk_Alloc(free_space - 16, "all");
    EXPECT_EQ(Hunk_FreeSpace(), 0);
    // An empty request still needs 16 bytes for its header, so it fails here. High allocations
    // report this with a null result, where the low hunk would end in a fatal error.
    EXPECT_EQ(Hunk_HighAllocName(0, "none"), nullptr);
    Hunk_Check();
}

//==== High hunk ===============================================================================

TEST(MemHunk, TemporaryBlocksSitAtTheEndAndReplaceEachOther) {
    byte *base = StartMemory();
    byte *end = base + TEST_BLOCK_SIZE;
    int free_before = Hunk_FreeSpace();

    byte *first = (byte *)Hunk_TempAllocName(100, "file1");
    // The data is placed against the end of the block with the header in front of it: 112 bytes of
    // data plus 16 make the high mark 128.
    EXPECT_EQ(first, end - 112);
    EXPECT_EQ(Hunk_GetHighMark(), 128);
    EXPECT_EQ(Name(Header(first)), "file1");
    // Writes the padding as well, so the check after the next allocation covers all of the old
    // block.
    memset(first, 0x77, 112);

    // The second call frees the first block before it takes its own.
    byte *second = (byte *)Hunk_TempAllocName(20, "file2");
    EXPECT_EQ(second, end - 32);
    EXPECT_EQ(Hunk_GetHighMark(), 48);
    // The old block began at end - 128 and the new one begins at end - 48. The 80 bytes between
    // them go back to the free space and must be zero again.
    EXPECT_TRUE(AllZero(first - 16, 128 - 48));
    EXPECT_TRUE(AllZero(second, 32));
    EXPECT_EQ(Hunk_FreeSpace(), free_before - 48);

    Hunk_FreeToHighMark();
    EXPECT_EQ(Hunk_GetHighMark(), 0);
    // Releasing clears the memory too, so the whole 48-byte area reads as zero, header included.
    EXPECT_TRUE(AllZero(end - 48, 48));
    Hunk_FreeToHighMark();          // nothing active: no change
    EXPECT_EQ(Hunk_GetHighMark(), 0);
}

TEST(MemHunk, TempAllocRoundsTheSizeTo16) {
    StartMemory();
    // Each call replaces the block before it, so the high mark is the size of the current block
    // alone and does not add up: 17 gives 32 + 16 = 48.
    static const struct { int size; int high; } cases[] = {
        {0, 16}, {1, 32}, {16, 32}, {17, 48},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        Hunk_TempAllocName(c.size, "temp");
        EXPECT_EQ(Hunk_GetHighMark(), c.high);
    }
}

TEST(MemHunk, AFailingHighAllocPrintsAndLeavesNoTemporaryBlock) {
    StartMemory();
    Hunk_TempAllocName(1000, "previous");
    ASSERT_EQ(Hunk_GetHighMark(), 1024);
    int free_space = Hunk_FreeSpace();
    Test_TakeConsole();

    // The 1024-byte block from before is released first, so the call has free_space + 1024 bytes
    // to work with and lacks just the 16 for its header. The old block is gone even though the new
    // request fails, so a caller must not go on using it.
    EXPECT_EQ(Hunk_HighAllocName(free_space + 1024, "huge"), nullptr);
    EXPECT_EQ(Test_TakeConsole(),
              "Hunk_HighAllocName: failed on " + std::to_string(free_space + 1024 + 16) +
                  " bytes for 'huge'\n");
    EXPECT_EQ(Hunk_GetHighMark(), 0);
    EXPECT_EQ(Hunk_FreeSpace(), free_space + 1024);

    // The largest request still returns null rather than wrapping.
    EXPECT_EQ(Hunk_TempAllocName(0x7FFFFFFF, "max"), nullptr);
    EXPECT_EQ(Test_ExpectFatal([] { Hunk_HighAllocName(-1, "neg"); }),
              "Hunk_HighAllocName: bad size -1 for 'neg'");
    // The size is checked in Hunk_HighAllocName, which is why its name appears for a call made
    // through Hunk_TempAllocName.
    EXPECT_EQ(Test_ExpectFatal([] { Hunk_TempAllocName(-3, "neg"); }),
              "Hunk_HighAllocName: bad size -3 for 'neg'");
}

//==== Checks ==================================================================================

TEST(MemHunk, HunkCheckFindsDamagedHeaders) {
    // Block b takes 32 + 16 = 48 bytes and c behind it another 48, so a size of 4096 would lead
    // past the end of the low hunk. The other bad sizes are not positive multiples of 16, and
    // following them would land the walk on something that is not a header.
    static const struct { const char *what; bool sentinel; int value; const char *message; }
        cases[] = {
            {"sentinel",       true,  0x12345678, "Hunk_Check: trashed sentinal 0x12345678"},
            {"size zero",      false, 0,          "Hunk_Check: bad size 0"},
            {"size below 16",  false, 8,          "Hunk_Check: bad size 8"},
            {"not 16-rounded", false, 40,         "Hunk_Check: bad size 40"},
            {"past low used",  false, 4096,       "Hunk_Check: bad size 4096"},
            {"negative",       false, -16,        "Hunk_Check: bad size -16"},
        };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartMemory();
        Hunk_Alloc(10, "a");
        // The damaged block sits between two good ones, so the check has to reach it by walking on
        // from the start.
        hunkhdr_t *header = Header(Hunk_Alloc(20, "b"));
        Hunk_Alloc(30, "c");
        // Passing once before the damage shows that the later error comes from the changed field
        // alone.
        Hunk_Check();
        if (c.sentinel)
            header->sentinel = c.value;
        else
            header->size = c.value;
        EXPECT_EQ(Test_ExpectFatal([] { Hunk_Check(); }), c.message);
    }
}

TEST(MemHunk, ContainsAcceptsOnlyRangesInsideTheBlock) {
    byte *base = StartMemory();
    static char outside[16];
    // The end itself is accepted for an empty range but not for a byte. The longest length, added
    // to offset 16, would overflow a signed int, so it must be refused and not wrap round to a
    // small value.
    static const struct { const char *what; long offset; int length; bool inside; } cases[] = {
        {"start, whole block", 0,                   TEST_BLOCK_SIZE, true },
        {"last byte",          TEST_BLOCK_SIZE - 1, 1,               true },
        {"empty range at end", TEST_BLOCK_SIZE,     0,               true },
        {"one past the end",   TEST_BLOCK_SIZE - 1, 2,               false},
        {"starts past end",    TEST_BLOCK_SIZE + 1, 0,               false},
        {"before the base",    -1,                  1,               false},
        {"negative length",    16,                  -1,              false},
        {"longest length",     16,                  0x7FFFFFFF,      false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The address is built as an integer because some offsets lie outside the array, where
        // pointer arithmetic is undefined.
        EXPECT_EQ((bool)Hunk_Contains((const void *)((uintptr_t)base + c.offset), c.length),
                  c.inside);
    }
    // An empty range is not enough by itself: its start must also lie in the hunk.
    EXPECT_FALSE(Hunk_Contains(nullptr, 0));
    EXPECT_FALSE(Hunk_Contains(outside, 1));
}

//==== Diagnostics =============================================================================

#ifdef KELVORTH_DIAGNOSTIC
TEST(MemHunk, PrintListsBlocksOrPerNameTotals) {
    StartMemory({"-zone", "64"});
    // From here on the zone's memory belongs to the low hunk again, so nothing in this test may
    // allocate from the zone.
    Hunk_FreeToLowMark(0);          // only our own blocks: no zone, no command records
    byte *a = (byte *)Hunk_Alloc(16, "ninechars");
    Hunk_Alloc(16, "ninechar");     // the same first 8 characters: one run
    Hunk_Alloc(0, "other");
    byte *temp = (byte *)Hunk_TempAllocName(100, "temp");
    Test_TakeConsole();

    Hunk_Print(0);
    // The free space differs from the total by the 80 bytes of low blocks and the 128-byte
    // temporary block, and it goes into the expected text as the middle section.
    int free_space = Hunk_FreeSpace();
    char remaining[64];
    snprintf(remaining, sizeof(remaining), "          :%8i REMAINING\n", free_space);
    std::string expected = std::string("          : 1048576 total hunk size\n") +
                           "-------------------------\n"
                           "          :      64 ninechar (TOTAL)\n"
                           "          :      16    other (TOTAL)\n"
                           "-------------------------\n" +
                           remaining +
                           "-------------------------\n"
                           "          :     128     temp (TOTAL)\n"
                           "-------------------------\n"
                           "       4 total blocks\n";
    EXPECT_EQ(Test_TakeConsole(), expected);

    // A nonzero argument prints one line per block with its address in place of the totals, so
    // both "ninechar" blocks would appear separately with 32 bytes each.
    Hunk_Print(1);
    std::string all = Test_TakeConsole();
    char line[128];
    snprintf(line, sizeof(line), "%8p :%8i %8s\n", (void *)Header(a), 32, "ninechar");
    EXPECT_NE(all.find(line), std::string::npos) << all;
    snprintf(line, sizeof(line), "%8p :%8i %8s\n", (void *)Header(temp), 128, "temp");
    EXPECT_NE(all.find(line), std::string::npos) << all;
    EXPECT_EQ(all.find("(TOTAL)"), std::string::npos);
}

TEST(MemHunk, PrintStopsAtADamagedHeader) {
    StartMemory();
    hunkhdr_t *header = Header(Hunk_Alloc(10, "a"));
    header->sentinel = 0;
    EXPECT_EQ(Test_ExpectFatal([] { Hunk_Print(1); }), "Hunk_Print: trashed sentinal 0x00000000");
    // The sentinel is repaired so that the size is the only damage in the second run. 24 is not a
    // multiple of 16, and both print modes are covered by using a different one each time.
    header->sentinel = HUNK_SENTINEL;
    header->size = 24;
    EXPECT_EQ(Test_ExpectFatal([] { Hunk_Print(0); }), "Hunk_Print: bad size 24");
}

TEST(MemHunk, FailedAllocationPrintsTheMapWhenDeveloperIsAbove2) {
    float saved = developer.value;
    for (float level : {2.0f, 3.0f}) {
        SCOPED_TRACE(level);
        StartMemory();
        Test_TakeConsole();
        developer.value = level;
        // The zone already occupies part of the block, so a request for its full size cannot fit.
        // The fatal text is ignored, as the printed map is what matters here.
        Test_ExpectFatal([] { Hunk_Alloc(TEST_BLOCK_SIZE, "big"); });
        std::string printed = Test_TakeConsole();
        EXPECT_EQ(printed.find("total blocks") != std::string::npos, level > 2) << printed;
    }
    developer.value = saved;
}

TEST(MemHunk, HunkPrintCommandCountsTheStartUpBlocks) {
    Test_StartEngine();
    Cmd_Execute("hunk_print", CMD_FROM_BUFFER);
    std::string printed = Test_TakeConsole();
    EXPECT_NE(printed.find("     zone (TOTAL)\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("  unknown (TOTAL)\n"), std::string::npos) << printed;
    size_t last = printed.rfind("-------------------------\n");
    ASSERT_NE(last, std::string::npos);
    int blocks = 0;
    // The separator is 25 dashes and a newline, so 26 characters further on the total line begins.
    ASSERT_EQ(sscanf(printed.c_str() + last + 26, "%8i total blocks\n", &blocks), 1) << printed;

    // The listing has one "address :size name" line per counted block.
    Hunk_Print(1);
    std::string all = Test_TakeConsole();
    int lines = 0;
    // Listing lines are recognised by an address starting with 0x right after a line break. Moving
    // on by one character after a match is needed, or find would return the same place for ever.
    for (size_t at = 0; (at = all.find("\n0x", at)) != std::string::npos; at++)
        lines++;
    // Guards the comparison below: equal counts would mean little if both were zero or the list
    // held just the zone.
    EXPECT_GT(blocks, 2);
    EXPECT_EQ(lines, blocks);
}
#endif
