// cl_dzip_demo_test.cpp: compact demo blocks assembled by hand, one handler at a time, each
// rebuilt into the record bytes worked out from the format; the decoder's state across
// blocks (angles, time, client data, entity prediction and the active list, baselines); and
// malformed blocks, each ending in its fatal error and never in a read past the block.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client/cl_dzip.h"
#include "core/sys.h"
#include "tests/support/test_support.h"
#include "tests/tools/hex_bytes.h"

namespace {

typedef std::vector<uint8_t> bytes;

std::string Dump(const bytes &b) {
    std::string text;
    char        hex[4];
    for (uint8_t c : b) {
        snprintf(hex, sizeof(hex), "%02X ", c);
        text += hex;
    }
    return text;
}

class ClDzipDemo : public ::testing::Test {
protected:
    void SetUp() override {
        Test_StartEngine();
        demx_init(1);
        dz.output = tmpfile();
        ASSERT_NE(dz.output, nullptr);
    }

    void TearDown() override {
        if (dz.output)
            fclose(dz.output);
        dz.output = nullptr;
    }

    // Everything written since the last call.
    bytes TakeOutput() {
        long end = ftell(dz.output);
        bytes b((size_t)end);
        rewind(dz.output);
        if (end > 0) {
            EXPECT_EQ(fread(b.data(), 1, b.size(), dz.output), b.size());
        }
        rewind(dz.output);
        EXPECT_EQ(ftruncate(fileno(dz.output), 0), 0);
        return b;
    }

    // Decodes one block (after the demo's line on the first call) and checks it was consumed
    // whole; returns the rebuilt record.
    bytes Decode(const bytes &block) {
        bytes in = block;
        if (first) {
            in.insert(in.begin(), {'-', '1', '\n'});
            first = false;
        }
        EXPECT_EQ(demx_decode_block(in.data(), (int)in.size()), (int)in.size());
        bytes out = TakeOutput();
        if (!line_taken) {
            EXPECT_EQ(bytes(out.begin(), out.begin() + 3), Hex("\"-1\n\""));
            out.erase(out.begin(), out.begin() + 3);
            line_taken = true;
        }
        return out;
    }

    // The messages of a rebuilt record, after checking its length word.
    bytes Messages(const bytes &record) {
        EXPECT_GE(record.size(), 16u);
        if (record.size() < 16)
            return {};
        uint32_t length = record[0] | record[1] << 8 | record[2] << 16 | (uint32_t)record[3] << 24;
        EXPECT_EQ(length, record.size() - 16);
        return bytes(record.begin() + 16, record.end());
    }

    bytes DecodeMessages(const std::string &block) {
        return Messages(Decode(Hex(block)));
    }

    bool first = true, line_taken = false;
};

}  // namespace

//==== One handler at a time ===================================================================

TEST_F(ClDzipDemo, EachHandlerRebuildsItsMessage) {
    static const struct {
        const char *what;
        const char *block;      // block code 00, the messages, the closing 00
        const char *messages;   // as rebuilt
    } cases[] = {
        {"fixed-length copies",
         "00 01 02 03 0A 01020304 04 0F000000 05 0100 0A 101010 0E 02 0500 10 2300 11 01 22"
         " 12 0102030405060708090A0B 13 05 06 0102030405 06 14 01020304 0102030405060708 09"
         " 15 18 01 19 02 1B 1C 1D 010203040506 07 08 09 1E 20 02 03 21 00",
         "01 02 03 0A 01020304 04 0F000000 05 0100 0A 101010 0E 02 0500 10 2300 11 01 22"
         " 12 0102030405060708090A0B 13 05 06 0102030405 06 14 01020304 0102030405060708 09"
         " 15 18 01 19 02 1B 1C 1D 010203040506 07 08 09 1E 20 02 03 21"},
        {"strings", "00 08 \"hi\" 00 09 \"cmd\n\" 00 1A 00 1F \"end\" 00 22 \"c\" 00 24 \"l\" 00"
                    " 25 \"sky\" 00 0C 03 \"abc\" 00 0D 01 \"me\" 00 00",
         "08 \"hi\" 00 09 \"cmd\n\" 00 1A 00 1F \"end\" 00 22 \"c\" 00 24 \"l\" 00"
         " 25 \"sky\" 00 0C 03 \"abc\" 00 0D 01 \"me\" 00"},
        {"server info with its two lists",
         "00 0B 0F000000 04 00 \"Lvl\" 00 \"maps/a.bsp\" 00 \"m.mdl\" 00 00 \"s.wav\" 00 00 00",
         "0B 0F000000 04 00 \"Lvl\" 00 \"maps/a.bsp\" 00 \"m.mdl\" 00 00 \"s.wav\" 00 00"},
        {"16- and 32-bit time deltas add up",
         "00 07 1000 23 00008040 07 FFFF 00",
         "07 10000000 07 10008040 07 0F008140"},
        {"a picture becomes svc_showlmp", "00 26 \"a\" 00 \"gfx/p\" 00 10 20 00",
         "23 \"a\" 00 \"gfx/p\" 00 10 20"},
        {"temporary entities by type",
         "00 17 00 010002000300 17 05 0100 010002000300 040005000600 17 0C 010002000300 07 08"
         " 17 11 \"b.mdl\" 00 0100 010002000300 040005000600 00",
         "17 00 010002000300 17 05 0100 010002000300 040005000600 17 0C 010002000300 07 08"
         " 17 11 \"b.mdl\" 00 0100 010002000300 040005000600"},
        {"fast updates copied by their bits",
         "00 81 44 0101 07 82 05 3412 FE 02 03 0100 0200 04 0300 00",
         "81 44 0101 07 82 05 3412 FE 02 03 0100 0200 04 0300"},
        {"a sound with its own mask byte comes out with one",
         "00 06 01 C8 2800 03 0800 0000 F8FF 00", "06 01 C8 2A00 03 0800 0000 F8FF"},
        {"client data equal to the reference",
         "00 40 00", "0F 0002 01400000 0000 000000000000"},
        {"compact baseline with a frame and an origin",
         "00 16 0524 03 01 1000 F8FF 1800 00",
         "16 0500 03 01 00 00 1000 00 F8FF 00 1800 00"},
        {"compact baseline with every angle", "00 16 07C0 02 10 20 30 00",
         "16 0700 02 00 00 00 0000 20 0000 10 0000 30"},
        {"entity 257 from the update list 255, 3", "00 30 FF 03 00 40 00",
         "C1 40 0101 01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        demx_init(1);
        first = true;
        line_taken = false;
        bytes got = DecodeMessages(c.block);
        EXPECT_EQ(Dump(got), Dump(Hex(c.messages)));
    }
}

TEST_F(ClDzipDemo, RawBlockIsCopiedAndConsumesItsLengthAndFive) {
    bytes block = Hex("\"-1\n\" FF 03000000 \"abc\" 99 99");
    EXPECT_EQ(demx_decode_block(block.data(), (int)block.size()), 3 + 5 + 3);
    EXPECT_EQ(TakeOutput(), Hex("\"-1\n\" \"abc\""));
    // The line is copied once per demo.
    bytes next = Hex("FF 00000000");
    EXPECT_EQ(demx_decode_block(next.data(), (int)next.size()), 5);
    EXPECT_TRUE(TakeOutput().empty());
}

//==== State across blocks =====================================================================

TEST_F(ClDzipDemo, ViewAnglesAreRunningBitPatterns) {
    // Block code bits 1, 2 and 4 announce pitch, yaw and roll deltas.
    bytes record = Decode(Hex("07 00002041 0000A041 0000F041 00"));
    EXPECT_EQ(Dump(record), Dump(Hex("00000000 00002041 0000A041 0000F041")));
    // A delta of 1 changes only the lowest bit of the yaw's pattern.
    record = Decode(Hex("02 01000000 00"));
    EXPECT_EQ(Dump(record), Dump(Hex("00000000 00002041 0100A041 0000F041")));
    record = Decode(Hex("00 00"));
    EXPECT_EQ(Dump(record), Dump(Hex("00000000 00002041 0100A041 0000F041")));
}

TEST_F(ClDzipDemo, ClientDataDeltasAndForcedFieldsPersist) {
    // Mask 0x01 (velocity 2) 0x02 (velocity 0) 0x1000 (health) 0x2000 (items)
    // 0x1000000 (view height); then forced punch 1 (0x200).
    bytes got = DecodeMessages("00 4B B0 80 01 03 FE 6400 01000000 FC 58 02 00");
    // Bits: view height, velocity 0, punch 1, velocity 2, items.
    EXPECT_EQ(Dump(got), Dump(Hex("0F A902 12 FE 00 03 00400000 6400 000000000000")));
    // The state became the reference: an empty delta writes it again.
    got = DecodeMessages("00 40 00");
    EXPECT_EQ(Dump(got), Dump(Hex("0F A902 12 FE 00 03 00400000 6400 000000000000")));
    // Flags flip (on ground 0x200, in water 0x400000, no items 0x10000000) and code 15
    // carries the first mask bits 0x0F: velocity 2, 0 and 1 with the second byte.
    got = DecodeMessages("00 0F 82 C0 90 01 02 03 00");
    EXPECT_EQ(Dump(got), Dump(Hex("0F C90C 12 00 03 04 00400000 6400 000000000000")));
}

TEST_F(ClDzipDemo, EntitiesArePredictedListedAndDropped) {
    // Entity 5 listed: its origin set outright (z, y, x as 16 bits), z stepping by 2 from
    // then on, angle 0 + 3.
    bytes got = DecodeMessages("00 30 05 00 88 0E 0800 1000 1800 03 00");
    // Set outright, each axis's step is its change: (24, 16, 8).
    EXPECT_EQ(Dump(got), Dump(Hex("8F 01 05 1800 03 1000 0800")));
    // 0x01: z step = 8 + (-6) = 2 from the last sent z 8, so z = 10; x and y are predicted.
    got = DecodeMessages("00 30 05 00 01 FA 00");
    EXPECT_EQ(Dump(got), Dump(Hex("8F 01 05 3000 03 2000 0A00")));
    // Mask byte 0: no longer listed; the origin goes on by its steps.
    got = DecodeMessages("00 30 00 00 00");
    EXPECT_EQ(Dump(got), Dump(Hex("8F 01 05 4800 03 3000 0C00")));
    got = DecodeMessages("00 30 00 00");
    EXPECT_EQ(Dump(got), Dump(Hex("8F 01 05 6000 03 4000 0E00")));
    // A compact sound at (8, 0, -8) from entity 5 at (96, 64, 14); channel 1 stored as 1.
    got = DecodeMessages("00 38 2900 04 0800 0000 F8FF 00");
    EXPECT_EQ(Dump(got), Dump(Hex("06 00 2900 04 6800 4000 0600")));
    // Mask 0x80: back to the baseline and out of the list; nothing is written for it.
    got = DecodeMessages("00 30 05 00 80 00");
    EXPECT_TRUE(got.empty()) << Dump(got);
    got = DecodeMessages("00 30 00 00");
    EXPECT_TRUE(got.empty()) << Dump(got);
}

TEST_F(ClDzipDemo, ActiveListStaysInAscendingOrder) {
    // Listed as 9, 3, 300 (255 adds 254, then 46): written in ascending order, frames + 1.
    bytes got = DecodeMessages("00 30 09 03 FF 2E 00 40 40 40 00");
    EXPECT_EQ(Dump(got), Dump(Hex("C0 03 01 C0 09 01 C1 40 2C01 01")));
}

TEST_F(ClDzipDemo, ForcedFieldsAndTranslucency) {
    // Entity 2: alpha 0.5 (0x40000) and fullbright 3 + 1 (0x80000) by a three-byte mask;
    // then the forced list: model (0x40000) and translucency (0x800000) for entity 2.
    // The mask's 0x40 moves the frame on by one.
    bytes got = DecodeMessages("00 30 02 00 C0 80 0C 0000003F 04 31 0280 84 0000 00");
    EXPECT_EQ(Dump(got), Dump(Hex("C1 84 02 00 01 00000040 0000003F 00004040")));
}

TEST_F(ClDzipDemo, BaselinesResetEveryEntityAtTheBlocksEnd) {
    // Entity 4 moves, then a baseline block for entity 4 at (16, 0, 0) resets it.
    DecodeMessages("00 30 04 00 88 02 1000 05 00");
    bytes got = DecodeMessages("00 16 0420 01 1000 0000 0000 00");
    EXPECT_EQ(Dump(got), Dump(Hex("16 0400 01 00 00 00 1000 00 0000 00 0000 00")));
    // Still in the active list, now equal to its baseline: only the bit bytes and number.
    got = DecodeMessages("00 30 00 00");
    EXPECT_EQ(Dump(got), Dump(Hex("80 04")));
    // The counter: 4 + 1016 = 1020, then 10 more wraps to entity 6.
    got = DecodeMessages("00 16 F803 01 16 0A00 02 00");
    EXPECT_EQ(Dump(got), Dump(Hex("16 FC03 01 000000 0000 00 0000 00 0000 00"
                                  " 16 0600 02 000000 0000 00 0000 00 0000 00")));
}

TEST_F(ClDzipDemo, PredictionWrapsInsteadOfOverflowing) {
    // Entity 1's z set to 32767 outright (a step of 32767), then predicted block after block
    // far past the range of an int: the 16 bits written are those of 32767 x 70002.
    DecodeMessages("00 30 01 00 88 08 FF7F 00 00");
    DecodeMessages("00 30 00 00 00");
    bytes got;
    for (int i = 0; i < 70000; i++)
        got = DecodeMessages("00 30 00 00");
    EXPECT_EQ(Dump(got), Dump(Hex("88 01 8EEE")));
}

//==== Malformed blocks ========================================================================

TEST_F(ClDzipDemo, MalformedBlocksAreFatal) {
    static const struct {
        const char *what;
        const char *block;
        const char *error;
    } cases[] = {
        {"unknown message 39", "00 27 00", "bad message 39 encountered"},
        {"unknown message 0x50", "00 50 00", "bad message 80 encountered"},
        {"message code 0xFF", "00 FF 00", "bad message 255 encountered"},
        {"temporary entity type 18", "00 17 12 00 00 00", "bad message 23 encountered"},
        {"fast update with bit 0x8000", "00 81 80 01 00", "dem_copy_ue(): topmask & 0x80"},
        {"sound of entity 1024", "00 38 0020 01 0000 0000 0000 00",
         "demx_sound: entity 1024 >= MAX_ENT (1024)"},
        {"update list past entity 1023", "00 30 FF FF FF FF 08 00 00",
         "demx_updateentity: entity 1024 >= MAX_ENT (1024)"},
        {"no closing byte", "00 01", "runs past"},
        {"cut inside a copy", "00 03 01 02", "runs past"},
        {"cut inside the angle deltas", "01 0000", "runs past"},
        {"string without terminator", "00 08 \"abc\"", "string runs past"},
        {"server info's list without its end", "00 0B 0F000000 04 00 \"L\" 00 \"m\" 00",
         "string runs past"},
        {"raw block longer than the bytes at hand", "FF 05000000 \"abcd\"", "raw block"},
        {"raw block of length -1", "FF FFFFFFFF \"abcd\"", "raw block"},
        {"client data cut in its mask", "00 48", "runs past"},
        {"entity mask cut", "00 30 05 00 81", "runs past"},
        {"forced list without its end", "00 30 00 31 0100", "runs past"},
        {"sound cut", "00 38 0800 01 0000", "runs past"},
        {"baseline cut", "00 16 0020 01 0000", "runs past"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        demx_init(1);
        bytes block = Hex(std::string("\"-1\n\" ") + c.block);
        std::string error = Test_ExpectFatal([&] {
            demx_decode_block(block.data(), (int)block.size());
        });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(ClDzipDemo, LimitsOfTheLineAndTheRecord) {
    bytes no_feed = Hex("\"12\" 00 00");
    EXPECT_NE(Test_ExpectFatal([&] { demx_decode_block(no_feed.data(), (int)no_feed.size()); })
                  .find("no line feed"),
              std::string::npos);

    // Each one-byte client-data delta rebuilds to 15 bytes: 2200 of them pass the record's
    // 32768 bytes.
    demx_init(1);
    bytes many = Hex("\"-1\n\" 00");
    many.insert(many.end(), 2200, 0x40);
    many.push_back(0);
    EXPECT_NE(Test_ExpectFatal([&] { demx_decode_block(many.data(), (int)many.size()); })
                  .find("more than 32768 bytes"),
              std::string::npos);
    // 2100 of them fit.
    TakeOutput();
    demx_init(1);
    many.resize(4 + 2100);
    many.push_back(0);
    EXPECT_EQ(demx_decode_block(many.data(), (int)many.size()), (int)many.size());
    EXPECT_EQ(TakeOutput().size(), 3u + 16u + 2100u * 15u);
}
