// fs_pack_test.cpp: opening pack files: the hash index with colliding and duplicated names,
// the 55-character names, the file limit and every format error on damaged fixtures.
#include <string.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/fs.h"
#include "core/sys.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

//==== Fixtures ================================================================================

struct pack_member_t {
    // May be longer than the 56 bytes an entry has for it; the builder then stores the first 56
    // without a terminator.
    std::string name;
    std::string data;
};

// Writes the lowest byte first, as the pack format wants on any machine: 100 becomes 64 00 00 00
// in hex. It serves both to build packs and to overwrite single fields in a finished one.
static void PutLong(byte *out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out[i] = (byte)(value >> (8 * i));
}

// Header, then the members' data and the directory, or the directory first.
static std::vector<byte> PackBytes(const std::vector<pack_member_t> &members,
                                   bool dir_first = false) {
    // Collects data and directory separately while working out absolute offsets, then joins them
    // in the chosen order. For two members the directory takes 2 * 64 = 128 bytes, so with the
    // directory first the data starts at 12 + 128 = 140.
    uint32_t dir_length = (uint32_t)(members.size() * PACK_ENTRY_BYTES);
    uint32_t dir_offset = PACK_HEADER_BYTES;
    uint32_t data_offset = dir_first ? PACK_HEADER_BYTES + dir_length : PACK_HEADER_BYTES;
    std::vector<byte> data, dir;
    for (const auto &m : members) {
        // Zeroed first, so that a shorter name is terminated and padded.
        byte entry[PACK_ENTRY_BYTES] = {};
        memcpy(entry, m.name.data(), m.name.size() < 56 ? m.name.size() : 56);
        // Counted from the start of the file. The size is read before this member's bytes are
        // added, which makes it the member's own start.
        PutLong(entry + 56, data_offset + (uint32_t)data.size());
        PutLong(entry + 60, (uint32_t)m.data.size());
        dir.insert(dir.end(), entry, entry + sizeof(entry));
        data.insert(data.end(), m.data.begin(), m.data.end());
    }
    // With the data first, the directory's place is known only once all members have been added.
    if (!dir_first)
        dir_offset = PACK_HEADER_BYTES + (uint32_t)data.size();
    std::vector<byte> out(PACK_HEADER_BYTES);
    out.reserve(PACK_HEADER_BYTES + dir.size() + data.size());
    memcpy(out.data(), "PACK", 4);
    PutLong(out.data() + 4, dir_offset);
    PutLong(out.data() + 8, dir_length);
    const auto &first = dir_first ? dir : data;
    const auto &second = dir_first ? data : dir;
    out.insert(out.end(), first.begin(), first.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

// The base directory holds no packs at this point. Tests write theirs straight into it and open
// them by full path, outside the search.
static std::string StartFs(void) {
    std::string base = Test_TempDir();
    Test_StartEngine({"-basedir", base.c_str()});
    COM_InitSearchPath();
    return base;
}

// Relies on com_found_length from this very load. The empty member must come back as "", which
// differs from the text for a missing one.
static std::string LoadText(const char *name) {
    byte *data = COM_LoadToTemp(name);
    if (!data)
        return "(missing)";
    return std::string((const char *)data, com_found_length);
}

//==== Index ===================================================================================

TEST(FsPack, IndexFindsEachNameByItsOwnHashRange) {
    std::string base = Test_TempDir();
    std::string long_name(60, 'L');         // stored without a terminator in its 56 bytes
    // The pack is written before the search path is set up, because that is when it is opened and
    // indexed. The two dup.txt entries have another name between them, so the index has to bring
    // them together and still keep their order.
    Test_WriteFile(base + "/kelvane/pak0.pak", PackBytes({
        {"ab", "ab"}, {"ba", "ba"},         // same characters: same hash
        {"maps/x.bsp", "map"},
        {"dup.txt", "first"}, {"q", "q"}, {"dup.txt", "second"},
        {long_name, "long"},
        {"empty.txt", ""},
    }));
    Test_StartEngine({"-basedir", base.c_str()});
    COM_InitSearchPath();
    // Duplicates count as files: eight entries, though only seven different names.
    EXPECT_NE(Test_TakeConsole().find("Added packfile " + base + "/kelvane/pak0.pak (8 files)\n"),
              std::string::npos);

    // The colliding rows depend on this. If the two hashes differed, they would pass without
    // testing a collision.
    ASSERT_EQ(COM_NameHash("ab"), COM_NameHash("ba"));
    static const struct {
        const char *what;
        const char *name;
        const char *text;
    } cases[] = {
        {"colliding hash, first",     "ab",         "ab"       },
        {"colliding hash, second",    "ba",         "ba"       },
        {"path with a slash",         "maps/x.bsp", "map"      },
        {"a duplicate serves the first copy", "dup.txt", "first" },
        {"names compare exactly",     "AB",         "(missing)"},
        {"an empty file",             "empty.txt",  ""         },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadText(c.name), c.text);
    }
    // The entry holds 56 letters, but the last byte gives way to a terminator in memory, so the
    // name is found with 55 letters and not with 56.
    EXPECT_EQ(LoadText(long_name.substr(0, 55).c_str()), "long");
    EXPECT_EQ(LoadText(long_name.substr(0, 56).c_str()), "(missing)");

    // The head of the list is the place searched first, here the pack in kelvane.
    const packfile_t *pack = com_search_list->pack;
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->numfiles, 8);
    // Files are grouped by hash: those with hash h occupy the indices from hashstart[h] up to but
    // not including hashstart[h + 1]. Equal neighbours mean no file with that hash, and the extra
    // element 256 closes the last range with the file count.
    EXPECT_EQ(pack->hashstart[0], 0);
    EXPECT_EQ(pack->hashstart[256], 8);
    for (int h = 0; h < 256; h++)
        EXPECT_LE(pack->hashstart[h], pack->hashstart[h + 1]);
    for (int i = 0; i < pack->numfiles; i++) {
        SCOPED_TRACE(pack->files[i].name);
        // Computed again from the stored name, so both the saved hash and the file's place in the
        // index are checked against the same function.
        int hash = COM_NameHash(pack->files[i].name);
        EXPECT_EQ(pack->files[i].hash, hash);
        EXPECT_GE(i, pack->hashstart[hash]);
        EXPECT_LT(i, pack->hashstart[hash + 1]);
    }
}

TEST(FsPack, FileCountIsTheDirectoryLengthOver64AtMost5000) {
    std::string base = StartFs();

    // dir_length 100: one entry and 36 bytes that belong to no entry.
    std::vector<byte> one = PackBytes({{"a.txt", "hello"}});
    // 100 / 64 is 1, and the remaining 36 bytes are ignored.
    PutLong(one.data() + 8, 100);
    // The file grows along with the directory length; otherwise the directory would reach past the
    // end and be rejected for that reason.
    one.resize(one.size() + 36);
    Test_WriteFile(base + "/one.pak", one);
    packfile_t *pack = COM_OpenPack((base + "/one.pak").c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->numfiles, 1);

    std::vector<pack_member_t> members;
    // Builds one member too many. The list is written as the oversized pack, then loses its last
    // entry and is written again as the largest one allowed.
    for (int i = 0; i < MAX_PACK_FILES + 1; i++)
        members.push_back({std::string("f").append(std::to_string(i)), ""});
    Test_WriteFile(base + "/over.pak", PackBytes(members));
    members.pop_back();
    Test_WriteFile(base + "/full.pak", PackBytes(members));

    pack = COM_OpenPack((base + "/full.pak").c_str());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->numfiles, MAX_PACK_FILES);
    // The closing element of the index must also hold the full 5000, at the limit of what is
    // accepted.
    EXPECT_EQ(pack->hashstart[256], MAX_PACK_FILES);
    std::string over = base + "/over.pak";
    EXPECT_EQ(Test_ExpectFatal([&] { COM_OpenPack(over.c_str()); }),
              "Packfile " + over + " has too many files (5001, max = 5000)");
}

TEST(FsPack, MissingFilesAndDirectoriesAreNoPack) {
    std::string base = StartFs();
    fs::create_directories(base + "/dir.pak");
    // Absent files, directories and a 205-character path give null and are not fatal, so a caller
    // can try names that may not exist.
    EXPECT_EQ(COM_OpenPack((base + "/none.pak").c_str()), nullptr);
    EXPECT_EQ(COM_OpenPack((base + "/dir.pak").c_str()), nullptr);
    EXPECT_EQ(COM_OpenPack(("/" + std::string(200, 'p') + ".pak").c_str()), nullptr);
}

//==== Format errors ===========================================================================

// Fixture: "a.txt" (5 bytes) and "b.txt" (6 bytes), 151 bytes in all. Data first: a at 12,
// b at 17, directory 23..150. Directory first: directory 12..139, a at 140, b at 145.
// Entry data may be at most 151 - (128 + 12) = 11 bytes long.
TEST(FsPack, DamagedPacksAreFatalWithTheirMessage) {
    // Where the directory starts in each layout: behind the header and 11 data bytes (12 + 11), or
    // right behind the header.
    const int dir_a = 23, dir_b = 12;
    // Returns a function that overwrites one header field: 4 is the directory's offset, 8 its
    // length. The values are captured by copy because the function runs long after this call has
    // ended.
    auto header = [](uint32_t field, uint32_t value) {
        return [=](std::vector<byte> &p) { PutLong(p.data() + field, value); };
    };
    // The same for an entry field, 56 for the offset and 60 for the length. Entry 1 of the first
    // layout has its offset field at 23 + 64 + 56 = 143.
    auto entry = [](int dir, int index, int field, uint32_t value) {
        return [=](std::vector<byte> &p) { PutLong(p.data() + dir + index * 64 + field, value); };
    };
    auto none = [](std::vector<byte> &) {};
    struct row_t {
        const char                              *what;
        bool                                     dir_first;
        std::function<void(std::vector<byte> &)> damage;
        const char                              *error;     // before " in packfile %s"; null: opens
    };
    // Messages give the first and last byte, so an offset of 8 and a length of 128 read 8-135, and
    // an empty range ends one before it starts (23-22). Fields print as signed numbers: 0xFFFFFFF0
    // is -16, which gives -16 + 128 - 1 = 111 as the end. Several rows come in pairs around a
    // limit: length 11 opens and 12 does not, and data of 11 bytes may start at 140 but not at
    // 145.
    const row_t cases[] = {
        {"valid, data first",               false, none, nullptr},
        {"valid, directory first",          true,  none, nullptr},
        {"header cut at 11 bytes",          false, [](std::vector<byte> &p) { p.resize(11); },
         "Can't read header"},
        {"wrong identification",            false, [](std::vector<byte> &p) { p[3] = 'X'; },
         "Can't read header"},
        {"directory inside the header",     false, header(4, 8),
         "Directory is outside range (8-135, pak = 12-150)"},
        {"empty directory",                 false, header(8, 0),
         "Directory is outside range (23-22, pak = 12-150)"},
        {"directory shorter than an entry", false, header(8, 63),
         "Directory is outside range (23-85, pak = 12-150)"},
        {"directory one byte past the end", false, header(8, 129),
         "Directory is outside range (23-151, pak = 12-150)"},
        // In 32 bits these sums wrap to a small number inside the file.
        {"huge dir_offset wraps 32 bits",   false, header(4, 0xFFFFFFF0u),
         "Directory is outside range (-16-111, pak = 12-150)"},
        {"huge dir_length wraps 32 bits",   false, header(8, 0xFFFFFFF0u),
         "Directory is outside range (23-6, pak = 12-150)"},
        {"negative file_offset",            false, entry(dir_a, 0, 56, 0xFFFFFFFFu),
         "File a.txt is outside range (-1-3, pak = 12-150, dir = 23-150)"},
        {"file_offset at the end",          false, entry(dir_a, 0, 56, 151),
         "File a.txt is outside range (151-155, pak = 12-150, dir = 23-150)"},
        {"negative file_length",            false, entry(dir_a, 0, 60, 0xFFFFFFFFu),
         "File a.txt is outside range (12-10, pak = 12-150, dir = 23-150)"},
        {"longer than file minus directory", false, entry(dir_a, 0, 60, 12),
         "File a.txt is outside range (12-23, pak = 12-150, dir = 23-150)"},
        {"data inside the header",          false, entry(dir_a, 0, 56, 4),
         "File a.txt is outside range (4-8, pak = 12-150, dir = 23-150)"},
        {"last byte inside the directory",  false, entry(dir_a, 1, 56, 18),
         "File b.txt is outside range (18-23, pak = 12-150, dir = 23-150)"},
        {"longest entry, ends at the directory", false, entry(dir_a, 0, 60, 11), nullptr},
        {"empty entry inside the directory", false,
         [=](std::vector<byte> &p) { entry(dir_a, 0, 56, 30)(p); entry(dir_a, 0, 60, 0)(p); },
         nullptr},
        {"1-byte entry inside the directory", false,
         [=](std::vector<byte> &p) { entry(dir_a, 0, 56, 30)(p); entry(dir_a, 0, 60, 1)(p); },
         "File a.txt is outside range (30-30, pak = 12-150, dir = 23-150)"},
        // Within every other bound, but the data would run 5 bytes past the end of the pack.
        {"runs past the end of the pack",   true,
         [=](std::vector<byte> &p) { entry(dir_b, 0, 56, 145)(p); entry(dir_b, 0, 60, 11)(p); },
         "File a.txt is outside range (145-155, pak = 12-150, dir = 12-139)"},
        {"ends exactly at the end",         true,
         [=](std::vector<byte> &p) { entry(dir_b, 0, 56, 140)(p); entry(dir_b, 0, 60, 11)(p); },
         nullptr},
    };
    std::string base = StartFs();
    std::string path = base + "/test.pak";
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        COM_InitSearchPath();           // closes the pack a valid row opened
        // Built anew for each row, so damage from one row never carries over to the next.
        std::vector<byte> bytes = PackBytes({{"a.txt", "hello"}, {"b.txt", "world!"}},
                                            row.dir_first);
        // The offsets and messages in the table hold for this size alone: 12 for the header, 128
        // for the directory and 11 of data.
        ASSERT_EQ(bytes.size(), 151u);
        row.damage(bytes);
        Test_WriteFile(path, bytes);

        // Taken after the search path was reset, so a pack left open by an earlier valid row does
        // not distort the comparison.
        int free_slot = Sys_FreeHandleSlot();
        // An opened pack keeps its handle, so these rows skip the handle check and leave the
        // closing to the next round.
        if (!row.error) {
            packfile_t *pack = COM_OpenPack(path.c_str());
            ASSERT_NE(pack, nullptr);
            EXPECT_EQ(pack->numfiles, 2);
            continue;
        }
        std::string message = Test_ExpectFatal([&] { COM_OpenPack(path.c_str()); });
        // Compared in full, so each row must fail at the intended check and not at another one
        // that happens to reject the file too.
        EXPECT_EQ(message, std::string(row.error) + " in packfile " + path);
        EXPECT_EQ(Sys_FreeHandleSlot(), free_slot) << "the damaged pack's handle was kept";
    }
}
