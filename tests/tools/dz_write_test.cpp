// dz_write_test.cpp: the bytes of Dzip archives laid out by hand from the format's tables
// (stored zlib streams keep them checkable), compressed entries inflating back to their data,
// the compact form of demos, and every broken variant damaging what it names.

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/tools/tool_test.h"
#include "tools/dem_write.h"
#include "tools/dz_write.h"

//==== Fixtures ================================================================================

static bytes_t Dz_Bytes(const dzip_archive_t &a) {
    return ToolTest_Write(Dzip_Write, a);
}

// Version 2, stored: one data entry "a.txt" holding "hi".
static dzip_archive_t Dz_HandV2(void) {
    // The major version and the CRC stay at their defaults; the hand layout shows that these give
    // version 2 and a CRC computed from the data. Level 0 makes zlib store the bytes instead of
    // compressing them, so the stream can be written out by hand.
    dzip_archive_t a;
    a.minor = 3;
    a.level = 0;
    dzip_entry_t e;
    e.name = "a.txt";
    e.data = {'h', 'i'};
    e.dos_time = 0x12345678;
    a.entries.push_back(e);
    return a;
}

// Version 1, stored: "x.dem" (type 1, "AB") and "y" (type 2, "CDE", a CRC given).
static dzip_archive_t Dz_HandV1(void) {
    // The two entries differ on purpose: x has its CRC computed, while y's given value must reach
    // the file unchanged, even though it is not the CRC of "CDE".
    dzip_archive_t a;
    a.major = 1;
    a.level = 0;
    dzip_entry_t x, y;
    x.name = "x.dem";
    x.type = TOOL_DZIP_DEMO;
    x.data = {'A', 'B'};
    y.name = "y";
    y.type = 2;
    y.data = {'C', 'D', 'E'};
    y.crc = 0x0A0B0C0D;
    a.entries = {x, y};
    return a;
}

// The whole of one zlib stream, or false when inflate does not reach its end with exactly
// these bytes.
static bool Dz_Inflate(const uint8_t *in, size_t length, bytes_t &out) {
    // Zeroing the struct selects zlib's own allocator, and inflateInit also reads next_in and
    // avail_in, which must not be left undefined.
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = (Bytef *)in;
    z.avail_in = (uInt)length;
    out.clear();
    int result = Z_OK;
    // Input that ends too early cannot loop forever: once inflate can make no more progress it
    // returns Z_BUF_ERROR, which ends the loop and counts as a failure below.
    while (result == Z_OK) {
        uint8_t piece[4096];
        z.next_out = piece;
        z.avail_out = sizeof(piece);
        result = inflate(&z, Z_NO_FLUSH);
        // inflate lowers avail_out by what it wrote, so the difference is the filled part of the
        // piece. This holds for the last, partly filled piece too.
        out.insert(out.end(), piece, piece + (sizeof(piece) - z.avail_out));
    }
    // Requiring avail_in to be 0 also rejects a stream followed by stray bytes, so a compressed
    // size that is too large is noticed.
    bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

// The inner call returns zlib's starting value. Empty data leaves it unchanged, so the CRC of an
// empty entry is 0.
static uint32_t Dz_Crc(const bytes_t &data) {
    return (uint32_t)crc32(crc32(0, Z_NULL, 0), data.data(), (uInt)data.size());
}

// What the reader makes of a compact demo of raw blocks only: the line, then each block's
// bytes. Also checks that every block, the first with the line, fits the work buffer.
static bytes_t Dz_RebuildRawDemo(const bytes_t &compact) {
    // The input must contain a line feed: the copy below takes everything up to and including it.
    size_t at = 0;
    while (at < compact.size() && compact[at] != '\n')
        at++;
    at++;
    bytes_t demo(compact.begin(), compact.begin() + (long)at);
    // Starting at 0 rather than after the line makes the first block's check include the line.
    // Later blocks are measured from their own tag byte.
    size_t block_start = 0;
    while (at < compact.size()) {
        EXPECT_EQ(compact[at], TOOL_DZIP_RAW_BLOCK);
        size_t n = (size_t)Tool_GetLong(compact, at + 1);
        // A block is a tag byte, a four-byte length and n bytes. With a 3-byte line, the largest
        // first block gives 3 + 5 + 32760 = 32768.
        EXPECT_LE(at + 5 + n - block_start, (size_t)TOOL_DZIP_BUFFER);
        demo.insert(demo.end(), compact.begin() + (long)(at + 5),
                    compact.begin() + (long)(at + 5 + n));
        at += 5 + n;
        block_start = at;
    }
    return demo;
}

//==== Writing =================================================================================

TEST(DzWrite, Version2MatchesTheHandLayout) {
    // The stream takes 13 bytes (2 of header, 5 of block header, 2 of data, 4 of checksum), so the
    // directory starts at 12 + 13 = 25. The Adler-32 is big-endian, unlike the archive's own
    // numbers: its low half is 1 + 104 + 105 = 0xD2 and its high half 105 + 210 = 0x13B.
    EXPECT_BYTES(Dz_Bytes(Dz_HandV2()), Hex(
        "\"DZ\" 02 03 19000000 01000000"         // magic, major, minor, directory at 25, 1 entry
        " 7801 01 0200 FDFF \"hi\" 013B00D2"     // zlib: header, stored block, Adler-32
        " 0C000000 0D000000 AC2A93D8"            // data offset, compressed size, CRC-32 of "hi"
        " 0600 0000 00000000 00000000"           // name length, pack, unread word, type
        " 78563412 02000000 \"a.txt\" 00"));     // DOS time, uncompressed size, name
}

// Version 1 offsets count uncompressed bytes from 12: "AB" is at 12 and "CDE" at 14, although both
// lie inside one stream. The size word is the uncompressed size, and the records end after the
// type, without the DOS time and second size of version 2.
TEST(DzWrite, Version1MatchesTheHandLayout) {
    EXPECT_BYTES(Dz_Bytes(Dz_HandV1()), Hex(
        "\"DZ\" 01 00 1C000000 02000000"
        " 7801 01 0500 FAFF \"ABCDE\" 03E80150"  // one stream for both entries
        " 0C000000 02000000 074C6930 0600 0000 00000000 01000000 \"x.dem\" 00"
        " 0E000000 03000000 0D0C0B0A 0200 0000 00000000 02000000 \"y\" 00"));
}

TEST(DzWrite, CompressedEntriesInflateBackToTheirData) {
    // The pattern repeats and shrinks well, while the noise hardly compresses at all, so both
    // kinds of deflate output are covered. 100000 bytes also take many rounds of the 4096-byte
    // buffer in Dz_Inflate.
    bytes_t pattern(100000), noise(3000);
    for (size_t i = 0; i < pattern.size(); i++)
        pattern[i] = (uint8_t)(i % 251 < 40 ? 'a' : i % 7);
    // A fixed seed gives the same noise in every run. The bytes are taken from bit 16 up because
    // the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (uint8_t &b : noise) {
        seed = seed * 1103515245 + 12345;
        b = (uint8_t)(seed >> 16);
    }
    // The third entry gets a name but no data, which checks that an empty entry still has a valid
    // stream or position. The fourth is filled below by Dzip_DemoEntry.
    std::vector<dzip_entry_t> entries(4);
    entries[0].name = "maps/big.bsp";
    entries[0].data = pattern;
    entries[1].name = "noise.dat";
    entries[1].data = noise;
    entries[2].name = "empty";
    std::string error;
    bytes_t demo = Hex("\"3\" 0A 01000000 00*12 02");
    ASSERT_TRUE(Dzip_DemoEntry("intro.dem", demo, entries[3], error)) << error;

    // Both versions get the same entries, so a difference in the results can only come from the
    // layout.
    for (int major = 1; major <= 2; major++) {
        SCOPED_TRACE(major == 1 ? "version 1" : "version 2");
        dzip_archive_t a;
        a.major = major;
        a.level = 9;
        a.entries = entries;
        bytes_t out = Dz_Bytes(a);
        // Stored data would pass the inflate checks as well, so the size is tested separately: the
        // archive must stay under 25000 bytes.
        ASSERT_LT(out.size(), pattern.size() / 4);       // it did compress
        size_t record = major == 1 ? TOOL_DZIP_RECORD_V1 : TOOL_DZIP_RECORD_V2;
        // The word at 4 is the directory's offset and the word at 8 the entry count. The directory
        // walk below relies on both.
        size_t dir = (size_t)Tool_GetLong(out, 4), at = dir;
        ASSERT_EQ(Tool_GetLong(out, 8), 4);
        bytes_t stream;
        // In version 1 the single stream fills everything between the 12-byte header and the
        // directory. It is inflated once here and then sliced for each entry.
        if (major == 1) {
            ASSERT_TRUE(Dz_Inflate(&out[12], dir - 12, stream));
        }
        // The expected version 1 offset starts at 12, since the format counts from the start of
        // the file even though it addresses inflated bytes.
        int64_t position = 12;
        for (const dzip_entry_t &e : entries) {
            SCOPED_TRACE(e.name);
            ASSERT_LE(at + record, out.size());
            int64_t offset = Tool_GetLong(out, at), size = Tool_GetLong(out, at + 4);
            bytes_t data;
            // Version 1 entries must follow each other without gaps, and 12 is subtracted to index
            // the inflated data. Version 2 entries each have a stream of their own, whose
            // compressed size is in the record.
            if (major == 1) {
                EXPECT_EQ(offset, position);
                EXPECT_EQ(size, (int64_t)e.data.size());
                data.assign(stream.begin() + (offset - 12), stream.begin() + (offset - 12 + size));
                position += size;
            } else {
                ASSERT_LE((size_t)(offset + size), dir);
                ASSERT_TRUE(Dz_Inflate(&out[(size_t)offset], (size_t)size, data));
                EXPECT_EQ(Tool_GetLong(out, at + 28), (int64_t)e.data.size());
            }
            EXPECT_EQ(data, e.data);
            // The stored data of a demo is its compact form, but its CRC covers the original file,
            // so a reader can check the demo it has rebuilt.
            EXPECT_EQ((uint32_t)Tool_GetLong(out, at + 8),
                      e.type == TOOL_DZIP_DEMO ? Dz_Crc(demo) : Dz_Crc(e.data));
            EXPECT_EQ(Tool_GetLong(out, at + 20), e.type);
            // The name length includes the terminating zero. Reading the name as a C string
            // therefore also checks that the zero comes right after the last character.
            size_t name_length = (size_t)Tool_GetShort(out, at + 12);
            EXPECT_EQ(std::string((const char *)&out[at + record]), e.name);
            EXPECT_EQ(name_length, e.name.size() + 1);
            at += record + name_length;
        }
        // The entries together must use up the whole stream; this catches inflated bytes that
        // belong to no entry.
        if (major == 1) {
            EXPECT_EQ(position - 12, (int64_t)stream.size());
        }
        // The directory has to end exactly at the end of the file.
        EXPECT_EQ(at, out.size());
    }
}

TEST(DzWrite, RefusesWhatTheFormatCannotHold) {
    // The lambdas capture nothing, so they convert to plain function pointers. A name of 65535
    // characters is one too long because its terminating zero makes it 65536, more than the 16-bit
    // length can hold.
    static const struct {
        const char *what;
        void (*damage)(dzip_archive_t &a);
    } cases[] = {
        {"version 3", [](dzip_archive_t &a) { a.major = 3; }},
        {"minor 256", [](dzip_archive_t &a) { a.minor = 256; }},
        {"zlib level 10", [](dzip_archive_t &a) { a.level = 10; }},
        {"empty name", [](dzip_archive_t &a) { a.entries[0].name.clear(); }},
        {"name of 65535 bytes", [](dzip_archive_t &a) { a.entries[0].name.assign(65535, 'n'); }},
        {"pack field -1", [](dzip_archive_t &a) { a.entries[0].pack = -1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh valid archive, so the damage done here is the only reason
        // for a refusal.
        dzip_archive_t a = Dz_HandV2();
        c.damage(a);
        EXPECT_FALSE(ToolTest_WriteError(Dzip_Write, a).empty());
    }
}

//==== Compact demos ===========================================================================

TEST(DzWrite, CompactDemoPutsEachRecordInARawBlock) {
    // Each record has 4 + 12 + 1 = 17 bytes, hence the block length 0x11. The block repeats the
    // record whole, including its own length word.
    bytes_t demo = Hex("\"5\" 0A 01000000 00*12 01 01000000 00*12 02");
    bytes_t compact;
    std::string error;
    ASSERT_TRUE(Dzip_CompactDemo(demo, compact, error)) << error;
    EXPECT_BYTES(compact, Hex("\"5\" 0A"
                              " FF 11000000 01000000 00*12 01"
                              " FF 11000000 01000000 00*12 02"));

    // The entry must carry the same compact data as the direct call, together with the CRC of the
    // demo as it was before compaction.
    dzip_entry_t entry;
    ASSERT_TRUE(Dzip_DemoEntry("demo1.dem", demo, entry, error)) << error;
    EXPECT_EQ(entry.type, TOOL_DZIP_DEMO);
    EXPECT_EQ(entry.data, compact);
    EXPECT_EQ(entry.crc, (int64_t)Dz_Crc(demo));

    // Without a line feed the CD track line has no end, so there is no place where the records
    // could start.
    EXPECT_FALSE(Dzip_CompactDemo(Hex("\"5\""), compact, error));
}

TEST(DzWrite, CompactDemoSplitsWhatTheWorkBufferCannotHold) {
    // A record of 40016 bytes after a 3-byte line: 32760 bytes fill the first block to
    // exactly 32768 with the line; the rest goes into a second; stray bytes into a third.
    bytes_t demo = Hex("\"-1\" 0A");
    // The length word promises 40000 message bytes; the fill adds these and the 12 bytes of
    // angles, which makes 40016 bytes with the word itself.
    Tool_PutLong(demo, 40000);
    demo.resize(demo.size() + 12 + 40000, 0x5A);
    demo.insert(demo.end(), {'x', 'y', 'z'});
    bytes_t compact;
    std::string error;
    ASSERT_TRUE(Dzip_CompactDemo(demo, compact, error)) << error;
    // The first tag is at 3, so its length is at 4. The second tag is at 3 + 5 + 32760 = 32768,
    // and its block holds the remaining 7256 bytes.
    EXPECT_EQ(Tool_GetLong(compact, 4), 32760);
    EXPECT_EQ(Tool_GetLong(compact, 3 + 5 + 32760 + 1), 40016 - 32760);
    // Three blocks cost five bytes each. Rebuilding then shows that the split lost nothing and
    // kept every block within the buffer.
    EXPECT_EQ(compact.size(), demo.size() + 3 * 5);
    EXPECT_EQ(Dz_RebuildRawDemo(compact), demo);
}

TEST(DzWrite, CompactMessagesEncodeEachKindOrGoRaw) {
    // The leading 00 of a compact block says that no angle changed, and the closing 00 ends its
    // messages. The first time step fits two bytes (16, written 1000), while 0x3F800000 does not
    // and keeps all four. A null block covers messages that cannot be encoded, and then the whole
    // record goes raw, not just that message.
    static const struct {
        const char *what;
        const char *message;    // one record's message
        const char *block;      // its compact block; null: the record goes raw
    } cases[] = {
        {"copied messages", "01 08 \"hi\" 00 0C 02 \"m\" 00",
         "00 01 08 \"hi\" 00 0C 02 \"m\" 00 00"},
        {"a small time step", "07 10000000", "00 07 1000 00"},
        {"a large time step", "07 0000803F", "00 23 0000803F 00"},
        {"client data equal to the start", "0F 0002 01400000 0000 000000000000", "00 40 00"},
        {"a view height of 22 sent forces it", "0F 0102 16 01400000 0000 000000000000",
         "00 40 58 08 00"},
        {"client data changes", "0F 0136 12 01400000 03 05 6400 0A0000000000",
         "00 48 DB 80 01 03 0A 6400 05 FC 00"},
        {"a baseline", "16 0500 03 01 00 00 1000 00 F8FF 00 1800 00",
         "00 16 0524 03 01 1000 F8FF 1800 00"},
        {"a sound", "06 03 C8 40 2900 04 0800 0000 F8FF", "00 3B C8 40 2900 04 0800 0000 F8FF 00"},
        {"a picture", "23 \"a\" 00 \"p\" 00 10 20", "00 26 \"a\" 00 \"p\" 00 10 20 00"},
        {"a fast update", "C1 40 2C01 03", "00 C1 40 2C01 03 00"},
        {"fog has no compact form", "33 01 00000000 00000000", nullptr},
        {"a translucent fast update", "81 80 01 0000803F 0000003F", nullptr},
        {"a temporary entity of type 18", "17 12 00", nullptr},
        {"another protocol's server info", "0B 10270000 01 00 00 00 00", nullptr},
        {"a message cut short", "03 01", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        demo_t d;
        d.end_with_disconnect = false;
        d.records.resize(1);
        d.records[0].message = Hex(c.message);
        bytes_t demo, compact;
        std::string error;
        ASSERT_TRUE(Demo_Write(d, demo, error)) << error;
        // -1 is neither of the expected counts, so a call that leaves the count untouched fails.
        int count = -1;
        ASSERT_TRUE(Dzip_CompactDemoMessages(demo, compact, &count, error)) << error;
        // The record starts at 3, after "-1" and the line feed. A raw block must repeat it from
        // its length word to the end of the message.
        bytes_t record(demo.begin() + 3, demo.end());
        bytes_t expected = Hex("\"-1\" 0A");
        if (c.block) {
            Tool_PutBytes(expected, Hex(c.block));
        } else {
            Tool_PutByte(expected, TOOL_DZIP_RAW_BLOCK);
            Tool_PutLong(expected, (int64_t)record.size());
            Tool_PutBytes(expected, record);
        }
        EXPECT_BYTES(compact, expected);
        // The count covers only the records that got a compact form, so a raw fallback leaves it
        // at 0 while the call still succeeds.
        EXPECT_EQ(count, c.block ? 1 : 0);
    }
}

TEST(DzWrite, CompactMessagesCarryAnglesAndStayRawAfterAnotherProtocol) {
    demo_t d;
    d.end_with_disconnect = false;
    d.records.resize(3);
    // The angles are stored as pitch, yaw and roll, so index 1 is the yaw.
    d.records[0].angles[1] = 1.0f;
    d.records[0].message = Hex("01");
    d.records[1].message = Hex("0B 10270000 01 00 00 00 00");
    // This is the same message as in record 0, which does get a compact form. It must go raw here
    // only because of the server info before it.
    d.records[2].message = Hex("01");
    bytes_t demo, compact;
    std::string error;
    ASSERT_TRUE(Demo_Write(d, demo, error)) << error;
    int count = 0;
    ASSERT_TRUE(Dzip_CompactDemoMessages(demo, compact, &count, error)) << error;
    EXPECT_EQ(count, 1);
    // Yaw 1.0 as a delta from 0; the other protocol's game goes raw, record after record.
    bytes_t expected = Hex("\"-1\" 0A 02 0000803F 01 00");
    for (int i = 1; i < 3; i++) {
        // Record 0 takes 17 bytes after the 3-byte line. Record 1 has a 10-byte message and so
        // takes 26, which puts record 2 at 46.
        size_t at = i == 1 ? 3 + 17 : 3 + 17 + 26;
        size_t length = i == 1 ? 26 : 17;
        Tool_PutByte(expected, TOOL_DZIP_RAW_BLOCK);
        Tool_PutLong(expected, (int64_t)length);
        expected.insert(expected.end(), demo.begin() + (long)at,
                        demo.begin() + (long)(at + length));
    }
    EXPECT_BYTES(compact, expected);
}

//==== Broken variants =========================================================================

// The version 2 hand archive: header 12, the stream 12..25, the directory record at 25 (name
// length 37, type 45, uncompressed size 53), the name at 57; 63 bytes.
TEST(DzWrite, EveryVariantDamagesWhatItNames) {
    // A directory offset of 0x3F is 63, the file's size, so no record fits there. Clearing byte 13
    // breaks the zlib header check: 0x7801 is a multiple of 31 and 0x7800 is not. The stream cut
    // only lowers the compressed size from 13 to 6 and leaves the bytes in place. Offset 62 is the
    // name's terminating zero, replaced by a letter.
    static const tooltest_named_variant_t cases[] = {
        {"short-header",      11,  0, ""},
        {"magic-swapped",     -1,  0, "5A44"},
        {"version",           -1,  2, "03"},
        {"dir-past-end",      -1,  4, "3F000000"},
        {"dir-negative",      -1,  4, "FFFFFFFF"},
        {"dir-in-header",     -1,  4, "04000000"},
        {"count-past-end",    -1,  8, "02000000"},
        {"count-negative",    -1,  8, "FFFFFFFF"},
        {"count-zero",        -1,  8, "00000000"},
        {"name-past-end",     -1, 37, "FFFF"},
        {"name-empty",        -1, 37, "0000"},
        {"name-unterminated", -1, 62, "78"},
        {"type",              -1, 45, "07000000"},
        {"type-negative",     -1, 45, "FFFFFFFF"},
        {"data-past-end",     -1, 25, "3F000000"},
        {"csize-past-end",    -1, 29, "34000000"},      // 63 - 12 bytes from the stream, + 1
        {"size-over",         -1, 53, "03000000"},
        {"size-negative",     -1, 53, "FFFFFFFF"},
        {"stream-header",     -1, 13, "00"},
        {"stream-cut",        -1, 29, "06000000"},
        {"truncate",          62,  0, ""},
    };
    bytes_t base = Dz_Bytes(Dz_HandV2());
    // The offsets in the table hold only for this exact layout, so a changed size stops the test
    // before the variants are compared.
    ASSERT_EQ(base.size(), 63u);
    ToolTest_ExpectNamedVariants(dzip_break_names, DZIP_BREAK_COUNT, Dzip_Break, base, cases);
}

TEST(DzWrite, StreamVariantsDefeatInflate) {
    bytes_t base = Dz_Bytes(Dz_HandV2()), data;
    bytes_t bytes = base;
    std::string error;
    ASSERT_TRUE(Dzip_Break(bytes, DZIP_BREAK_STREAM_HEADER, error)) << error;
    // All 13 bytes of the stream are passed, so inflate fails because of the damaged header and
    // not for lack of input.
    EXPECT_FALSE(Dz_Inflate(&bytes[12], 13, data));
    bytes = base;
    ASSERT_TRUE(Dzip_Break(bytes, DZIP_BREAK_STREAM_CUT, error)) << error;
    // The six bytes end inside the five-byte header of the stored block, which starts after the
    // two zlib bytes. inflate runs out before any data appears.
    EXPECT_FALSE(Dz_Inflate(&bytes[12], (size_t)Tool_GetLong(bytes, 29), data));
}

// The version 1 hand archive: the stream 12..28, the directory at 28; record 0 at 28 (name at
// 52), record 1 at 58 (size word 62).
TEST(DzWrite, Version1VariantsFollowItsLayout) {
    bytes_t base = Dz_Bytes(Dz_HandV1());
    ASSERT_EQ(base.size(), 84u);
    // Version 1 records hold no compressed size that could be lowered, so the cut removes bytes.
    // The first 8 of the stream's 16 bytes stay, the directory moves from 28 to 20, and the
    // header's offset becomes 0x14.
    bytes_t cut(base.begin(), base.begin() + 20), bytes;
    cut.insert(cut.end(), base.begin() + 28, base.end());
    // The variant's bytes are inflated below, so a fatal failure in the helper has to stop this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(ToolTest_ExpectBroken(Dzip_Break, base, DZIP_BREAK_STREAM_CUT,
                                                  Patched(cut, -1, 4, "14000000"), &bytes));
    bytes_t data;
    EXPECT_FALSE(Dz_Inflate(&bytes[12], 8, data));

    // Entry "y" now claims 4 bytes. With the 2 of "x.dem" that makes 6, while the stream inflates
    // to 5.
    ToolTest_ExpectBroken(Dzip_Break, base, DZIP_BREAK_SIZE_OVER,
                          Patched(base, -1, 62, "04000000"));

    // These two variants are refused for version 1, whose offsets refer to inflated data and whose
    // records have no compressed size.
    ToolTest_ExpectRefusal(Dzip_Break, base, DZIP_BREAK_DATA_PAST_END);
    ToolTest_ExpectRefusal(Dzip_Break, base, DZIP_BREAK_CSIZE_PAST_END);
}

TEST(DzWrite, VariantsRefuseFilesTheyDoNotFit) {
    bytes_t base = Dz_Bytes(Dz_HandV2());
    bytes_t trailing = base, empty = Dz_Bytes(dzip_archive_t());
    trailing.push_back(0);
    // The rows refer to the archives instead of copying them, so each one must be a named variable
    // that lives as long as the table.
    const struct { const char *what; const bytes_t &bytes; int kind; } cases[] = {
        {"no entries",          empty,    DZIP_BREAK_TYPE},
        {"bytes after the dir", trailing, DZIP_BREAK_VERSION},
        {"unknown variant",     base,     DZIP_BREAK_COUNT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToolTest_ExpectRefusal(Dzip_Break, c.bytes, c.kind);
    }
}
