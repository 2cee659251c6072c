// key_line.cpp: the two line editors that text keys reach: the console input line with its
// history, completion and scrolling keys, and the chat line of "messagemode".
// The console's text ring and its drawing are the console's; key routing is key_main.cpp's.
#include "ui/keys.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"

//==== Limits ==================================================================================

#define CONSOLE_LAST_CURSOR (CONSOLE_LINE_BYTES - 1)   // the terminator's place: 254 typed
#define CHAT_MAX_LENGTH     (CHAT_TEXT_BYTES - 1)
#define CONSOLE_WIDE_ROWS   30      // from this many rows on, a plain scroll step is 2 lines

//==== State ===================================================================================

char console_lines[MAX_CONSOLE_LINES][CONSOLE_LINE_BYTES];
int  console_edit_index;
int  console_history_index;
int  console_cursor;
char chat_text[CHAT_TEXT_BYTES];
int  chat_length;

//==== Static helpers ==========================================================================

static int Key_NextLine(int index, int step) {
    return (index + step + MAX_CONSOLE_LINES) % MAX_CONSOLE_LINES;
}

static bool Key_LineHasText(int index) {
    return console_lines[index][1] != 0;
}

// Others write the indices too (the console toggle empties the line); a value out of its
// range is brought back before it indexes the lines.
static char *Key_EditLine(void) {
    if (console_edit_index < 0 || console_edit_index >= MAX_CONSOLE_LINES)
        console_edit_index = 0;
    if (console_history_index < 0 || console_history_index >= MAX_CONSOLE_LINES)
        console_history_index = console_edit_index;
    if (console_cursor < 1)
        console_cursor = 1;
    if (console_cursor > CONSOLE_LAST_CURSOR)
        console_cursor = CONSOLE_LAST_CURSOR;
    char *line = console_lines[console_edit_index];
    line[0] = ']';
    line[console_cursor] = 0;       // the text is what lies before the cursor
    return line;
}

static void Key_EmptyEditLine(char *line) {
    line[0] = ']';
    line[1] = 0;
    console_cursor = 1;
}

// Copies a history line, prompt included, over the edit line; the cursor goes to its end.
static void Key_TakeHistoryLine(char *line, int index) {
    COM_StrCopyN(line, console_lines[index], CONSOLE_LAST_CURSOR);
    console_cursor = COM_StrLength(line);
    if (console_cursor < 1)
        Key_EmptyEditLine(line);
}

static void Key_EnterLine(char *line) {
    char command[CONSOLE_LINE_BYTES + 1];
    COM_Format("Key_EnterLine", command, sizeof(command) - 1, "%s\n", line + 1);
    Cbuf_AddText(command);
    Con_Printf("%s\n", line);
    console_edit_index = Key_NextLine(console_edit_index, 1);
    console_history_index = console_edit_index;
    Key_EmptyEditLine(console_lines[console_edit_index]);
    if (clstatic.state == CA_DISCONNECTED)
        SCR_RefreshScreen();        // the typed command shows before it runs
}

static void Key_CompleteLine(char *line) {
    const char *partial = line + 1;
    if (!partial[0])
        return;
    const char *name = Cmd_CompleteName(partial);
    if (!name)
        name = Cvar_CompleteName(partial);
    if (!name)
        name = Cmd_CompleteAliasName(partial);
    if (!name)
        return;
    // A name too long for the line is cut so that its blank and the terminator still fit.
    COM_StrCopyN(line + 1, name, CONSOLE_LAST_CURSOR - 2);
    int length = COM_StrLength(line);
    line[length++] = ' ';
    line[length] = 0;
    console_cursor = length;
}

static void Key_HistoryBack(char *line) {
    do {
        console_history_index = Key_NextLine(console_history_index, -1);
    } while (console_history_index != console_edit_index &&
             !Key_LineHasText(console_history_index));
    if (console_history_index == console_edit_index) {
        // Come round: the oldest line with text, so that stepping on past it stays there.
        int oldest = Key_NextLine(console_edit_index, 1);
        while (oldest != console_edit_index && !Key_LineHasText(oldest))
            oldest = Key_NextLine(oldest, 1);
        console_history_index = oldest != console_edit_index
                                    ? oldest
                                    : Key_NextLine(console_edit_index, 1);
    }
    Key_TakeHistoryLine(line, console_history_index);
}

static void Key_HistoryForward(char *line) {
    if (console_history_index == console_edit_index)
        return;
    do {
        console_history_index = Key_NextLine(console_history_index, 1);
    } while (console_history_index != console_edit_index &&
             !Key_LineHasText(console_history_index));
    if (console_history_index == console_edit_index)
        Key_EmptyEditLine(line);
    else
        Key_TakeHistoryLine(line, console_history_index);
}

static bool Key_RowIsBlank(int line) {
    int         row = ((line % con_state.total_lines) + con_state.total_lines) %
                      con_state.total_lines;
    const char *text = con_state.text + row * con_state.line_width;
    for (int i = 0; i < con_state.line_width; i++)
        if (text[i] != ' ')
            return false;
    return true;
}

// CTRL+HOME: the oldest text becomes the top row, when it is not on the screen already. Only
// line numbers from 0 on were ever written: the scan never starts below the first one.
static void Key_ScrollToOldest(int rows) {
    int first = con_state.current_line - con_state.total_lines + 1;
    if (first < 0)
        first = 0;
    int line = first;
    while (line < con_state.current_line && Key_RowIsBlank(line))
        line++;
    if (line < con_state.current_line - rows + 3)
        con_state.backscroll = con_state.current_line - line - rows + 3;
}

// The scroll keys; false for every other key. The limit comes first, so a window taller
// than the text ring leaves the view at the bottom rather than below it.
static bool Key_Scroll(int key) {
    if (key != K_PGUP && key != K_MWHEELUP && key != K_PGDN && key != K_MWHEELDOWN &&
        key != K_HOME && key != K_END)
        return false;
    if (!con_state.text || con_state.total_lines < 1 || con_state.line_width < 1)
        return true;

    int  rows = con_state.visible_lines / 8;
    bool ctrl = key_is_down[K_CTRL] != 0;
    int  step = ctrl ? rows / 2 : (rows >= CONSOLE_WIDE_ROWS ? 2 : 1);
    switch (key) {
    case K_PGUP:
    case K_MWHEELUP:
        con_state.backscroll += step;
        break;
    case K_PGDN:
    case K_MWHEELDOWN:
        con_state.backscroll -= step;
        break;
    case K_HOME:
        if (ctrl)
            Key_ScrollToOldest(rows);
        else
            con_state.backscroll += rows / 2;
        break;
    default:                        // K_END
        con_state.backscroll = ctrl ? 0 : con_state.backscroll - rows / 2;
        break;
    }
    int limit = con_state.total_lines - vid.height / 8 - 1;
    if (con_state.backscroll > limit)
        con_state.backscroll = limit;
    if (con_state.backscroll < 0)
        con_state.backscroll = 0;
    return true;
}

//==== Entry points ============================================================================

void Key_InitLines(void) {
    for (auto &line : console_lines) {
        line[0] = ']';
        line[1] = 0;
    }
    console_edit_index = 0;
    console_history_index = 0;
    console_cursor = 1;
    chat_text[0] = 0;
    chat_length = 0;
}

void Key_EditConsoleLine(int key) {
    char *line = Key_EditLine();
    switch (key) {
    case K_ENTER:
        Key_EnterLine(line);
        return;
    case K_TAB:
        Key_CompleteLine(line);
        return;
    case K_BACKSPACE:
    case K_LEFTARROW:
        if (console_cursor > 1)
            line[--console_cursor] = 0;
        return;
    case K_UPARROW:
        Key_HistoryBack(line);
        return;
    case K_DOWNARROW:
        Key_HistoryForward(line);
        return;
    default:
        break;
    }
    if (Key_Scroll(key))
        return;
    if (key < 32 || key > 126 || console_cursor >= CONSOLE_LAST_CURSOR)
        return;
    line[console_cursor++] = (char)key;
    line[console_cursor] = 0;
}

void Key_EditChatLine(int key) {
    if (chat_length < 0 || chat_length > CHAT_MAX_LENGTH)
        chat_length = 0;
    chat_text[chat_length] = 0;
    switch (key) {
    case K_ENTER: {
        // A double quote would end the quoted text early and let the rest of the line run as
        // commands: it goes out as an apostrophe.
        char text[CHAT_TEXT_BYTES];
        for (int i = 0; i <= chat_length; i++)
            text[i] = chat_text[i] == '"' ? '\'' : chat_text[i];
        char command[CHAT_TEXT_BYTES + 16];
        COM_Format("Key_EditChatLine", command, sizeof(command) - 1, "%s \"%s\"\n",
                   chat_to_team ? "say_team" : "say", text);
        Cbuf_AddText(command);
    }
        [[fallthrough]];
    case K_ESCAPE:
        key_dest = KEYDEST_GAME;
        chat_length = 0;
        chat_text[0] = 0;
        return;
    case K_BACKSPACE:
        if (chat_length > 0)
            chat_text[--chat_length] = 0;
        return;
    default:
        break;
    }
    if (key < 32 || key > 126 || chat_length >= CHAT_MAX_LENGTH)
        return;
    chat_text[chat_length++] = (char)key;
    chat_text[chat_length] = 0;
}
