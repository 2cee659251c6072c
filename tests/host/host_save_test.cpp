// host_save_test.cpp: "save" and "load" on a dedicated one-slot host of the sample level whose
// player signed on over the loopback: the file's lines and description, a level in motion saved
// and loaded back, the refusals of both commands, damaged files and the game program's restore
// hook. Each test has a base directory of its own, so the saves land there.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/fs.h"
#include "host/host_local.h"
#include "core/sys.h"
#include "server/world.h"
#include "tests/server/sv_host_fixture.h"
#include "tools/prog_build.h"
#include "ui/keys.h"

namespace {

// Saves a running game to a file, loads it back and compares the two states as text. The fixture
// starts a host in a directory of its own and signs a player on; a snapshot taken before a step is
// then held against one taken after it. Damaged files are made by editing the text of a good save,
// and their expected messages are worked out from its line count. A load that succeeds leaves the
// server paused with loading_saved_game set until SignOn spawns the player, so tests that play on
// after a load must sign on first.
#define SAVE_TEST_FRAME 0.05f

// Binary mode keeps zero bytes and line ends as they are on disk. A file that can't be opened
// gives an empty string, not an error.
std::string SaveTest_Read(const std::string &path) {
    std::ifstream     in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line feed that ends the text opens no further line, so the size is the true number of lines.
// The damaged-file tests rely on this: text appended to a good save starts on line size + 1.
std::vector<std::string> SaveTest_Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream        in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The first n lines of text, each with its line feed.
std::string SaveTest_Head(const std::string &text, int n) {
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; i++)
        at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// Text with line n (from 1) replaced.
std::string SaveTest_SetLine(const std::string &text, int n, const std::string &line) {
    std::string head = SaveTest_Head(text, n - 1);
    size_t      end = text.find('\n', head.size());
    return head + line + text.substr(end);
}

// The sample game's program with a "RestoreGame" that leaves where and when it ran.
bytes_t SaveTest_ProgramWithRestore(void) {
    std::vector<prog_source_t> sources;
    for (const char *name :
         {"defs", "world", "player", "movers", "triggers", "items", "combat", "monster"}) {
        std::string file = std::string(KELVORTH_SOURCE_DIR "/game/progs/") + name + ".kpa";
        sources.push_back({file, SaveTest_Read(file)});
    }
    // This source goes last because it uses self and time without declaring them. The two globals
    // start at 0, so a test can tell whether the hook has run yet.
    sources.push_back({"restore.kpa", "global entity restored_self\n"
                                      "global float restored_time\n"
                                      "function void RestoreGame()\n"
                                      "    restored_self = self\n"
                                      "    restored_time = time\n"
                                      "end\n"});
    bytes_t     out;
    std::string error;
    // An ASSERT can't be used here, as it returns without a value and this function has one to
    // return.
    EXPECT_TRUE(Prog_Build(sources, out, error)) << error;
    return out;
}

// What a load must give back: every edict's field words (strings by their text), the saved
// globals, the light styles and the header's values.
struct save_snapshot_t {
    // One line per edict number, either its words in order or the word "free", so a mismatch names
    // the edict and shows the differing word.
    std::vector<std::string> edicts;
    std::vector<std::string> globals;
    std::vector<std::string> styles;
    // Level name, time, both skill values and edict count, followed by the first client's spawn
    // parameters as hex words.
    std::string              header;
};

// Strings go by their text because a loaded string may sit at another place and so have another
// value for the same characters. All other types go by their 32 bits, which also tells apart
// floats that print alike: 1.0 becomes 3f800000. The save flag is masked off first, since it
// shares the type word.
std::string SaveTest_Word(int type, const prvalue_t &value) {
    if ((type & ~DEF_SAVEGLOBAL) == PR_TYPE_STRING)
        return std::string("\"") + pr_StringPtr("test", value.i) + "\"";
    char text[16];
    snprintf(text, sizeof(text), "%08x", value.bits);
    return text;
}

save_snapshot_t SaveTest_Snapshot(void) {
    save_snapshot_t  s;
    // Words start out as floats and just the string fields are marked, so a word with no
    // definition of its own is still compared, by its bits.
    std::vector<int> types(progs_header.entityfield_count, PR_TYPE_FLOAT);
    for (int i = 0; i < progs_header.fielddefs_count; i++)
        if ((pr_fielddefs[i].type & ~DEF_SAVEGLOBAL) == PR_TYPE_STRING)
            types[pr_fielddefs[i].ofs] = PR_TYPE_STRING;
    for (int n = 0; n < sv.num_edicts; n++) {
        std::string text = std::to_string(n) + ":";
        const prvalue_t *words = ED_FieldWords(ED_EdictAt(n));
        // The test for a free edict sits in the loop condition, so none of its words are listed.
        // What a freed edict still holds is no part of the game's state.
        for (int w = 0; !edict_free[n] && w < progs_header.entityfield_count; w++) {
            // The absolute box follows from origin, mins and maxs at every link, and a load
            // links every entity, also those never linked before.
            int abs_box = w >= ENTFIELD_WORD(abs_mins) && w < ENTFIELD_WORD(local_time);
            text += " " + (abs_box ? std::string("-") : SaveTest_Word(types[w], words[w]));
        }
        s.edicts.push_back(edict_free[n] ? text + " free" : text);
    }
    for (int i = 0; i < progs_header.globaldefs_count; i++) {
        const progs_def_t *def = &progs_global_defs[i];
        // Globals without the flag are left out, as a load need not bring them back.
        if (def->type & DEF_SAVEGLOBAL)
            s.globals.push_back(std::string(PR_DefName(def)) + "=" +
                                SaveTest_Word(def->type, progs_globals[def->ofs]));
    }
    // An unset style is null before the save and the string "m" after the load; writing both as
    // "m" lets the two snapshots agree.
    for (const char *style : sv.lightstyles)
        s.styles.push_back(style ? style : "m");   // what an unset style is saved as
    char header[256];
    // Seventeen digits tell any two doubles apart, so a time that lost precision in the file shows
    // up here.
    snprintf(header, sizeof(header), "%s time %.17g skill %d/%g edicts %d", sv.name, sv.time,
             sv.current_skill, skill.value, sv.num_edicts);
    s.header = header;
    for (float parm : svstatic.clients[0].spawn_parameters)
        s.header += " " + SaveTest_Word(PR_TYPE_FLOAT, prvalue_t{.f = parm});
    return s;
}

void SaveTest_ExpectSame(const save_snapshot_t &a, const save_snapshot_t &b) {
    EXPECT_EQ(a.header, b.header);
    // Stops this helper before the loop could index past the end of the shorter list.
    ASSERT_EQ(a.edicts.size(), b.edicts.size());
    for (size_t i = 0; i < a.edicts.size(); i++)
        EXPECT_EQ(a.edicts[i], b.edicts[i]) << "edict " << i;
    EXPECT_EQ(a.globals, b.globals);
    EXPECT_EQ(a.styles, b.styles);
}

// Holds one running host with its signed-on player. The host's state is global, so the members
// here are just the directories, the client's end of the loopback and helpers that drive or
// inspect that state.
class HostSave : public ::testing::Test {
protected:
    std::string base, gamedir;
    vsocket_t  *local = nullptr;        // the client side of the player's loopback

    // The plain sample program is the default. A test that needs another one calls Start again,
    // which moves the host to a new base directory.
    void SetUp() override { Start({}); }

    // These globals outlive the fixture, and tests write to them: statistics, level name,
    // connection state and the recovery flag. Clearing them keeps one test's state from changing
    // how the next one's errors end.
    void TearDown() override {
        clstatic = clstatic_t{};
        cl = clstate_t{};
        host_recovery_set = 0;
    }

    // The host on the sample game, with a program of its own when given, the level spawned
    // and the player signed on.
    void Start(const bytes_t &program) {
        // Each call needs a fresh directory, because copy_file throws when its target already
        // exists.
        base = Test_TempDir();
        gamedir = base + "/kelvane";
        std::filesystem::create_directories(gamedir);
        std::filesystem::copy_file(KELVORTH_BUILD_DIR "/game/kelvane/pak0.pak",
                                   gamedir + "/pak0.pak");
        // The pack is written before the host starts, so its progs.dat can take the place of the
        // sample's. With an empty program no second pack exists and the sample's own is used.
        if (!program.empty())
            Test_WritePack(gamedir + "/pak1.pak",
                           {{"progs.dat", std::string(program.begin(), program.end())}});
        // A fixed frame time, so the frames after a load repeat those after the save.
        local = SvHost_PlayKel1m4(base);
        // This leaves Start but not the test that called it.
        ASSERT_NE(local, nullptr);
        // Drops the start-up text, so a test can compare the console with exactly what its own
        // command printed.
        Test_TakeConsole();
    }

    // The line arrives as the player's command, unlike SvHost_Run, which gives it to the host
    // itself. The tests use the pair to show that save and load ignore a client.
    void RunAs(const std::string &line) { SvHost_RunAsPlayer(line); }
    void SignOn() { SvHost_SignOnPlayer(local); }
    void Drain() { SvHost_DrainLoopback(local); }

    // Each host frame is followed by emptying the player's end of the loopback, as no client reads
    // it on this dedicated host. The constant step makes runs repeatable: 40 frames are 2 seconds
    // of steps.
    void Frames(int count) {
        for (int i = 0; i < count; i++) {
            Host_RunFrame(SAVE_TEST_FRAME);
            Drain();
        }
    }

    // Looked up at every call, so a test gets the present edict after a load and not a pointer
    // kept from before it.
    edict_t *Player() { return svstatic.clients[0].edict; }

    // Starts at 1 to pass over the world, skips freed edicts, whose class name may be left over,
    // and returns the first match or null.
    edict_t *FindClass(const char *classname) {
        for (int n = 1; n < sv.num_edicts; n++)
            if (!edict_free[n] &&
                !strcmp(pr_GetEString(ED_EdictAt(n), ENTFIELD_WORD(classname)), classname))
                return ED_EdictAt(n);
        return nullptr;
    }

    // Runs the entity's "use" as a trigger would, the player being the one who set it off.
    void Use(edict_t *ent) {
        const progs_def_t *use = ED_FindField("use");
        ASSERT_TRUE(use);
        // The program reads self, other and time from its globals, so they have to be set before
        // it is entered.
        pr_sysvars->self = ED_ValueOf(ent);
        pr_sysvars->other = ED_ValueOf(Player());
        pr_sysvars->time = (float)sv.time;
        PR_ExecuteProgram(ED_FieldWords(ent)[use->ofs].i, "use");
    }

    // Returns the whole file for tests to edit and drops the command's output. If the save was
    // refused and no such file exists, the result is empty.
    std::string SaveText(const char *name) {
        SvHost_Run(std::string("save ") + name);
        Test_TakeConsole();
        return SaveTest_Read(gamedir + "/" + name + ".sav");
    }

    // Lists subdirectories and their contents too, relative to the game directory. Directory order
    // is unspecified, so the names are sorted to let two lists be compared directly.
    std::vector<std::string> GameDirFiles() {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(gamedir))
            names.push_back(entry.path().lexically_relative(gamedir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A load prints this before it opens the file, so it also precedes the messages about missing
    // and damaged files. A name that is refused never gets this far.
    std::string LoadLine(const char *name) {
        return "Loading game from " + gamedir + "/" + name + ".sav...\n";
    }

    // The game as it was: the same level, running, with the player in it.
    void ExpectGameGoesOn(const save_snapshot_t &before) {
        // A load that went through would leave the server paused, loading_saved_game set and the
        // player not spawned. These four checks therefore show that no new level was started, and
        // the snapshot shows that the old one is unchanged.
        EXPECT_TRUE(sv.active);
        EXPECT_FALSE(sv.paused);
        EXPECT_FALSE(sv.loading_saved_game);
        EXPECT_TRUE(svstatic.clients[0].spawned);
        SaveTest_ExpectSame(before, SaveTest_Snapshot());
    }
};

}  // namespace

//==== The file ================================================================================

TEST_F(HostSave, TheFileHoldsTheHeaderLinesThenTheGlobalsAndEveryEdict) {
    // The title takes 18 of the description's first 22 columns and is padded with underscores; the
    // kill counts follow at column 22.
    COM_StrCopy(cl.levelname, "The Sunken Cistern");
    cl.stats[STAT_MONSTERS] = 2;
    cl.stats[STAT_TOTALMONSTERS] = 7;
    float *parms = svstatic.clients[0].spawn_parameters;
    parms[0] = 100;
    parms[1] = 1e-7f;                   // six decimals would write 0
    parms[2] = 0.15000001f;             // and this as 0.15, another float
    static const char empty_style[] = "";
    const std::string long_style(70, 'z');
    // The server holds plain pointers to these strings, so both must outlive the save. They cover
    // an empty style and one of 70 characters, past the limit of 63; style 20 stays null as the
    // unset case.
    sv.lightstyles[30] = empty_style;
    sv.lightstyles[31] = long_style.c_str();
    ASSERT_EQ(sv.lightstyles[20], nullptr);

    SvHost_Run("save head");
    EXPECT_EQ(Test_TakeConsole(), "Saving game to " + gamedir + "/head.sav...\ndone.\n");
    std::vector<std::string> lines = SaveTest_Lines(SaveTest_Read(gamedir + "/head.sav"));
    ASSERT_GT(lines.size(), 86u);
    EXPECT_EQ(lines[0], "5");
    EXPECT_EQ(lines[1], "The_Sunken_Cistern____kills:__2/__7____");
    EXPECT_EQ(lines[2], "100.000000");
    // The value is compared and not the text, since what matters is that reading the line gives
    // back the same float.
    EXPECT_EQ(strtof(lines[3].c_str(), nullptr), 1e-7f) << lines[3];
    EXPECT_EQ(strtof(lines[4].c_str(), nullptr), 0.15000001f) << lines[4];
    EXPECT_EQ(lines[17], "0.000000");
    EXPECT_EQ(lines[18], "1");          // skill
    EXPECT_EQ(lines[19], "kel1m4");
    EXPECT_EQ(strtod(lines[20].c_str(), nullptr), sv.time) << lines[20];
    EXPECT_EQ(lines[21], "m");          // style 0, as worldspawn set it
    EXPECT_EQ(lines[22], "mmmlmmkmmmnmmjmmmmlmmmmkm");
    EXPECT_EQ(lines[21 + 20], "m");     // never set
    // An empty style still takes up its line; without it the styles after it would move up by one.
    EXPECT_EQ(lines[21 + 30], "");
    EXPECT_EQ(lines[21 + 31], std::string(63, 'z'));
    EXPECT_EQ(lines[21 + 63], "a");
    EXPECT_EQ(lines[85], "{");          // the globals
    // One block for the globals and one for every edict number, free ones included, because a
    // block's place in the file is what gives its edict its number.
    int blocks = 0;
    for (size_t i = 85; i < lines.size(); i++)
        blocks += lines[i] == "{";
    EXPECT_EQ(blocks, 1 + sv.num_edicts);
    EXPECT_EQ(lines.back(), "}");

    // Read back: the empty style stays empty, the long one keeps what clients keep.
    SvHost_Run("load head");
    EXPECT_EQ(Test_TakeConsole(), LoadLine("head"));
    EXPECT_STREQ(sv.lightstyles[30], "");
    EXPECT_EQ(std::string(sv.lightstyles[31]), std::string(63, 'z'));
    EXPECT_STREQ(sv.lightstyles[20], "m");
    // Two bytes are the letter and its terminator. The string must lie in hunk memory, not in a
    // buffer that goes away once the load is done.
    EXPECT_TRUE(Hunk_Contains(sv.lightstyles[20], 2));
    EXPECT_EQ(svstatic.clients[0].spawn_parameters[1], 1e-7f);
    EXPECT_EQ(svstatic.clients[0].spawn_parameters[2], 0.15000001f);
}

TEST_F(HostSave, TheDescriptionIsOneWordOf39Characters) {
    // The title fills the line from column 0 and the counts are laid over it from column 22, each
    // at least three wide. "kills:__1/__2" covers 13 columns, so a long title shows again from
    // column 35, as "he_K". The counts have 17 columns up to the end: "kills:1234567/_-5" just
    // fits, while 123456789 and 99999 leave room for a single 9.
    static const struct {
        const char *what;
        const char *title;
        int         killed, total;
        const char *comment;
    } cases[] = {
        {"a short title", "The Hall", 3, 45, "The_Hall______________kills:__3/_45____"},
        {"a title past the kills column", "A Title Well Beyond The Column Of The Kills", 1, 2,
         "A_Title_Well_Beyond_Thkills:__1/__2he_K"},
        {"white space and byte 26", "Tab\there\nand\032", 0, 0,
         "Tab_here_and__________kills:__0/__0____"},
        {"counts that fill the line", "", 1234567, -5, "______________________kills:1234567/_-5"},
        {"counts cut at the end", "", 123456789, 99999, "______________________kills:123456789/9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        COM_StrCopyN(cl.levelname, c.title, MAX_LEVEL_NAME - 1);
        cl.stats[STAT_MONSTERS] = c.killed;
        cl.stats[STAT_TOTALMONSTERS] = c.total;
        char comment[40];
        // Filling all 40 bytes first makes a column that was never written, or a missing
        // terminator, visible in the comparison.
        memset(comment, '#', sizeof(comment));
        Host_BuildSaveComment(comment);
        EXPECT_STREQ(comment, c.comment);
        EXPECT_EQ(strlen(comment), 39u);
    }
}

//==== The round trip ==========================================================================

TEST_F(HostSave, ALevelInMotionLoadsBackAndGoesOnAsTheSavedOneWould) {
    edict_t *door = FindClass("func_door");
    ASSERT_TRUE(door);
    // The door has to be under way when the game is saved, so that its velocity and pending
    // movement are part of what must come back.
    Use(door);
    Player()->v.velocity[0] = 120;
    Player()->v.velocity[1] = 40;
    Player()->v.velocity[2] = 200;
    // The sum of the three coordinates changes whichever axis the door slides along.
    const float door_from = door->v.origin[0] + door->v.origin[1] + door->v.origin[2];
    const float player_from = Player()->v.origin[0];
    // Seven frames are 0.35 seconds. The checks after them make sure that both door and player
    // have moved and that the door has not yet stopped; otherwise the round trip would prove
    // little.
    Frames(7);
    EXPECT_NE(door->v.origin[0] + door->v.origin[1] + door->v.origin[2], door_from);
    EXPECT_NE(door->v.velocity[0] + door->v.velocity[1] + door->v.velocity[2], 0.0f);
    EXPECT_NE(Player()->v.origin[0], player_from);
    Test_TakeConsole();

    SvHost_Run("save motion");
    EXPECT_EQ(Test_TakeConsole(), "Saving game to " + gamedir + "/motion.sav...\ndone.\n");
    const save_snapshot_t saved = SaveTest_Snapshot();
    Frames(40);
    // This is the future of the saved game, recorded before the load so that the loaded game can
    // be held to it.
    const save_snapshot_t went_on = SaveTest_Snapshot();
    Test_TakeConsole();

    SvHost_Run("load motion");
    EXPECT_EQ(Test_TakeConsole(), LoadLine("motion"));
    ASSERT_TRUE(sv.active);
    EXPECT_TRUE(sv.paused);             // until the player's spawn
    EXPECT_TRUE(sv.loading_saved_game);
    EXPECT_FALSE(svstatic.clients[0].spawned);
    SaveTest_ExpectSame(saved, SaveTest_Snapshot());

    // Frozen until the player is back; then it goes on as the saved game did.
    Frames(3);
    // The snapshot includes the time, so this also shows that the clock stands still while the
    // server is paused.
    SaveTest_ExpectSame(saved, SaveTest_Snapshot());
    // Spawning the player ends the pause. The message is the one for a program without a
    // RestoreGame function, as the sample's is.
    SignOn();
    EXPECT_EQ(Test_TakeConsole(), "Loading standard game - !RestoreGame()\n");
    EXPECT_FALSE(sv.paused);
    // The same number of equal steps from the same state must end in the same words, bit for bit.
    // Anything the file left out that affects the game would show up here.
    Frames(40);
    SaveTest_ExpectSame(went_on, SaveTest_Snapshot());
}

TEST_F(HostSave, ANameThatWouldBreakTheQuotingLoadsBackAsStored) {
    // A quote would end the value early and let the rest pose as keys of its own.
    const char *name = "x\" \"health\" \"0\\}{";
    COM_StrCopy(svstatic.clients[0].name, name);
    // The edict's name refers to the client's own buffer, so the text copied there is what gets
    // saved.
    Player()->v.player_name = PR_StringValue(svstatic.clients[0].name);
    std::string text = SaveText("names");
    // In the file each inner quote has become an apostrophe and the backslash is doubled, while
    // the braces stay. Reading undoes the doubling but not the apostrophes.
    const std::string stored = "\"player_name\" \"x' 'health' '0\\\\}{\"\n";
    EXPECT_NE(text.find(stored), std::string::npos) << text;
    save_snapshot_t saved = SaveTest_Snapshot();

    SvHost_Run("load names");
    EXPECT_EQ(Test_TakeConsole(), LoadLine("names"));
    EXPECT_STREQ(pr_GetEString(Player(), ENTFIELD_WORD(player_name)), "x' 'health' '0\\}{");
    // Had the name broken out of its quotes, it would have set health to 0.
    EXPECT_GT(Player()->v.health, 0);
    save_snapshot_t loaded = SaveTest_Snapshot();
    EXPECT_EQ(loaded.edicts.size(), saved.edicts.size());
    for (size_t i = 0; i < saved.edicts.size(); i++) {
        // Edict 1 is the player, whose name rightly differs after the load; all others must match.
        if (i != 1) {
            EXPECT_EQ(loaded.edicts[i], saved.edicts[i]) << "edict " << i;
        }
    }
}

//==== Refusals ================================================================================

TEST_F(HostSave, SaveRefusesWhatItCannotSaveAndWritesNothing) {
    const std::string outside = base + "/outside";
    const struct {
        const char           *what;
        // The first function brings about the state to be refused and the second undoes it, so
        // that each case starts from a game that could be saved. Cases that leave out the last
        // field are run by the host.
        std::function<void()> set, reset;
        std::string           line, says;
        bool                  from_client;
    } cases[] = {
        {"an intermission", [] { cl.intermission = 1; }, [] { cl.intermission = 0; }, "save a",
         "Can't save in intermission.\n"},
        {"more than one slot", [] { svstatic.maxclients = 2; },
         [] { svstatic.maxclients = 1; }, "save a", "Can't save multiplayer games.\n"},
        {"no name", [] {}, [] {}, "save", "save <savename> : save a game\n"},
        {"two names", [] {}, [] {}, "save a b", "save <savename> : save a game\n"},
        {"the parent directory", [] {}, [] {}, "save ../x",
         "Relative pathnames are not allowed.\n"},
        {"two dots inside a name", [] {}, [] {}, "save a..b",
         "Relative pathnames are not allowed.\n"},
        {"an absolute name", [] {}, [] {}, "save " + outside,
         "Host_Savegame_f: \"" + outside + "\" is not a file name of the game directory\n"},
        {"a drive letter", [] {}, [] {}, "save \"c:x\"",
         "Host_Savegame_f: \"c:x\" is not a file name of the game directory\n"},
        {"a dead player", [this] { Player()->v.health = 0; },
         [this] { Player()->v.health = 100; }, "save a", "Can't savegame with a dead player\n"},
        {"a client's command", [] {}, [] {}, "save a", "", true},
    };
    const std::vector<std::string> files = GameDirFiles();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        if (c.from_client)
            RunAs(c.line);
        else
            SvHost_Run(c.line);
        EXPECT_EQ(Test_TakeConsole(), c.says);
        c.reset();
        EXPECT_EQ(GameDirFiles(), files);
        // The file list covers the game directory alone, so the places that the absolute name and
        // "../x" point at are checked separately.
        EXPECT_FALSE(std::filesystem::exists(outside + ".sav"));
        EXPECT_FALSE(std::filesystem::exists(base + "/x.sav"));
    }

    // Comes last because the cases above need a running game.
    Host_ShutdownServer();
    SvHost_Run("save a");
    EXPECT_EQ(Test_TakeConsole(), "Not playing a local game.\n");
    EXPECT_EQ(GameDirFiles(), files);
}

TEST_F(HostSave, SaveNamesTheFileByItsArgument) {
    // The path is the directory, a slash, 250 letters and ".sav", which makes the directory's
    // length plus 255. That is over the limit for any directory.
    const std::string long_name(250, 'n');
    const struct {
        const char *what;
        std::string name, says, written;
    } cases[] = {
        {"no extension gets .sav", "s1", "Saving game to " + gamedir + "/s1.sav...\ndone.\n",
         "s1.sav"},
        {"an extension stays", "s1.txt", "Saving game to " + gamedir + "/s1.txt...\ndone.\n",
         "s1.txt"},
        {"only the last component counts", "sub.d/s2",
         "Saving game to " + gamedir + "/sub.d/s2.sav...\nERROR: couldn't open.\n", ""},
        {"a path over 255 characters", long_name,
         "Host_Savegame_f: path too long (" + std::to_string(gamedir.size() + 255) +
             ", max = 255)\n",
         ""},
    };
    // The dot in "sub.d/s2" belongs to a directory, so ".sav" is still added; the open then fails
    // because that directory doesn't exist.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> before = GameDirFiles();
        SvHost_Run("save " + c.name);
        EXPECT_EQ(Test_TakeConsole(), c.says);
        // The listing must grow by exactly the file named, or not at all when the save failed.
        std::vector<std::string> expect = before;
        if (!c.written.empty())
            expect.push_back(c.written);
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(GameDirFiles(), expect);
    }

    // A full disk is no saved game.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to fill";
    // The link opens like an ordinary file, but writes to it fail for lack of space. "done." may
    // therefore be printed only once the data has really been written.
    std::filesystem::create_symlink("/dev/full", gamedir + "/full.sav");
    SvHost_Run("save full");
    const std::string path = gamedir + "/full.sav";
    EXPECT_EQ(Test_TakeConsole(),
              "Saving game to " + path + "...\nERROR: couldn't write " + path + ".\n");
}

TEST_F(HostSave, LoadRefusesBadNamesAndMissingFilesAndTheGameGoesOn) {
    // With a loadable file present, "../kelvane/good" and the absolute path both point at a real
    // save, so they are refused for their form and not because nothing is there.
    SaveText("good");
    // A directory can carry the right name, and the load has to treat it like a missing file.
    std::filesystem::create_directories(gamedir + "/dir.sav");
    // Slash, 120 letters and ".sav" add 125 to the directory's length. Loading allows 127
    // characters, fewer than the 255 for saving.
    const std::string long_name(120, 'n');
    const struct {
        const char *what;
        std::string line, says;
        bool        from_client;
    } cases[] = {
        {"no name", "load", "load <savename> : load a game\n"},
        {"two names", "load a b", "load <savename> : load a game\n"},
        {"the parent directory", "load ../kelvane/good", "Relative pathnames are not allowed.\n"},
        {"an absolute name", "load " + gamedir + "/good",
         "Host_Loadgame_f: \"" + gamedir + "/good\" is not a file name of the game directory\n"},
        {"a path over 127 characters", "load " + long_name,
         "Host_Loadgame_f: path too long (" + std::to_string(gamedir.size() + 125) +
             ", max = 127)\n"},
        {"no such file", "load missing", LoadLine("missing") + "ERROR: couldn't open.\n"},
        {"a directory", "load dir", LoadLine("dir") + "ERROR: couldn't open.\n"},
        {"a client's command", "load good", "", true},
    };
    // Moves the game on from the saved state, so a load that wrongly went through would differ
    // from the snapshot.
    Frames(2);
    const save_snapshot_t before = SaveTest_Snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.from_client)
            RunAs(c.line);
        else
            SvHost_Run(c.line);
        EXPECT_EQ(Test_TakeConsole(), c.says);
        ExpectGameGoesOn(before);
    }
}

//==== Damaged files ===========================================================================

TEST_F(HostSave, ADamagedFileIsRefusedBeforeTheGameIsGivenUp) {
    const std::string good = SaveText("good");
    const int         lines = (int)SaveTest_Lines(good).size();
    auto append = [&](const std::string &more) { return good + more; };
    // Each pair is 12 bytes, so 4000 of them are 48000, well over the block buffer. The brace line
    // takes 2 bytes and 2730 pairs take 32760, which puts byte 32767 in pair 2731, on line lines +
    // 2732.
    std::string pairs;
    for (int i = 0; i < 4000; i++)
        pairs += "\"frags\" \"1\"\n";
    // The reader finds the description by its "kills:" mark. Without it the search runs to the end
    // of the file, so the message names the line after the last.
    std::string no_kills = good;
    no_kills.replace(no_kills.find("kills:"), 6, "k1lls:");
    std::string globals_key = good;
    globals_key.insert(SaveTest_Head(good, 86).size(), "\"" + std::string(32, 'g') + "\" \"1\"\n");
    int globals_end = 86;
    // A block is read whole before it is parsed, so errors in its keys are reported on the line of
    // its closing brace. This finds that line for the globals.
    while (SaveTest_Lines(globals_key)[globals_end - 1] != "}")
        globals_end++;
    std::string many_edicts = good;
    // The good file's own edicts come on top of these, so the table overflows on the way. Just
    // where depends on how many there are, which is why the expected message stops before the line
    // number.
    for (int i = 0; i < MAX_EDICTS; i++)
        many_edicts += "{\n}\n";
    // The zero byte is added as a character of its own, as a literal converted to a string would
    // end at it.
    const std::string zero_quote = std::string("{\n\"health\" \"1") + '\0' + "0\"\n}\n";

    const struct {
        const char *what;
        std::string file, says;
    } cases[] = {
        {"version 4", SaveTest_SetLine(good, 1, "4"), "Savegame is version 4, not 5\n"},
        {"no version", SaveTest_SetLine(good, 1, "five"),
         "Host_Loadgame_f: no version on line 1\n"},
        {"the header cut short", SaveTest_Head(good, 30),
         "Host_Loadgame_f: the file ends on line 31\n"},
        {"no description", no_kills,
         "Host_Loadgame_f: the file ends on line " + std::to_string(lines + 1) + "\n"},
        {"a spawn parameter that is no number", SaveTest_SetLine(good, 3, "abc"),
         "Host_Loadgame_f: bad number 'abc' on line 3\n"},
        {"a number and more", SaveTest_SetLine(good, 4, "1.5 2"),
         "Host_Loadgame_f: bad number '1.5 2' on line 4\n"},
        {"no skill", SaveTest_SetLine(good, 19, ""), "Host_Loadgame_f: bad number '' on line 19\n"},
        {"an endless time", SaveTest_SetLine(good, 21, "inf"),
         "Host_Loadgame_f: number out of range on line 21\n"},
        {"a time beyond a float", SaveTest_SetLine(good, 21, "1e39"),
         "Host_Loadgame_f: number out of range on line 21\n"},
        {"a map name too long", SaveTest_SetLine(good, 20, std::string(64, 'm')),
         "Host_Loadgame_f: map name too long (64, max = 63) on line 20\n"},
        {"two map names", SaveTest_SetLine(good, 20, "kel1m4 kel1m5"),
         "Host_Loadgame_f: bad map name on line 20\n"},
        {"a map the game lacks", SaveTest_SetLine(good, 20, "nosuchmap"), "Couldn't load map\n"},
        {"a map name leaving the maps", SaveTest_SetLine(good, 20, "../kel1m4"),
         "Couldn't load map\n"},
        {"a light style too long", SaveTest_SetLine(good, 22, std::string(64, 'a')),
         "Host_Loadgame_f: light style too long (64, max = 63) on line 22\n"},
        {"a header line too long", SaveTest_SetLine(good, 23, std::string(2000, 'a')),
         "Host_Loadgame_f: line 23 is too long (max = 1023)\n"},
        {"a block not starting with a brace", append("junk\n"),
         "First token (junk) isn't a brace on line " + std::to_string(lines + 2) + "\n"},
        {"a quote open at the end", append("{\n\"health\" \"10\n"),
         "Host_Loadgame_f: EOF in quoted string on line " + std::to_string(lines + 3) + "\n"},
        {"a zero byte inside a quote", append(zero_quote),
         "Host_Loadgame_f: EOS in quoted string on line " + std::to_string(lines + 2) + "\n"},
        {"a block larger than the buffer", append("{\n" + pairs + "}\n"),
         "Loadgame buffer overflow (32767, max = 32767) on line " +
             std::to_string(lines + 1 + 32766 / 12 + 1) + "\n"},
        {"a token longer than the tokenizer takes",
         append("{\n\"message\" \"" + std::string(1100, 'x') + "\"\n}\n"),
         "ED_ParseEdict: token too long (max = 1023) on line " + std::to_string(lines + 3) +
             "\n"},
        {"a key too long", append("{\n\"" + std::string(32, 'k') + "\" \"1\"\n}\n"),
         "ED_ParseEdict: keyname '" + std::string(32, 'k') + "' too long (32, max = 31) on line " +
             std::to_string(lines + 3) + "\n"},
        {"a brace in place of a value", append("{\n\"health\"\n}\n"),
         "ED_ParseEdict: closing brace without data for key 'health' on line " +
             std::to_string(lines + 3) + "\n"},
        {"a block without its brace", append("{\n\"health\" \"1\"\n"),
         "ED_ParseEdict: EOF without closing brace on line " + std::to_string(lines + 3) + "\n"},
        {"a damaged globals block", globals_key,
         "ED_ParseGlobals: keyname '" + std::string(32, 'g') +
             "' too long (32, max = 31) on line " + std::to_string(globals_end) + "\n"},
        {"more edicts than the table", many_edicts,
         "Host_Loadgame_f: too many edicts (8193, max = 8192) on line "},
        {"no edicts", SaveTest_Head(good, 85) + "{\n}\n",
         "Host_Loadgame_f: no edicts after the globals\n"},
    };
    // After these frames the running game no longer matches the good save, so loading any part of
    // it would be noticed.
    Frames(2);
    const save_snapshot_t before = SaveTest_Snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_WriteFile(gamedir + "/bad.sav", c.file);
        SvHost_Run("load bad");
        std::string said = Test_TakeConsole();
        EXPECT_EQ(said.substr(0, LoadLine("bad").size()), LoadLine("bad"));
        // The minimum keeps substr from throwing when the output is shorter than the expected
        // first line.
        said = said.substr(std::min(said.size(), LoadLine("bad").size()));
        // An expectation that ends in a line feed is the complete message; one without it is
        // compared as a prefix.
        if (c.says.back() == '\n')
            EXPECT_EQ(said, c.says);
        else
            EXPECT_EQ(said.rfind(c.says, 0), 0u) << said;
        // The same snapshot serves all cases, so no refused load may have touched the game, not
        // even one whose last block was at fault.
        ExpectGameGoesOn(before);
    }
}

TEST_F(HostSave, AnEdictNumberBeyondTheTableEndsTheGameNotTheProgram) {
    static const struct {
        const char *what;
        const char *number;
    } cases[] = {
        {"far past the table",            "99999"},
        {"the table's size, one past it", "8192" },
        {"below the world",               "-1"   },
    };
    const std::string good = SaveText("good");
    const int         lines = (int)SaveTest_Lines(good).size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The added block has its brace on line lines + 1, the key on lines + 2 and the closing
        // brace on lines + 3, which is the line reported. The numbers cover both ends: 8191 would
        // be the last in the table and 0 is the world.
        Test_WriteFile(gamedir + "/bad.sav", good + "{\n\"owner\" \"" + c.number + "\"\n}\n");
        // Only the loaded program tells an entity from a number; a listen host's game ends.
        clstatic.state = CA_DISCONNECTED;
        // The command runs outside a host frame here, so the test marks recovery as available
        // itself and catches the abort that a frame would catch.
        host_recovery_set = 1;
        bool ended = false;
        try {
            SvHost_Run("load bad");
        } catch (const host_abort_t &) {
            ended = true;
        } catch (const sys_fatal_t &fatal) {
            // Reaching this would mean that the error ended the whole program instead of the game.
            ADD_FAILURE() << fatal.message;
        }
        EXPECT_TRUE(ended);
        // Unlike the damaged files above, this one is found out after the old game has been given
        // up, so no game is left running.
        EXPECT_FALSE(sv.active);
        std::string said = Test_TakeConsole();
        EXPECT_NE(said.find(std::string("Host_Error: Host_Loadgame_f: bad edict ") + c.number +
                            " in key 'owner' (max = 8192) on line " +
                            std::to_string(lines + 3) + "\n"),
                  std::string::npos)
            << said;
    }
}

TEST_F(HostSave, OddButReadableFilesLoadWithAWarning) {
    const std::string good = SaveText("good");
    // Edicts are numbered from 0, so the present count is also the number that a block appended to
    // the file will get.
    const int         edicts = sv.num_edicts;
    std::string       with_dm = good;
    with_dm.insert(SaveTest_Head(good, 86).size(), "\"deathmatch\" \"1\"\n");
    // The globals and the first three edicts: what the level spawned beyond them is left.
    std::string cut = SaveTest_Head(good, 85);
    // Starts behind the header and steps over four closing braces: the globals and edicts 0, 1 and
    // 2.
    size_t      at = cut.size();
    for (int i = 0; i < 4; i++)
        at = good.find("}\n", at) + 2;
    cut = good.substr(0, at);

    const struct {
        const char *what;
        std::string file, warning;
    } cases[] = {
        {"a model the level lacks",
         good + "{\n\"classname\" \"thing\"\n\"model_index\" \"900\"\n}\n",
         "\2Host_Loadgame_f: invalid model (missing model) for edict " + std::to_string(edicts) +
             " (thing, model *899)\n"},
        {"a model name other than the precached one",
         good + "{\n\"classname\" \"thing\"\n\"model_index\" \"1\"\n\"model\" \"maps/x.bsp\"\n}\n",
         "\2Host_Loadgame_f: invalid model (maps/kel1m4.bsp) for edict " +
             std::to_string(edicts) + " (thing, model *0, 'maps/x.bsp')\n"},
        {"a game saved in deathmatch", with_dm,
         "\2Host_Loadgame_f: saved game mode different (dm=0/1, coop=0/0, team=0/0)\n"},
        {"fewer edicts than the level spawned", cut,
         "\2Host_Loadgame_f: invalid touched edict (3, max = 3)\n"},
    };
    // The model number in a warning is the index less one, so 900 shows as *899 and 1 as *0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Test_WriteFile(gamedir + "/odd.sav", c.file);
        SvHost_Run("load odd");
        std::string said = Test_TakeConsole();
        // Searches for the warning instead of comparing everything, since the loading line comes
        // before it and more warnings may come with it.
        EXPECT_NE(said.find(c.warning), std::string::npos) << said;
        EXPECT_TRUE(sv.active);
        EXPECT_TRUE(sv.loading_saved_game);
        // Completes the load, so the next case starts from a game with its player in it.
        SignOn();
        Test_TakeConsole();
    }
    // The shortened file is the last case, so its result is still in place: three edicts, and the
    // slots the level had spawned beyond them freed.
    EXPECT_EQ(sv.num_edicts, 3);
    for (int n = 3; n < edicts; n++)
        EXPECT_TRUE(edict_free[n]) << n;
}

TEST_F(HostSave, OnAListenHostTheLocalClientConnectsAgainWithTheSavedParameters) {
    svstatic.clients[0].spawn_parameters[0] = 42;
    SaveText("listen");
    // A different value after the save shows whether the 42 checked below came from the file or
    // was merely left over.
    svstatic.clients[0].spawn_parameters[0] = 100;
    // Any state but dedicated makes this a listen host, whose own client has to join the loaded
    // game.
    clstatic.state = CA_DISCONNECTED;
    SvHost_Run("load listen");
    ASSERT_TRUE(sv.active);
    EXPECT_TRUE(sv.paused);
    // The load itself started the connection, with the sign-on back at its first stage.
    EXPECT_EQ(clstatic.state, CA_CONNECTED);
    EXPECT_EQ(clstatic.signon, 0);
    // The level's own start left no slot: the connection arrives into slot 0 and keeps what
    // the file gave it instead of the program's new parameters.
    Host_CheckForNewClients();
    ASSERT_TRUE(svstatic.clients[0].active);
    EXPECT_EQ(svstatic.clients[0].spawn_parameters[0], 42);
}

//==== The restore hook ========================================================================

TEST_F(HostSave, TheProgramsRestoreGameRunsAsThePlayerSpawns) {
    // Replaces the host that SetUp started with one whose program has the hook.
    Start(SaveTest_ProgramWithRestore());
    // Lets the game run a little, so the time saved is not that of a level just begun.
    Frames(3);
    SaveText("hook");
    SvHost_Run("load hook");
    Test_TakeConsole();
    // The server is paused after the load, so this is also the time the hook should see.
    const double loaded_time = sv.time;
    ASSERT_TRUE(ED_FindGlobal("restored_self"));
    // Still 0, so the load alone does not run the hook; it waits for the player's spawn.
    EXPECT_EQ(progs_globals[ED_FindGlobal("restored_self")->ofs].i, 0);

    SignOn();
    EXPECT_EQ(Test_TakeConsole(), "Loading enhanced game - RestoreGame()\n");
    EXPECT_EQ(progs_globals[ED_FindGlobal("restored_self")->ofs].i, ED_ValueOf(Player()));
    // Program globals are floats, so the server's double has to be narrowed before the two can be
    // equal.
    EXPECT_EQ(progs_globals[ED_FindGlobal("restored_time")->ofs].f, (float)loaded_time);
    EXPECT_FALSE(sv.paused);
}
