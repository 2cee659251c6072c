// console.h: all printing: the dedicated console, the optional log "vconsole.log" and, on a
// client, the ring of fixed-width lines that the screen draws as console and notify lines.
#pragma once

#include "core/common.h"
#include "core/cvar.h"

//==== Limits and records ======================================================================

#define CON_TEXT_BYTES   262144
#define CON_NOTIFY_LINES 5
#define CON_PRINT_BYTES  4096       // one formatted text: 4095 characters and the terminator
#define CON_LOG_PATH     192        // the log's path: 191 characters and the terminator

// Glyphs of the character set that the console text uses.
#define CON_CURSOR_GLYPH     10     // and 11, the other phase of the blink
#define CON_SEPARATOR_LEFT   29
#define CON_SEPARATOR_MIDDLE 30
#define CON_SEPARATOR_RIGHT  31
#define CON_HIGHLIGHT        128    // bit of a text byte: the highlighted half of the set

typedef struct {
    float notify_times[CON_NOTIFY_LINES]; // real time each of the last lines was begun; 0 none
    int   line_width;               // characters per line
    int   visible_lines;            // pixels of console drawn this frame
    int   notify_lines;             // pixels of notify lines last frame; the screen clears it
    int   current_line;             // only grows; its row is current_line % total_lines
    int   backscroll;               // lines the view is scrolled back
    int   initialized;
    int   column;                   // write position in the current line, below line_width
    int   total_lines;              // CON_TEXT_BYTES / line_width
    int   log_to_file;              // "-condebug"
    char *text;                     // CON_TEXT_BYTES on the hunk; bit 128 highlights
} conbuffer_t;

// Defined and written in con_main.cpp, except visible_lines and notify_lines, which the
// console drawing (render/con_draw.cpp) writes as it draws, and backscroll, which the
// console's scrolling keys (ui/key_line.cpp) move as well.
extern conbuffer_t con_state;

extern cvar_t con_notifytime;       // seconds a notify line stays
extern cvar_t con_logcenterprint;   // 0 never, 1 except in deathmatch, 2 always
extern cvar_t con_logtime;          // seconds between time stamps in the log; 0 none

//==== Start-up and layout =====================================================================

// Needs the hunk, the commands and the game directory; deletes an old log with "-condebug".
void  Con_Init(void);
// Follows the video width; a new width keeps the newest lines, cut to the narrower width.
void  Con_FitToWidth(void);
void  Con_ResetNotify(void);        // no line counts as a notify line until the next one

//==== Printing ================================================================================

// Formatted text, cut at 4095 characters, to the dedicated console, the log and the buffer.
// A first byte 1 highlights the text and plays the talk sound; a first byte 2 only highlights.
void  Con_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Printing without the screen refresh (from inside loaders and the drawing itself).
void  Con_SafePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Always during start-up; afterwards only while `developer` is not 0.
void  Con_DPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text into the console's buffer only: no log, no dedicated console, no refresh.
void  Con_PutText(const char *text);
// Each line of the text centred within min(width, line width), at most 20 blanks in.
void  Con_CenterPrintf(int width, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Logs a centre print between separator lines, following `con_logcenterprint`; a text equal
// to the last one logged is skipped.
void  Con_LogCentered(const char *text);
// A separator line of min(length, 40, line width) glyphs, with '\n' when shorter than a line.
// Static buffer, overwritten by the next call.
char *Con_SeparatorLine(int length);

//==== Log file ================================================================================

// Appends the masked text to the log at path (opened at the first write and kept open),
// with a time stamp line first when `con_logtime` asks for one. Failures are silent.
void  Con_DebugLog(const char *path, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same for a text already formatted; a text beyond 4095 characters is cut.
void  Con_DebugLogText(const char *path, const char *text);
// Closes the log and forgets its last stamp; the engine itself keeps it open for the run.
void  Con_CloseLog(void);

//==== Commands ================================================================================

void  Con_ToggleConsole_f(void);    // "toggleconsole"; also the key and menu code

//==== Tests ===================================================================================

// Receives every formatted text of Con_Printf and its variants as it is printed (tests).
extern void (*con_print_hook)(const char *text);
// Forgets the buffer and the log before a fresh memory block (tests).
void Con_ResetState(void);
