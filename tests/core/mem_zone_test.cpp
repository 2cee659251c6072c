// mem_zone_test.cpp: zone block sizes and splitting, merging on free, the rover, the heap check
// on damaged rings and the fatal paths of allocation and freeing.
#include <stddef.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/mem.h"
#include "tests/support/test_support.h"

//==== Fixture =================================================================================

#define TEST_ZONE_SIZE  65536       // "-zone 64"
#define ZONE_HEADER     32          // the zone's own header in front of the first block

static std::vector<max_align_t> test_block;

// A fresh block with a 64 KB zone that holds nothing yet.
static void StartZone(void) {
    static std::vector<const char *> argv;
    argv = {"", "-zone", "64"};
    Test_CatchFatal();
    COM_SetupArgs((int)argv.size(), argv.data());
    Cmd_ResetState();
    int size = 1 << 20;
    test_block.assign(size / sizeof(max_align_t), {});
    Memory_Init(test_block.data(), size);
    Test_TakeConsole();
}

static zoneblock_t *Header(void *data) {
    return (zoneblock_t *)data - 1;
}

// Blocks are contiguous: the next one starts where this one ends.
static zoneblock_t *After(zoneblock_t *block) {
    return (zoneblock_t *)((byte *)block + block->size);
}

// A request whose block is exactly total bytes (a multiple of 8, at least 32).
static void *AllocTotal(int total) {
    return Z_TagMalloc(total - (int)sizeof(zoneblock_t) - 4, 1);
}

// Takes whatever free block follows last, so nothing is left behind the rover.
static void *FillRest(void *last) {
    zoneblock_t *rest = After(Header(last));
    EXPECT_EQ(rest->tag, 0);
    return AllocTotal(rest->size);
}

//==== Layout ==================================================================================

TEST(MemZone, HeaderFieldsSitWhereTheRecordSaysAndDataIs8Aligned) {
    EXPECT_EQ(offsetof(zoneblock_t, size), 0u);
    EXPECT_EQ(offsetof(zoneblock_t, tag), 4u);
    EXPECT_EQ(offsetof(zoneblock_t, marker), 8u);
    EXPECT_EQ(offsetof(zoneblock_t, next), 12u);
    EXPECT_EQ(offsetof(zoneblock_t, prev), 16u);
    StartZone();
    for (int size : {0, 1, 3, 7, 9, 100}) {
        void *data = Z_Malloc(size);
        EXPECT_EQ((uintptr_t)data % 8, 0u) << size;
    }
}

TEST(MemZone, BlockSizeIsHeaderDataAndTrailerRoundedTo8) {
    static const struct { const char *what; int request; int block; } cases[] = {
        {"empty request",        0,   32},
        {"one byte",             1,   32},
        {"fills the 8 bytes",    4,   32},
        {"one more",             5,   40},
        {"exact multiple",       100, 128},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartZone();
        zoneblock_t *block = Header(Z_Malloc(c.request));
        EXPECT_EQ(block->size, c.block);
        EXPECT_EQ(block->tag, 1);
        EXPECT_EQ(block->marker, ZONEID);
        int32_t trailer;
        memcpy(&trailer, (byte *)block + block->size - 4, 4);
        EXPECT_EQ(trailer, ZONEID);
        // The zone starts as one free block; the rest stays free right behind.
        zoneblock_t *rest = After(block);
        EXPECT_EQ(rest->tag, 0);
        EXPECT_EQ(rest->size, TEST_ZONE_SIZE - ZONE_HEADER - c.block);
    }
}

TEST(MemZone, ARemainderOf64BytesOrLessStaysInTheTakenBlock) {
    static const struct { const char *what; int free_block; int taken; int remainder; } cases[] = {
        {"remainder 64 kept",   96,  96, 0},
        {"remainder 72 split",  104, 32, 72},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartZone();
        void *hole = AllocTotal(c.free_block);
        void *guard = Z_Malloc(1);
        FillRest(guard);
        Z_Free(hole);

        void *data = Z_Malloc(1);       // a 32-byte total
        ASSERT_EQ(data, hole);
        EXPECT_EQ(Header(data)->size, c.taken);
        if (c.remainder) {
            zoneblock_t *rest = After(Header(data));
            EXPECT_EQ(rest->tag, 0);
            EXPECT_EQ(rest->size, c.remainder);
            EXPECT_EQ(rest->marker, ZONEID);
        }
        EXPECT_EQ((void *)After(Header(data)) < (void *)Header(guard),
                  c.remainder != 0);
        Z_CheckHeap();
    }
}

//==== Freeing =================================================================================

TEST(MemZone, FreeingMergesWithFreeNeighboursInAnyOrder) {
    static const struct { const char *what; int order[3]; } cases[] = {
        {"middle last",  {0, 2, 1}},
        {"left to right", {0, 1, 2}},
        {"right to left", {2, 1, 0}},
        {"middle first", {1, 0, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartZone();
        void *blocks[3] = {AllocTotal(64), AllocTotal(128), AllocTotal(256)};
        void *guard = Z_Malloc(1);
        FillRest(guard);
        for (int i : c.order)
            Z_Free(blocks[i]);
        Z_CheckHeap();

        zoneblock_t *merged = Header(blocks[0]);
        EXPECT_EQ(merged->tag, 0);
        EXPECT_EQ(merged->size, 64 + 128 + 256);
        EXPECT_EQ(After(merged), Header(guard));
        // The whole span serves one request again.
        EXPECT_EQ(AllocTotal(64 + 128 + 256), blocks[0]);
    }
}

TEST(MemZone, FreedMemoryComesBackZeroFilled) {
    StartZone();
    byte *data = (byte *)Z_Malloc(40);
    memset(data, 0xAB, 40);
    Z_Free(data);
    byte *again = (byte *)Z_Malloc(40);
    ASSERT_EQ(again, data);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(again[i], 0) << i;
}

TEST(MemZone, SearchStartsAtTheRoverAndWrapsRoundTheRing) {
    StartZone();
    void *first = Z_Malloc(1);
    void *second = Z_Malloc(1);
    Z_Free(first);
    // The rover is past the second block: the big free block there is taken, not the hole.
    void *third = Z_Malloc(1);
    EXPECT_EQ(Header(third), After(Header(second)));

    // With everything behind the rover taken, the walk wraps round to the hole.
    FillRest(third);
    EXPECT_EQ(Z_Malloc(1), first);
    EXPECT_EQ(Z_TagMalloc(1, 1), nullptr);

    // The exact fit left the rover on the next block: the one just before it counts too.
    Z_Free(first);
    EXPECT_EQ(Z_Malloc(1), first);
}

TEST(MemZone, TheRoverFollowsABlockMergedAway) {
    StartZone();
    void *a = Z_Malloc(1);
    void *b = Z_Malloc(1);
    FillRest(b);
    Z_Free(a);
    void *again = Z_Malloc(1);      // the exact fit: the rover moves on to b
    ASSERT_EQ(again, a);
    Z_Free(again);
    Z_Free(b);                      // b merges into the free a, and the rover with it

    void *merged = Z_Malloc(1);     // taken whole: a 32-byte remainder is not split off
    EXPECT_EQ(merged, a);
    EXPECT_EQ(Header(merged)->size, 64);
    Z_CheckHeap();
}

TEST(MemZone, EverythingFreedMergesBackIntoOneBlock) {
    StartZone();
    std::mt19937 random(1234);
    std::vector<std::pair<byte *, int>> live;
    for (int step = 0; step < 3000; step++) {
        bool allocate = live.empty() || random() % 3 != 0;
        if (allocate) {
            int size = (int)(random() % 300);
            byte *data = (byte *)Z_TagMalloc(size, 1);
            if (!data)
                continue;
            memset(data, (byte)size, size);
            live.push_back({data, size});
        } else {
            size_t pick = random() % live.size();
            auto [data, size] = live[pick];
            for (int i = 0; i < size; i++)
                ASSERT_EQ(data[i], (byte)size) << "step " << step;
            Z_Free(data);
            live.erase(live.begin() + pick);
        }
        Z_CheckHeap();
    }
    for (auto &[data, size] : live)
        Z_Free(data);
    Z_CheckHeap();

    void *all = AllocTotal(TEST_ZONE_SIZE - ZONE_HEADER);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(Header(all)->size, TEST_ZONE_SIZE - ZONE_HEADER);
}

TEST(MemZone, StrDupCopiesTheText) {
    StartZone();
    const char *text = "bind w +forward";
    char *copy = Z_StrDup(text);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    EXPECT_STREQ(Z_StrDup(""), "");
}

//==== Errors ==================================================================================

TEST(MemZone, MisuseIsFatalWithItsMessage) {
    static const struct { const char *what; void (*run)(void); const char *message; } cases[] = {
        {"zero tag", [] { Z_TagMalloc(10, 0); }, "Z_TagMalloc: tried to use a 0 tag"},
        {"negative size", [] { Z_TagMalloc(-1, 1); }, "Z_TagMalloc: bad size -1"},
        {"zone full", [] { Z_Malloc(TEST_ZONE_SIZE); },
         "Z_Malloc: failed on allocation of 65536 bytes"},
        {"null pointer", [] { Z_Free(nullptr); }, "Z_Free: NULL pointer"},
        {"freed twice",
         [] {
             void *data = Z_Malloc(8);
             Z_Malloc(8);           // keeps the block from merging away
             Z_Free(data);
             Z_Free(data);
         },
         "Z_Free: freed a freed pointer"},
        {"damaged marker",
         [] {
             void *data = Z_Malloc(8);
             Header(data)->marker = 0;
             Z_Free(data);
         },
         "Z_Free: freed a pointer without ZONEID"},
        {"pointer from outside the zone",
         [] {
             static char outside[64];
             Z_Free(outside + 32);
         },
         "Z_Free: freed a pointer without ZONEID"},
        {"pointer inside a block",
         [] {
             byte *data = (byte *)Z_Malloc(64);
             Z_Free(data + 4);
         },
         "Z_Free: freed a pointer without ZONEID"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartZone();
        EXPECT_EQ(Test_ExpectFatal(c.run), c.message);
    }
}

TEST(MemZone, HeapCheckFindsDamagedRings) {
    // Three used blocks then the free rest: a, b, c, free.
    static const struct {
        const char *what;
        void (*damage)(zoneblock_t *a, zoneblock_t *b, zoneblock_t *c);
        const char *message;
    } cases[] = {
        {"size too small", [](zoneblock_t *, zoneblock_t *b, zoneblock_t *) { b->size -= 8; },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"size zero", [](zoneblock_t *, zoneblock_t *b, zoneblock_t *) { b->size = 0; },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"link out of the zone",
         [](zoneblock_t *, zoneblock_t *b, zoneblock_t *) {
             b->size = 0x7FFFFF00;
             b->next = 0x7FFFFF00;
         },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"last block too long",
         [](zoneblock_t *, zoneblock_t *, zoneblock_t *c) { After(c)->size += 8; },
         "Z_CheckHeap: block size does not touch the next block\n"},
        {"back link", [](zoneblock_t *a, zoneblock_t *b, zoneblock_t *) { b->prev = a->prev; },
         "Z_CheckHeap: next block doesn't have proper back link\n"},
        {"two free in a row", [](zoneblock_t *, zoneblock_t *, zoneblock_t *c) { c->tag = 0; },
         "Z_CheckHeap: two consecutive free blocks\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartZone();
        zoneblock_t *a = Header(Z_Malloc(16));
        zoneblock_t *b = Header(Z_Malloc(16));
        zoneblock_t *last = Header(Z_Malloc(16));
        Z_CheckHeap();
        c.damage(a, b, last);
        EXPECT_EQ(Test_ExpectFatal([] { Z_CheckHeap(); }), c.message);
        // Every allocation checks the heap first.
        EXPECT_EQ(Test_ExpectFatal([] { Z_Malloc(1); }), c.message);
    }
}
