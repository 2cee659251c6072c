// common.h: the engine's base types and the dependency-free common services: the argument
// vector and data-set modes, the token parser, bounded formatting, scratch buffers, string,
// path and list helpers, byte order and CRC-16. Implemented in com_*.cpp.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

typedef unsigned char byte;
typedef float vec3_t[3];

//==== Limits ==================================================================================

#define MAX_COM_ARGS       50       // entries of the real command line, program name included
#define MAX_COM_SAFE_ARGS  7        // switches appended by "-safe"
#define MAX_COM_TOKEN      1024     // com_token, terminator included
#define MAX_COM_CMDLINE    256      // the joined command line, terminator included
#define MAX_VA_STRING      4095     // characters of one formatted text
#define MAX_BASENAME       32       // COM_BaseNameOf output, terminator included

//==== Command line and data-set modes =========================================================

extern int         com_arg_count;
// Entries point at the entry point's words; the one after the last in use is " ", never null.
extern const char *com_arg_vector[MAX_COM_ARGS + MAX_COM_SAFE_ARGS + 1];
extern char        com_cmdline[MAX_COM_CMDLINE];   // joined real arguments, value of `cmdline`

extern int game_mode_on;       // off with "-ka1", "-vesku", "-corvanta", "-zemra"
extern int standard_items;     // off with any mission-pack switch
extern int pack1_layout;       // "-corvanta" or "-zemra"
extern int pack2_layout;       // "-vesku"

// Builds the vector and the modes from the entry point's split words; once, before all else.
void COM_SetupArgs(int count, const char **vector);
// Replaces the vector without touching the modes or the joined line (traffic playback).
void COM_ReplaceArgs(int count, const char **vector);
// Index of the first argument equal to name (case-sensitive), 0 when none.
int  COM_CheckParm(const char *name);
// The argument after a switch, or null when the switch is absent or last.
const char *COM_ParmValue(const char *name);
// Registers `cmdline` and "path", builds the search path. Needs cmd and cvar up.
void COM_Init(void);

//==== Formatting ==============================================================================

// Formats into buffer (room for max characters and a terminator). Returns the length, or -1
// when the text did not fit (the first max characters are kept) after a warning naming caller.
int   COM_FormatV(const char *caller, char *buffer, int max, const char *format, va_list args);
int   COM_Format(const char *caller, char *buffer, int max, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// One static 4096-byte buffer, overwritten by the next call.
char *va(const char *format, ...) __attribute__((format(printf, 1, 2)));

//==== Token parser ============================================================================

extern char com_token[MAX_COM_TOKEN];

// Reads one token into com_token; returns the position after it, or null when none is left.
// A token of MAX_COM_TOKEN characters or more is fatal (game data).
const char *COM_ParseToken(const char *text);
// As COM_ParseToken, but a token too long for com_token sets *too_long, leaves com_token empty
// and returns null instead of ending the program: for command lines, which may come from peers.
const char *COM_ParseTokenChecked(const char *text, int *too_long);

//==== Numbers =================================================================================

int   COM_ParseInt(const char *text);      // decimal, "0x" hex, 'c' character; 32-bit wrap
// The same forms with '.' points; beyond the float range it gives the signed infinity.
float COM_ParseFloat(const char *text);

// The one conversion of game values to integers: truncates toward zero; NaN gives 0 and values
// beyond the int range give INT_MIN or INT_MAX, where a plain cast would be undefined.
int   COM_FloatToInt(double value);

//==== Scratch buffers and throttles ===========================================================

// Returns a C-heap buffer of at least need bytes, reusing *buffer when suitable; *size follows.
byte *COM_ScratchAlloc(const char *caller, byte **buffer, int *size, int need, int normal_max,
                       const char *what);
void  COM_ScratchFree(byte *buffer);
// 1 (and stamp = now) when the stamp is 0 or at least interval seconds old, else 0.
int   COM_Throttle(float *stamp, float interval);

//==== Strings and memory ======================================================================

void        COM_MemFill(void *dest, int value, int count);
void        COM_MemCopy(void *dest, const void *src, int count);
void        COM_StrCopy(char *dest, const char *src);
// Copies at most n characters and always terminates: dest needs n + 1 bytes.
void        COM_StrCopyN(char *dest, const char *src, int n);
int         COM_StrLength(const char *s);
char       *COM_StrFindLast(const char *s, int c);
void        COM_StrAppend(char *dest, const char *src);
int         COM_StrCompare(const char *a, const char *b);            // 0 equal, -1 otherwise
int         COM_StrCompareN(const char *a, const char *b, int n);
int         COM_StrCompareNoCaseN(const char *a, const char *b, int n);
int         COM_StrCompareNoCase(const char *a, const char *b);

//==== Paths ===================================================================================

const char *COM_PathTail(const char *path);
void        COM_DropExtension(const char *in, char *out);
const char *COM_ExtensionOf(const char *path);                      // static 8-byte buffer
void        COM_BaseNameOf(const char *path, char *out);            // out has MAX_BASENAME
void        COM_AddDefaultExtension(char *path, const char *extension);

//==== Byte order ==============================================================================

int COM_SwapLong(int value);

//==== Circular lists ==========================================================================

typedef struct listnode_s {
    struct listnode_s *prev;
    struct listnode_s *next;
} listnode_t;

void COM_LinkClear(listnode_t *node);
void COM_LinkRemove(listnode_t *node);
void COM_LinkInsertBefore(listnode_t *node, listnode_t *before);
void COM_LinkInsertAfter(listnode_t *node, listnode_t *after);

//==== CRC-16/CCITT-FALSE ======================================================================

void           COM_CrcInit(unsigned short *crc);
void           COM_CrcAddByte(unsigned short *crc, byte value);
unsigned short COM_CrcValue(unsigned short crc);

//==== Random numbers ==========================================================================
// One generator for the whole engine, so that a seeded run (tests, a replayed recording) draws
// the same sequence everywhere.

#define COM_RANDOM_MAX 32767

int  COM_Random(void);                      // 0 to COM_RANDOM_MAX
void COM_SeedRandom(unsigned int seed);     // the sequence a fresh run has is seed 1
