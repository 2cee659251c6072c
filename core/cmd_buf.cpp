// cmd_buf.cpp: the command buffer: appending, prepending and running its text line by line.
// Tokenising, the registry and the commands themselves are in cmd_exec.cpp.
// Calls up: the screen's loading plaque for a stuffed demo start.
#include <string.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/mem.h"
#include "render/screen.h"

//==== Limits ==================================================================================

#define CBUF_PREVIEW_LENGTH   63    // characters of a refused text shown in the warning

// A self-feeding alias ('alias a a') or a script that execs itself puts back as much text as it
// takes, so the buffer would never empty; past this many prepends in one pass the loop is
// taken for runaway and the buffer is dropped. Scripts of real use stay far below it.
#define MAX_CBUF_EXPANSIONS   4096

//==== State ===================================================================================

sizebuf_t cmd_buffer;
int       cmd_wait_flag;

static int  cbuf_expansions;                    // prepends since the current pass began
static char cbuf_line[CMD_BUFFER_SIZE];         // the line being run; args point into it
static byte cbuf_saved[CMD_BUFFER_SIZE];        // the pending text while a prepend runs

//==== Helpers =================================================================================

// A printable preview of a refused text: control and high bytes become blanks so that the
// warning cannot carry terminal escapes or break the console line.
static void Cbuf_MakePreview(const char *text, char *preview) {
    int n = 0;
    for (; n < CBUF_PREVIEW_LENGTH && text[n]; n++) {
        byte c = (byte)text[n];
        preview[n] = (c == ' ' || c == '\t' || (c > 32 && c < 127)) ? (char)c : ' ';
    }
    preview[n] = 0;
    if (n == CBUF_PREVIEW_LENGTH) {
        preview[60] = '.';
        preview[61] = '.';
        preview[62] = '.';
    }
}

static void Cbuf_WarnOverflow(const char *caller, const char *text, int reached) {
    char preview[CBUF_PREVIEW_LENGTH + 1];
    Cbuf_MakePreview(text, preview);
    Con_SafePrintf("%s: overflow for '%s' (%d, max = %d)\n", caller, preview, reached,
                   cmd_buffer.maxsize);
}

// Length of the first line: up to a ';' outside quotes, any '\n', or the end.
static int Cbuf_LineLength(void) {
    const char *text = (const char *)cmd_buffer.data;
    int         quotes = 0;
    int         i = 0;
    for (; i < cmd_buffer.cursize; i++) {
        if (text[i] == '"')
            quotes++;
        if (text[i] == '\n' || (text[i] == ';' && !(quotes & 1)))
            break;
    }
    return i;
}

//==== Entry points ============================================================================

void Cbuf_Init(void) {
    SZ_Create(&cmd_buffer, CMD_BUFFER_SIZE);
    cmd_buffer.name = "Cbuf_Init";
    cmd_buffer.allowoverflow = 0;
    cmd_wait_flag = 0;
    cbuf_expansions = 0;
}

void Cbuf_AddText(const char *text) {
    int length = COM_StrLength(text);
    // The buffer keeps one byte in reserve, so a full line plus its terminator always fits
    // the line copy of Cbuf_ExecutePending.
    if (cmd_buffer.cursize + length >= cmd_buffer.maxsize) {
        Cbuf_WarnOverflow("Cbuf_AddText", text, cmd_buffer.cursize + length);
        return;
    }
    SZ_Append(&cmd_buffer, text, length);
}

void Cbuf_AddText2(const char *text) {
    if (COM_StrCompareN(text, "playdemo ", 9) == 0) {
        // A stuffed playdemo glued to an unterminated line would become that line's argument.
        if (cmd_buffer.cursize > 0 && cmd_buffer.data[cmd_buffer.cursize - 1] != '\n') {
            Cbuf_AddText("\n");
            Con_DPrintf("Cbuf_AddText2: possibly corrupt stufftext found\n");
        }
        SCR_BeginLoading();
    }
    Cbuf_AddText(text);
}

// The text and its line end are checked together before anything moves: a prepend that does
// not fit is dropped whole with the append warning and the pending text stays as it was, so
// an alias or a server's stuffed text can fill the buffer without ending the program.
void Cbuf_PrependText(const char *text) {
    int length = COM_StrLength(text);
    if (length == 0)
        return;

    if (++cbuf_expansions > MAX_CBUF_EXPANSIONS) {
        Con_Printf("Cbuf_PrependText: too many expansions in one frame (%d, max = %d), "
                   "alias or exec loop? Rest of the buffer dropped\n",
                   cbuf_expansions, MAX_CBUF_EXPANSIONS);
        SZ_Reset(&cmd_buffer);
        return;
    }

    int newline = text[length - 1] != '\n';
    int reached = cmd_buffer.cursize + length + newline;
    if (reached >= cmd_buffer.maxsize) {
        Cbuf_WarnOverflow("Cbuf_PrependText", text, reached);
        return;
    }

    int saved = cmd_buffer.cursize;
    memcpy(cbuf_saved, cmd_buffer.data, saved);
    SZ_Reset(&cmd_buffer);
    SZ_Append(&cmd_buffer, text, length);
    if (newline)
        SZ_Append(&cmd_buffer, "\n", 1);
    SZ_Append(&cmd_buffer, cbuf_saved, saved);
}

void Cbuf_ExecutePending(void) {
    cbuf_expansions = 0;
    while (cmd_buffer.cursize > 0) {
        int length = Cbuf_LineLength();
        memcpy(cbuf_line, cmd_buffer.data, length);
        cbuf_line[length] = 0;

        // Drop the line and its separator; text added by the line lands behind the rest.
        int consumed = length < cmd_buffer.cursize ? length + 1 : length;
        cmd_buffer.cursize -= consumed;
        memmove(cmd_buffer.data, cmd_buffer.data + consumed, cmd_buffer.cursize);

        Cmd_Execute(cbuf_line, CMD_FROM_BUFFER);

        if (cmd_wait_flag) {
            cmd_wait_flag = 0;
            break;
        }
    }
}
