// fs_load_test.cpp: finding, opening and loading files into every memory kind, the switch of
// temporary loads to the scratch buffer, writing into the game directory and the cache
// directory's copies.
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/fs.h"
#include "core/mem.h"
#include "core/sys.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

//==== Fixtures ================================================================================

static std::string ReadText(const std::string &path) {
    // Read in binary so that the bytes come back unchanged. A file that cannot be opened gives an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the length from com_found_length, which the load has just set, so it must be read before
// another lookup. An empty file gives "" and can be told from "(missing)".
static std::string LoadText(const char *name) {
    byte *data = COM_LoadToTemp(name);
    if (!data)
        return "(missing)";
    return std::string((const char *)data, com_found_length);
}

// The two texts differ in length (13 and 11 bytes), so a mix-up of the files shows in the length
// as well as in the content.
static const char PACKED_TEXT[] = "from the pack";
static const char LOOSE_TEXT[] = "loose text!";


// kelvane holds "packed.txt" in pak0.pak and "loose.txt" beside it; ka1 holds "ka1.txt".
static std::string StartWithGameData(const std::vector<std::string> &extra = {}) {
    // Files come first, then the engine, then the search path, because the pack must be on disk
    // when the search path is set up. The console is emptied last, so tests see just their own
    // output. Extra arguments are appended after -basedir.
    std::string base = Test_TempDir();
    Test_WritePack(base + "/kelvane/pak0.pak",
                   {{"packed.txt", PACKED_TEXT}, {"other.txt", "other"}});
    Test_WriteFile(base + "/kelvane/loose.txt", LOOSE_TEXT);
    Test_WriteFile(base + "/ka1/ka1.txt", "ka1");

    std::vector<std::string> args = {"-basedir", base};
    args.insert(args.end(), extra.begin(), extra.end());
    Test_StartEngine(args);
    COM_InitSearchPath();
    Test_TakeConsole();
    return base;
}

//==== Loading =================================================================================

TEST(FsLoad, LoadsIntoEveryMemoryKind) {
    // Where the bytes are expected to end up, kept apart from the load mode because a buffer that
    // is too small falls back to temporary memory.
    enum { ZONE, LOW_HUNK, TEMP, CACHE, BUFFER };
    static const struct {
        const char *what;
        int         mode;
        int         buffer_extra;   // buffer rows: size is length + 1 + extra
        int         place;
    } cases[] = {
        {"zone",                       LOAD_ZONE,   0,  ZONE    },
        {"low hunk",                   LOAD_HUNK,   0,  LOW_HUNK},
        {"temporary",                  LOAD_TEMP,   0,  TEMP    },
        {"cache",                      LOAD_CACHE,  0,  CACHE   },
        {"roomy buffer",               LOAD_BUFFER, 10, BUFFER  },
        {"exact fit: zero takes the last byte", LOAD_BUFFER, 0, BUFFER},
        {"one byte short: temporary",  LOAD_BUFFER, -1, TEMP    },
    };
    // Each memory kind is tried with a pack member and with a loose file, since the bytes come
    // from different places: the middle of a pack or the start of a file.
    for (const char *name : {"packed.txt", "loose.txt"}) {
        std::string expected = !strcmp(name, "packed.txt") ? PACKED_TEXT : LOOSE_TEXT;
        int         length = (int)expected.size();
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            StartWithGameData();
            // Both hunk marks are taken after the setup, so any later movement comes from the load
            // itself.
            int         low = Hunk_GetLowMark();
            int         high = Hunk_GetHighMark();
            cacheuser_t user = {};
            // One byte more than the loader is told about, all filled with 0xAA. For packed.txt
            // and an exact fit the loader hears 14 (13 and the zero), the vector has 15, and the
            // byte at index 14 shows any overrun.
            std::vector<byte> buffer(length + 1 + c.buffer_extra + 1, 0xAA);
            int         size = length + 1 + c.buffer_extra;

            byte *data = nullptr;
            if (c.mode == LOAD_CACHE)
                data = COM_LoadToCache(name, &user);
            else if (c.mode == LOAD_BUFFER)
                data = COM_LoadToBuffer(name, buffer.data(), size);
            else
                data = COM_LoadFile(name, c.mode);
            // Stops the test here, as the checks below read through the pointer.
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(com_found_length, length);
            EXPECT_EQ(std::string((const char *)data, length), expected);
            // A zero follows the data in every memory kind, and com_found_length does not count
            // it.
            EXPECT_EQ(data[length], 0);

            EXPECT_EQ(data == buffer.data(), c.place == BUFFER);
            EXPECT_EQ(buffer[size], 0xAA) << "written past the caller's buffer";
            // Zone, cache and temporary memory all lie within the hunk. After a fallback, the
            // first byte of the caller's buffer must also be untouched.
            if (c.place != BUFFER) {
                EXPECT_TRUE(Hunk_Contains(data, length + 1));
                EXPECT_EQ(buffer[0], 0xAA);
            }
            // The marks tell the kinds apart: a low hunk load raises the low mark, a temporary one
            // the high mark, and zone and cache loads move neither.
            EXPECT_EQ(Hunk_GetLowMark() > low, c.place == LOW_HUNK);
            EXPECT_EQ(Hunk_GetHighMark() > high, c.place == TEMP);
            // The cache user is filled in by a cache load alone; for the other rows it stays null.
            EXPECT_EQ(user.data == data, c.place == CACHE);
            if (c.place == ZONE)
                Z_Free(data);       // fatal unless the block is the zone's
            if (c.place == CACHE)
                Cache_Free(&user);
        }
    }
}

TEST(FsLoad, TemporaryLoadsMoveToTheScratchBufferOnceTheHunkFails) {
    std::string base = StartWithGameData();
    // Written after the search path was set up and still found, because loose files are looked up
    // on disk at the time of the load.
    Test_WriteFile(base + "/kelvane/big.txt", std::string(4000, 'b'));
    int mark = Hunk_GetLowMark();
    // Leaves about 1 KB of hunk, too little for the 4001 bytes that the file and its zero need.
    Hunk_Alloc(Hunk_FreeSpace() - 1024, "filler");

    byte *data = COM_LoadToTemp("big.txt");
    ASSERT_NE(data, nullptr);
    // The failed hunk allocation is printed but not fatal, and the load goes on with memory
    // outside the hunk.
    EXPECT_NE(Test_TakeConsole().find("Hunk_HighAllocName: failed"), std::string::npos);
    EXPECT_FALSE(Hunk_Contains(data, 4001));
    EXPECT_EQ(std::string((const char *)data, 4000), std::string(4000, 'b'));
    EXPECT_EQ(data[4000], 0);

    // With room on the hunk again, temporary loads stay on the scratch buffer.
    Hunk_FreeToLowMark(mark);
    data = COM_LoadToTemp("loose.txt");
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(Hunk_Contains(data, 1));
    // Read up to the zero and not by length, so a missing terminator would let bytes left over
    // from the 4000-byte load show up behind the text.
    EXPECT_EQ(std::string((const char *)data), LOOSE_TEXT);
    byte small[4];
    // Four bytes cannot hold the 13 and the zero, so this takes the temporary route and must end
    // up outside the hunk too.
    data = COM_LoadToBuffer("packed.txt", small, sizeof(small));
    EXPECT_FALSE(Hunk_Contains(data, 1));
    EXPECT_EQ(std::string((const char *)data), PACKED_TEXT);
    // Nothing is left at the high end of the hunk, neither from the failed load nor from those
    // after it.
    EXPECT_EQ(Hunk_GetHighMark(), 0);
}

TEST(FsLoad, MissingFilesAndBadModes) {
    StartWithGameData();
    EXPECT_EQ(COM_LoadFile("none.txt", LOAD_HUNK), nullptr);
    // A missing file sets the length to -1, which keeps it apart from an empty file of length 0.
    EXPECT_EQ(com_found_length, -1);
    EXPECT_EQ(Test_ExpectFatal([] { COM_LoadFile("loose.txt", 5); }),
              "COM_LoadFile: bad usehunk 5");
    // The plain loader has no parameter for a cache user, so cache loads must go through
    // COM_LoadToCache.
    EXPECT_EQ(Test_ExpectFatal([] { COM_LoadFile("loose.txt", LOAD_CACHE); }),
              "COM_LoadFile: no cache user for loose.txt");
}

//==== Finding and opening =====================================================================

TEST(FsLoad, FindFileGivesAHandleOrStreamAtTheFirstByte) {
    StartWithGameData();
    for (const char *name : {"packed.txt", "loose.txt"}) {
        SCOPED_TRACE(name);
        std::string expected = !strcmp(name, "packed.txt") ? PACKED_TEXT : LOOSE_TEXT;
        // Noted before opening and compared after closing, which reveals a leaked handle. The
        // pack's own handle was opened earlier and does not change the count.
        int free_slot = Sys_FreeHandleSlot();

        int handle = -1;
        ASSERT_EQ(COM_OpenHandle(name, &handle), (int)expected.size());
        EXPECT_EQ(com_found_length, (int)expected.size());
        std::string text(expected.size(), 0);
        // Read without seeking first: for a pack member the handle must already stand at that
        // member's data, not at the start of the pack.
        EXPECT_EQ(Sys_ReadHandle(handle, text.data(), (int)text.size()), (int)text.size());
        EXPECT_EQ(text, expected);
        COM_CloseHandle(handle);
        EXPECT_EQ(Sys_FreeHandleSlot(), free_slot) << "a loose handle must go back";

        FILE *stream = nullptr;
        ASSERT_EQ(COM_OpenStream(name, &stream), (int)expected.size());
        ASSERT_NE(stream, nullptr);
        text.assign(expected.size(), 0);
        EXPECT_EQ(fread(text.data(), 1, text.size(), stream), text.size());
        EXPECT_EQ(text, expected);
        // A stream belongs to the caller in both cases and is closed with plain fclose, whereas a
        // handle goes back through COM_CloseHandle.
        fclose(stream);
    }

    // The pack's handle survives COM_CloseHandle and serves the next member.
    int handle = -1;
    COM_OpenHandle("packed.txt", &handle);
    COM_CloseHandle(handle);
    int again = -1;
    // The pack is shared, so a second member arrives on the same handle, moved to its own data.
    ASSERT_EQ(COM_OpenHandle("other.txt", &again), 5);
    EXPECT_EQ(again, handle);
    char other[5];
    EXPECT_EQ(Sys_ReadHandle(again, other, 5), 5);
    EXPECT_EQ(std::string(other, 5), "other");

    // Starts as a non-null value so that the check below proves the failed call cleared it. The
    // handle likewise still holds the pack's number before it becomes -1.
    FILE *stream = (FILE *)1;
    EXPECT_EQ(COM_OpenStream("none.txt", &stream), -1);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(COM_OpenHandle("none.txt", &handle), -1);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(com_found_length, -1);
}

TEST(FsLoad, FindFileNeedsExactlyOneResult) {
    StartWithGameData();
    int   handle;
    FILE *stream;
    // The caller must ask for a handle or a stream; both together or neither is a fatal error,
    // even though the file exists.
    EXPECT_EQ(Test_ExpectFatal([&] { COM_FindFile("loose.txt", &handle, &stream); }),
              "COM_FindFile: both handle and file set");
    EXPECT_EQ(Test_ExpectFatal([] { COM_FindFile("loose.txt", nullptr, nullptr); }),
              "COM_FindFile: neither handle or file set");
}

TEST(FsLoad, DirectoriesNeverOpenAsFiles) {
    std::string base = StartWithGameData();
    fs::create_directories(base + "/kelvane/thing");
    Test_WriteFile(base + "/ka1/thing", "the file");
    fs::create_directories(base + "/kelvane/maps");
    // The directory kelvane/thing comes first in the search but does not count as a match, so the
    // search goes on to the file in ka1.
    EXPECT_EQ(LoadText("thing"), "the file");
    // With no file of that name anywhere, a directory is the same as nothing found.
    EXPECT_EQ(COM_FindGameDirOf("maps"), -1);
    FILE *stream = nullptr;
    EXPECT_EQ(COM_OpenStream("maps", &stream), -1);
}

TEST(FsLoad, FindGameDirOfOpensAndPrintsNothing) {
    StartWithGameData();
    int free_slot = Sys_FreeHandleSlot();
    EXPECT_EQ(COM_FindGameDirOf("packed.txt"), 1);
    EXPECT_EQ(COM_FindGameDirOf("loose.txt"), 1);
    EXPECT_EQ(COM_FindGameDirOf("ka1.txt"), 1);
    EXPECT_EQ(COM_FindGameDirOf("none.txt"), -1);
    // The lookup answers whether a name exists without keeping a handle open or printing, whether
    // it lies in the pack, loose or in the second directory.
    EXPECT_EQ(Sys_FreeHandleSlot(), free_slot);
    EXPECT_EQ(Test_TakeConsole(), "");
}

//==== Writing =================================================================================

TEST(FsLoad, WriteFileReplacesAFileInTheGameDirectory) {
    std::string base = StartWithGameData();
    COM_WriteFile("saved.sav", "a long first version", 20);
    // Five bytes over twenty: the old file must be cut, or its tail would follow the new text.
    COM_WriteFile("saved.sav", "short", 5);
    EXPECT_EQ(ReadText(base + "/kelvane/saved.sav"), "short");
    EXPECT_EQ(LoadText("saved.sav"), "short");

    std::string missing_dir = base + "/kelvane/sub/x.cfg";
    // Missing directories are not created on this path, so the failed open is fatal.
    std::string message = Test_ExpectFatal([] { COM_WriteFile("sub/x.cfg", "x", 1); });
    // Tests that the message starts with this text. What follows the colon is not compared, as it
    // may differ between systems.
    EXPECT_EQ(message.rfind("Error opening " + missing_dir + ": ", 0), 0u) << message;

    std::string long_name(200, 'w');
    Test_TakeConsole();
    // A path that is too long is reported and the call returns, unlike the failed open above,
    // which is fatal.
    COM_WriteFile(long_name.c_str(), "x", 1);
    EXPECT_EQ(Test_TakeConsole(), "COM_WriteFile: path too long for " + long_name + "\n");
}

//==== Cache directory =========================================================================

TEST(FsLoad, CacheDirKeepsTheFirstCopyOfALooseFile) {
    std::string cache = Test_TempDir();
    std::string base = StartWithGameData({"-cachedir", cache});
    std::string original = base + "/kelvane/maps/x.txt";
    // The whole original path is appended to the cache directory. With a cache of /c and a base of
    // /b, the copy is /c/b/kelvane/maps/x.txt.
    std::string copy = cache + original;
    Test_WriteFile(original, "version 1");

    EXPECT_EQ(LoadText("maps/x.txt"), "version 1");
    EXPECT_EQ(ReadText(copy), "version 1");
    Test_WriteFile(original, "version 2, longer");
    // Once a copy exists it is served without a comparison with the original, so a changed file
    // stays hidden until the copy is removed.
    EXPECT_EQ(LoadText("maps/x.txt"), "version 1");
    FILE *stream = nullptr;
    // Nine is the length of "version 1", so opening a stream takes the copy just as loading does.
    ASSERT_EQ(COM_OpenStream("maps/x.txt", &stream), 9);
    fclose(stream);

    fs::remove(copy);
    EXPECT_EQ(LoadText("maps/x.txt"), "version 2, longer");

    // Pack members are read from the pack: the cache holds the one loose file.
    EXPECT_EQ(LoadText("packed.txt"), PACKED_TEXT);
    int files = 0;
    // The iterator also returns the directories made for the copy, so only regular files are
    // counted.
    for (const auto &entry : fs::recursive_directory_iterator(cache))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(FsLoad, CacheCopiesStayInsideTheCacheDirectory) {
    std::string cache = Test_TempDir();
    std::string base = StartWithGameData({"-cachedir", cache});
    std::string source = base + "/kelvane/loose.txt";
    std::string outside = Test_TempDir();
    // The last two destinations begin with the cache directory, so comparing the prefix would not
    // be enough to refuse them.
    static const struct {
        const char *what;
        const char *tail;           // appended to the destination's directory
        bool        inside;         // the destination starts with the cache directory
    } cases[] = {
        {"another directory",       "/x.txt",        false},
        {"climbing out of the cache", "/../x.txt",   true },
        {"a backslash",             "/a\\x.txt",     true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string destination = (c.inside ? cache : outside) + c.tail;
        Test_TakeConsole();
        EXPECT_EQ(COM_CopyToCache(source.c_str(), destination.c_str()), 0);
        EXPECT_EQ(Test_TakeConsole(), "COM_CopyToCache: refused " + destination + "\n");
        EXPECT_FALSE(fs::exists(destination));
    }
    // A missing source also gives 0, and no empty file may stay behind, since it would be served
    // later in place of the original.
    EXPECT_EQ(COM_CopyToCache((base + "/none.txt").c_str(), (cache + "/n.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(cache + "/n.txt"));

    // Missing directories below the cache are created on the way, unlike in COM_WriteFile.
    ASSERT_EQ(COM_CopyToCache(source.c_str(), (cache + "/a/b/copy.txt").c_str()), 1);
    EXPECT_EQ(ReadText(cache + "/a/b/copy.txt"), LOOSE_TEXT);

    // The last part of the path is taken as a file name: the directories before it are made, the
    // file is not.
    COM_MakeDirs((cache + "/m/n/file.txt").c_str());
    EXPECT_TRUE(fs::is_directory(cache + "/m/n"));
    EXPECT_FALSE(fs::exists(cache + "/m/n/file.txt"));
}

// A base directory given with ".." would lead the copy out of the cache directory: the copy
// is refused and the game data's own file serves.
TEST(FsLoad, AnUncacheablePathIsReadInPlace) {
    std::string cache = Test_TempDir();
    std::string base = Test_TempDir();
    // The directory must exist, or the system could not resolve "sub/.." to the base and the game
    // data would not be found.
    fs::create_directories(base + "/sub");
    Test_WriteFile(base + "/kelvane/loose.txt", LOOSE_TEXT);
    std::string dotted = base + "/sub/..";
    Test_StartEngine({"-basedir", dotted.c_str(), "-cachedir", cache.c_str()});
    COM_InitSearchPath();
    EXPECT_EQ(LoadText("loose.txt"), LOOSE_TEXT);
    EXPECT_NE(Test_TakeConsole().find("COM_CopyToCache: refused"), std::string::npos);
    // The refusal comes before anything is created, so not even empty directories are left.
    EXPECT_TRUE(fs::is_empty(cache));
}
