// con_main_test.cpp: the console's text layout (wrapping, carriage returns, highlighting,
// notify times, width changes), the printing variants, centred text and the commands.
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "host/host.h"
#include "render/render.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

//==== Fixture =================================================================================

// Line width in characters for a video width in pixels: width / 8 - 2.
static int PixelsFor(int line_width) {
    // The inverse of the layout's own formula: 78 characters need (78 + 2) * 8 = 640 pixels, 18
    // need 160.
    return (line_width + 2) * 8;
}

static const char *RowOf(int line) {
    int row = line % con_state.total_lines;
    if (row < 0)
        row += con_state.total_lines;
    return con_state.text + row * con_state.line_width;
}

// The line `back` lines before the current one, trailing blanks dropped.
static std::string Line(int back = 0) {
    // The current line is still the last printed one after its '\n', since a new line is only
    // taken when more text arrives; Line(0) after "kept\n" is therefore "kept".
    std::string row(RowOf(con_state.current_line - back), con_state.line_width);
    // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// The last count lines, oldest first.
static std::vector<std::string> LastLines(int count) {
    std::vector<std::string> lines;
    for (int back = count - 1; back >= 0; back--)
        lines.push_back(Line(back));
    return lines;
}

// Looks at the whole buffer and not just at the rows in use, so leftovers behind the last full row
// count too.
static bool AllBlank(void) {
    for (int i = 0; i < CON_TEXT_BYTES; i++)
        if (con_state.text[i] != ' ')
            return false;
    return true;
}

class ConMain : public ::testing::Test {
protected:
    void SetUp() override { Start(640); }

    // Brings the globals to a known state and starts the engine. The width must be set before the
    // start, which lays out the ring from it. Tests call this again to get a fresh console with
    // another width.
    void Start(int width_pixels, std::initializer_list<const char *> args = {}) {
        vid.width = width_pixels;
        vid.height = 480;
        clstatic.state = CA_DISCONNECTED;
        cl.game_type = 0;
        host_real_seconds = 0;
        host_initialized = 0;
        developer.value = 0;
        key_dest = KEYDEST_GAME;
        chat_to_team = 0;
        scr_disabled_for_loading = 0;
        Test_StartEngine(args);
        // A restart forgets the defaults of re-registered variables: state them.
        Cvar_Set("con_notifytime", "3");
        Cvar_Set("con_logcenterprint", "1");
        Cvar_Set("con_logtime", "0");
        // Drops the start-up text, so a test's first take holds nothing but its own prints.
        Test_TakeConsole();
    }

    // Changes the layout of the running console; unlike Start, it does not restart the engine, so
    // the text can be carried over.
    void SetWidth(int line_width) {
        vid.width = PixelsFor(line_width);
        Con_FitToWidth();
    }
};

//==== Layout ==================================================================================

TEST_F(ConMain, LineWidthAndRingFollowTheVideoWidth) {
    // The rows are as many as fit in 262144 bytes: 262144 / 78 gives 3360 and 262144 / 98 gives
    // 2674, rounded down. A width below one character falls back to 38: 16 pixels give 16 / 8 - 2
    // = 0, while 24 give 1.
    static const struct {
        const char *what;
        int         pixels;
        int         line_width;
        int         total_lines;
    } cases[] = {
        {"640 pixels",                  640, 78, 3360},
        {"800 pixels",                  800, 98, 2674},
        {"no video",                      0, 38, 6898},
        {"below 24 pixels is no video",  16, 38, 6898},
        {"24 pixels is one character",   24,  1, 262144},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.pixels);
        EXPECT_EQ(con_state.line_width, c.line_width);
        EXPECT_EQ(con_state.total_lines, c.total_lines);
        // A fresh console starts on the last row, so the first new line wraps round to row 0.
        EXPECT_EQ(con_state.current_line, c.total_lines - 1);
        EXPECT_EQ(con_state.initialized, 1);
    }
}

TEST_F(ConMain, WiderLayoutKeepsTheNewestLinesCutToTheOldWidth) {
    char text[128];
    // 3400 lines are more than the 3360 rows, so the ring has wrapped before the change of width
    // and the oldest 40 lines are gone.
    for (int i = 0; i < 3400; i++) {
        // 77 characters: a full 78 would end the line itself and '\n' would add a blank one.
        snprintf(text, sizeof(text), "%05d%s", i, std::string(72, 'a' + i % 26).c_str());
        Con_Printf("%s\n", text);
    }
    // Both get values other than zero so that the reset by the new layout can be seen.
    con_state.backscroll = 7;
    con_state.notify_times[2] = 5;

    SetWidth(98);
    // The checks below index rows by this count, so a wrong one must stop the test here.
    ASSERT_EQ(con_state.total_lines, 2674);
    EXPECT_EQ(con_state.current_line, 2673);
    EXPECT_EQ(con_state.backscroll, 0);
    EXPECT_EQ(con_state.notify_times[2], 0);
    // The newest line in the last row, the 2674th newest in the first; 78..97 blank.
    snprintf(text, sizeof(text), "%05d%s", 3399, std::string(72, 'a' + 3399 % 26).c_str());
    EXPECT_EQ(std::string(con_state.text + 2673 * 98, 98), text + std::string(21, ' '));
    snprintf(text, sizeof(text), "%05d%s", 726, std::string(72, 'a' + 726 % 26).c_str());
    EXPECT_EQ(std::string(con_state.text, 98), text + std::string(21, ' '));
}

TEST_F(ConMain, NarrowerLayoutCutsEveryLine) {
    // The lines are 90 characters long and fit in 98. At 78 each keeps its two digits and 76
    // letters, and the last one's letter is 'a' + 9 = 'j'.
    SetWidth(98);
    for (int i = 0; i < 10; i++)
        Con_Printf("%02d%s\n", i, std::string(88, 'a' + i).c_str());

    SetWidth(78);
    EXPECT_EQ(con_state.total_lines, 3360);
    EXPECT_EQ(Line(0), "09" + std::string(76, 'j'));
    EXPECT_EQ(Line(9), "00" + std::string(76, 'a'));
    EXPECT_EQ(Line(10), "");
    // The rows that the old ring could not fill stay blank.
    EXPECT_EQ(std::string(con_state.text, 78), std::string(78, ' '));
}

TEST_F(ConMain, LineCutByANarrowerLayoutEndsThere) {
    SetWidth(200);
    Con_Printf("%s", std::string(190, 'x').c_str());
    // No '\n' was printed, so the line is still open when the width changes.
    ASSERT_EQ(con_state.column, 190);

    // Column 190 lies beyond a 78-character row, and from the last row beyond the ring. A
    // word of a line's width or more is never wrapped, so only the cut line's end keeps its
    // first byte inside the ring.
    SetWidth(78);
    // The first 78 of the 100 fill a line of their own and the other 22 follow on the next; none
    // is joined to the cut row of x's.
    Con_Printf("%s", std::string(100, 'y').c_str());
    EXPECT_EQ(LastLines(3), (std::vector<std::string>{std::string(78, 'x'),
                                                      std::string(78, 'y'),
                                                      std::string(22, 'y')}));
}

TEST_F(ConMain, AskingAgainWithoutVideoKeepsTheText) {
    // Without video the width is the fallback of 38, and asking again gives 38 again. That must
    // count as no change, or each call would wipe the text.
    Start(0);
    Con_Printf("kept\n");
    Con_FitToWidth();
    Con_FitToWidth();
    EXPECT_EQ(Line(0), "kept");

    // Losing the video is a change of width: that one starts afresh.
    Start(640);
    Con_Printf("gone\n");
    vid.width = 0;
    Con_FitToWidth();
    EXPECT_EQ(con_state.line_width, 38);
    EXPECT_TRUE(AllBlank());
}

//==== Text layout =============================================================================

TEST_F(ConMain, WrapsWordsAndSplitsWordsLongerThanALine) {
    // "aaaa bbbb cccc " takes 15 of the 18 columns, so three more letters fit and four do not. A
    // word moves down only if it is shorter than a line: 17 digits after "xy " wrap, while 18 z's
    // are split 15 and 3. In the last row the seven c's end at column 17, the first high byte
    // fills column 18, and the others go on below.
    static const struct {
        const char              *what;
        const char              *text;
        std::vector<std::string> lines;     // the last lines, oldest first, at width 18
    } cases[] = {
        {"a word that does not fit moves down",  "aaaa bbbb cccc dddd eeee\n",
         {"aaaa bbbb cccc", "dddd eeee"}},
        {"a word that just fits stays",          "aaaa bbbb cccc ddd\n",
         {"aaaa bbbb cccc ddd", ""}},    // a full line ends itself; '\n' adds a blank one
        {"a word of the line width is split",    "xy zzzzzzzzzzzzzzzzzz\n",
         {"xy zzzzzzzzzzzzzzz", "zzz"}},
        {"a longer word is split at the end",    "xy 0123456789abcdefghijklmnopqrstuvwxyz\n",
         {"xy 0123456789abcde", "fghijklmnopqrstuvw", "xyz"}},
        {"a word one short of the line wraps",   "xy 01234567890123456\n",
         {"xy", "01234567890123456"}},
        {"a newline ends the line",              "ab\ncd\n",
         {"ab", "cd"}},
        {"a byte of 128 and up ends a word",     "aaaa bbbb ccccccc\xe1\xe2\xe3\n",
         {"aaaa bbbb ccccccc\xe1", "\xe2\xe3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh console of 160 pixels, so an open line or old text from the row
        // before cannot mix in.
        Start(PixelsFor(18));
        Con_Printf("%s", c.text);
        // The number of lines compared comes from the row, so the expected empty line of the
        // second one is checked too.
        EXPECT_EQ(LastLines((int)c.lines.size()), c.lines);
    }
}

TEST_F(ConMain, CarriageReturnStartsTheSameLineAfresh) {
    Con_Printf("first\n");
    // The return clears the row and does not merely move back: overwriting alone would leave
    // "xyc".
    Con_Printf("abc\rxy\n");
    EXPECT_EQ(LastLines(2), (std::vector<std::string>{"first", "xy"}));

    // The pending return carries over to the next print.
    Con_Printf("12345\r");
    // The return takes effect when this text arrives, so "12345" is visible until then and none of
    // it remains after the 9.
    Con_Printf("9\n");
    Con_Printf("next\n");
    EXPECT_EQ(LastLines(3), (std::vector<std::string>{"xy", "9", "next"}));
}

TEST_F(ConMain, FirstByteOneOrTwoHighlightsTheText) {
    // Highlighting sets bit 128: 'h' is 0x68 and is stored as 0xe8, 'i' as 0xe9. A byte that has
    // the bit already stays the same, so the bit is set and not added. The leading marker is not
    // stored, but a 1 further on is kept as an ordinary character.
    static const struct {
        const char *what;
        const char *text;
        const char *stored;
    } cases[] = {
        {"byte 1 highlights",            "\1hi\n", "\xe8\xe9"},
        {"byte 2 highlights",            "\2hi\n", "\xe8\xe9"},
        {"plain text",                   "hi\n",   "hi"},
        {"byte 1 later is a glyph",      "h\1\n",  "h\1"},
        {"highlighted bytes stay high",  "\2\xe8\n", "\xe8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Con_Printf("%s", c.text);
        EXPECT_EQ(Line(0), c.stored);
        // The hook sees the text as formatted, marker included.
        EXPECT_EQ(Test_TakeConsole(), c.text);
    }
}

TEST_F(ConMain, NotifyTimeIsTakenWhenALineBegins) {
    // 12.5 has an exact float form, so the stored times can be compared for equality.
    host_real_seconds = 12.5;
    Con_Printf("one\ntwo\n");
    // After the final '\n' this is still the line of "two"; the times are kept per line modulo
    // CON_NOTIFY_LINES, and "one" has the slot before.
    int two = con_state.current_line;
    EXPECT_EQ(con_state.notify_times[two % CON_NOTIFY_LINES], 12.5f);
    EXPECT_EQ(con_state.notify_times[(two - 1) % CON_NOTIFY_LINES], 12.5f);

    host_real_seconds = 20;
    Con_Printf("thr");
    // The rest of the line arrives later but must not renew its time: the slot keeps 20, when
    // "thr" began the line.
    host_real_seconds = 30;
    Con_Printf("ee\n");
    EXPECT_EQ(Line(0), "three");
    EXPECT_EQ(con_state.notify_times[(two + 1) % CON_NOTIFY_LINES], 20.0f);

    Con_ResetNotify();
    for (float time : con_state.notify_times)
        EXPECT_EQ(time, 0.0f);
}

TEST_F(ConMain, ScrolledBackViewStaysOnItsText) {
    // The scroll counts lines back from the newest, so two new lines must raise it from 3 to 5 for
    // the view to stay on the same text.
    con_state.backscroll = 3;
    Con_Printf("a\nb\n");
    EXPECT_EQ(con_state.backscroll, 5);

    // Never further back than the ring minus a screen of rows.
    int limit = con_state.total_lines - vid.height / 8 - 1;
    // At 640 by 480 the limit is 3360 - 480 / 8 - 1 = 3299. A new line there leaves the value
    // alone, and the view moves on with the text.
    con_state.backscroll = limit;
    Con_Printf("c\n");
    EXPECT_EQ(con_state.backscroll, limit);

    // Zero means the view is at the bottom, where it follows new text instead of staying behind.
    con_state.backscroll = 0;
    Con_Printf("d\n");
    EXPECT_EQ(con_state.backscroll, 0);
}

TEST_F(ConMain, NothingReachesTheRingOnADedicatedServerOrBeforeStartUp) {
    clstatic.state = CA_DEDICATED;
    int line = con_state.current_line;
    Con_Printf("for the text console\n");
    EXPECT_EQ(con_state.current_line, line);
    EXPECT_TRUE(AllBlank());
    // The hook still receives the text, so only the ring is bypassed.
    EXPECT_EQ(Test_TakeConsole(), "for the text console\n");

    // The dedicated state must go first, since it would keep the print out of the ring by itself
    // and hide the case of a missing buffer.
    clstatic.state = CA_DISCONNECTED;
    Con_ResetState();
    Con_Printf("before the console\n");
    EXPECT_EQ(con_state.text, nullptr);
    EXPECT_EQ(Test_TakeConsole(), "before the console\n");
}

static int CountOf(const std::string &text, const std::string &part) {
    int count = 0;
    // The search moves on by one character, so overlapping matches count: a run of 4096 q's holds
    // 4095 q's twice. A count of one therefore proves that the run is exactly 4095 long.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

TEST_F(ConMain, LongTextIsCutAndReportedOnce) {
    // The lambdas capture nothing, so they convert to plain function pointers. Con_DPrintf prints
    // here because Start leaves host_initialized at 0.
    static const struct {
        const char *caller;
        void (*print)(const char *text);
    } cases[] = {
        {"Con_Printf",     [](const char *text) { Con_Printf("%s", text); }},
        {"Con_SafePrintf", [](const char *text) { Con_SafePrintf("%s", text); }},
        {"Con_DPrintf",    [](const char *text) { Con_DPrintf("%s", text); }},
    };
    std::string text(5000, 'q');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caller);
        c.print(text.c_str());
        std::string printed = Test_TakeConsole();
        EXPECT_EQ(CountOf(printed, "excessive"), 1);
        // The report names the function that was called, not an inner one that the text may pass
        // through, and begins with the highlight marker.
        EXPECT_EQ(CountOf(printed, std::string("\2") + c.caller + ": "), 1);
        EXPECT_EQ(CountOf(printed, std::string(4095, 'q')), 1);
        EXPECT_EQ(CountOf(printed, std::string(4096, 'q')), 0);
    }
}

//==== Printing variants =======================================================================

static int conmain_flag_seen;

// Runs in the middle of a print, the one moment when the suspended refresh can be observed.
static void ConMain_RecordFlag(const char *text) {
    conmain_flag_seen = scr_disabled_for_loading;
}

TEST_F(ConMain, SafePrintSuspendsTheRefreshAndPutsTheFlagBack) {
    con_print_hook = ConMain_RecordFlag;
    // Starting from 1 matters as well: a print that simply cleared the flag at its end would pass
    // with 0 and end a suspension that its caller had set up.
    for (int before : {0, 1}) {
        SCOPED_TRACE(before);
        scr_disabled_for_loading = before;
        // A value the flag never has here, so a hook that was not called fails the check below.
        conmain_flag_seen = -1;
        Con_SafePrintf("quiet %d\n", before);
        EXPECT_EQ(conmain_flag_seen, 1);
        EXPECT_EQ(scr_disabled_for_loading, before);
        EXPECT_EQ(Line(0), "quiet " + std::to_string(before));
    }
    Test_CatchFatal();
}

TEST_F(ConMain, DeveloperMessagesAlwaysDuringStartUpThenOnlyWithDeveloper) {
    // While host_initialized is 0 the developer value makes no difference. Afterwards it is tested
    // against zero and not for being positive, as the row with -2 shows.
    static const struct {
        const char *what;
        int         initialized;
        float       developer;
        bool        printed;
    } cases[] = {
        {"during start-up",                 0, 0, true },
        {"during start-up with developer",  0, 1, true },
        {"after start-up",                  1, 0, false},
        {"after start-up with developer",   1, 1, true },
        {"any value but 0 counts",          1, -2, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        host_initialized = c.initialized;
        developer.value = c.developer;
        Con_DPrintf("dev %d\n", 7);
        EXPECT_EQ(Test_TakeConsole(), c.printed ? "dev 7\n" : "");
    }
    host_initialized = 0;
    developer.value = 0;
}

TEST_F(ConMain, CentredLinesArePaddedWithinTheNarrowerWidth) {
    // The padding is half of what is left in the smaller of the given width and the line width,
    // rounded down and at most 20. "abcd" in 40 gets 18 and "a" gets 19; "ab" in 78 would get 38
    // but is held to 20; at 320 pixels the line is 38 wide, which gives 18. Longer lines are
    // neither padded nor cut, and a final '\n' is added only where it is missing.
    static const struct {
        const char *what;
        int         pixels;
        int         width;
        const char *text;
        std::string printed;
    } cases[] = {
        {"each line centred",          640, 40, "abcd\nlonger line here",
         std::string(18, ' ') + "abcd\n" + std::string(12, ' ') + "longer line here\n"},
        {"at most 20 blanks",          640, 78, "ab", std::string(20, ' ') + "ab\n"},
        {"the line width bounds it",   320, 78, "ab", std::string(18, ' ') + "ab\n"},
        {"a line of the width as is",  640, 4,  "abcd\nabcde", "abcd\nabcde\n"},
        {"empty lines stay",           640, 40, "a\n\nb\n",
         std::string(19, ' ') + "a\n" + std::string(20, ' ') + "\n" +
             std::string(19, ' ') + "b\n"},
        {"no text, no lines",          640, 40, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.pixels);
        Con_CenterPrintf(c.width, "%s", c.text);
        EXPECT_EQ(Test_TakeConsole(), c.printed);
    }
}

TEST_F(ConMain, SeparatorLineFitsTheConsole) {
    // The length counts both end glyphs: 40 is 1 + 38 + 1. At 320 pixels the line is 38 characters
    // wide, so the separator shrinks to 1 + 36 + 1 and fills it; a full line ends itself, and a
    // '\n' would add a blank one.
    static const struct {
        const char *what;
        int         pixels;
        int         length;
        std::string line;
    } cases[] = {
        {"40 at 78 columns",          640, 40, "\35" + std::string(38, '\36') + "\37\n"},
        {"at most 40",                640, 60, "\35" + std::string(38, '\36') + "\37\n"},
        {"a short one",               640, 5,  "\35\36\36\36\37\n"},
        {"a full line has no '\\n'",  320, 40, "\35" + std::string(36, '\36') + "\37"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.pixels);
        EXPECT_EQ(Con_SeparatorLine(c.length), c.line);
    }
}

TEST_F(ConMain, CentrePrintIsLoggedBetweenSeparators) {
    // With the time at zero the check at the end would pass even if the notify times had not been
    // cleared.
    host_real_seconds = 3;
    Con_LogCentered("Hello");
    std::string separator = "\35" + std::string(38, '\36') + "\37\n";
    // "Hello" is centred in 40 columns, the length of the separators: (40 - 5) / 2 gives 17
    // blanks.
    EXPECT_EQ(Test_TakeConsole(),
              separator + std::string(17, ' ') + "Hello\n" + separator);
    // The logged lines do not show at the top of the view.
    for (float time : con_state.notify_times)
        EXPECT_EQ(time, 0.0f);
}

TEST_F(ConMain, CentrePrintLoggingFollowsTheSettingAndSkipsRepeats) {
    // A repeat is a text equal to the last one logged, not to any earlier one, so "hi", "ho", "hi"
    // is logged three times. In deathmatch only the setting 2 logs.
    static const struct {
        const char              *what;
        const char              *setting;
        int                      gametype;
        std::vector<const char *> texts;
        int                      logged;
    } cases[] = {
        {"a repeat is logged once",          "1", 0, {"hi", "hi"},       1},
        {"a new text is logged again",       "1", 0, {"hi", "ho", "hi"}, 3},
        {"0 logs nothing",                   "0", 0, {"hi"},             0},
        {"1 skips deathmatch",               "1", 1, {"hi"},             0},
        {"2 logs deathmatch",                "2", 1, {"hi", "hi"},       1},
        {"2 logs other games",               "2", 0, {"hi"},             1},
        {"other values skip deathmatch",     "3", 1, {"hi"},             0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The restart must also forget the last logged text: the first row ends with "hi" and the
        // second begins with it and still expects it to be logged. The setting and the game type
        // are given afterwards because Start resets both.
        Start(640);
        Cvar_Set("con_logcenterprint", c.setting);
        cl.game_type = c.gametype;
        for (const char *text : c.texts)
            Con_LogCentered(text);
        // Glyph 29 opens a separator and occurs once in it. A logged text has a separator above
        // and below, hence two for each.
        EXPECT_EQ(CountOf(Test_TakeConsole(), "\35"), 2 * c.logged);
    }
    cl.game_type = 0;
}

TEST_F(ConMain, CentrePrintSkippedInDeathmatchIsLoggedLaterOutsideIt) {
    // A text that was skipped must not be remembered as the last one logged, or the second call
    // would be dropped as a repeat.
    cl.game_type = 1;
    Con_LogCentered("hi");
    cl.game_type = 0;
    Con_LogCentered("hi");
    EXPECT_NE(Test_TakeConsole().find("hi"), std::string::npos);
}

//==== Commands ================================================================================

TEST_F(ConMain, ClearBlanksTheTextAndTheScrollBack) {
    Con_Printf("some\ntext\n");
    // Set by hand so that the command has a scroll to reset; blanking the text alone would leave
    // the view scrolled back.
    con_state.backscroll = 2;
    Cmd_Execute("clear", CMD_FROM_BUFFER);
    EXPECT_TRUE(AllBlank());
    EXPECT_EQ(con_state.backscroll, 0);
}

TEST_F(ConMain, ToggleConsoleMovesTheKeys) {
    // Any other destination leads to the console. From the console the connection decides: a
    // connected client returns to the game, and one without a game gets the menu.
    static const struct {
        const char *what;
        int         before;
        int         state;
        int         after;
    } cases[] = {
        {"from the game",                   KEYDEST_GAME,    CA_CONNECTED,    KEYDEST_CONSOLE},
        {"from a menu",                     KEYDEST_MENU,    CA_DISCONNECTED, KEYDEST_CONSOLE},
        {"from the chat line",              KEYDEST_MESSAGE, CA_CONNECTED,    KEYDEST_CONSOLE},
        {"back to a connected game",        KEYDEST_CONSOLE, CA_CONNECTED,    KEYDEST_GAME},
        {"no game: the main menu opens",    KEYDEST_CONSOLE, CA_DISCONNECTED, KEYDEST_MENU},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        key_dest = c.before;
        clstatic.state = c.state;
        // Set anew for every row, so the notify times must be cleared on opening and on closing
        // alike.
        con_state.notify_times[0] = 1;
        Cmd_Execute("toggleconsole", CMD_FROM_BUFFER);
        EXPECT_EQ(key_dest, c.after);
        EXPECT_EQ(con_state.notify_times[0], 0.0f);
    }
    clstatic.state = CA_DISCONNECTED;
}

TEST_F(ConMain, MessageModesOpenTheChatLine) {
    static const struct {
        const char *command;
        int         team;
    } cases[] = {
        {"messagemode",  0},
        {"messagemode2", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        key_dest = KEYDEST_GAME;
        // Starts from the opposite value, so the command has to set the flag itself, to 0 as well
        // as to 1.
        chat_to_team = 1 - c.team;
        Cmd_Execute(c.command, CMD_FROM_BUFFER);
        EXPECT_EQ(key_dest, KEYDEST_MESSAGE);
        EXPECT_EQ(chat_to_team, c.team);
    }
}
