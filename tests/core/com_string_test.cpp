// com_string_test.cpp: memory and string helpers (bounds of the copies, the comparisons'
// folding), path pieces, byte order, list links and the CRC-16 check value.
#include <string.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "tests/support/test_support.h"

// A heap copy sized to the text plus room, so a read or write outside it is seen by ASan.
static std::vector<char> HeapText(const char *text, size_t room) {
    // The spare room is filled with '#', not zeros, so a helper that forgets its terminator shows
    // in the text. HeapText("", 4) gives five bytes: the terminator and four '#'.
    std::vector<char> buffer(strlen(text) + 1 + room, '#');
    memcpy(buffer.data(), text, strlen(text) + 1);
    return buffer;
}

// Offsets 0 and 4 start on a 4-byte boundary and offset 1 does not; counts 3 and 13 are no
// multiple of four, and 0 must write nothing. The furthest write ends at 4 + 16 = 20, which leaves
// plenty of the 64 bytes as a guard behind it.
TEST(ComString, MemFillAndMemCopyGiveTheSameBytesAlignedOrNot) {
    alignas(4) byte area[64];
    for (int offset : {0, 1, 4}) {
        for (int count : {0, 3, 8, 13, 16}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " count " + std::to_string(count));
            memset(area, 0, sizeof(area));
            COM_MemFill(area + offset, 0x1AB, count);    // only the low byte counts
            // The whole area is checked, so a stray byte before the offset or after the count
            // fails as well as a wrong one inside.
            for (int i = 0; i < (int)sizeof(area); i++)
                EXPECT_EQ(area[i], i >= offset && i < offset + count ? 0xAB : 0) << i;

            // The source holds 1 to 32 and no zero, so a zero found behind the copy can only be a
            // byte that was not written.
            alignas(4) byte source[32];
            for (int i = 0; i < 32; i++)
                source[i] = (byte)(i + 1);
            memset(area, 0, sizeof(area));
            // With offset 1 the source also starts one byte in, so both pointers are off the
            // boundary by the same amount; with 0 and 4 both are on it. The last byte read is at
            // most source[16].
            COM_MemCopy(area + offset, source + (offset & 1), count);
            EXPECT_EQ(memcmp(area + offset, source + (offset & 1), count), 0);
            EXPECT_EQ(area[offset + count], 0);
        }
    }
}

// Source and destination overlap here with the destination lower, so the bytes must move from the
// front: copying from the back would overwrite source bytes before they are read.
TEST(ComString, MemCopyShiftsTextLeftInPlace) {
    for (int step : {1, 4}) {
        SCOPED_TRACE(step);
        alignas(4) char text[] = "0123456789abcdefghijklmnopqrstuv";    // 32 characters
        // This is built before the copy because the copy changes text itself. The last step
        // characters are not overwritten and appear twice: step 1 ends in "uvv", step 4 in
        // "stuvstuv".
        std::string expected =
            std::string(text + step, 32 - step) + std::string(text + 32 - step, step);
        COM_MemCopy(text, text + step, 32 - step);
        EXPECT_EQ(std::string(text, 32), expected);
    }
}

// dest has exactly n + 1 bytes: the copy always ends in a terminator inside them.
TEST(ComString, StrCopyNAlwaysTerminatesWithinNPlusOne) {
    // n counts characters without the terminator. "abcdefg" with n 5 fills dest[0..4] and puts the
    // terminator in dest[5], the last of its six bytes; with n 0 the single byte is the
    // terminator.
    static const struct {
        const char *what;
        const char *src;
        int         n;
        const char *copied;
    } cases[] = {
        {"shorter than n",  "abc",     5, "abc"  },
        {"exactly n",       "abcde",   5, "abcde"},
        {"longer than n",   "abcdefg", 5, "abcde"},
        {"n of zero",       "abc",     0, ""     },
        {"empty source",    "",        3, ""     },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> dest(c.n + 1, '#');
        COM_StrCopyN(dest.data(), c.src, c.n);
        EXPECT_STREQ(dest.data(), c.copied);
    }
}

TEST(ComString, ComparisonsReportEqualOrNot) {
    // The last two columns are the results with and without regard to case, for the same n. '['
    // and '{', '@' and '`', and the two high bytes each differ by just 0x20, as 'A' and 'a' do, so
    // a fold that flips that bit without checking for a letter would wrongly call them equal.
    static const struct {
        const char *what;
        const char *a;
        const char *b;
        int         n;
        int         compare_n;
        int         nocase_n;
    } cases[] = {
        {"equal within n",              "abc",   "abd",   2,  0,  0 },
        {"differ at n",                 "abc",   "abd",   3,  -1, -1},
        {"stops after common end",      "ab",    "ab",    10, 0,  0 },
        {"prefix is not equal",         "ab",    "abc",   3,  -1, -1},
        {"n of zero",                   "x",     "y",     0,  0,  0 },
        {"case folds letters",          "MAPS",  "maps",  4,  -1, 0 },
        {"brackets are not letters",    "[",     "{",     1,  -1, -1},
        {"@ and ` are not letters",     "@",     "`",     1,  -1, -1},
        {"high bytes do not fold",      "\xE1",  "\xC1",  1,  -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(COM_StrCompareN(c.a, c.b, c.n), c.compare_n);
        EXPECT_EQ(COM_StrCompareNoCaseN(c.a, c.b, c.n), c.nocase_n);
    }
    EXPECT_EQ(COM_StrCompare("abc", "abc"), 0);
    EXPECT_EQ(COM_StrCompare("abc", "abd"), -1);
    EXPECT_EQ(COM_StrCompare("abd", "abc"), -1);    // no ordering
    EXPECT_EQ(COM_StrCompare("ab", "abc"), -1);
    // Capitals stand on both sides, so folding just one argument would not pass.
    EXPECT_EQ(COM_StrCompareNoCase("Maps/E1M1.bsp", "maps/e1m1.BSP"), 0);
    EXPECT_EQ(COM_StrCompareNoCase("maps/e1m1", "maps/e1m2"), -1);
}

TEST(ComString, FindLastAndAppend) {
    const char *path = "a/b/c";
    // The slashes are at 1 and 3, and the result is a pointer into the caller's own string, not a
    // copy or an index.
    EXPECT_EQ(COM_StrFindLast(path, '/'), path + 3);
    EXPECT_EQ(COM_StrFindLast(path, 'x'), nullptr);
    EXPECT_EQ(COM_StrFindLast(path, 0), nullptr);      // never the terminator

    // The append works in the caller's array, which must have the room: 5 + 4 characters and the
    // terminator take 10 of the 16 bytes.
    char text[16] = "maps/";
    COM_StrAppend(text, "e1m1");
    EXPECT_STREQ(text, "maps/e1m1");
    EXPECT_EQ(COM_StrLength(text), 9);
}

TEST(ComString, PathPieces) {
    // Dropping and extracting both go by the first dot of the whole path, even one in a directory,
    // and the extension keeps at most seven characters: "x.one.two.three" drops to "x" and yields
    // "one.two". The tail is what follows the last slash, so "dir/" has an empty one.
    static const struct {
        const char *what;
        const char *path;
        const char *tail;
        const char *dropped;
        const char *extension;
    } cases[] = {
        {"map path",           "maps/e1m1.bsp",       "e1m1.bsp", "maps/e1m1", "bsp"    },
        {"no directory",       "e1m1",                "e1m1",     "e1m1",      ""       },
        {"13-letter extension","x.abcdefghijklm",     "x.abcdefghijklm", "x",  "abcdefg"},
        {"two dots",           "a.tar.gz",            "a.tar.gz", "a",         "tar.gz" },
        {"two dots, cut",      "x.one.two.three",     "x.one.two.three", "x",  "one.two"},
        {"dot in a directory", "maps.d/e1m1",         "e1m1",     "maps",      "d/e1m1" },
        {"trailing slash",     "dir/",                "",         "dir/",      ""       },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(COM_PathTail(c.path), c.tail);
        // Dropping never lengthens the text, so a buffer of the path's own size is enough.
        std::vector<char> out(strlen(c.path) + 1, '#');
        COM_DropExtension(c.path, out.data());
        EXPECT_STREQ(out.data(), c.dropped);
        EXPECT_STREQ(COM_ExtensionOf(c.path), c.extension);
    }
}

TEST(ComString, BaseNameOfNamesLoadedFiles) {
    // The name runs from the last slash or backslash to the last dot. "?model?" stands in where no
    // name can be taken, which includes a single letter at the very start of the path but not one
    // behind a directory.
    static const struct {
        const char *what;
        const char *path;
        const char *base;
    } cases[] = {
        {"directory, name, extension", "progs/player.mdl",    "player" },
        {"backslash directory",        "progs\\player.mdl",   "player" },
        {"no directory",               "player.mdl",          "player" },
        {"no dot",                     "progs/player",        "?model?"},
        {"one letter, no directory",   "a.mdl",               "?model?"},
        {"one letter in a directory",  "dir/x.mdl",           "x"      },
        {"last dot counts",            "maps/e1m1.old.bsp",   "e1m1.old"},
        {"empty",                      "",                    "?model?"},
        {"a lone dot",                 ".",                   "?model?"},
        {"cut at 31 characters",       "progs/abcdefghijklmnopqrstuvwxyz0123456789.mdl",
                                       "abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With no spare room the block ends at the terminator, and an empty path is a block of one
        // byte, so a backward scan that starts without checking the length leaves it at once.
        std::vector<char> path = HeapText(c.path, 0);
        // The cut row needs 31 characters and a terminator, so MAX_BASENAME must be at least 32.
        std::vector<char> out(MAX_BASENAME, '#');
        COM_BaseNameOf(path.data(), out.data());
        EXPECT_STREQ(out.data(), c.base);
    }
}

// Each path sits at the start of its own heap block: a scan before the text would be caught.
TEST(ComString, AddDefaultExtensionLooksOnlyAtTheLastComponent) {
    static const struct {
        const char *what;
        const char *path;
        const char *result;
    } cases[] = {
        {"no extension",            "demo1",       "demo1.dem"      },
        {"has an extension",        "demo1.dem",   "demo1.dem"      },
        {"other extension kept",    "demo1.dz",    "demo1.dz"       },
        {"dot only in a directory", "dir.x/demo1", "dir.x/demo1.dem"},
        {"ends in a slash",         "s.0/",        "s.0/.dem"       },
        {"empty path",              "",            ".dem"           },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The room of 4 is just what ".dem" adds; the longest result fills its block to the last
        // byte.
        std::vector<char> path = HeapText(c.path, 4);
        COM_AddDefaultExtension(path.data(), ".dem");
        EXPECT_STREQ(path.data(), c.result);
    }
}

TEST(ComString, SwapLongReversesTheFourBytes) {
    EXPECT_EQ(COM_SwapLong(0x11223344), 0x44332211);
    EXPECT_EQ(COM_SwapLong(0x000000FF), (int)0xFF000000);
    // An input with the sign bit set: the bytes 80 00 00 01 become 01 00 00 80. A right shift that
    // drags the sign along without a mask would leave extra ones.
    EXPECT_EQ(COM_SwapLong((int)0x80000001), 0x01000080);
    EXPECT_EQ(COM_SwapLong(COM_SwapLong(-123456789)), -123456789);
}

// Returns the nodes' indexes in the order met. The list is a ring through head, so the walk ends
// on reaching head again, and the nodes must lie in the given array for the subtraction to be
// valid.
static std::vector<int> Walk(listnode_t *head, listnode_t *nodes, bool forward) {
    std::vector<int> order;
    for (listnode_t *n = forward ? head->next : head->prev; n != head;
         n = forward ? n->next : n->prev)
        order.push_back((int)(n - nodes));
    return order;
}

TEST(ComString, ListLinksKeepBothDirectionsInStep) {
    listnode_t head;
    listnode_t nodes[4];
    // An empty list is a head linked to itself. The nodes need no clearing, since inserting one
    // sets both its links.
    COM_LinkClear(&head);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);

    // Before the head means last, since the list is a ring. The order grows as 0, then 0 1, then 2
    // 0 1, then 2 0 3 1.
    COM_LinkInsertBefore(&nodes[0], &head);     // at the tail
    COM_LinkInsertBefore(&nodes[1], &head);
    COM_LinkInsertAfter(&nodes[2], &head);      // at the front
    COM_LinkInsertAfter(&nodes[3], &nodes[0]);  // in the middle
    EXPECT_EQ(Walk(&head, nodes, true), (std::vector<int>{2, 0, 3, 1}));
    EXPECT_EQ(Walk(&head, nodes, false), (std::vector<int>{1, 3, 0, 2}));

    COM_LinkRemove(&nodes[0]);
    EXPECT_EQ(Walk(&head, nodes, true), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(Walk(&head, nodes, false), (std::vector<int>{1, 3, 2}));
    // The removed node's own links are left as they were.
    EXPECT_EQ(nodes[0].prev, &nodes[2]);
    EXPECT_EQ(nodes[0].next, &nodes[3]);

    for (int i : {2, 3, 1})
        COM_LinkRemove(&nodes[i]);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.prev, &head);
}

// Bit by bit, the definition the table must agree with.
static unsigned short CrcBitwise(unsigned short crc, byte value) {
    // The byte enters at the top, and each of the eight shifts brings one bit to 0x8000, where a
    // set bit folds in the polynomial. From crc 0 and byte 1: 0x0100 becomes 0x8000 after seven
    // shifts, and the eighth gives 0x1021 once the cast drops the carry.
    crc ^= (unsigned short)(value << 8);
    for (int bit = 0; bit < 8; bit++)
        crc = (unsigned short)(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

TEST(ComString, CrcMatchesTheCcittFalseCheckValue) {
    unsigned short crc;
    COM_CrcInit(&crc);
    EXPECT_EQ(COM_CrcValue(crc), 0xFFFF);
    for (const char *p = "123456789"; *p; p++)
        COM_CrcAddByte(&crc, (byte)*p);
    EXPECT_EQ(COM_CrcValue(crc), 0x29B1);

    // For a given start the 256 values run through every combination of the top byte with the
    // input, while the starts vary the low byte that is shifted up.
    for (int start : {0x0000, 0xFFFF, 0x1234, 0x8001}) {
        for (int value = 0; value < 256; value++) {
            unsigned short table = (unsigned short)start;
            COM_CrcAddByte(&table, (byte)value);
            // An assertion, so a wrong table stops at its first bad entry instead of printing up
            // to 1024 failures.
            ASSERT_EQ(table, CrcBitwise((unsigned short)start, (byte)value))
                << "start " << start << " byte " << value;
        }
    }
}
