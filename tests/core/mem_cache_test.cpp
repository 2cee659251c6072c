// mem_cache_test.cpp: cache block sizes and placement, least-recently-used eviction, moves and
// discards when either hunk grows, "flush", the reload warning and the fatal paths.
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "host/host.h"
#include "core/mem.h"
#include "core/sys.h"
#include "tests/support/test_support.h"

//==== Fixture =================================================================================

#define TEST_BLOCK_SIZE  (1 << 20)
#define KB               1024

// Elements of max_align_t give the storage the alignment of the largest basic types. StartCache
// refills this one vector, so data pointers from an earlier start no longer mean anything once it
// has run again.
static std::vector<max_align_t> test_block;
static byte                   *test_base;

// A fresh block whose space between the hunks is exactly free_space bytes (a multiple of 16).
static void StartCache(int free_space, int block_size = TEST_BLOCK_SIZE) {
    // Static storage keeps the argument array alive after this helper returns. The 64 KB zone is
    // the smallest Memory_Init accepts, which leaves the most room for the filler.
    static std::vector<const char *> argv;
    argv = {"", "-zone", "64"};
    Test_CatchFatal();
    COM_SetupArgs((int)argv.size(), argv.data());
    // Memory_Init registers console commands such as "flush", and it runs once per StartCache
    // call, so the command state from the previous start is cleared first.
    Cmd_ResetState();
    test_block.assign(block_size / sizeof(max_align_t), {});
    test_base = (byte *)test_block.data();
    Memory_Init(test_base, block_size);
    // The filler's own 16-byte header is subtracted from the request, so the low hunk grows by
    // exactly the free space minus free_space. For 4 KB of cache the request is free - 4096 - 16
    // and the block takes free - 4096. A free_space that is not a multiple of 16 would be lost to
    // rounding.
    Hunk_Alloc(Hunk_FreeSpace() - free_space - 16, "filler");
    // Drops the start-up output, so a later Test_TakeConsole returns just what the test itself
    // caused.
    Test_TakeConsole();
}

// The lowest address a cache block may use. It follows the low mark, so it has to be read again
// after any low-hunk allocation or release.
static byte *LowEnd(void) {
    return test_base + Hunk_GetLowMark();
}

// The header lies directly in front of the data. The user must hold data; on an evicted user this
// would compute an address from null.
static cacheblock_t *Header(const cacheuser_t &user) {
    return (cacheblock_t *)user.data - 1;
}

// The request that gives a block of exactly block bytes.
static int Request(int block) {
    // The header takes 40 bytes, so Request(1024) is 984 and 984 + 40 fills the block with no
    // rounding. This is exact for multiples of 16; other values are rounded up by Cache_Alloc.
    return block - (int)sizeof(cacheblock_t);
}

// Allocates and fills the data with a pattern of the user's own.
static byte *AllocFilled(cacheuser_t &user, int block, const char *name) {
    byte *data = (byte *)Cache_Alloc(&user, Request(block), name);
    // The first letter of the name is the fill byte, so HoldsPattern(user, length, 'a') recognises
    // the data of the block named "a" even after it has moved.
    memset(data, name[0], (size_t)Request(block));
    return data;
}

// A discarded block counts as a mismatch, so callers can test survival and content in one step
// without reading through null.
static bool HoldsPattern(const cacheuser_t &user, int length, byte value) {
    if (!user.data)
        return false;
    const byte *data = (const byte *)user.data;
    for (int i = 0; i < length; i++)
        if (data[i] != value)
            return false;
    return true;
}

//==== Layout ==================================================================================

TEST(MemCache, HeaderFieldsSitWhereTheRecordSays) {
    // These offsets hold with 4-byte pointers: user takes bytes 4 to 7, name 16 bytes from 8, and
    // the four links end at 40. Other code here counts on that 40-byte header.
    EXPECT_EQ(offsetof(cacheblock_t, size), 0u);
    EXPECT_EQ(offsetof(cacheblock_t, user), 4u);
    EXPECT_EQ(offsetof(cacheblock_t, name), 8u);
    EXPECT_EQ(offsetof(cacheblock_t, prev), 24u);
    EXPECT_EQ(offsetof(cacheblock_t, next), 28u);
    EXPECT_EQ(offsetof(cacheblock_t, lru_prev), 32u);
    EXPECT_EQ(offsetof(cacheblock_t, lru_next), 36u);
}

TEST(MemCache, BlocksFollowTheLowHunkInSizesOf16) {
    // A block is the request plus the 40-byte header, rounded up to 16: 8 + 40 = 48 fits exactly,
    // while 9 + 40 = 49 goes to 64.
    static const struct { const char *what; int request; int block; } cases[] = {
        {"one byte",      1,  48},
        {"fills 48",      8,  48},
        {"one more",      9,  64},
        {"fills 64",      24, 64},
        {"next step",     25, 80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartCache(64 * KB);
        cacheuser_t first = {}, second = {};
        void *data = Cache_Alloc(&first, c.request, "first");
        EXPECT_EQ(data, LowEnd() + sizeof(cacheblock_t));
        EXPECT_EQ(Header(first)->size, c.block);
        // The second block's address checks the real stride as well as the stored size: it must
        // begin right where the first one ends.
        Cache_Alloc(&second, 1, "second");
        EXPECT_EQ((byte *)Header(second), (byte *)Header(first) + c.block);
    }
}

TEST(MemCache, NamesKeepAtMost15CharactersAndAreZeroFilledHeaders) {
    StartCache(64 * KB);
    cacheuser_t user = {};
    // The cache is empty, so the next header is written at LowEnd. Dirtying that place first means
    // a zero in name[15] must come from Cache_Alloc and not from the fresh block.
    memset(LowEnd(), 0xEE, sizeof(cacheblock_t));
    Cache_Alloc(&user, 100, "sound/ambience/windfly.wav");
    EXPECT_STREQ(Header(user)->name, "sound/ambience/");
    EXPECT_EQ(Header(user)->name[15], 0);
}

//==== Use and eviction ========================================================================

TEST(MemCache, TouchAndFreeFollowTheUsersData) {
    StartCache(64 * KB);
    cacheuser_t user = {};
    // A user without data is a normal case for Cache_Touch: the null result tells the caller to
    // load again, in contrast to Cache_Free, which treats it as fatal.
    EXPECT_EQ(Cache_Touch(&user), nullptr);
    void *data = Cache_Alloc(&user, 100, "model");
    EXPECT_EQ(Cache_Touch(&user), data);
    int free_space = Hunk_FreeSpace();
    Cache_Free(&user);
    EXPECT_EQ(user.data, nullptr);
    EXPECT_EQ(Cache_Touch(&user), nullptr);
    EXPECT_EQ(Hunk_FreeSpace(), free_space);    // the cache does not count against the hunk
    // The freed place is the first gap again.
    EXPECT_EQ(Cache_Alloc(&user, 100, "again"), data);
}

TEST(MemCache, TheLeastRecentlyUsedBlocksGoFirst) {
    // Four 1 KB blocks fill this space with no gap left, so each further allocation has to evict
    // something.
    StartCache(4 * KB);
    cacheuser_t a = {}, b = {}, c = {}, d = {}, e = {}, f = {}, g = {};
    AllocFilled(a, KB, "a");
    AllocFilled(b, KB, "b");
    AllocFilled(c, KB, "c");
    AllocFilled(d, KB, "d");
    Cache_Touch(&a);

    // Newest first: a d c b. The new block takes b's place.
    void *b_place = b.data;
    EXPECT_EQ(AllocFilled(e, KB, "e"), b_place);
    EXPECT_EQ(b.data, nullptr);
    // Now e a d c.
    AllocFilled(f, KB, "f");
    EXPECT_EQ(c.data, nullptr);

    // Two adjacent blocks are needed: d, then a, then e go until slots 0 and 1 are free.
    void *a_place = a.data;
    // The slots now hold a, e, f, d. Freeing d gives 1 KB in slot 3, and freeing a gives 1 KB in
    // slot 0, which do not touch. Only when e leaves slot 1 is there a 2 KB run, so three blocks
    // go for the sake of two.
    AllocFilled(g, 2 * KB, "g");
    EXPECT_EQ(g.data, a_place);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(e.data, nullptr);
    // f sits in slot 2 right behind g and is newer than the evicted three. Its intact pattern
    // shows that filling g's 2 KB did not run over the end.
    EXPECT_TRUE(HoldsPattern(f, Request(KB), 'f'));
    EXPECT_TRUE(HoldsPattern(g, Request(2 * KB), 'g'));
}

TEST(MemCache, ARequestLargerThanTheFreeSpaceIsFatal) {
    StartCache(4 * KB);
    cacheuser_t a = {}, big = {};
    Cache_Alloc(&a, 100, "a");
    // The message reports the rounded block size with its header, not the caller's request: 4072 +
    // 40 = 4112, which is 16 more than the 4096 bytes available.
    EXPECT_EQ(Test_ExpectFatal([&] { Cache_Alloc(&big, Request(4 * KB + 16), "big"); }),
              "Cache_TryAlloc: 4112 is greater then free hunk for 'big'");
    EXPECT_EQ(a.data, nullptr);     // everything was evicted on the way
    // 2147483647 + 40 rounds up to 2147483696, beyond the range of an int. The size must be
    // computed in a wider type, or it would wrap and slip past the space check.
    EXPECT_EQ(Test_ExpectFatal([&] { Cache_Alloc(&big, 0x7FFFFFFF, "max"); }),
              "Cache_TryAlloc: 2147483696 is greater then free hunk for 'max'");
    // The whole space still fits.
    EXPECT_NE(Cache_Alloc(&big, Request(4 * KB), "all"), nullptr);
}

//==== Hunk growth =============================================================================

TEST(MemCache, GrowingTheLowHunkMovesBlocksToAGapOrDiscardsThem) {
    // Blocks a, b and c start in slots 0, 1 and 2. Growing by 1.5 KB covers a and half of b, so a
    // goes to slot 3 and b to slot 4, each 3 KB further. For b a move of 0 means it stayed in
    // place, unlike a, where 0 stands for discarded.
    static const struct {
        const char *what;
        int         free_space;
        int         grow;       // bytes the low hunk grows by
        int         gap;        // cache slot freed first, -1 none
        int         a_moved_by; // bytes a's data moves by; 0: discarded
        int         b_moved_by;
    } cases[] = {
        {"into the gap behind",   4 * KB, KB,          1,  KB,     0     },
        {"to the end",            4 * KB, KB,          -1, 3 * KB, 0     },
        {"two blocks to the end", 8 * KB, KB + KB / 2, -1, 3 * KB, 3 * KB},
        {"no room: discarded",    2 * KB, KB,          -1, 0,      0     },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartCache(c.free_space);
        cacheuser_t users[3] = {};
        byte *a_was = AllocFilled(users[0], KB, "a");
        byte *b_was = AllocFilled(users[1], KB, "b");
        // With 2 KB the blocks a and b already fill the cache; adding c would evict a before the
        // hunk has grown at all.
        if (c.free_space > 2 * KB)
            AllocFilled(users[2], KB, "c");
        if (c.gap >= 0)
            Cache_Free(&users[c.gap]);
        // b was freed on purpose to make the gap, so its checks below are skipped.
        if (c.gap == 1)
            b_was = nullptr;

        byte *grown = (byte *)Hunk_Alloc(c.grow - 16, "grow");
        // This space held a's header and pattern a moment ago, so zeros prove that the hunk clears
        // memory it takes over from the cache.
        for (int i = 0; i < c.grow - 16; i++)
            ASSERT_EQ(grown[i], 0) << i;

        if (c.a_moved_by) {
            // Cache_Touch also verifies ownership, so a correct result means that both the user's
            // pointer and the moved header's link back to the user are right.
            EXPECT_EQ(Cache_Touch(&users[0]), a_was + c.a_moved_by);
            EXPECT_TRUE(HoldsPattern(users[0], Request(KB), 'a'));
            EXPECT_STREQ(Header(users[0])->name, "a");
        } else {
            EXPECT_EQ(Cache_Touch(&users[0]), nullptr);
        }
        if (b_was) {
            EXPECT_EQ(Cache_Touch(&users[1]), b_was + c.b_moved_by);
            EXPECT_TRUE(HoldsPattern(users[1], Request(KB), 'b'));
        }
        for (auto &user : users) {
            if (user.data) {
                EXPECT_GE((byte *)Header(user), LowEnd());
            }
        }
        Hunk_Check();
    }
}

TEST(MemCache, GrowingTheHighHunkMovesTheLastBlockDownOrDiscardsIt) {
    // Block d ends where the high hunk begins, so it is the one in the way. It moves into b's old
    // slot if that is free; with no gap it is dropped itself, and a and c are not evicted to make
    // room for it.
    static const struct { const char *what; bool gap; } cases[] = {
        {"moved into the gap", true },
        {"no gap: discarded",  false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartCache(4 * KB);
        cacheuser_t users[4] = {};
        const char *names[4] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; i++)
            AllocFilled(users[i], KB, names[i]);
        void *b_place = users[1].data;
        if (c.gap)
            Cache_Free(&users[1]);

        byte *temp = (byte *)Hunk_TempAllocName(KB - 16, "temp");
        // Overwriting the whole temporary block would spoil the pattern of any cache block that
        // still overlapped it.
        memset(temp, 0xFF, KB - 16);
        if (c.gap) {
            EXPECT_EQ(Cache_Touch(&users[3]), b_place);
            EXPECT_TRUE(HoldsPattern(users[3], Request(KB), 'd'));
        } else {
            EXPECT_EQ(Cache_Touch(&users[3]), nullptr);
        }
        EXPECT_TRUE(HoldsPattern(users[2], Request(KB), 'c'));
        EXPECT_TRUE(HoldsPattern(users[0], Request(KB), 'a'));
    }
}

TEST(MemCache, BlocksStayBetweenTheHunksWhateverHappens) {
    StartCache(256 * KB);
    // A fixed seed repeats the same sequence in every run, so a reported step number can be
    // reproduced.
    std::mt19937              random(99);
    // Cache blocks point back at their users, so this vector must not be resized while blocks
    // exist.
    std::vector<cacheuser_t>  users(48);
    std::vector<int>          sizes(users.size());
    std::vector<int>          marks;

    for (int step = 0; step < 4000; step++) {
        size_t pick = random() % users.size();
        cacheuser_t &user = users[pick];
        switch (random() % 8) {
        case 0: case 1: case 2:
            // Allocating for a user that still has data is fatal, so such a pick is skipped.
            if (user.data)
                break;
            sizes[pick] = 1 + (int)(random() % (12 * KB));
            // Fill values run from 1 to 48. None is zero, so memory cleared by the hunk cannot be
            // mistaken for a user's pattern.
            memset(Cache_Alloc(&user, sizes[pick], "stress"), (int)pick + 1, sizes[pick]);
            break;
        case 3:
            if (user.data)
                Cache_Free(&user);
            break;
        case 4:
            Cache_Touch(&user);
            break;
        case 5: {
            int size = (int)(random() % (8 * KB));
            // 32 covers the 16-byte header plus up to 15 bytes of rounding. The limit on marks
            // holds the low hunk to 13 blocks of about 8 KB, which with a 24 KB temporary block
            // leaves more than enough for the largest cache request.
            if (Hunk_FreeSpace() < size + 32 || marks.size() > 12)
                break;
            marks.push_back(Hunk_GetLowMark());
            byte *data = (byte *)Hunk_Alloc(size, "grow");
            for (int i = 0; i < size; i++)
                ASSERT_EQ(data[i], 0) << "step " << step;
            break;
        }
        case 6:
            if (!marks.empty()) {
                // Marks are released in reverse order, because a mark above the current low end is
                // a fatal error.
                Hunk_FreeToLowMark(marks.back());
                marks.pop_back();
            }
            break;
        case 7: {
            if (random() % 2) {
                Hunk_FreeToHighMark();
                break;
            }
            int size = (int)(random() % (24 * KB));
            byte *data = (byte *)Hunk_TempAllocName(size, "temp");
            if (data)
                memset(data, 0xCC, size);
            break;
        }
        }

        byte *low_end = LowEnd();
        byte *high_start = test_base + TEST_BLOCK_SIZE - Hunk_GetHighMark();
        std::vector<std::pair<byte *, byte *>> spans;
        for (size_t i = 0; i < users.size(); i++) {
            // Eviction clears the user's pointer, so a null here is normal and the stale entry in
            // sizes is not used.
            if (!users[i].data)
                continue;
            byte *start = (byte *)Header(users[i]);
            spans.push_back({start, start + Header(users[i])->size});
            ASSERT_TRUE(HoldsPattern(users[i], sizes[i], (byte)(i + 1))) << "step " << step;
        }
        // Once sorted by address, comparing each block with the one before it is enough to find
        // any overlap.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 0; i < spans.size(); i++) {
            ASSERT_GE(spans[i].first, low_end) << "step " << step;
            ASSERT_LE(spans[i].second, high_start) << "step " << step;
            if (i > 0) {
                ASSERT_LE(spans[i - 1].second, spans[i].first) << "step " << step;
            }
        }
    }
    Hunk_Check();
    // The zone lies inside the low hunk, so a stray cache write further down would show up here.
    Z_CheckHeap();
}

//==== Commands and reports ====================================================================

TEST(MemCache, FlushFreesEveryBlock) {
    Test_StartEngine();
    cacheuser_t users[3] = {};
    for (auto &user : users)
        Cache_Alloc(&user, 500, "flushed");
    byte *first = (byte *)users[0].data;
    Cmd_Execute("flush", CMD_FROM_BUFFER);
    for (auto &user : users)
        EXPECT_EQ(user.data, nullptr);
    // A different user gets the address of the first block, which shows that flush gave back the
    // space as well as clearing the pointers.
    EXPECT_EQ(Cache_Alloc(&users[1], 500, "again"), first);
}

TEST(MemCache, ReportSizeGivesTheSpaceBetweenTheHunks) {
    // The default 1 MB block is too small for 3.5 MB of cache, hence the 4 MB one.
    StartCache(3 * KB * KB + 512 * KB, 4 * KB * KB);
    Cache_ReportSize();
    EXPECT_EQ(Test_TakeConsole(), " 3.5 megabyte data cache\n");
}

TEST(MemCache, TheThirdReloadWarnsOncePer10Seconds) {
    StartCache(64 * KB);
    double clock = 100.0;
    // The clock is a local variable, so the pointer has to be reset before the test returns.
    sys_test_clock = &clock;
    float saved_developer = developer.value;
    developer.value = 0;
    const char *warning = "\002S_LoadSound: excessive snd caching, increase heapsize\n";

    int counter = 0, other = 0;
    // The count belongs to each sound but the time stamp is shared. The other sound starts at 5
    // loads, well past the limit, yet stays silent at 111.5 because the last warning was 9.5 s
    // earlier. At 112.0 exactly 10 s have passed, which is enough.
    static const struct { const char *what; double at; bool other_sound; bool warns; } steps[] = {
        {"first load",               100.0, false, false},
        {"second load",              101.0, false, false},
        {"third load",               102.0, false, true },
        {"fourth, within 10 s",      111.0, false, false},
        {"other sound, same stamp",  111.5, true,  false},
        {"fifth, 10 s later",        112.0, false, true },
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        clock = s.at;
        if (s.other_sound) {
            other = 5;
            Cache_WarnReload("S_LoadSound", "snd", &other, "sound/other.wav");
        } else {
            Cache_WarnReload("S_LoadSound", "snd", &counter, "sound/door.wav");
        }
        EXPECT_EQ(Test_TakeConsole(), s.warns ? warning : "");
    }
    // Calls that print nothing still count: five of the six steps used this counter.
    EXPECT_EQ(counter, 5);

    developer.value = 1;
    clock = 200.0;
    Cache_WarnReload("Mod_LoadAliasModel", "mdl", &counter, "progs/ogre.mdl");
    EXPECT_EQ(Test_TakeConsole(), "\002Mod_LoadAliasModel: excessive mdl caching, increase "
                                  "heapsize (load 6 of progs/ogre.mdl)\n");
    developer.value = saved_developer;
    sys_test_clock = nullptr;
}

//==== Errors ==================================================================================

TEST(MemCache, MisuseIsFatalWithItsMessage) {
    // The cases are plain function pointers, so the lambdas cannot capture anything. Where a block
    // is really allocated the user is static, because the block still refers to it after the fatal
    // error has ended the lambda.
    static const struct { const char *what; void (*run)(void); const char *message; } cases[] = {
        {"allocated twice",
         [] {
             static cacheuser_t user;
             user = {};
             Cache_Alloc(&user, 10, "twice");
             Cache_Alloc(&user, 20, "twice");
         },
         "Cache_Alloc: already allocated, size 20, name 'twice'"},
        {"size zero",
         [] {
             cacheuser_t user = {};
             Cache_Alloc(&user, 0, "zero");
         },
         "Cache_Alloc: bad size 0 for name 'zero'"},
        {"negative size",
         [] {
             cacheuser_t user = {};
             Cache_Alloc(&user, -8, "neg");
         },
         "Cache_Alloc: bad size -8 for name 'neg'"},
        {"free without data",
         [] {
             cacheuser_t user = {};
             Cache_Free(&user);
         },
         "Cache_Free: not allocated"},
        {"touch through a copy",
         [] {
             static cacheuser_t user, copy;
             user = {};
             Cache_Alloc(&user, 10, "copied");
             // The copy has the same data pointer, but the block's header still names the original
             // user, and that mismatch is what gets reported.
             copy = user;
             Cache_Touch(&copy);
         },
         "Cache_Touch: data of a user that does not own it"},
        {"free through a copy",
         [] {
             static cacheuser_t user, copy;
             user = {};
             Cache_Alloc(&user, 10, "copied");
             copy = user;
             Cache_Free(&copy);
         },
         "Cache_Free: data of a user that does not own it"},
        {"data outside the block",
         [] {
             static char outside[64];
             // At offset 48 the 40 bytes in front of the data still belong to the array, so even a
             // look at the supposed header stays in bounds.
             cacheuser_t user = {outside + 48};
             Cache_Free(&user);
         },
         "Cache_Free: data of a user that does not own it"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartCache(64 * KB);
        EXPECT_EQ(Test_ExpectFatal(c.run), c.message);
    }
}

TEST(MemCache, RunningOutOfUserSlotsIsFatalUntilOneIsFreed) {
    // A 1-byte request takes 48 bytes, so there is room for one block more than there are slots.
    // The failure below therefore comes from the slot limit and not from lack of space.
    StartCache(MAX_CACHE_USERS * 48 + 48);
    std::vector<cacheuser_t> users(MAX_CACHE_USERS + 1);
    for (int i = 0; i < MAX_CACHE_USERS; i++)
        ASSERT_NE(Cache_Alloc(&users[i], 1, "slot"), nullptr) << i;
    EXPECT_EQ(Test_ExpectFatal([&] { Cache_Alloc(&users.back(), 1, "extra"); }),
              "Cache_Alloc: too many cache blocks (max = 8192) for 'extra'");
    Cache_Free(&users[100]);
    EXPECT_NE(Cache_Alloc(&users.back(), 1, "extra"), nullptr);
    // Every block still answers to its own user.
    for (int i = 0; i < MAX_CACHE_USERS + 1; i++) {
        if (i != 100) {
            ASSERT_EQ(Cache_Touch(&users[i]), users[i].data) << i;
        }
    }
}
