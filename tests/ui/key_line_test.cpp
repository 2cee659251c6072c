// key_line_test.cpp: the console line (typing, entering, history, completion, scrolling) and
// the chat line of both modes, through the key handler as the window feeds it.
#include <string.h>

#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "render/screen.h"
#include "render/vid.h"
#include "tests/support/test_support.h"
#include "ui/keys.h"

namespace {

// The names share beginnings with the command and the aliases of the completion test: "testcv"
// fits this variable and not testcmd, while "tec" fits both tecvar and the alias tecalias.
cvar_t testcvar = {"testcvar", "0"};
cvar_t tecvar = {"tecvar", "0"};

// Empty because completion needs a command's name, and the tests here never run it.
void Key_TestNothing_f(void) {}

// The console has the keys of a connected client, so entering a line redraws nothing.
void StartLines(int dest = KEYDEST_CONSOLE) {
    Test_StartEngine();
    Key_Init();
    scr_con_forced = 0;
    clstatic.state = CA_CONNECTED;
    key_dest = dest;
    // Last, so that what the start printed is thrown away and a later take returns the test's own
    // output.
    Test_TakeConsole();
}

std::string TakeQueued(void) {
    // The length comes from cursize rather than from a terminating zero. The buffer is emptied
    // afterwards, so the next call returns just what was queued since.
    std::string text((const char *)cmd_buffer.data, (size_t)cmd_buffer.cursize);
    SZ_Reset(&cmd_buffer);
    return text;
}

// One press and release of each key, as a person types.
void Press(int key) {
    // The release matters: a letter that stays down acts once, so without it the second "l" of
    // "Hello" would be lost.
    Key_HandleEvent(key, 1);
    Key_HandleEvent(key, 0);
}

// Capitals go in as a person makes them, with Shift held around the lower-case key: 'H' is Shift
// down, 'h' pressed and released, Shift up. Other characters, "!" among them, are sent as their
// own key number.
void Type(const std::string &text) {
    for (char c : text) {
        bool upper = c >= 'A' && c <= 'Z';
        if (upper)
            Key_HandleEvent(K_SHIFT, 1);
        // The cast keeps a character above 127 from becoming a negative key number where char is
        // signed.
        Press(upper ? c - 'A' + 'a' : (byte)c);
        if (upper)
            Key_HandleEvent(K_SHIFT, 0);
    }
}

// The text between the prompt and the cursor. The cursor counts the prompt, so "]map" with the
// cursor at 4 gives 3 characters; it must be at least 1, or the length would wrap to a huge
// number. Taking the length from the cursor checks cursor and line together.
std::string EditText(void) {
    const char *line = console_lines[console_edit_index];
    return std::string(line + 1, (size_t)(console_cursor - 1));
}

}  // namespace

//==== Typing and entering =====================================================================

TEST(KeyLine, TypingBackspaceAndTheLineEnd) {
    StartLines();
    EXPECT_STREQ(console_lines[0], "]");
    EXPECT_EQ(console_cursor, 1);
    Type("map kel");
    EXPECT_EQ(EditText(), "map kel");
    Press(K_BACKSPACE);
    // The left arrow removes a character just as backspace does: "map kel" loses the "l" to the
    // first key and the "e" to this one.
    Press(K_LEFTARROW);
    EXPECT_EQ(EditText(), "map k");
    // Twice as many as the five characters left, so the later ones meet a line that holds nothing
    // but the prompt.
    for (int i = 0; i < 10; i++)
        Press(K_BACKSPACE);
    EXPECT_EQ(console_cursor, 1) << "never onto the prompt";
    EXPECT_EQ(console_lines[console_edit_index][0], ']');

    // Keys that are no text change nothing.
    static const int others[] = {K_INS, K_DEL, K_F3, K_RIGHTARROW, K_CAPSLOCK, K_SHIFT, 200};
    for (int key : others)
        Press(key);
    EXPECT_EQ(console_cursor, 1);

    // 254 characters fit; the 255th and all after it are ignored.
    for (int i = 0; i < 300; i++)
        Key_EditConsoleLine('a' + i % 26);
    // The prompt and 254 characters put the cursor on the last byte of the buffer, which has to
    // stay free for the terminating zero.
    EXPECT_EQ(console_cursor, CONSOLE_LINE_BYTES - 1);
    EXPECT_EQ(strlen(console_lines[console_edit_index]), (size_t)CONSOLE_LINE_BYTES - 1);
    EXPECT_EQ(console_lines[console_edit_index][CONSOLE_LINE_BYTES - 1], 0);
}

TEST(KeyLine, OutsideWritesToTheIndicesAreBroughtBack) {
    static const struct {
        const char *what;
        int         edit, cursor;
    } cases[] = {
        {"cursor far past the line", 0, 100000},
        {"cursor on the prompt", 0, 0},
        {"negative cursor", 0, -5},
        {"edit index past the lines", 40, 1},
        {"negative edit index", -3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StartLines();
        // Set after StartLines, which would otherwise put the indices back in order itself.
        console_edit_index = c.edit;
        console_cursor = c.cursor;
        Type("ab");
        Press(K_ENTER);
        // Just the ranges are checked, not where the indices land: the rule is that typing and
        // entering leave both of them usable, whatever they were before.
        EXPECT_GE(console_edit_index, 0);
        EXPECT_LT(console_edit_index, MAX_CONSOLE_LINES);
        EXPECT_GE(console_cursor, 1);
        EXPECT_LT(console_cursor, CONSOLE_LINE_BYTES);
    }
}

TEST(KeyLine, EnterQueuesTheTextAndPrintsTheLine) {
    StartLines();
    Type("echo Hi there");
    Press(K_BACKSPACE);
    Press(K_ENTER);
    // What is queued has no prompt and ends in a line break, ready to run; what is printed keeps
    // the prompt, as it stood on the screen.
    EXPECT_EQ(TakeQueued(), "echo Hi ther\n");
    EXPECT_EQ(Test_TakeConsole(), "]echo Hi ther\n");
    // Entering moves on to the next line and sets the history index to it, so the first up arrow
    // starts from the line just entered.
    EXPECT_EQ(console_edit_index, 1);
    EXPECT_EQ(console_history_index, 1);
    EXPECT_EQ(console_cursor, 1);
    EXPECT_STREQ(console_lines[1], "]");

    // An empty line is entered too; the index wraps after the last line.
    for (int i = 0; i < MAX_CONSOLE_LINES - 1; i++)
        Press(K_ENTER);
    // The Enter above and these MAX_CONSOLE_LINES - 1 make one full round, back to index 0.
    EXPECT_EQ(console_edit_index, 0);
    EXPECT_EQ(TakeQueued(), std::string(MAX_CONSOLE_LINES - 1, '\n'));
}

TEST(KeyLine, EnterWhileDisconnectedRedrawsSafely) {
    // Without a screen the redraw does nothing; the command still goes out whole.
    StartLines();
    // Must follow StartLines, which sets the state to connected.
    clstatic.state = CA_DISCONNECTED;
    Type("echo x");
    Press(K_ENTER);
    EXPECT_EQ(TakeQueued(), "echo x\n");
}

//==== History =================================================================================

TEST(KeyLine, HistoryWalksBackAndForth) {
    StartLines();
    for (const char *line : {"one", "two", "three"}) {
        Type(line);
        Press(K_ENTER);
    }
    // Throws away the three entered lines, so that the take further down holds the edited line
    // alone.
    TakeQueued();
    // An unfinished line is not kept: the first up arrow writes "three" over it, and going down
    // past the newest shows an empty line, not the draft.
    Type("draft");
    static const struct {
        int         key;
        const char *shown;
    } steps[] = {
        {K_UPARROW, "three"}, {K_UPARROW, "two"}, {K_UPARROW, "one"},
        {K_UPARROW, "one"},   // beyond the oldest stays on the oldest
        {K_UPARROW, "one"},   {K_DOWNARROW, "two"}, {K_DOWNARROW, "three"},
        {K_DOWNARROW, ""},    // past the newest: an empty line
        {K_DOWNARROW, ""},    {K_UPARROW, "three"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.shown);
        Press(s.key);
        EXPECT_EQ(EditText(), s.shown);
        // A recalled line is copied with its prompt, which EditText skips and so would not miss.
        EXPECT_EQ(console_lines[console_edit_index][0], ']');
    }
    // A recalled line can be edited and entered; the old entry stays as it was.
    Type("!");
    Press(K_ENTER);
    EXPECT_EQ(TakeQueued(), "three!\n");
    // The edited copy became an entry of its own, so "three!" comes first and the untouched
    // "three" right behind it.
    Press(K_UPARROW);
    EXPECT_EQ(EditText(), "three!");
    Press(K_UPARROW);
    EXPECT_EQ(EditText(), "three");
}

TEST(KeyLine, HistoryKeepsTheLast31Lines) {
    StartLines();
    for (int i = 0; i < 40; i++) {
        Type("line" + std::to_string(i));
        Press(K_ENTER);
    }
    for (int i = 39; i >= 9; i--) {
        Press(K_UPARROW);
        EXPECT_EQ(EditText(), "line" + std::to_string(i));
    }
    Press(K_UPARROW);
    EXPECT_EQ(EditText(), "line9") << "the oldest of 31";
    // The extra up arrow above was not counted, so one step down already leads from "line9" to
    // "line10".
    Press(K_DOWNARROW);
    EXPECT_EQ(EditText(), "line10");
}

TEST(KeyLine, UpWithoutHistoryLeavesAnEmptyLine) {
    StartLines();
    Type("abc");
    // The up arrow clears what was typed even though there is nothing to recall.
    Press(K_UPARROW);
    EXPECT_EQ(EditText(), "");
    Press(K_DOWNARROW);
    EXPECT_EQ(EditText(), "");
}

//==== Completion ==============================================================================

TEST(KeyLine, TabCompletesCommandsThenVariablesThenAliases) {
    StartLines();
    Cmd_AddCommand("testcmd", Key_TestNothing_f);
    Cvar_RegisterVariable(&testcvar);
    Cvar_RegisterVariable(&tecvar);
    // Aliases are made by a command, so they pass through the buffer and exist only after it has
    // been executed.
    Cbuf_AddText("alias testalias echo hi\nalias tealias echo ho\nalias tecalias echo hu\n");
    Cbuf_ExecutePending();
    // The kinds are searched in a fixed order and the first match wins. "test" begins testcmd,
    // testcvar and testalias, and the command is taken; "tec" begins tecvar and tecalias, and the
    // variable is taken. A completed name gains a blank, ready for an argument.
    static const struct {
        const char *what;
        const char *typed;
        const char *completed;
    } cases[] = {
        {"a command before a variable", "test", "testcmd "},
        {"a variable when no command matches", "testcv", "testcvar "},
        {"a variable before an alias", "tec", "tecvar "},
        {"an alias when nothing else does", "tea", "tealias "},
        {"the whole name typed gains the blank", "testcmd", "testcmd "},
        {"case counts", "TESTC", "TESTC"},
        {"no match leaves the text", "zzz", "zzz"},
        {"an empty line stays empty", "", ""},
        {"a text with arguments matches no name", "testcmd 1", "testcmd 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the lines without a new engine, so the names registered above stay for all rows.
        Key_InitLines();
        for (const char *t = c.typed; *t; t++)
            Key_EditConsoleLine((byte)*t);
        Key_EditConsoleLine(K_TAB);
        EXPECT_EQ(EditText(), c.completed);
        // One more than the text, for the prompt.
        EXPECT_EQ(console_cursor, (int)strlen(c.completed) + 1);
    }
}

TEST(KeyLine, CompletionOfALongNameStaysInTheLine) {
    StartLines();
    // Static, so the characters outlive the test should the command list still point at them.
    static std::string name(400, 'n');
    Cmd_AddCommand(name.c_str(), Key_TestNothing_f);
    Type("nn");
    Press(K_TAB);
    // The name of 400 characters cannot fit, so it is cut to leave room for the blank and the
    // terminating zero. The two checks below find the zero at the cursor and the blank right
    // before it.
    EXPECT_LT(console_cursor, CONSOLE_LINE_BYTES);
    EXPECT_EQ(console_lines[console_edit_index][console_cursor], 0);
    EXPECT_EQ(console_lines[console_edit_index][console_cursor - 1], ' ');
    Type("x");                      // the line is full: ignored, nothing written past it
    EXPECT_LT(console_cursor, CONSOLE_LINE_BYTES);
}

//==== Scrolling ===============================================================================

class KeyLineScroll : public ::testing::Test {
protected:
    void SetUp() override {
        StartLines();
        // Unbound wheel keys print a hint, and a new console line moves a scrolled view.
        Key_AssignBinding(K_MWHEELUP, "");
        Key_AssignBinding(K_MWHEELDOWN, "");
        vid.height = 200;
        con_state.visible_lines = 200;      // 25 rows
        con_state.backscroll = 0;
    }
    // The key states are shared by all tests, so Ctrl is let go here however a test ended.
    void TearDown() override { Key_HandleEvent(K_CTRL, 0); }
    // Ctrl has to be down while the key's press is handled, since it is the key's state at that
    // moment that changes the step.
    static void WithCtrl(int key) {
        Key_HandleEvent(K_CTRL, 1);
        Press(key);
        Key_HandleEvent(K_CTRL, 0);
    }
};

TEST_F(KeyLineScroll, StepsByKey) {
    // Rows are the visible height divided by 8. At 200 there are 25 rows: a page step is 1 and
    // half the rows are 25 / 2 = 12, so Home goes from 3 to 15. At 240 there are 30 rows and a
    // page step is 2. Results below 0 stop at 0, as End does from 3, and a height of 4 gives no
    // rows and no step.
    static const struct {
        const char *what;
        int         visible, start;
        int         key;
        bool        ctrl;
        int         expected;
    } cases[] = {
        {"page up, one line", 200, 0, K_PGUP, false, 1},
        {"wheel up", 200, 0, K_MWHEELUP, false, 1},
        {"page up on a tall console, two lines", 240, 0, K_PGUP, false, 2},
        {"ctrl page up, half the rows", 200, 0, K_PGUP, true, 12},
        {"page down", 200, 5, K_PGDN, false, 4},
        {"wheel down on a tall console", 240, 5, K_MWHEELDOWN, false, 3},
        {"ctrl page down below the bottom", 200, 5, K_PGDN, true, 0},
        {"page down at the bottom stays", 200, 0, K_PGDN, false, 0},
        {"home, half the rows", 200, 3, K_HOME, false, 15},
        {"end, half the rows back", 200, 20, K_END, false, 8},
        {"end past the bottom", 200, 3, K_END, false, 0},
        {"ctrl end, the bottom", 200, 300, K_END, true, 0},
        {"no rows, no step", 4, 0, K_HOME, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        con_state.visible_lines = c.visible;
        con_state.backscroll = c.start;
        if (c.ctrl)
            WithCtrl(c.key);
        else
            Press(c.key);
        EXPECT_EQ(con_state.backscroll, c.expected);
    }
    // Checked once after all rows, since a key that typed would have left its character in the
    // same line.
    EXPECT_EQ(console_cursor, 1) << "scrolling types nothing";
}

TEST_F(KeyLineScroll, ClampedToTheTextRing) {
    // The furthest the view may go back: all lines of the ring less the rows of the whole screen,
    // here 200 / 8 = 25, less one.
    int limit = con_state.total_lines - vid.height / 8 - 1;
    con_state.backscroll = limit - 1;
    // The first press reaches the limit, the second would pass it.
    Press(K_PGUP);
    Press(K_PGUP);
    EXPECT_EQ(con_state.backscroll, limit);
    // A screen taller than the ring: the view stays at the bottom, never below it.
    vid.height = 8 * (con_state.total_lines + 10);
    // The limit is now total_lines - (total_lines + 10) - 1 = -11, and the view must go to 0
    // rather than to that.
    Press(K_PGUP);
    EXPECT_EQ(con_state.backscroll, 0);
}

TEST_F(KeyLineScroll, CtrlHomeShowsTheOldestTextOnTop) {
    Cbuf_AddText("clear\n");
    Cbuf_ExecutePending();
    for (int i = 0; i < 100; i++)
        Con_Printf("line %d\n", i);
    // Where "line 0" is in the ring.
    int oldest = -1;
    // Looks back 120 line numbers, which covers the 100 lines just printed.
    for (int n = con_state.current_line - 120; n <= con_state.current_line; n++) {
        // In C++ the remainder of a negative number is negative, so a second step brings it into
        // the ring: -3 becomes total_lines - 3.
        int row = ((n % con_state.total_lines) + con_state.total_lines) % con_state.total_lines;
        // Compares a fixed 7 bytes, so a row needs no terminating zero.
        if (memcmp(con_state.text + row * con_state.line_width, "line 0 ", 7) == 0)
            oldest = n;
    }
    ASSERT_GE(oldest, 0);
    WithCtrl(K_HOME);
    EXPECT_EQ(con_state.backscroll, con_state.current_line - oldest - 25 + 3);

    // Text that fits on one screen does not scroll.
    Cbuf_AddText("clear\n");
    Cbuf_ExecutePending();
    Con_Printf("short\n");
    WithCtrl(K_HOME);
    EXPECT_EQ(con_state.backscroll, 0);
}

TEST_F(KeyLineScroll, CtrlHomeEarlyInARunReadsNoRowBeforeTheFirst) {
    // A ring whose line numbers have not yet come round: the scan would start far below 0.
    Cbuf_AddText("clear\n");
    Cbuf_ExecutePending();
    // Set by hand after the clear, so a look back through the whole ring would begin at a negative
    // line number.
    con_state.current_line = 5;
    con_state.visible_lines = 32;           // 4 rows
    // Row 2 becomes the oldest text, since the clear left the others blank. The result is 5 - 2 -
    // 4 + 3 = 2.
    memcpy(con_state.text + 2 * con_state.line_width, "old", 3);
    WithCtrl(K_HOME);
    EXPECT_EQ(con_state.backscroll, 5 - 2 - 4 + 3);
}

TEST_F(KeyLineScroll, NoConsoleTextNoScroll) {
    Con_ResetState();
    // On 25 rows this key moves the view by 1 in the table above; with the console's state reset
    // it must not move it at all.
    Press(K_PGUP);
    WithCtrl(K_HOME);
    EXPECT_EQ(con_state.backscroll, 0);
}

//==== Chat line ===============================================================================

TEST(KeyLine, ChatSendsInBothModes) {
    static const struct {
        const char *what;
        const char *command;
        const char *typed;
        const char *queued;
    } cases[] = {
        {"to everybody", "messagemode", "Hello all", "say \"Hello all\"\n"},
        {"to the team", "messagemode2", "go left", "say_team \"go left\"\n"},
        {"an empty text is sent too", "messagemode", "", "say \"\"\n"},
        {"a quote cannot end the text early", "messagemode", "a\";trap;\"",
         "say \"a';trap;'\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts in the game, so that it is the command itself that gives the keys to the chat
        // line.
        StartLines(KEYDEST_GAME);
        Cbuf_AddText(c.command);
        Cbuf_AddText("\n");
        Cbuf_ExecutePending();
        ASSERT_EQ(key_dest, KEYDEST_MESSAGE);
        for (const char *t = c.typed; *t; t++) {
            // A double quote is typed as Shift with the apostrophe key. The queued text has single
            // quotes in those places, so the typed ones cannot close the quoted word and let
            // "trap" run as a command of its own.
            if (*t == '"') {
                Key_HandleEvent(K_SHIFT, 1);
                Press('\'');
                Key_HandleEvent(K_SHIFT, 0);
            } else {
                Type(std::string(1, *t));
            }
        }
        Press(K_ENTER);
        EXPECT_EQ(TakeQueued(), c.queued);
        // Sending gives the keys back to the game and empties the text, so the next message does
        // not begin with this one.
        EXPECT_EQ(key_dest, KEYDEST_GAME);
        EXPECT_STREQ(chat_text, "");
        EXPECT_EQ(chat_length, 0);
    }
}

TEST(KeyLine, ChatEditingAndItsLimit) {
    StartLines(KEYDEST_MESSAGE);
    Press(K_BACKSPACE);                     // nothing to remove
    EXPECT_STREQ(chat_text, "");
    Type("abc");
    Press(K_BACKSPACE);
    EXPECT_STREQ(chat_text, "ab");
    static const int others[] = {K_TAB, K_UPARROW, K_F1, K_PGUP, 200};
    for (int key : others)
        Key_EditChatLine(key);
    EXPECT_STREQ(chat_text, "ab");

    for (int i = 0; i < 40; i++)
        Key_EditChatLine('x');
    // "ab" is already there, so 29 of the 40 fit and the rest are ignored; the last byte stays for
    // the terminating zero.
    EXPECT_EQ(chat_length, CHAT_TEXT_BYTES - 1) << "the 32nd character is ignored";
    EXPECT_EQ(strlen(chat_text), (size_t)CHAT_TEXT_BYTES - 1);

    // A length written from outside is brought back before it indexes the text.
    chat_length = 1000;
    Key_EditChatLine('y');
    EXPECT_LT(chat_length, CHAT_TEXT_BYTES);
    chat_length = -4;
    Key_EditChatLine(K_BACKSPACE);
    EXPECT_GE(chat_length, 0);

    // Escape drops the message: the text is emptied and nothing is queued.
    Press(K_ESCAPE);
    EXPECT_EQ(key_dest, KEYDEST_GAME);
    EXPECT_STREQ(chat_text, "");
    EXPECT_EQ(TakeQueued(), "");
}
