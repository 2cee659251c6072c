// con_log_test.cpp: the console log "vconsole.log": deleted at start-up, appended at every
// print, masked to plain text, time-stamped at line starts, silent when it cannot be opened.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/fs.h"
#include "host/host.h"
#include "core/sys.h"
#include "render/render.h"
#include "tests/support/test_support.h"

//==== Fixture =================================================================================

static bool FileExists(const std::string &path) {
    return std::filesystem::exists(path);
}

// A file that does not exist reads as an empty string, which lets a test take the size of a log
// before it is first written. Binary mode keeps "\r" and high bytes as they are.
static std::string ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces what the file held. The stream closes on return, so the text is on disk before the
// engine looks at it.
static void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Time stamps carry the time of day: each becomes "<T>".
static std::string WithoutClock(const std::string &text) {
    // The stamp's own newline is part of the match, so "<T>" stands directly before the text it
    // was written for.
    static const std::regex stamp(R"(\*\*\* Time: \d\d:\d\d:\d\d\n)");
    return std::regex_replace(text, stamp, "<T>");
}

class ConLog : public ::testing::Test {
protected:
    std::string dir;
    // The engine reads this through sys_test_clock, so a test moves time by assigning to it. It
    // must not be read after the fixture is gone, hence the null in TearDown.
    double      clock = 0;

    void SetUp() override {
        dir = Test_TempDir();
        vid.width = 640;
        vid.height = 480;
        clstatic.state = CA_DISCONNECTED;
        // Zero means start-up is still under way, when developer messages print whatever the
        // developer variable says.
        host_initialized = 0;
        sys_test_clock = &clock;
    }

    void TearDown() override {
        // An open log would otherwise carry over into the next test, which uses its own directory.
        Con_CloseLog();
        sys_test_clock = nullptr;
        clstatic.state = CA_DISCONNECTED;
    }

    void Start(const std::string &gamedir, std::initializer_list<const char *> args) {
        // The directory must be set before the engine starts, because start-up already deletes the
        // old log there and writes its first line.
        COM_StrCopyN(com_gamedir, gamedir.c_str(), MAX_OSPATH - 1);
        Test_StartEngine(args);
        // Stamps are off unless a test turns them on, so expected logs need no times in them. This
        // comes after the start, when the variable is registered.
        Cvar_Set("con_logtime", "0");
        Test_TakeConsole();
    }

    std::string LogPath(void) { return dir + "/vconsole.log"; }
};

//==== Writing =================================================================================

TEST_F(ConLog, StartUpDeletesTheOldLogAndEveryPrintIsAppended) {
    WriteFile(LogPath(), "stale\n");
    Start(dir, {"-condebug"});
    Con_Printf("hello %d\n", 1);
    Con_SafePrintf("safe\n");
    Con_DPrintf("developer\n");
    // Centring "mid" in 10 columns gives (10 - 3) / 2 = 3 blanks, and the missing line end is
    // added.
    Con_CenterPrintf(10, "mid");
    // A dedicated server keeps no text in the console's ring, but its prints must still reach the
    // log.
    clstatic.state = CA_DEDICATED;
    Con_Printf("dedicated\n");
    EXPECT_EQ(ReadFile(LogPath()),
              "Console initialized.\nhello 1\nsafe\ndeveloper\n   mid\ndedicated\n");
}

// Two halves: a missing log is not created, and an existing one is neither deleted nor appended
// to.
TEST_F(ConLog, WithoutTheSwitchNoLogIsTouched) {
    Start(dir, {});
    Con_Printf("hello\n");
    EXPECT_FALSE(FileExists(LogPath()));

    WriteFile(LogPath(), "kept\n");
    Start(dir, {});
    Con_Printf("hello\n");
    EXPECT_EQ(ReadFile(LogPath()), "kept\n");
}

TEST_F(ConLog, LongestGameDirectoryDeletesAndWritesTheSameFile) {
    // 127 characters, the most a game directory holds: the log's path must not be cut.
    std::string gamedir = dir + "/" + std::string(MAX_OSPATH - 2 - dir.size(), 'g');
    // The name and "/vconsole.log" together come to 127 + 13 = 140 characters, more than
    // MAX_OSPATH, so the path needs a larger buffer both where the log is deleted and where it is
    // written.
    ASSERT_EQ(gamedir.size(), (size_t)MAX_OSPATH - 1);
    std::filesystem::create_directory(gamedir);
    WriteFile(gamedir + "/vconsole.log", "stale\n");

    Start(gamedir, {"-condebug"});
    Con_Printf("fresh\n");
    EXPECT_EQ(ReadFile(gamedir + "/vconsole.log"), "Console initialized.\nfresh\n");
}

TEST_F(ConLog, LogThatCannotBeOpenedIsSilentAndTriedAgain) {
    std::string gamedir = dir + "/later";
    // The directory does not exist yet, so opening the log fails; the print still reaches the
    // console, with no message about the failure added.
    Start(gamedir, {"-condebug"});
    Con_Printf("lost\n");
    EXPECT_EQ(Test_TakeConsole(), "lost\n");

    // From here on opening can succeed, and the next print must try again. Text printed before is
    // not kept back, so "lost" is absent from the file.
    std::filesystem::create_directory(gamedir);
    Con_Printf("found\n");
    EXPECT_EQ(ReadFile(gamedir + "/vconsole.log"), "found\n");
}

TEST_F(ConLog, LongTextIsLoggedCutAndReportedOnce) {
    Start(dir, {"-condebug"});
    Con_SafePrintf("%s", std::string(5000, 'q').c_str());
    std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find("excessive"), std::string::npos);
    // Equal first and last positions mean a single report, even though the report is itself
    // printed and logged.
    EXPECT_EQ(log.find("excessive"), log.rfind("excessive"));
    // The report starts with the highlight byte 2, which the log masks to glyph 29. The literal is
    // split because the 'C' would otherwise be read as a further hex digit.
    EXPECT_NE(log.find("\x1d" "Con_SafePrintf: "), std::string::npos);
    // 4095 characters and a terminator fill 4096 bytes; the rest of the 5000 is dropped.
    EXPECT_NE(log.find(std::string(4095, 'q')), std::string::npos);
    EXPECT_EQ(log.find(std::string(4096, 'q')), std::string::npos);
}

//==== Masking =================================================================================

TEST_F(ConLog, TextIsMaskedToPlainCharacters) {
    // Bit 128 is removed first and the control test follows: 0xc1 becomes 'A', while 0x9c becomes
    // 0x1c and then glyph 29. The highlighted line ends and 128 itself are exceptions that keep
    // their high bit.
    static const struct {
        const char *what;
        const char *text;
        const char *logged;
    } cases[] = {
        {"plain text stays",                "Ab z~\x7f",     "Ab z~\x7f"},
        {"highlighted text loses bit 128",  "\xc1\xe2\xff",  "Ab\x7f"},
        {"control bytes become glyph 29",   "\x01\x02\x09",  "\x1d\x1d\x1d"},
        {"separator glyphs stay",           "\x1d\x1e\x1f",  "\x1d\x1e\x1f"},
        {"highlighted control byte",        "\x81\x9c",      "\x1d\x1d"},
        {"highlighted separator glyph",     "\x9e",          "\x1e"},
        {"line ends stay",                  "\n\r",          "\n\r"},
        {"highlighted line ends stay",      "\x8a\x8d",      "\x8a\x8d"},
        {"128 stays",                       "\x80",          "\x80"},
    };
    // Con_DebugLog takes the path directly, so it writes here although the engine was started
    // without the switch.
    std::string path = dir + "/masked.log";
    Start(dir, {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The file grows from row to row; only what lies past its former size belongs to this row.
        size_t before = ReadFile(path).size();
        Con_DebugLog(path.c_str(), "%s", c.text);
        EXPECT_EQ(ReadFile(path).substr(before), c.logged);
    }
}

//==== Time stamps =============================================================================

TEST_F(ConLog, TimeStampsComeAtLineStartsOnceThePeriodHasPassed) {
    Start(dir, {"-condebug"});
    Cvar_Set("con_logtime", "60");
    // The period runs from the last stamp, not from the last print: stamps fall at 61, 201 and
    // 262, the last being 61 s after the one before. At 200 the line begun by "b" is still open.
    static const struct {
        double      at;
        const char *text;
    } prints[] = {
        {10,  "a\n"},       // 60 s have not passed since the start
        {61,  "b"},         // stamped
        {200, "c\n"},       // mid-line: no stamp however late
        {201, "d\n"},       // stamped
        {230, "e\n"},       // 29 s after the last stamp
        {262, "f\n"},       // stamped
    };
    for (const auto &p : prints) {
        clock = p.at;
        Con_Printf("%s", p.text);
    }
    // Zero turns stamps off altogether, even with 738 s gone since the last one.
    Cvar_Set("con_logtime", "0");
    clock = 1000;
    Con_Printf("g\n");
    EXPECT_EQ(WithoutClock(ReadFile(LogPath())),
              "Console initialized.\na\n<T>bc\n<T>d\ne\n<T>f\ng\n");
}
