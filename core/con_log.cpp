// con_log.cpp: the console log "vconsole.log": masking of the text, the time stamp lines and
// the appending writes. The path and the switch that asks for the log are con_main.cpp's.
#include "core/console.h"

#include "core/sys.h"

//==== Limits ==================================================================================

#define CON_STAMP_BYTES  32         // "*** Time: hh:mm:ss\n" and the terminator

//==== State ===================================================================================

static int   con_log_descriptor = -1;   // open for the whole run once the first write opened it
static float con_log_stamp_time;        // Sys_Seconds of the last time stamp line

//==== Helpers =================================================================================

// Plain text for any viewer: highlighted bytes lose their high bit and control bytes other
// than line ends become a visible glyph. A byte of exactly 128 is kept.
static void Con_MaskForLog(char *text) {
    for (byte *c = (byte *)text; *c; c++) {
        int low = *c & 127;
        if (low == '\n' || low == '\r' || *c == 128)
            continue;
        *c = (byte)(low < CON_SEPARATOR_LEFT ? CON_SEPARATOR_LEFT : low);
    }
}

static void Con_WriteLog(const char *text) {
    Sys_AppendWrite(con_log_descriptor, text, COM_StrLength(text));
}

//==== Entry points ============================================================================

void Con_DebugLog(const char *path, const char *format, ...) {
    char    text[CON_PRINT_BYTES];
    va_list args;
    va_start(args, format);
    COM_FormatV("Con_DebugLog", text, CON_PRINT_BYTES - 1, format, args);
    va_end(args);
    Con_DebugLogText(path, text);
}

void Con_DebugLogText(const char *path, const char *text) {
    char masked[CON_PRINT_BYTES];
    COM_StrCopyN(masked, text, CON_PRINT_BYTES - 1);
    Con_MaskForLog(masked);

    // Retried at every write: a log that cannot be opened stays silent, as its writes do.
    if (con_log_descriptor < 0)
        con_log_descriptor = Sys_AppendOpen(path);

    // Only where a console line starts, so that a stamp never splits a line.
    if (con_logtime.value && con_state.column == 0) {
        float now = (float)Sys_Seconds();
        if (con_log_stamp_time + con_logtime.value < now) {
            char clock[9];          // "hh:mm:ss"
            char stamp[CON_STAMP_BYTES];
            Sys_TimeOfDay(clock);
            COM_Format("Con_DebugLog", stamp, CON_STAMP_BYTES - 1, "*** Time: %s\n", clock);
            Con_WriteLog(stamp);
            con_log_stamp_time = now;
        }
    }
    Con_WriteLog(masked);
}

void Con_CloseLog(void) {
    Sys_AppendClose(con_log_descriptor);
    con_log_descriptor = -1;
    con_log_stamp_time = 0;
}
