// con_draw_test.cpp: the console drawn through real GL at two widths, scrolled back, its input
// line within the line's 256 bytes whatever the width, and the notify and chat lines; each
// screen compared with the pixels the palette and the font page give.
#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "tests/render/draw_fixture.h"
#include "ui/keys.h"

//==== Fixtures ================================================================================

// The drawing of width x height with the console fitted to it, its text blanked and the
// input line holding typed. The cursor shows its block phase (glyph 11).
static bool ConTest_Start(int width, int height, const char *typed, std::string *why) {
    if (!DrawTest_Start(width, height, {}, why))
        return false;
    // The columns come from vid.width, so this has to follow DrawTest_Start: 320 pixels give 38
    // columns, 640 give 78.
    Con_FitToWidth();
    Cmd_Execute("clear", CMD_FROM_BUFFER);
    host_real_seconds = 0.25;
    key_dest = KEYDEST_CONSOLE;
    scr_con_forced = 0;
    snprintf(console_lines[0], CONSOLE_LINE_BYTES, "]%s", typed);
    console_edit_index = 0;
    // The prompt takes byte 0, so the cursor lands on the terminator: "map kel1m4" has 10
    // characters and gives 11.
    console_cursor = 1 + (int)strlen(typed);
    return true;
}

// ConTest_LineText counts back from the last of these, so its bound of 2 must change with their
// number.
static const char *const con_test_lines[] = {"first line", "\2a warning", "the last line"};

// The expected text of line n of the ring after con_test_lines were printed last.
static std::string ConTest_LineText(int line) {
    // The current line is still the last one printed, since its newline opens no new line yet:
    // back 0 is "the last line", back 2 is "first line".
    int back = con_state.current_line - line;
    if (back < 0 || back > 2)
        return "";
    std::string text = con_test_lines[2 - back];
    if (text[0] != '\2')
        return text;
    // A leading \2 selects the upper half of the font page: each character gets bit 7, so 'a' (97)
    // becomes 225. The marker itself is not drawn and is cut off afterwards.
    for (char &c : text)
        c = (char)(c | 128);
    return text.substr(1);
}

static void ConTest_PrintLines(void) {
    for (const char *line : con_test_lines)
        Con_Printf("%s\n", line);
}

// The tag grows with the room. The base text is 22 characters, so " Modified" needs 50 columns and
// " Mod" needs 45; at 38 columns neither is added, at 78 the long one is.
static std::string ConTest_Version(int line_width) {
    std::string text = "(Kelvane 3.08) 1.09 --";
    int         length = (int)text.size();
    if (line_width >= length + 28)
        text += " Modified";
    else if (line_width >= length + 23)
        text += " Mod";
    return text + " by Team Kelvorth";
}

// The whole console as it should look: background, text rows, scroll mark, input line and
// version line.
static draw_screen_t ConTest_Expected(int width, int height, const std::string &typed) {
    draw_screen_t expected(width, height, DrawTest_PaletteRgb(DRAW_TEST_CONBACK_INDEX));
    // Rounded up, so a height that is no multiple of 8 starts with a row partly above the screen,
    // at a negative y. A height of 200 gives 25 rows from y 0.
    int rows = (height + 7) / 8;
    int y = height - rows * 8;
    // The two bottom rows belong to the input and version lines, and scrolling back gives up one
    // more to the marks: 23 text rows at height 200, or 22.
    int text_rows = rows - 2 - (con_state.backscroll ? 1 : 0);
    // Without backscroll the last text row is the current line. The mark row does not shift the
    // text, it only hides the row it replaces.
    int first = con_state.current_line - (rows - 2) + 1 - con_state.backscroll;
    for (int i = 0; i < text_rows; i++, y += 8)
        expected.String(8, y, ConTest_LineText(first + i));
    if (con_state.backscroll)
        for (int i = 0; i < con_state.line_width; i += 4)
            expected.Char(8 + 8 * i, y, '^');
    expected.String(8, height - 16, "]" + typed);
    expected.Char(8 * (int)(typed.size() + 2), height - 16, 11);
    std::string version = ConTest_Version(con_state.line_width);
    // Ends flush with the right edge: at 38 columns the 39 characters start at x 8 and end at 320,
    // at 78 columns 48 characters run from 256 to 640.
    expected.String(8 * (con_state.line_width - (int)version.size()) + 16, height - 8, version);
    return expected;
}

//==== The full console ========================================================================

TEST(ConDraw, TheConsoleFillsTheScreenAtTwoWidths) {
    static const struct {
        const char *what;
        int         width, height, line_width;
    } cases[] = {
        {"smallest console", 320, 200, 38},
        {"default console",  640, 480, 78},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        if (!ConTest_Start(c.width, c.height, "map kel1m4", &why))
            GTEST_SKIP() << why;
        ASSERT_EQ(con_state.line_width, c.line_width);
        ConTest_PrintLines();
        Con_DrawFull(c.height, 1);
        EXPECT_EQ(con_state.visible_lines, c.height);
        draw_screen_t expected = ConTest_Expected(c.width, c.height, "map kel1m4");
        EXPECT_EQ(DrawTest_Compare(expected, std::string("con_draw_full_") +
                                                 std::to_string(c.width)),
                  0);
        // Drawing edits the input line's own buffer, so the byte under the cursor must be zero
        // again or the typed text would no longer end there.
        EXPECT_EQ(console_lines[0][console_cursor], 0) << "the terminator is back";
        GLTest_CloseWindow();
    }
}

TEST(ConDraw, AScrolledBackConsoleShowsOlderLinesAndTheMarkRow) {
    std::string why;
    if (!ConTest_Start(320, 200, "", &why))
        GTEST_SKIP() << why;
    ConTest_PrintLines();
    // One line back puts the marks where "a warning" would be, so of the three printed lines only
    // "first line" stays visible, just above them.
    con_state.backscroll = 1;
    Con_DrawFull(200, 1);
    EXPECT_EQ(DrawTest_Compare(ConTest_Expected(320, 200, ""), "con_draw_scrolled"), 0);
    GLTest_CloseWindow();
}

TEST(ConDraw, NoLinesDrawNothing) {
    std::string why;
    if (!ConTest_Start(320, 200, "", &why))
        GTEST_SKIP() << why;
    // An arbitrary value that must survive: a draw of zero lines has to return before it stores
    // its height.
    con_state.visible_lines = 17;
    Con_DrawFull(0, 1);
    EXPECT_EQ(con_state.visible_lines, 17);
    EXPECT_EQ(DrawTest_Compare(draw_screen_t(320, 200, {0, 0, 0}), "con_draw_none"), 0);
    GLTest_CloseWindow();
}

//==== The input line ==========================================================================

TEST(ConDraw, ALongInputLineShowsItsEndAtTheCursor) {
    // With the prompt these 199 characters fill bytes 0 to 199, which puts the cursor at 200.
    std::string typed;
    for (int i = 0; i < 199; i++)
        typed += (char)('a' + i % 26);
    std::string why;
    if (!ConTest_Start(320, 200, typed.c_str(), &why))
        GTEST_SKIP() << why;
    Con_DrawFull(200, 1);

    // Cursor at 200, 38 columns: the shown part starts at 200 - 38 + 1.
    draw_screen_t expected(320, 200, DrawTest_PaletteRgb(DRAW_TEST_CONBACK_INDEX));
    std::string   line = "]" + typed;
    // Bytes 163 to 199 fill columns 0 to 36, leaving the last of the 38 columns, at x 304, for the
    // cursor.
    expected.String(8, 184, line.substr(163, 37));
    expected.Char(8 + 8 * 37, 184, 11);
    std::string version = ConTest_Version(38);
    expected.String(8 * (38 - (int)version.size()) + 16, 192, version);
    EXPECT_EQ(DrawTest_Compare(expected, "con_draw_long_input"), 0);
    GLTest_CloseWindow();
}

TEST(ConDraw, AWideConsoleKeepsTheInputLineInsideItsBytes) {
    std::string why;
    if (!ConTest_Start(320, 200, "abc", &why))
        GTEST_SKIP() << why;
    // "-conwidth 2400": 298 columns, more than an input line holds.
    vid.width = vid.conwidth = 2400;
    Con_FitToWidth();
    ASSERT_EQ(con_state.line_width, 298);
    // Con_DrawEditLine is called directly here, so the height that Con_DrawFull would have stored
    // is set by hand.
    con_state.visible_lines = 200;
    // A known filling in the next line reveals any padding or terminator written past the end of
    // the input line.
    memset(console_lines[1], 'Z', CONSOLE_LINE_BYTES);
    // The first cursor sits right after "]abc" and leaves the rest to be padded with spaces; the
    // second is the line's last byte, where no padding fits.
    for (int cursor : {4, CONSOLE_LINE_BYTES - 1}) {
        SCOPED_TRACE(cursor);
        console_cursor = cursor;
        Con_DrawEditLine();
        EXPECT_EQ(console_lines[0][cursor], 0);
        for (int i = cursor + 1; i < CONSOLE_LINE_BYTES; i++)
            ASSERT_EQ(console_lines[0][i], ' ') << i;
        for (int i = 0; i < CONSOLE_LINE_BYTES; i++)
            ASSERT_EQ(console_lines[1][i], 'Z') << "the next line is untouched at " << i;
    }
    GLTest_CloseWindow();
}

TEST(ConDraw, TheInputLineShowsOnlyWhileTheConsoleHasTheKeysOrIsForced) {
    static const struct {
        const char *what;
        int         key_dest, forced;
        bool        shown;
    } cases[] = {
        {"console has the keys", KEYDEST_CONSOLE, 0, true},
        {"game has the keys",    KEYDEST_GAME,    0, false},
        {"forced down",          KEYDEST_MENU,    1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        if (!ConTest_Start(320, 200, "xy", &why))
            GTEST_SKIP() << why;
        // Set after ConTest_Start, which gives the keys to the console and clears the forced flag.
        key_dest = c.key_dest;
        scr_con_forced = c.forced;
        con_state.visible_lines = 200;
        Con_DrawEditLine();
        draw_screen_t expected(320, 200, {0, 0, 0});
        if (c.shown) {
            expected.String(8, 184, "]xy");
            expected.Char(32, 184, 11);
        }
        EXPECT_EQ(DrawTest_Compare(expected, "con_draw_input"), 0);
        GLTest_CloseWindow();
    }
    // The last case leaves this global set, and later tests share it.
    scr_con_forced = 0;
}

//==== Notify and chat lines ===================================================================

TEST(ConDraw, NotifyLinesShowRecentPrintsAndTheChatLine) {
    std::string why;
    if (!ConTest_Start(320, 200, "", &why))
        GTEST_SKIP() << why;
    key_dest = KEYDEST_MESSAGE;
    // Each print is stamped with the clock of its moment, so moving the clock between prints gives
    // the lines different ages.
    host_real_seconds = 10;
    Con_Printf("too old\n");
    host_real_seconds = 12;
    Con_Printf("news one\nnews two\n");
    host_real_seconds = 13.25;                  // 3.25 s after "too old", over 3; glyph 11
    snprintf(chat_text, CHAT_TEXT_BYTES, "hi all");
    // Both start at values the drawing must change, so the checks at the end cannot pass on
    // leftovers.
    con_state.notify_lines = 0;
    scr_clear_notify = 5;
    Con_DrawNotifyLines();

    draw_screen_t expected(320, 200, {0, 0, 0});
    expected.String(8, 0, "news one");
    expected.String(8, 8, "news two");
    expected.String(8, 16, "say:");
    // "say:" takes four cells from x 8, so the typed text follows at 40 and the cursor at 88.
    expected.String(40, 16, "hi all");
    expected.Char(40 + 8 * 6, 16, 11);
    EXPECT_EQ(DrawTest_Compare(expected, "con_draw_notify"), 0);
    // Three rows of 8 pixels: two notify lines and the chat line.
    EXPECT_EQ(con_state.notify_lines, 24);
    EXPECT_EQ(scr_clear_notify, 0);
    chat_text[0] = 0;
    key_dest = KEYDEST_GAME;
    GLTest_CloseWindow();
}
