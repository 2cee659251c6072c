// con_main.cpp: the console's text ring and its layout, printing in all its forms, centred
// text and separator lines, and the console commands. The log file is in con_log.cpp; the
// drawing of the console is render/con_draw.cpp's.
// Reads up: the screen's size (vid) for the line width and the scroll limit, the client's
// state and game type, and the key destination that "toggleconsole" and the chat commands set.
// Calls up: the screen update, once per print before the client is signed on (so loading
// shows its progress), and the end of the loading suspension from "toggleconsole".
#include "core/console.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/fs.h"
#include "core/host_state.h"
#include "core/mem.h"
#include "core/sys.h"
#include "render/render.h"
#include "sound/sound.h"
#include "ui/keys.h"
#include "ui/menu.h"

//==== Limits ==================================================================================

#define CON_NO_VIDEO_WIDTH   38     // line width while there is no video
#define CON_CENTER_MAX_PAD   20     // blanks in front of a centred line at most
#define CON_SEPARATOR_MAX    40
#define CON_LOG_NAME         "/vconsole.log"

// The whole game directory always fits in front of the log's name, so the file deleted at
// start-up and the file written are always the same one.
static_assert(MAX_OSPATH - 1 + sizeof(CON_LOG_NAME) <= CON_LOG_PATH, "log path too short");

//==== State ===================================================================================

conbuffer_t con_state;
void (*con_print_hook)(const char *text);

cvar_t con_notifytime = {"con_notifytime", "3"};
cvar_t con_logcenterprint = {"con_logcenterprint", "1"};
cvar_t con_logtime = {"con_logtime", "0"};

static int  con_in_refresh;         // the screen refresh of a print is running
static int  con_return_pending;     // a '\r' was printed: the next text starts the line afresh
static char con_last_centered[CON_PRINT_BYTES];
static char con_log_path[CON_LOG_PATH];     // built once at start-up with "-condebug"
static char con_separator[CON_SEPARATOR_MAX + 2];
static char con_fit_scratch[CON_TEXT_BYTES]; // the old text while the layout changes

//==== Layout helpers ==========================================================================

static char *Con_Row(int line) {
    int row = line % con_state.total_lines;
    if (row < 0)
        row += con_state.total_lines;
    return con_state.text + row * con_state.line_width;
}

static void Con_NewLine(void) {
    // A scrolled-back view keeps showing the same text while new lines arrive.
    if (con_state.backscroll)
        con_state.backscroll++;
    int limit = con_state.total_lines - vid.height / 8 - 1;
    if (con_state.backscroll > limit)
        con_state.backscroll = limit;
    // After the upper limit: a window taller than the ring must not leave it negative.
    if (con_state.backscroll < 0)
        con_state.backscroll = 0;
    con_state.column = 0;
    con_state.current_line++;
    COM_MemFill(Con_Row(con_state.current_line), ' ', con_state.line_width);
}

static int Con_IsWordByte(byte c) {
    return c > 32 && c < 128;
}

// Length of the word at text, at most the line width: the run of bytes 33 to 127.
static int Con_WordLength(const byte *text) {
    int length = 0;
    while (length < con_state.line_width && Con_IsWordByte(text[length]))
        length++;
    return length;
}

void Con_PutText(const char *text) {
    if (!con_state.initialized || clstatic.state == CA_DEDICATED)
        return;
    const byte *c = (const byte *)text;
    int         highlight = 0;
    if (c[0] == 1) {
        S_LocalSound("misc/talk.wav");
        highlight = CON_HIGHLIGHT;
        c++;
    } else if (c[0] == 2) {
        highlight = CON_HIGHLIGHT;
        c++;
    }

    for (const byte *start = c; *c; c++) {
        // Measured where a word starts only: a word that fits on a line moves to the next
        // one, and a longer one runs on to the line's end, its tail included.
        int length = c == start || !Con_IsWordByte(c[-1]) ? Con_WordLength(c) : 0;
        if (length < con_state.line_width && con_state.column + length > con_state.line_width)
            con_state.column = 0;
        if (con_return_pending) {
            con_state.current_line--;
            con_return_pending = 0;
        }
        if (con_state.column == 0) {
            Con_NewLine();
            con_state.notify_times[con_state.current_line % CON_NOTIFY_LINES] =
                (float)host_real_seconds;
        }

        if (*c == '\n') {
            con_state.column = 0;
            continue;
        }
        if (*c == '\r') {
            con_state.column = 0;
            con_return_pending = 1;
            continue;
        }
        Con_Row(con_state.current_line)[con_state.column] = (char)(*c | highlight);
        if (++con_state.column >= con_state.line_width)
            con_state.column = 0;
    }
}

// Copies the newest lines of the old layout into the new one, the newest into the last row.
static void Con_KeepText(int old_width, int old_total) {
    int lines = old_total < con_state.total_lines ? old_total : con_state.total_lines;
    int chars = old_width < con_state.line_width ? old_width : con_state.line_width;
    COM_MemCopy(con_fit_scratch, con_state.text, CON_TEXT_BYTES);
    COM_MemFill(con_state.text, ' ', CON_TEXT_BYTES);
    for (int i = 0; i < lines; i++) {
        int old_row = (con_state.current_line - i) % old_total;
        if (old_row < 0)
            old_row += old_total;
        COM_MemCopy(con_state.text + (con_state.total_lines - 1 - i) * con_state.line_width,
                    con_fit_scratch + old_row * old_width, chars);
    }
}

//==== Start-up and layout =====================================================================

static void Con_RegisterCommands(void);

void Con_Init(void) {
    con_state.log_to_file = COM_CheckParm("-condebug") != 0;
    if (con_state.log_to_file) {
        COM_Format("Con_Init", con_log_path, CON_LOG_PATH - 1, "%s" CON_LOG_NAME, com_gamedir);
        Sys_RemoveFile(con_log_path);
    }

    con_state.text = (char *)Hunk_Alloc(CON_TEXT_BYTES, "context");
    COM_MemFill(con_state.text, ' ', CON_TEXT_BYTES);
    con_state.line_width = -1;
    Con_FitToWidth();
    Con_Printf("Console initialized.\n");

    Cvar_RegisterVariable(&con_notifytime);
    Cvar_RegisterVariable(&con_logcenterprint);
    Cvar_RegisterVariable(&con_logtime);
    Con_RegisterCommands();
    con_state.initialized = 1;
}

void Con_FitToWidth(void) {
    if (!con_state.text)
        return;
    int width = vid.width / 8 - 2;
    // Without video the width is fixed, so that asking again keeps the text.
    int no_video = width < 1;
    if (no_video)
        width = CON_NO_VIDEO_WIDTH;
    if (width == con_state.line_width)
        return;

    int old_width = con_state.line_width;
    int old_total = con_state.total_lines;
    con_state.line_width = width;
    con_state.total_lines = CON_TEXT_BYTES / width;
    if (no_video || old_width < 1 || old_total < 1) {
        COM_MemFill(con_state.text, ' ', CON_TEXT_BYTES);
    } else {
        Con_KeepText(old_width, old_total);
        Con_ResetNotify();
    }
    con_state.backscroll = 0;
    con_state.current_line = con_state.total_lines - 1;
    // A line cut to a narrower width is finished: its column would lie beyond the row.
    if (con_state.column >= con_state.line_width)
        con_state.column = 0;
}

void Con_ResetNotify(void) {
    for (int i = 0; i < CON_NOTIFY_LINES; i++)
        con_state.notify_times[i] = 0;
}

//==== Printing ================================================================================

// Texts arrive formatted and cut: formatting them again would report a cut text twice.
static void Con_PrintText(const char *text) {
    if (con_print_hook)
        con_print_hook(text);
    Sys_PrintText(text);
    if (con_state.log_to_file)
        Con_DebugLogText(con_log_path, text);
    if (!con_state.initialized || clstatic.state == CA_DEDICATED)
        return;
    Con_PutText(text);
    if (clstatic.signon == SIGNON_STAGES || scr_disabled_for_loading || con_in_refresh)
        return;
    con_in_refresh = 1;
    try {
        SCR_RefreshScreen();
    } catch (...) {
        con_in_refresh = 0;
        throw;
    }
    con_in_refresh = 0;
}

static void Con_SafePrintText(const char *text) {
    int disabled = scr_disabled_for_loading;
    scr_disabled_for_loading = 1;
    Con_PrintText(text);
    scr_disabled_for_loading = disabled;
}

void Con_Printf(const char *format, ...) {
    char    text[CON_PRINT_BYTES];
    va_list args;
    va_start(args, format);
    COM_FormatV("Con_Printf", text, CON_PRINT_BYTES - 1, format, args);
    va_end(args);
    Con_PrintText(text);
}

void Con_SafePrintf(const char *format, ...) {
    char    text[CON_PRINT_BYTES];
    va_list args;
    va_start(args, format);
    COM_FormatV("Con_SafePrintf", text, CON_PRINT_BYTES - 1, format, args);
    va_end(args);
    Con_SafePrintText(text);
}

void Con_DPrintf(const char *format, ...) {
    if (host_initialized && !developer.value)
        return;
    char    text[CON_PRINT_BYTES];
    va_list args;
    va_start(args, format);
    COM_FormatV("Con_DPrintf", text, CON_PRINT_BYTES - 1, format, args);
    va_end(args);
    Con_SafePrintText(text);
}

void Con_CenterPrintf(int width, const char *format, ...) {
    char    text[CON_PRINT_BYTES];
    va_list args;
    va_start(args, format);
    COM_FormatV("Con_CenterPrintf", text, CON_PRINT_BYTES - 1, format, args);
    va_end(args);

    if (width > con_state.line_width)
        width = con_state.line_width;
    char        line[CON_PRINT_BYTES];
    char        blanks[CON_CENTER_MAX_PAD + 1];
    const char *c = text;
    while (*c) {
        int length = 0;
        while (c[length] && c[length] != '\n')
            length++;
        COM_StrCopyN(line, c, length);
        c += c[length] == '\n' ? length + 1 : length;

        if (length >= width) {
            Con_Printf("%s\n", line);
            continue;
        }
        int pad = (width - length) / 2;
        if (pad > CON_CENTER_MAX_PAD)
            pad = CON_CENTER_MAX_PAD;
        COM_MemFill(blanks, ' ', pad);
        blanks[pad] = 0;
        Con_Printf("%s%s\n", blanks, line);
    }
}

char *Con_SeparatorLine(int length) {
    if (length > CON_SEPARATOR_MAX)
        length = CON_SEPARATOR_MAX;
    if (length > con_state.line_width)
        length = con_state.line_width;
    int n = 0;
    con_separator[n++] = CON_SEPARATOR_LEFT;
    for (int i = 0; i < length - 2; i++)
        con_separator[n++] = CON_SEPARATOR_MIDDLE;
    con_separator[n++] = CON_SEPARATOR_RIGHT;
    if (length < con_state.line_width)
        con_separator[n++] = '\n';
    con_separator[n] = 0;
    return con_separator;
}

void Con_LogCentered(const char *text) {
    if (!con_logcenterprint.value)
        return;
    // Compared as far as it is kept: a longer text would otherwise never count as the same.
    if (COM_StrCompareN(text, con_last_centered, CON_PRINT_BYTES - 1) == 0)
        return;
    if (cl.game_type == 1 && con_logcenterprint.value != 2)
        return;

    COM_StrCopyN(con_last_centered, text, CON_PRINT_BYTES - 1);
    Con_PrintText(Con_SeparatorLine(CON_SEPARATOR_MAX));
    Con_CenterPrintf(CON_SEPARATOR_MAX, "%s", text);
    Con_PrintText(Con_SeparatorLine(CON_SEPARATOR_MAX));
    // The logged lines are history, not news for the top of the view.
    Con_ResetNotify();
}

//==== Tests ===================================================================================

void Con_ResetState(void) {
    Con_CloseLog();
    con_state = conbuffer_t{};
    con_return_pending = 0;
    con_in_refresh = 0;
    con_last_centered[0] = 0;
    con_log_path[0] = 0;
}

//==== Console commands ========================================================================

void Con_ToggleConsole_f(void) {
    if (key_dest == KEYDEST_CONSOLE) {
        if (clstatic.state == CA_CONNECTED) {
            key_dest = KEYDEST_GAME;
            console_lines[console_edit_index][1] = 0;
            console_cursor = 1;
        } else {
            Menu_Main_f();
        }
    } else {
        key_dest = KEYDEST_CONSOLE;
    }
    SCR_EndLoading();
    Con_ResetNotify();
}

static void Con_MessageMode_f(void) {
    key_dest = KEYDEST_MESSAGE;
    chat_to_team = 0;
}

static void Con_MessageMode2_f(void) {
    key_dest = KEYDEST_MESSAGE;
    chat_to_team = 1;
}

static void Con_Clear_f(void) {
    if (con_state.text)
        COM_MemFill(con_state.text, ' ', CON_TEXT_BYTES);
    con_state.backscroll = 0;
}

static void Con_RegisterCommands(void) {
    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
    Cmd_AddCommand("messagemode", Con_MessageMode_f);
    Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
    Cmd_AddCommand("clear", Con_Clear_f);
}
