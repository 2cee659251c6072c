// fs_path_test.cpp: the search path: order and shadowing across directories and packs, the
// data-set modes, "-game", "-path", "-cachedir", "-proghack", long paths and refused names.
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/fs.h"
#include "core/fs_local.h"
#include "host/host.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

//==== Fixtures ================================================================================


// A fresh engine with "-basedir base" and the extra words, then the search path.
static void StartFs(const std::string &base, const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = {"-basedir", base};
    // The extra words go last, so a switch that ends the list really is the last word of the
    // command line. The rows with "-game" or "-cachedir" and no value depend on this.
    args.insert(args.end(), extra.begin(), extra.end());
    Test_StartEngine(args);
    COM_InitSearchPath();
}

// The file's text as a temporary load finds it, or "(missing)".
static std::string LoadText(const char *name) {
    byte *data = COM_LoadToTemp(name);
    if (!data)
        return "(missing)";
    // The length comes from the global com_found_length, read straight after the load it belongs
    // to. The text is copied into a string, so the result no longer depends on the engine's
    // buffer.
    return std::string((const char *)data, com_found_length);
}

static std::string PathListing(void) {
    // The first take throws away what is still waiting, such as messages from the start, so the
    // second returns the listing alone. A test that wants a start message must therefore take it
    // before calling this.
    Test_TakeConsole();
    COM_Path_f();
    return Test_TakeConsole();
}

//==== Search order ============================================================================

// kelvane: pak0, pak1 and pak3 (pak2 missing) and loose files; ka1: pak0 and loose files.
static std::string MakeShadowingTree(void) {
    // Each file's text names the place it was written to, "k-pak0" for kelvane's pak0.pak and
    // "a-loose" for a loose file in ka1. The text a load returns thus tells which entry of the
    // search path won.
    std::string base = Test_TempDir();
    Test_WritePack(base + "/kelvane/pak0.pak", {{"shared.txt", "k-pak0"}, {"pak0.txt", "k-pak0"}});
    Test_WritePack(base + "/kelvane/pak1.pak", {{"shared.txt", "k-pak1"}});
    // gap.txt is in this pack alone, so a load can find it only if the numbering carries on past
    // the missing pak2.
    Test_WritePack(base + "/kelvane/pak3.pak", {{"shared.txt", "k-pak3"}, {"gap.txt", "k-pak3"}});
    Test_WriteFile(base + "/kelvane/shared.txt", "k-loose");
    Test_WriteFile(base + "/kelvane/pak0.txt", "k-loose");
    Test_WriteFile(base + "/kelvane/loose.txt", "k-loose");
    Test_WritePack(base + "/ka1/pak0.pak",
                   {{"shared.txt", "a-pak0"}, {"loose.txt", "a-pak0"}, {"ka1pack.txt", "a-pak0"}});
    Test_WriteFile(base + "/ka1/loose.txt", "a-loose");
    Test_WriteFile(base + "/ka1/ka1only.txt", "a-loose");
    Test_WriteFile(base + "/ka1/ka1pack.txt", "a-loose");
    return base;
}

// Without a switch the order is kelvane's pak1, pak0 and loose files, then ka1's pak0 and loose
// files. loose.txt is in neither kelvane pack, so the loose copy gives "k-loose" before ka1's pack
// is reached. With "-ka1" that pack comes first and the same name gives "a-pak0".
TEST(FsPath, FirstHitAlongTheSearchPathShadowsTheRest) {
    std::string base = MakeShadowingTree();
    static const struct {
        const char *what;
        bool        ka1;            // "-ka1": ka1 becomes the game directory
        const char *name;
        const char *expected;
    } cases[] = {
        {"highest pack number first",         false, "shared.txt",  "k-pak1"   },
        {"packs before loose files",          false, "pak0.txt",    "k-pak0"   },
        {"game dir before earlier dir packs", false, "loose.txt",   "k-loose"  },
        {"an earlier dir's pack over its own", false, "ka1pack.txt", "a-pak0"   },
        {"earlier directory still searched",  false, "ka1only.txt", "a-loose"  },
        {"numbering stops at the first gap",  false, "gap.txt",     "(missing)"},
        {"-ka1: its pack comes first",        true,  "shared.txt",  "a-pak0"   },
        {"-ka1: its pack over kelvane loose", true,  "loose.txt",   "a-pak0"   },
        {"-ka1: kelvane still searched",      true,  "pak0.txt",    "k-pak0"   },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts the engine anew on the same tree, so no search path carries over. Both
        // branches spell out the vector type because a bare braced list cannot be an operand of
        // ?:.
        StartFs(base, c.ka1 ? std::vector<std::string>{"-ka1"} : std::vector<std::string>{});
        EXPECT_EQ(LoadText(c.name), c.expected);
    }
}

TEST(FsPath, PathCommandListsTheEntriesFromTheHead) {
    std::string base = MakeShadowingTree();
    StartFs(base);
    EXPECT_EQ(com_gamedir, base + "/kelvane");
    // The comparison covers the whole text, so an extra entry fails as well as a missing one:
    // pak3.pak must not appear after the gap. Packs show their file count, directories only their
    // path.
    EXPECT_EQ(PathListing(), "Current search path:\n" +
                                 base + "/kelvane/pak1.pak (1 files)\n" +
                                 base + "/kelvane/pak0.pak (2 files)\n" +
                                 base + "/kelvane\n" +
                                 base + "/ka1/pak0.pak (3 files)\n" +
                                 base + "/ka1\n");
}

// Directories without packs: the order and the game directory follow the switches alone.
TEST(FsPath, DataSetModesAndGameSwitchOrderTheDirectories) {
    std::string base = Test_TempDir();
    // The test creates none of these directories itself, so an entry has to be listed even when
    // nothing is on disk. In the "KA1" row the default ka1 is left out because it matches without
    // regard to case, and the listing keeps the spelling from the command line.
    static const struct {
        const char              *what;
        std::vector<std::string> args;
        std::vector<std::string> dirs;      // head first; the first is the game directory
    } cases[] = {
        {"no switch",                {},                           {"kelvane", "ka1"}},
        {"-ka1 trades places",       {"-ka1"},                     {"ka1", "kelvane"}},
        {"-vesku heads ka1 first",   {"-vesku"},                   {"vesku", "ka1", "kelvane"}},
        {"-corvanta",                {"-corvanta"},                {"corvanta", "ka1", "kelvane"}},
        {"-zemra",                   {"-zemra"},                   {"zemra", "ka1", "kelvane"}},
        {"-game adds the head",      {"-game", "mod"},             {"mod", "kelvane", "ka1"}},
        {"-game kelvane only once",  {"-game", "kelvane"},         {"kelvane", "ka1"}},
        {"-game skips without case", {"-game", "KA1"},             {"KA1", "kelvane"}},
        {"-game of a mission pack",  {"-vesku", "-game", "vesku"}, {"vesku", "ka1", "kelvane"}},
        {"-game without a value",    {"-game"},                    {"kelvane", "ka1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartFs(base, c.args);
        // Built from the row's directories in head-first order, so the same list checks both the
        // listing and, through its first element, com_gamedir.
        std::string expected = "Current search path:\n";
        for (const auto &dir : c.dirs)
            expected += base + "/" + dir + "\n";
        EXPECT_EQ(PathListing(), expected);
        EXPECT_EQ(com_gamedir, base + "/" + c.dirs[0]);
    }

    // If the slash were kept, the joined path would hold two in a row and differ from the expected
    // text.
    StartFs(base + "/");
    EXPECT_EQ(com_gamedir, base + "/kelvane") << "one trailing slash is dropped";
}

// "-path" takes over the whole list: none of the listings below holds kelvane or ka1, though
// com_gamedir is still set to kelvane or to the "-game" directory.
TEST(FsPath, PathSwitchReplacesTheListLastListedFirst) {
    std::string base = Test_TempDir();
    if (base.find('.') != std::string::npos)
        GTEST_SKIP() << "a dot in the temporary directory hides the pack extension";
    Test_WriteFile(base + "/A/f.txt", "dir A");
    Test_WritePack(base + "/B.pak", {{"f.txt", "pack B"}, {"g.txt", "pack B"}});
    // A genuine pack that does hold f.txt. The dotted row expects "(missing)", which shows that
    // the path was entered as a plain directory and not opened as a pack.
    Test_WritePack(base + "/x.d/pak0.pak", {{"f.txt", "dotted"}});

    // C is never created and is still expected in the listing. With a, b, c on the command line
    // the search runs C, B.pak, A, so f.txt comes from the pack although A has one too.
    std::string a = base + "/A", b = base + "/B.pak", c = base + "/C";
    std::string dotted = base + "/x.d/pak0.pak";
    struct row_t {
        const char              *what;
        std::vector<std::string> args;
        std::string              listing;   // after the heading
        std::string              gamedir;
        std::string              found;     // f.txt
    };
    // In the '+' row, B.pak stands after "+map" and must stay out. Had it been added, it would
    // come ahead of A and f.txt would read "pack B" instead of "dir A".
    const row_t cases[] = {
        {"pack before the directory before it", {"-path", a, b, c},
         c + "\n" + b + " (2 files)\n" + a + "\n", base + "/kelvane", "pack B"},
        {"a '+' word ends the list", {"-path", a, "+map", b},
         a + "\n", base + "/kelvane", "dir A"},
        {"a '-' word ends the list, -game still sets the game dir", {"-path", a, "-game", "mod"},
         a + "\n", base + "/mod", "dir A"},
        {"dotted directory: not a pack extension", {"-path", dotted},
         dotted + "\n", base + "/kelvane", "(missing)"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        StartFs(base, row.args);
        EXPECT_EQ(PathListing(), "Current search path:\n" + row.listing);
        EXPECT_EQ(com_gamedir, row.gamedir);
        EXPECT_EQ(LoadText("f.txt"), row.found);
    }

    // A named pack that cannot be loaded stops the start, unlike the absent directory C above,
    // which is just listed. The whole start runs inside the lambda so that the fatal error is
    // caught and its text compared.
    std::string missing = base + "/none.pak";
    EXPECT_EQ(Test_ExpectFatal([&] { StartFs(base, {"-path", missing}); }),
              "Couldn't load packfile: " + missing);
}

TEST(FsPath, CacheDirComesFromTheSwitchOrTheHost) {
    std::string base = Test_TempDir();
    // With the leading '/' added in the table this makes 201 characters. The row expects an empty
    // com_cache_dir, not a shortened path.
    std::string long_dir(200, 'c');
    struct row_t {
        const char              *what;
        std::vector<std::string> args;
        const char              *host_cache;
        std::string              expected;
    };
    // A switch followed by another word overrides the host even when that word is unusable:
    // "-cachedir -game m" gives "" and not "/host/c". Only when the switch is the last word, or
    // absent, does the host's directory count.
    const row_t cases[] = {
        {"none at all",              {},                            nullptr,   ""        },
        {"from the switch",          {"-cachedir", "/x/c"},         "/host/c", "/x/c"    },
        {"a switch value with '-'",  {"-cachedir", "-game", "m"},   "/host/c", ""        },
        {"switch last: the host's",  {"-cachedir"},                 "/host/c", "/host/c" },
        {"the host's",               {},                            "/host/c", "/host/c" },
        {"too long: refused",        {"-cachedir", "/" + long_dir}, nullptr,   ""        },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        // Set before the start, because com_cache_dir is checked right after it and has to reflect
        // this row's value.
        host_startup_parms.cachedir = row.host_cache;
        StartFs(base, row.args);
        EXPECT_EQ(com_cache_dir, row.expected);
    }
    // The structure is global, so the pointer is cleared to keep later tests from inheriting the
    // last row's cache directory.
    host_startup_parms.cachedir = nullptr;
}

// kelvane is the head entry and ka1 the second. progs.dat is in both with different texts, so a
// load shows whether the head was skipped. other.dat is in the head alone and would go missing if
// the skip applied to every name.
TEST(FsPath, ProgHackSkipsTheHeadEntryForProgsDatOnly) {
    std::string base = Test_TempDir();
    Test_WriteFile(base + "/kelvane/progs.dat", "head");
    Test_WriteFile(base + "/kelvane/other.dat", "head");
    Test_WriteFile(base + "/ka1/progs.dat", "second");
    StartFs(base, {"-proghack"});
    EXPECT_EQ(com_progs_hack, 1);
    EXPECT_EQ(LoadText("progs.dat"), "second");
    EXPECT_EQ(LoadText("other.dat"), "head");
    EXPECT_EQ(COM_FindGameDirOf("progs.dat"), 1);

    // A second start without the switch has to find the head copy again, so the setting may not
    // outlast the start that asked for it.
    StartFs(base);
    EXPECT_EQ(LoadText("progs.dat"), "head");
}

//==== Bounded paths ===========================================================================

TEST(FsPath, PathsPastTheFieldsAreRefusedNotCut) {
    std::string base = Test_TempDir();
    std::string long_name(150, 'g');
    std::string long_base(201, 'b');
    // Replacing the first character, not adding one, keeps the length at 201, the number the fatal
    // message below must show.
    long_base[0] = '/';

    std::string message = Test_ExpectFatal([&] { StartFs(long_base); });
    EXPECT_EQ(message, "COM_InitSearchPath: base directory too long (201, max = 127)");

    // A base directory that is too long is fatal, but a "-game" name that is too long is only
    // reported: the start goes on and kelvane stays the game directory.
    StartFs(base, {"-game", long_name});
    EXPECT_NE(Test_TakeConsole().find("path too long"), std::string::npos);
    EXPECT_EQ(com_gamedir, base + "/kelvane");

    // base/kelvane just fits; base/ka1 fits; a 127-character game directory does not.
    std::string deep = base;
    // The count brings deep to 119 characters, so "/kelvane" makes exactly 127. For a 20-character
    // base it is 128 - 1 - 20 - 1 - 8 = 98, and 20 + 1 + 98 = 119. The base may have at most 118
    // characters, as the unsigned subtraction would wrap below zero.
    deep.append(1, '/').append(MAX_OSPATH - 1 - base.size() - 1 - 8, 'd');
    StartFs(deep);
    EXPECT_EQ(std::string(com_gamedir).size(), (size_t)MAX_OSPATH - 1);
    // One character more than the directory that just fitted. The refusal must leave com_gamedir
    // as it was, with neither the new path nor a cut version of it.
    COM_AddGameDir((deep + "/kelvane2").c_str());
    EXPECT_NE(Test_TakeConsole().find("COM_AddGameDir: path too long (128, max = 127)"),
              std::string::npos);
    EXPECT_EQ(com_gamedir, deep + "/kelvane");

    // "-path" has already replaced the default directories when its only entry is refused, so the
    // list ends up empty and the listing is the heading alone.
    StartFs(base, {"-path", long_base});
    EXPECT_NE(Test_TakeConsole().find("path too long"), std::string::npos);
    EXPECT_EQ(PathListing(), "Current search path:\n");

    StartFs(base);
    // The name by itself is longer than a path field, yet the load just reports that nothing was
    // found.
    EXPECT_EQ(LoadText(std::string(300, 'n').c_str()), "(missing)");
}

// A joined path takes its terminator inside the field too: 127 characters are the most.
TEST(FsPath, JoinedPathsKeepTheirTerminatorInsideTheField) {
    // The joined length is dir_length + 1 + name_length, so 100 and 26 give 127, the longest that
    // fits. The slash counts even when the directory is empty: 0 + 1 + 127 = 128 is refused.
    static const struct {
        const char *what;
        int         dir_length, name_length;    // joined: dir, '/', name
        bool        fits;
    } cases[] = {
        {"126 characters",                                100,  25, true },
        {"127 characters: the terminator ends the field", 100,  26, true },
        {"128 characters: the terminator one past it",    100,  27, false},
        {"a name alone, 128 with its slash",                0, 127, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir(c.dir_length, 'd'), name(c.name_length, 'n');
        // One byte more than a path field, so that out[MAX_OSPATH] can serve as a guard behind it.
        char        out[MAX_OSPATH + 1];
        // Filling with 'x' leaves no terminator in the buffer. The text compared below ends
        // properly only if COM_JoinPath wrote one, at out[0] when it refuses.
        memset(out, 'x', sizeof(out));
        EXPECT_EQ(COM_JoinPath(out, dir.c_str(), name.c_str()), c.fits);
        EXPECT_EQ(std::string(out), c.fits ? dir + "/" + name : "");
        EXPECT_EQ(out[MAX_OSPATH], 'x') << "written past the field";
    }

    // A base directory of 120 characters leaves no room for "/kelvane" and its terminator.
    std::string base = Test_TempDir() + "/";
    // 120 characters plus the 8 of "/kelvane" make 128, one too many, while "/ka1" still fits at
    // 124. That is why the listing is only searched for "/kelvane" and not compared as a whole.
    base.append(MAX_OSPATH - 8 - base.size(), 'd');
    StartFs(base);
    // Must come before PathListing, which discards waiting console text.
    EXPECT_NE(Test_TakeConsole().find("COM_AddGameDirIf: path too long for " + base + "/kelvane"),
              std::string::npos);
    EXPECT_EQ(PathListing().find("/kelvane"), std::string::npos);
}

//==== Refused names ===========================================================================

static int CountFiles(const std::string &dir) {
    int count = 0;
    // Only regular files count, at any depth; the bool adds 0 or 1. Directories are left out, so
    // the total changes just when a file appears or disappears.
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        count += entry.is_regular_file();
    return count;
}

TEST(FsPath, NamesThatCouldLeaveTheGameDirectoriesAreRefused) {
    std::string base = Test_TempDir();
    // This is what "../secret.txt" would reach from kelvane. The backslash, colon and ".." pack
    // names also have real targets, so "(missing)" for them means the name was refused, not that
    // there was nothing to find.
    Test_WriteFile(base + "/secret.txt", "outside");
    Test_WriteFile(base + "/kelvane/inside.txt", "inside");
    Test_WriteFile(base + "/kelvane/a.b.c", "dots");
    Test_WriteFile(base + "/kelvane/sub\\x.txt", "backslash");
    Test_WriteFile(base + "/kelvane/c:x.txt", "colon");
    Test_WritePack(base + "/kelvane/pak0.pak", {{"../packed.txt", "packed"}});
    std::string absolute = base + "/kelvane/inside.txt";

    struct row_t {
        const char *what;
        std::string name;
        bool        allowed;
        const char *text;           // what a load finds when allowed
    };
    const row_t cases[] = {
        {"plain name",                 "inside.txt",            true,  "inside"},
        {"single dots are fine",       "a.b.c",                 true,  "dots"  },
        {"parent of the game dir",     "../secret.txt",         false, nullptr },
        {"parent inside the name",     "maps/../inside.txt",    false, nullptr },
        {"two dots anywhere",          "maps..txt",             false, nullptr },
        {"even a pack entry with ..",  "../packed.txt",         false, nullptr },
        {"absolute path",              absolute,                false, nullptr },
        {"backslash",                  "sub\\x.txt",            false, nullptr },
        {"colon (drive letter)",       "c:x.txt",               false, nullptr },
    };
    // One start serves all rows. An allowed row overwrites its file with "x" at the end, after its
    // loads have been checked, and no later row loads the same name again.
    StartFs(base);
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        const char *name = row.name.c_str();
        EXPECT_EQ(COM_IsSafeName(name), row.allowed);

        // Starts at 0 so that the -1 expected for a refused name has to be written by
        // COM_OpenHandle itself.
        int handle = 0;
        int length = COM_OpenHandle(name, &handle);
        EXPECT_EQ(length >= 0, row.allowed);
        if (length >= 0)
            COM_CloseHandle(handle);
        else
            EXPECT_EQ(handle, -1);
        EXPECT_EQ(COM_FindGameDirOf(name), row.allowed ? 1 : -1);
        EXPECT_EQ(LoadText(name), row.allowed ? row.text : "(missing)");
        EXPECT_EQ(COM_LoadFile(name, LOAD_ZONE) != nullptr, row.allowed);

        // Taken just before the write, so a refused name that still created a file anywhere under
        // base shows up as a higher count.
        int before = CountFiles(base);
        // Empties the console first, since the refusal message is compared as the complete output.
        Test_TakeConsole();
        COM_WriteFile(name, "x", 1);
        // An allowed write may create or change a file, so the message and count checks below hold
        // for refused names only.
        if (row.allowed)
            continue;
        EXPECT_EQ(Test_TakeConsole(), "COM_WriteFile: refused file name " + row.name + "\n");
        EXPECT_EQ(CountFiles(base), before);
    }
    // From kelvane, "../packed.txt" would land here. After all rows, neither reading the pack
    // entry nor writing under its name may have left a file outside the game directory.
    EXPECT_FALSE(fs::exists(base + "/packed.txt"));
}
