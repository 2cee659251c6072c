// con_draw.cpp: draws the console: its background, the rows of its text ring, the input line
// and the version line, and the notify lines with the chat line at the top of the game view.
// The text ring and printing are core/con_main.cpp's; the input line's editing is the keys'.
#include "core/console.h"
#include "core/host_state.h"
#include "render/draw.h"
#include "render/render.h"
#include "ui/keys.h"

//==== Limits ==================================================================================

#define CON_DRAW_ROW_MAX   1024     // characters of a drawn row: a console 8208 pixels wide
#define CON_GAME_VERSION   3.08
#define CON_ENGINE_VERSION 1.09
#define CON_CREDIT         " by Team Kelvorth"   // short enough for the narrowest console
#define CON_SCROLL_MARK    '^'

//==== State ===================================================================================

static char con_draw_row[CON_DRAW_ROW_MAX + 1];     // one row, terminated for Draw_String

//==== Static helpers ==========================================================================

// The cursor glyph of this moment: it blinks four times a second.
static int Con_CursorGlyph(void) {
    return CON_CURSOR_GLYPH + (COM_FloatToInt(host_real_seconds * 4) & 1);
}

// count characters of text (which holds no zero byte among them) at column 0 of row y.
static void Con_DrawRow(int y, const char *text, int count) {
    if (count > CON_DRAW_ROW_MAX)
        count = CON_DRAW_ROW_MAX;
    if (count < 0)
        count = 0;
    COM_MemCopy(con_draw_row, text, count);
    con_draw_row[count] = 0;
    Draw_String(8, y, con_draw_row);
}

static const char *Con_TextRow(int line) {
    if (line < 0)
        line = 0;
    return con_state.text + (line % con_state.total_lines) * con_state.line_width;
}

static void Con_DrawScrollMark(int y) {
    int count = con_state.line_width < CON_DRAW_ROW_MAX ? con_state.line_width : CON_DRAW_ROW_MAX;
    for (int i = 0; i < count; i++)
        con_draw_row[i] = i % 4 == 0 ? CON_SCROLL_MARK : ' ';
    con_draw_row[count] = 0;
    Draw_String(8, y, con_draw_row);
}

// Right-aligned under the input line, one column further right than the text.
static void Con_DrawVersion(int y) {
    char text[128];
    int  length = COM_Format("Con_DrawVersion", text, sizeof(text) - 1, "(Kelvane %4.2f) %4.2f --",
                             CON_GAME_VERSION, CON_ENGINE_VERSION);
    if (con_state.line_width >= length + 28)
        COM_StrAppend(text, " Modified");
    else if (con_state.line_width >= length + 23)
        COM_StrAppend(text, " Mod");
    COM_StrAppend(text, CON_CREDIT);
    Draw_String(8 * (con_state.line_width - COM_StrLength(text)) + 16, y, text);
}

//==== Entry points ============================================================================

void Con_DrawFull(int lines, int draw_input) {
    if (lines < 1 || vid.height < 1 || !con_state.text)
        return;
    Draw_ConsoleBack(lines);
    con_state.visible_lines = (int)((int64_t)lines * vid.conheight / vid.height);

    int rows = (con_state.visible_lines + 7) / 8;
    int y = con_state.visible_lines - rows * 8;     // the top row may be cut
    int text_rows = rows - 2;                       // then the input and the version line
    int first = con_state.current_line - text_rows + 1 - con_state.backscroll;
    if (con_state.backscroll)
        text_rows--;                                // the scroll mark takes the last row
    for (int i = 0; i < text_rows; i++, y += 8)
        Con_DrawRow(y, Con_TextRow(first + i), con_state.line_width);
    if (con_state.backscroll)
        Con_DrawScrollMark(y);
    if (draw_input)
        Con_DrawEditLine();
    Con_DrawVersion(con_state.visible_lines - 8);
}

void Con_DrawEditLine(void) {
    if (key_dest != KEYDEST_CONSOLE && !scr_con_forced)
        return;
    int cursor = console_cursor;
    if (cursor < 1 || cursor >= CONSOLE_LINE_BYTES ||
        console_edit_index < 0 || console_edit_index >= MAX_CONSOLE_LINES)
        return;
    char *text = console_lines[console_edit_index];
    // The line holds 256 bytes whatever "-conwidth" makes the line width: blanks and the
    // shown part stay inside it.
    int width = con_state.line_width;
    text[cursor] = (char)Con_CursorGlyph();
    for (int i = cursor + 1; i < width && i < CONSOLE_LINE_BYTES; i++)
        text[i] = ' ';
    int start = cursor >= width ? cursor - width + 1 : 0;
    int count = width < CONSOLE_LINE_BYTES - start ? width : CONSOLE_LINE_BYTES - start;
    Con_DrawRow(con_state.visible_lines - 16, text + start, count);
    text[cursor] = 0;
}

void Con_DrawNotifyLines(void) {
    if (!con_state.text)
        return;
    int y = 0;
    for (int line = con_state.current_line - (CON_NOTIFY_LINES - 1);
         line <= con_state.current_line; line++) {
        if (line < 0)
            continue;
        float begun = con_state.notify_times[line % CON_NOTIFY_LINES];
        if (begun == 0 || host_real_seconds - begun > con_notifytime.value)
            continue;
        Con_DrawRow(y, Con_TextRow(line), con_state.line_width);
        scr_clear_notify = 0;
        y += 8;
    }

    if (key_dest == KEYDEST_MESSAGE) {
        scr_clear_notify = 0;
        Draw_ColoredString(0, y, "say:");
        int length = 0;
        while (length < CHAT_TEXT_BYTES - 1 && chat_text[length])
            length++;
        COM_MemCopy(con_draw_row, chat_text, length);
        con_draw_row[length] = 0;
        Draw_String(40, y, con_draw_row);
        Draw_Char(40 + 8 * length, y, Con_CursorGlyph());
        y += 8;
    }
    if (y > con_state.notify_lines)
        con_state.notify_lines = y;
}
