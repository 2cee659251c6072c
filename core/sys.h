// sys.h: the services the platform layer (platform/) gives the engine: fatal errors and exit,
// the dedicated console, the clock and naps, window-message pumping and the file table.
#pragma once

#include <stdio.h>

#include "core/common.h"

//==== Limits ==================================================================================

#define MAX_SYS_FILES      100      // slot 0 is never handed out: 99 files at once
#define MAX_SYS_CONSOLE    256      // dedicated console input line

//==== State ===================================================================================

extern int sys_dedicated;           // "-dedicated" was given; set first thing in the entry point
extern int vid_app_active;          // window state read by the main loop's waits
extern int vid_app_minimized;
extern int vid_skip_swap;           // cleared whenever a window message arrives

// Tests set this to take over fatal errors: it receives the message and must not return
// (it throws). Unset, Sys_Error shuts the engine down and exits with status 1.
extern void (*sys_error_hook)(const char *message);

//==== Errors and exit =========================================================================

[[noreturn]] void Sys_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Sys_Exit(void);
// Writes to the dedicated console (standard output); nothing unless sys_dedicated.
void Sys_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Sys_Printf of a text already formatted (and already cut to size).
void Sys_PrintText(const char *text);

//==== Clock ===================================================================================

void   Sys_Startup(void);           // floating point, clock calibration, "-starttime"
double Sys_Seconds(void);           // seconds since the clock started, never going back
void   Sys_Nap(void);               // sleeps 1 ms
// Tests drive the clock: while set, Sys_Seconds returns *sys_test_clock and Sys_Nap
// advances it by 0.001 instead of sleeping.
extern double *sys_test_clock;

//==== Input ===================================================================================

void        Sys_PumpMessages(void);
void        Sys_WaitForInput(int milliseconds);
// The next complete line typed on the dedicated console, or null. Never blocks; at the end
// of standard input it keeps returning null.
char       *Sys_ReadConsoleLine(void);

//==== Memory status ===========================================================================

// Bytes of physical memory available and in total, as the system reports them.
void Sys_MemoryStatus(double *available, double *total);
// Size of the engine's block from the machine's memory and "-heapsize".
int  Sys_ChooseMemorySize(double available, double total);
void Sys_TouchMemory(const void *base, int size);

//==== Files ===================================================================================

// Length of the file and its handle; -1 and handle -1 when it cannot be opened (also for a
// directory). Out of slots is fatal.
int  Sys_OpenForRead(const char *path, int *handle);
int  Sys_OpenForWrite(const char *path);                    // failure is fatal
void Sys_ReleaseHandle(int handle);
void Sys_SeekHandle(int handle, int position);
int  Sys_ReadHandle(int handle, void *dest, int count);
int  Sys_WriteHandle(int handle, const void *data, int count);
int  Sys_FileExists(const char *path);                      // 1, or -1 when it cannot be read
void Sys_MakeDir(const char *path);                         // an existing directory is fine
int  Sys_StreamLength(FILE *stream);
int  Sys_FreeHandleSlot(void);
// Opens a stdio stream for reading raw bytes; null for a missing file or a directory.
FILE *Sys_OpenStream(const char *path, const char *mode);
// Removes a file; no error when it does not exist.
void Sys_RemoveFile(const char *path);
// Text of the time of day "hh:mm:ss" into out (9 bytes).
void Sys_TimeOfDay(char *out);

//==== Log file ================================================================================

// Opens path for appending, creating it readable and writable by all; -1 when it cannot.
int  Sys_AppendOpen(const char *path);
// Writes all count bytes and flushes them to disk; 0, or -1 when a write or the flush failed.
int  Sys_AppendWrite(int descriptor, const void *data, int count);
void Sys_AppendClose(int descriptor);    // nothing for -1

//==== Floating point ==========================================================================

// Called once at start-up, in this order: derive the full, chop and up words from the word in
// force, then mask every floating-point exception (in the derived words too), so that no
// later switch can make an operation trap: divisions by zero give infinities, invalid
// operations NaNs. Before Sys_FPUInitWords the switches below do nothing.
void Sys_FPUInitWords(void);
void Sys_FPUMaskExceptions(void);
// Saves the word in force (one slot: a second push overwrites it) and loads the full word:
// 64-bit mantissa, round to nearest. Sys_FPUPop loads the saved word again.
void Sys_FPUPushFull64(void);
void Sys_FPUPop(void);
// Load the chop word (24-bit mantissa, round toward zero) or the full word without saving.
void Sys_FPUChop24(void);
void Sys_FPUFull64(void);
