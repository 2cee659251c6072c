// wad_test.cpp: the WAD2 archive: name normalisation, case-insensitive and 16-character
// lookups, duplicates, picture headers and damaged files.
#include <string.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/fs.h"
#include "core/wad.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

//==== Fixtures ================================================================================

struct wad_lump_t {
    std::string name;               // up to 16 bytes, stored as given
    char        type;
    std::string data;
};

// Writes the low byte first whatever the host's byte order, and a byte at a time, so out may be at
// any offset; the damage rows rely on that when they patch fields in a finished image. For
// example, 93 becomes 5D 00 00 00.
static void PutLong(byte *out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out[i] = (byte)(value >> (8 * i));
}

// The pixel bytes are appended as given and not checked against width times height, so a caller
// wanting a valid picture must supply the matching count, such as 6 bytes for 2 x 3.
static std::string PictureData(uint32_t width, uint32_t height, const std::string &pixels) {
    byte header[WAD_PIC_HEADER];
    PutLong(header, width);
    PutLong(header + 4, height);
    return std::string((const char *)header, sizeof(header)) + pixels;
}

// Header, the lumps' data, pad bytes, then the directory.
static std::vector<byte> WadBytes(const std::vector<wad_lump_t> &lumps, int pad = 0) {
    // Room for the header is reserved first, so out.size() is already a file offset when the lumps
    // are appended.
    std::vector<byte> out(sizeof(wad_header_t));
    std::vector<uint32_t> offsets;
    for (const auto &lump : lumps) {
        offsets.push_back((uint32_t)out.size());
        out.insert(out.end(), lump.data.begin(), lump.data.end());
    }
    // Padding moves only the directory, since the lump offsets are already recorded.
    out.resize(out.size() + pad);
    uint32_t dir_offset = (uint32_t)out.size();
    for (size_t i = 0; i < lumps.size(); i++) {
        // Zeroed for each entry, so a name shorter than 16 bytes ends in zeros and the bytes
        // between the type and the name are zero too.
        byte entry[sizeof(lumpinfo_t)] = {};
        PutLong(entry, offsets[i]);
        // Both size fields get the same number; the damage rows change only this one, at offset 4.
        PutLong(entry + 4, (uint32_t)lumps[i].data.size());
        PutLong(entry + 8, (uint32_t)lumps[i].data.size());
        entry[12] = (byte)lumps[i].type;
        // Copies the name without a terminator, so a 16-byte name fills the 32-byte entry to its
        // last byte. A longer one would write past the entry.
        memcpy(entry + 16, lumps[i].name.data(), lumps[i].name.size());
        out.insert(out.end(), entry, entry + sizeof(entry));
    }
    // The header is filled in last because the directory's offset is known only once the lumps and
    // padding are in place.
    memcpy(out.data(), "WAD2", 4);
    PutLong(out.data() + 4, (uint32_t)lumps.size());
    PutLong(out.data() + 8, dir_offset);
    return out;
}

// A fresh engine whose game directory holds "gfx.wad" with the given bytes.
static void StartWithWad(const std::vector<byte> &bytes) {
    std::string base = Test_TempDir();
    fs::create_directories(base + "/kelvane");
    // The stream is a temporary that closes at the end of this statement, so the whole file is
    // written before the engine starts.
    std::ofstream(base + "/kelvane/gfx.wad", std::ios::binary)
        .write((const char *)bytes.data(), bytes.size());
    Test_StartEngine({"-basedir", base.c_str()});
    COM_InitSearchPath();
}

static void LoadWad(const std::vector<wad_lump_t> &lumps) {
    StartWithWad(WadBytes(lumps));
    W_LoadWadFile("gfx.wad");
}

//==== Names ===================================================================================

TEST(Wad, NormalizeNameLowersAndZeroFillsSixteenBytes) {
    // In ASCII '@' comes just before 'A' and '[' just after 'Z', so the second row catches a
    // letter range that is one too wide at either end.
    static const struct {
        const char *what;
        const char *in;
        const char *out;            // then zeros up to 16 bytes
    } cases[] = {
        {"upper case lowered",        "CONCHARS",             "conchars"        },
        {"only A to Z change",        "Num_0-Z@[",            "num_0-z@["       },
        {"empty",                     "",                     ""                },
        {"cut at 16 characters",      "ABCDEFGHIJKLMNOPQRST", "abcdefghijklmnop"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One byte longer than a name and filled with 'x': a missing zero fill shows up inside the
        // first 16 bytes, and an overrun in the last.
        char out[WAD_NAME_BYTES + 1];
        memset(out, 'x', sizeof(out));
        W_NormalizeName(c.in, out);
        char expected[WAD_NAME_BYTES] = {};
        memcpy(expected, c.out, strlen(c.out));
        EXPECT_EQ(memcmp(out, expected, WAD_NAME_BYTES), 0);
        EXPECT_EQ(out[WAD_NAME_BYTES], 'x') << "written past 16 bytes";

        // Source and destination may be the same buffer; a version that cleared the output before
        // reading the input would fail here. The extra zero byte keeps the 16-character case
        // terminated after strncpy cuts it.
        char in_place[WAD_NAME_BYTES + 1] = {};
        strncpy(in_place, c.in, WAD_NAME_BYTES);
        W_NormalizeName(in_place, in_place);
        EXPECT_EQ(memcmp(in_place, expected, WAD_NAME_BYTES), 0);
    }
}

//==== Lookups =================================================================================

TEST(Wad, LookupsIgnoreCaseAndUseSixteenCharacters) {
    LoadWad({
        {"ConChars", 'D', "CCCC"},
        {"ABCDEFGHIJKLMNOP", 'D', "16"},    // no terminator in the file
        {"dup", 'D', "first"},
        {"DUP", 'D', "second"},
        {"disc", WAD_TYPE_PICTURE, PictureData(2, 3, "pixels")},
    });
    static const struct {
        const char *what;
        const char *query;
        const char *data;
    } cases[] = {
        {"stored in mixed case, asked in lower", "conchars",             "CCCC"  },
        {"asked in capitals",                    "CONCHARS",             "CCCC"  },
        {"16-character name in full",            "abcdefghijklmnop",     "16"    },
        {"longer query: 16 characters count",    "ABCDEFGHIJKLMNOPQRST", "16"    },
        {"duplicate: the earlier entry wins",    "Dup",                  "first" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lumpinfo_t *info = W_GetLumpinfo(c.query);
        // Lump data has no terminator, so its length must come from the directory entry.
        std::string data((const char *)W_GetLumpData(c.query), info->disk_size);
        EXPECT_EQ(data, c.data);
    }
    EXPECT_EQ(W_GetLumpinfo("conchars"), W_GetLumpinfo("CONCHARS"));
    // The file holds "ConChars", so this shows that loading rewrites the directory's names in
    // normalised form, zeros included.
    EXPECT_EQ(memcmp(W_GetLumpinfo("conchars")->name, "conchars\0\0\0\0\0\0\0\0", 16), 0);
    // Fifteen characters of a stored 16-character name must not match: a prefix is not enough.
    EXPECT_EQ(Test_ExpectFatal([] { W_GetLumpinfo("abcdefghijklmno"); }),
              "W_GetLumpinfo: abcdefghijklmno not found");
    EXPECT_EQ(Test_ExpectFatal([] { W_GetLumpinfo("nosuch"); }),
              "W_GetLumpinfo: nosuch not found");
    // The finding form answers null where the getting form is fatal.
    EXPECT_EQ(W_FindLumpinfo("nosuch"), nullptr);
    EXPECT_EQ(W_FindLumpinfo("CONCHARS"), W_GetLumpinfo("conchars"));

    // The lumps before it take 4, 2, 5 and 6 bytes after the 12-byte header, so this picture
    // starts at file offset 29. Its sizes are therefore copied out with memcpy, not read through
    // an int pointer.
    const byte *picture = (const byte *)W_GetLumpData("DISC");
    int32_t     size[2];
    memcpy(size, picture, sizeof(size));
    EXPECT_EQ(size[0], 2);
    EXPECT_EQ(size[1], 3);
    EXPECT_EQ(std::string((const char *)picture + WAD_PIC_HEADER, 6), "pixels");
}

//==== Damaged files ===========================================================================

// Fixture: "conchars" (4 bytes at 12), the picture "disc" (2 x 2, 12 bytes at 16), the
// directory at 28: 92 bytes in all.
TEST(Wad, DamagedFilesAreFatalWithTheirMessage) {
    const int dir = 28;
    // These helpers return closures that patch one field of the image. They capture by value
    // because field and value are gone by the time a row runs. In the header, field 4 is the lump
    // count and field 8 the directory offset.
    auto header = [](int field, uint32_t value) {
        return [=](std::vector<byte> &w) { PutLong(w.data() + field, value); };
    };
    // Within a 32-byte entry, field 0 is the lump's offset and field 4 its size. Size 81 on lump 0
    // gives 12 + 81 = 93, one past the 92-byte file.
    auto lump = [=](int index, int field, uint32_t value) {
        return [=](std::vector<byte> &w) { PutLong(w.data() + dir + index * 32 + field, value); };
    };
    // The picture lump starts at 16, with its width at field 0 and its height at field 4.
    auto picture = [](int field, uint32_t value) {
        return [=](std::vector<byte> &w) { PutLong(w.data() + 16 + field, value); };
    };
    auto none = [](std::vector<byte> &) {};
    struct row_t {
        const char                              *what;
        std::function<void(std::vector<byte> &)> damage;
        const char                              *error;     // before " in gfx.wad"; null: loads
    };
    // The number in a message is usually the end the loader computed. Width 100 gives 16 + 8 + 100
    // * 2 = 224, and width -2 gives 16 + 8 - 4 = 20, which is inside the file, so comparing the
    // end alone would not reject it. Ends too large for 32 bits are reported as 2147483647. The
    // lump limit of 2 is (92 - 28) / 32.
    const row_t cases[] = {
        {"valid", none, nullptr},
        {"no lumps at all", header(4, 0), nullptr},
        {"shorter than the identification", [](std::vector<byte> &w) { w.resize(3); },
         "Wad file gfx.wad doesn't have WAD2 id\n"},
        {"wrong identification", [](std::vector<byte> &w) { w[3] = '3'; },
         "Wad file gfx.wad doesn't have WAD2 id\n"},
        {"header cut at 8 bytes", [](std::vector<byte> &w) { w.resize(8); },
         "W_LoadWadFile: header is outside file (12, max = 8)"},
        {"negative directory offset", header(8, 0xFFFFFFFFu),
         "W_LoadWadFile: directory is outside file (-1, max = 92)"},
        {"directory past the end", header(8, 93),
         "W_LoadWadFile: directory is outside file (93, max = 92)"},
        {"negative lump count", header(4, 0xFFFFFFFFu),
         "W_LoadWadFile: lump count is out of bounds (-1, max = 2)"},
        {"one lump more than the file holds", header(4, 3),
         "W_LoadWadFile: lump count is out of bounds (3, max = 2)"},
        // count * 32 is 2^32: zero in 32-bit arithmetic.
        {"count whose size wraps 32 bits", header(4, 0x08000000u),
         "W_LoadWadFile: lump count is out of bounds (134217728, max = 2)"},
        {"negative lump offset", lump(0, 0, 0xFFFFFFFFu),
         "W_LoadWadFile: lump conchars is outside file (-1, max = 92)"},
        {"lump one byte past the end", lump(0, 4, 81),
         "W_LoadWadFile: lump conchars is outside file (93, max = 92)"},
        {"negative lump size", lump(0, 4, 0xFFFFFFFFu),
         "W_LoadWadFile: lump conchars is outside file (11, max = 92)"},
        {"offset plus size wraps", lump(1, 0, 0x7FFFFFFFu),
         "W_LoadWadFile: lump disc is outside file (2147483647, max = 92)"},
        {"picture header past the end",
         [=](std::vector<byte> &w) { lump(1, 0, 88)(w); lump(1, 4, 4)(w); },
         "W_LoadWadFile: picture disc is outside file (96, max = 92)"},
        // 95 bytes and the terminator fill the file's hunk block exactly, so the next block's
        // header lies past the end, not zeros: a header read there gets another size.
        {"picture header past the end, no zeros behind it",
         [=](std::vector<byte> &w) { w.resize(95, 0x55); lump(1, 0, 91)(w); lump(1, 4, 4)(w); },
         "W_LoadWadFile: picture disc is outside file (99, max = 95)"},
        {"pixels past the end", picture(0, 100),
         "W_LoadWadFile: picture disc is outside file (224, max = 92)"},
        {"negative width", picture(0, 0xFFFFFFFEu),
         "W_LoadWadFile: picture disc is outside file (20, max = 92)"},
        {"width times height wraps 32 bits",
         [=](std::vector<byte> &w) { picture(0, 65536)(w); picture(4, 65536)(w); },
         "W_LoadWadFile: picture disc is outside file (2147483647, max = 92)"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        // Built anew for each row because the damage is done in place.
        std::vector<byte> bytes = WadBytes({{"CONCHARS", 'D', "CCCC"},
                                            {"disc", WAD_TYPE_PICTURE, PictureData(2, 2, "pppp")}});
        // The offsets 16 and 28 used by the helpers hold only for this exact layout, so a changed
        // fixture stops the test here.
        ASSERT_EQ(bytes.size(), 92u);
        row.damage(bytes);
        StartWithWad(bytes);
        if (!row.error) {
            W_LoadWadFile("gfx.wad");
            continue;
        }
        std::string message = Test_ExpectFatal([] { W_LoadWadFile("gfx.wad"); });
        std::string expected = row.error;
        // The identification messages already name the file and end in a newline, so they are
        // compared as they stand.
        if (expected.back() != '\n')
            expected += " in gfx.wad";
        EXPECT_EQ(message, expected);
    }

    // Started without the fixture's base directory, so the last row's gfx.wad is not found and the
    // error is the one for a missing file.
    Test_StartEngine();
    COM_InitSearchPath();
    EXPECT_EQ(Test_ExpectFatal([] { W_LoadWadFile("gfx.wad"); }),
              "W_LoadWadFile: couldn't load gfx.wad");
}

// The directory is copied out of the file, so one at an odd offset reads without misaligned
// loads (the sanitizer build checks).
TEST(Wad, DirectoryAtAnOddOffsetLoads) {
    // The lumps end at 12 + 3 + 9 = 24, and the single pad byte moves the directory to 25.
    StartWithWad(WadBytes({{"conchars", 'D', "CCC"}, {"disc", 'B', PictureData(1, 1, "p")}}, 1));
    W_LoadWadFile("gfx.wad");
    // The 8-byte picture header plus one pixel.
    EXPECT_EQ(W_GetLumpinfo("disc")->disk_size, 9);
    EXPECT_EQ(std::string((const char *)W_GetLumpData("conchars"), 3), "CCC");
}
