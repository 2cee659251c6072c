// cl_dzip_test.cpp: Dzip archives made by the data tools' writer (zlib deflate), versions 1
// and 2, stored and compressed, with data entries and demos in both compact forms, extracted
// back to the plain demo byte for byte; the choice of the entry; and every broken variant of
// the writer, each ending in a clear error, never in a sanitizer report or a hang.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <string>

#include "client/cl_dzip.h"
#include "client/client.h"
#include "core/sys.h"
#include "tests/support/test_support.h"
#include "tests/tools/hex_bytes.h"
#include "tools/dem_write.h"
#include "tools/dz_write.h"

namespace {

// A protocol-15 game of a few records that uses every kind of message the encoder has a
// compact form for, and one (fog) it has none for.
demo_t SampleDemo(void) {
    demo_t d;
    d.cd_track = 3;
    const char *messages[] = {
        // Server info, two baselines, a signon stage.
        "0B 0F000000 01 00 \"Test\" 00 \"maps/a.bsp\" 00 \"p.mdl\" 00 00 \"s.wav\" 00 00"
        " 16 0100 01 00 00 00 1000 00 2000 00 3000 00"
        " 16 0500 02 01 00 00 F0FF 10 0000 00 0800 05 19 01",
        // Time 1.0, client data with a view height of 22 and weapon 0 sent, an update and a
        // sound of entity 1 at its baseline.
        "07 0000803F 0F 2142 16 05 01400000 00 6400 19 00 00 00 00 08 82 01 1000"
        " 06 03 FF 40 0A00 02 1000 2000 3000",
        // Client data changes, a picture, a temporary entity, texts, a light style.
        "07 CDCC8C3F 0F 0036 01400000 03 32 5A00 18 00 00 00 00 08 23 \"lbl\" 00 \"gfx/x\" 00 10"
        " 20 17 00 010002000300 08 \"hello\" 00 09 \"echo\n\" 00 0C 00 \"m\" 00 03 01 05000000",
        // A long time step, a model beam, an update of entity 300.
        "07 0000C842 17 11 \"b.mdl\" 00 0100 010002000300 040005000600 C1 40 2C01 03",
        // Fog has no compact form: the record goes raw.
        "33 01 00000000 00000000",
        "07 0000D042 01",
    };
    float yaw = 0;
    for (const char *m : messages) {
        demo_record_t r;
        r.angles[1] = yaw;
        yaw += 12.5f;
        r.message = Hex(m);
        d.records.push_back(r);
    }
    return d;
}

bytes_t SampleDemoBytes(void) {
    bytes_t     bytes;
    std::string error;
    EXPECT_TRUE(Demo_Write(SampleDemo(), bytes, error)) << error;
    return bytes;
}

bytes_t ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

class ClDzip : public ::testing::Test {
protected:
    void SetUp() override {
        Test_StartEngine();
        dir = Test_TempDir();
        out = dir + "/dz_temp.dem";
    }

    // Writes the archive and extracts it as name; the output's bytes, empty when none.
    bytes_t Extract(const bytes_t &archive, const char *name = "demo.dz") {
        std::string path = dir + "/" + name;
        Test_WriteFile(path, archive);
        FILE *f = fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        dz_extract_demo(f, name, out.c_str());
        return ReadBytes(out);
    }

    bytes_t Archive(int major, int level, const std::vector<dzip_entry_t> &entries) {
        dzip_archive_t a;
        a.major = major;
        a.level = level;
        a.entries = entries;
        bytes_t     bytes;
        std::string error;
        EXPECT_TRUE(Dzip_Write(a, bytes, error)) << error;
        return bytes;
    }

    dzip_entry_t Data(const std::string &name, const bytes_t &data, int type = 0) {
        dzip_entry_t e;
        e.name = name;
        e.data = data;
        e.type = type;
        return e;
    }

    dzip_entry_t Demo(const std::string &name, const bytes_t &demo, bool messages) {
        dzip_entry_t e;
        std::string  error;
        EXPECT_TRUE(Dzip_DemoEntry(name, demo, e, error, messages)) << error;
        return e;
    }

    std::string dir, out;
};

}  // namespace

//==== Extraction ==============================================================================

TEST_F(ClDzip, EveryVersionAndFormGivesThePlainDemoBack) {
    bytes_t demo = SampleDemoBytes();
    // The encoder compacts all records but the fog one.
    bytes_t compact;
    int     compact_records = 0;
    std::string error;
    ASSERT_TRUE(Dzip_CompactDemoMessages(demo, compact, &compact_records, error)) << error;
    EXPECT_EQ(compact_records, (int)SampleDemo().records.size());   // 6 + disconnect - fog
    EXPECT_LT(compact.size(), demo.size());

    const struct {
        const char *what;
        int         type;       // 0: stored data; 1, 5, 6: demo types
        bool        messages;   // compact blocks, else raw blocks only
    } forms[] = {
        {"stored data entry", 0, false}, {"stored data entry of type 4", 4, false},
        {"demo of raw blocks", 1, false}, {"demo of compact blocks", 1, true},
        {"demo of type 5", 5, true},      {"demo of type 6", 6, true},
    };
    for (int major : {1, 2}) {
        for (int level : {0, 9}) {
            for (const auto &form : forms) {
                SCOPED_TRACE(std::string(form.what) + ", version " + std::to_string(major) +
                             ", level " + std::to_string(level));
                dzip_entry_t e = form.type == 0 || form.type == 4
                                     ? Data("demo.dem", demo, form.type)
                                     : Demo("demo.dem", demo, form.messages);
                e.type = form.type;
                bytes_t got = Extract(Archive(major, level, {e}));
                EXPECT_TRUE(got == demo) << got.size() << " bytes, " << demo.size() << " wanted";
                std::string text = Test_TakeConsole();
                EXPECT_NE(text.find("demo.dz created using v" + std::to_string(major) + ".0\n"),
                          std::string::npos)
                    << text;
                EXPECT_NE(text.find("extracting demo.dem\n"), std::string::npos) << text;
            }
        }
    }
}

TEST_F(ClDzip, DataLargerThanTheBuffersIsWrittenWhole) {
    bytes_t big(100000);
    uint32_t seed = 99;
    for (size_t i = 0; i < big.size(); i++) {
        seed = seed * 1103515245 + 12345;
        big[i] = (uint8_t)(i % 3 ? seed >> 16 : i);
    }
    // A demo of raw blocks that spans several work buffers, and a large data entry.
    demo_t d;
    for (int i = 0; i < 40; i++) {
        demo_record_t r;
        r.message.assign(big.begin() + i * 2000, big.begin() + i * 2000 + 1500 + i * 100);
        d.records.push_back(r);
    }
    bytes_t demo;
    std::string error;
    ASSERT_TRUE(Demo_Write(d, demo, error)) << error;
    for (int major : {1, 2}) {
        SCOPED_TRACE(major);
        EXPECT_TRUE(Extract(Archive(major, 6, {Data("demo.dem", big)})) == big);
        EXPECT_TRUE(Extract(Archive(major, 6, {Demo("demo.dem", demo, true)})) == demo);
    }
}

TEST_F(ClDzip, TheEntryIsChosenByNameThenByExtension) {
    bytes_t a = Hex("\"first\""), b = Hex("\"second\""), c = Hex("\"third\"");
    const struct {
        const char               *what;
        std::vector<dzip_entry_t> entries;
        bytes_t                   wanted;
    } cases[] = {
        {"only another demo: the first entry with the dem extension",
         {Data("readme.txt", c), Data("intro.dem", a), Data("late.dem", b)}, a},
        {"the archive's name regardless of case",
         {Data("other.dem", a), Data("DEMO.DEM", b)}, b},
        {"a later entry comes out alone", {Data("readme.txt", c), Data("demo.dem", b)}, b},
        {"an empty entry", {Data("demo.dem", {})}, {}},
    };
    for (const auto &c_ : cases) {
        for (int major : {1, 2}) {
            SCOPED_TRACE(std::string(c_.what) + ", version " + std::to_string(major));
            EXPECT_TRUE(Extract(Archive(major, 6, c_.entries)) == c_.wanted);
            EXPECT_TRUE(Exists(out));
        }
    }
}

TEST_F(ClDzip, NoDemoEntryIsAClearErrorAndLeavesNoStaleFile) {
    Test_WriteFile(out, std::string("stale"));
    for (int major : {1, 2}) {
        Extract(Archive(major, 6, {Data("a.txt", Hex("\"x\""))}));
        EXPECT_FALSE(Exists(out));
        EXPECT_NE(Test_TakeConsole().find("dz_extract_demo: demo.dz holds no demo\n"),
                  std::string::npos);
    }
}

//==== Hostile archives ========================================================================

TEST_F(ClDzip, BrokenArchivesEndInTheirErrors) {
    static const struct {
        dzip_break_t kind;
        const char  *error;         // in the fatal message; null: no fatal error
    } cases[] = {
        {DZIP_BREAK_SHORT_HEADER, "demo.dz is not a dzip file"},
        {DZIP_BREAK_MAGIC_SWAPPED, "demo.dz is not a dzip file"},
        {DZIP_BREAK_VERSION, "demo.dz was compressed with version 3, but I'm only version 2"},
        {DZIP_BREAK_DIR_PAST_END, "entries do not fit its directory"},
        {DZIP_BREAK_DIR_NEGATIVE, "outside the archive's"},
        {DZIP_BREAK_DIR_IN_HEADER, "directory at 4, outside the archive's"},
        {DZIP_BREAK_COUNT_PAST_END, "entries do not fit its directory"},
        {DZIP_BREAK_COUNT_NEGATIVE, "entries do not fit its directory"},
        {DZIP_BREAK_COUNT_ZERO, nullptr},
        {DZIP_BREAK_NAME_PAST_END, "runs past the archive's end"},
        {DZIP_BREAK_NAME_EMPTY, "entry 0 has no name"},
        {DZIP_BREAK_NAME_UNTERMINATED, "entry 0's name is not terminated"},
        {DZIP_BREAK_TYPE, "unknown type of file"},
        {DZIP_BREAK_TYPE_NEGATIVE, "unknown type of file"},
        {DZIP_BREAK_DATA_PAST_END, "lies outside the archive"},
        {DZIP_BREAK_CSIZE_PAST_END, "lies outside the archive"},
        {DZIP_BREAK_SIZE_OVER, "the data ends 1 bytes early"},
        {DZIP_BREAK_SIZE_NEGATIVE, "lies outside the archive"},
        {DZIP_BREAK_STREAM_HEADER, "error in inflate feed (-3)"},
        {DZIP_BREAK_STREAM_CUT, "bytes early"},
        {DZIP_BREAK_TRUNCATE, "runs past the archive's end"},
    };
    bytes_t demo = SampleDemoBytes();
    for (int major : {1, 2}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(dzip_break_names[c.kind]) + ", version " +
                         std::to_string(major));
            bytes_t bytes = Archive(major, 6, {Demo("demo.dem", demo, true)});
            std::string error;
            if (!Dzip_Break(bytes, c.kind, error)) {
                EXPECT_TRUE(major == 1) << error;   // only the version-2 variants are refused
                continue;
            }
            if (!c.error) {
                Extract(bytes);
                EXPECT_NE(Test_TakeConsole().find("holds no demo"), std::string::npos);
                EXPECT_FALSE(Exists(out));
                continue;
            }
            std::string fatal = Test_ExpectFatal([&] { Extract(bytes); });
            EXPECT_NE(fatal.find(c.error), std::string::npos) << fatal;
        }
    }
    // What the errors left open is closed by the next archive, which comes out whole.
    EXPECT_TRUE(Extract(Archive(2, 6, {Demo("demo.dem", demo, true)})) == demo);
    EXPECT_EQ(dz.archive, nullptr);
    EXPECT_EQ(dz.output, nullptr);
    EXPECT_FALSE(dz.inflating);
}

TEST_F(ClDzip, NoArchiveStreamWritesNothing) {
    Test_WriteFile(out, std::string("stale"));
    dz_extract_demo(nullptr, "demo.dz", out.c_str());
    EXPECT_FALSE(Exists(out));
}
