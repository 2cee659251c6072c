// sys_bridge.h: the console bridge for a host program (sys_bridge.cpp): a thread that serves a
// host program's requests on a shared block against the dedicated console, and the console's
// screen that the requests read. Only the platform layer includes it.
#pragma once

#include <stddef.h>

#include "core/common.h"

//==== Limits ==================================================================================

// Request codes at offset 0 of the shared block; the result (1 success, 0 failure) replaces
// the code. Any other code is left as it is and the request still completes.
#define SYS_BRIDGE_TYPE_TEXT    2   // text from offset 4, zero-terminated, typed as keys
#define SYS_BRIDGE_READ_LINES   3   // first and last line at offsets 4 and 8; text to 4
#define SYS_BRIDGE_GET_HEIGHT   4   // the screen's height in lines to offset 4
#define SYS_BRIDGE_SET_HEIGHT   5   // the new height in lines at offset 4

#define SYS_SCREEN_COLUMNS      80  // the width the requests count lines in
#define SYS_SCREEN_START_LINES  25
#define SYS_SCREEN_MAX_COLUMNS  256
#define SYS_SCREEN_MAX_LINES    512 // the largest screen when the output is no terminal

//==== Entry points ============================================================================

// Starts the bridge when all three descriptors are non-zero and open: the shared block (a
// memory file descriptor or an shm_open descriptor), the event the host signals when it has
// placed a request and the event the bridge signals when the request is done (eventfds or
// pipe ends: a signal is one 8-byte write, a wait reads up to 8 bytes). A failure prints its
// reason and leaves the server without a bridge.
void Sys_InitHostBridge(int file, int parent, int child);
// Sys_InitHostBridge with the numbers after "-HFILE", "-HPARENT" and "-HCHILD" (decimal or
// "0x" hexadecimal; 0 for a switch that is missing or last).
void Sys_InitHostBridgeFromArgs(void);
// Ends the thread (a request being served is finished first) and waits for it; nothing when
// no bridge runs.
void Sys_ShutdownHostBridge(void);

// The descriptor the console reads typed text from, or -1 without a bridge.
int  Sys_BridgeInputDescriptor(void);
// Copies console output onto the bridge's screen; nothing without a bridge.
void Sys_BridgeScreenWrite(const char *text, int length);

//==== Console helpers of the bridge thread ====================================================

// Types the text up to its terminator or end, whichever comes first, a line feed being
// replaced by a carriage return in the text itself. 0 when the console input is full.
int Sys_ConsoleTypeText(char *text, const char *end);
// (last - first + 1) x 80 characters of the screen from column 0 of line first, as far as the
// screen goes, then a terminator; room is the destination's size. 0 for lines outside the
// screen, first after last, or a destination too small.
int Sys_ConsoleReadLines(char *dest, size_t room, int first, int last);
int Sys_ConsoleGetHeight(int *out);
int Sys_ConsoleSetHeight(int lines);
// Sizes the screen, both limited to the largest screen possible (the terminal's size when the
// output is one); 0 for a size below 1.
int Sys_ConsoleSetSize(int width, int height);
