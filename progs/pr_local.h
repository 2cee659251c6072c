// pr_local.h: what the files of the game-program VM share and no other folder needs: the
// interpreter's stacks and position, the console variables the VM reads, the compare of
// program texts, the handlers that PR_Init registers and the builtins kept with the
// interpreter.
#pragma once

#include <string.h>

#include "core/cvar.h"
#include "progs/progs.h"

//==== Interpreter state =======================================================================

typedef struct {
    int               statement;
    progs_function_t *function;         // null outside the program
} pr_frame_t;

typedef struct {
    // One frame more than the limit: a stack trace puts the current position on top.
    pr_frame_t        stack[PR_MAX_STACK_DEPTH + 1];
    int               depth;            // frames in use
    prvalue_t         local_stack[PR_LOCAL_STACK_SIZE];
    int               local_used;       // words of local_stack in use
    int               xstatement;       // the statement being run
    progs_function_t *xfunction;        // the function being run; null outside the program
    int               trace;            // print every statement (set by a builtin)
    int               full_context;     // the next context print shows eight statements
    int               max_depth;        // deepest depth of the current run
    int               printing_trace;   // a stack trace is being printed
    int               printing_context; // PR_TraceOnce is printing
} pr_exec_t;

extern pr_exec_t pr_exec;               // defined in pr_exec.cpp; the folder sets its flags

//==== Console variables =======================================================================

extern cvar_t edict_reuse;              // 1: reuse edicts freed half a second ago; 0: round robin

//==== Shared helpers ==========================================================================

// The loaded program's tables can be read: loaded and not cut away with the level's memory.
int  PR_ProgsLoaded(void);
// A highlighted "reporter: " followed by the text, for warnings; the developer form prints
// only where Con_DPrintf does.
void PR_Warn(const char *reporter, const char *format, ...) __attribute__((format(printf, 2, 3)));
void PR_DevWarn(const char *reporter, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Words of a value of the type: 3 for a vector, else 1.
static inline int PR_TypeSize(int type) {
    return (type & ~DEF_SAVEGLOBAL) == PR_TYPE_VECTOR ? 3 : 1;
}
// Finds the engine's memory block around the string block, inside which every program text
// must end (at every load).
void PR_FindMemoryBounds(void);
// Empties the field-name cache of GetEdictFieldValue (at every load).
void PR_ClearFieldCache(void);
// The edict records kept across levels as a fresh run has them (PR_ResetState).
void ED_ResetState(void);

//==== Compares of program texts ===============================================================
// Inline, as the interpreter's EQ_S and NE_S run them; pr_CompareStrings is the checked form.

// How far the engine's memory block reaches below the string block, and its size; set with
// the block's bounds at every load (pr_check.cpp).
extern uintptr_t pr_memory_below, pr_memory_span;

// Sixteen bytes of a text as the compiler's vector, and the same as two 64-bit halves: the
// compare looks at one such block of each text per step.
typedef unsigned char pr_bytes16_t __attribute__((vector_size(16)));
typedef uint64_t      pr_halves16_t __attribute__((vector_size(16)));

#define PR_STRINGS_REFUSED 2            // PR_StringOrder: a text is not readable that far

// How many bytes from the text at offset on may be read: up to the end of the memory block,
// which holds the string block too when that lies on the hunk; else, for the string block's
// own texts, up to its end, where a zero is; 0 for any other value.
static inline uintptr_t PR_StringRoom(string_t offset) {
    uintptr_t from_low = (uintptr_t)(intptr_t)offset + pr_memory_below;
    if (from_low < pr_memory_span)
        return pr_memory_span - from_low;
    uint32_t size = (uint32_t)progs_header.strings_size;
    return (uint32_t)offset < size ? size - (uint32_t)offset : 0;
}

static inline int PR_ByteOrder(unsigned char x, unsigned char y) {
    return (x > y) - (x < y);
}

// The sign of the byte-wise compare of two program texts as pr_CompareStrings gives it, or
// PR_STRINGS_REFUSED, reporting nothing, when one of them is not readable as far as the
// compare went; PR_RefuseCompare then gives the accessor's fatal report for the two. Both
// texts are read at once, neither past the nearer of the two ends, instead of searching each
// for its zero first: the first byte that differs, or is the zero of a, decides.
static inline int PR_StringOrder(string_t a, string_t b) {
    uintptr_t room_a = PR_StringRoom(a), room_b = PR_StringRoom(b);
    uintptr_t room = room_a < room_b ? room_a : room_b;
    // Addresses computed without forming an out-of-range pointer.
    uintptr_t            base = (uintptr_t)progs_strings;
    const unsigned char *x = (const unsigned char *)(base + (uintptr_t)(intptr_t)a);
    const unsigned char *y = (const unsigned char *)(base + (uintptr_t)(intptr_t)b);
    const unsigned char *blocks_end = x + (room & ~(uintptr_t)15), *end = x + room;
    for (; x != blocks_end; x += 16, y += 16) {
        pr_bytes16_t bx, by;
        memcpy(&bx, x, sizeof(bx));
        memcpy(&by, y, sizeof(by));
        pr_halves16_t stop = (pr_halves16_t)((bx != by) | (bx == 0));  // all ones at such bytes
        if (!(stop[0] | stop[1]))
            continue;
        int at = stop[0] ? __builtin_ctzll(stop[0]) / 8 : 8 + __builtin_ctzll(stop[1]) / 8;
        return PR_ByteOrder(x[at], y[at]);
    }
    for (; x != end; x++, y++) {
        if (*x != *y || !*x)
            return PR_ByteOrder(*x, *y);
    }
    return PR_STRINGS_REFUSED;          // no room, or equal up to it without a zero
}

[[noreturn]] void PR_RefuseCompare(const char *name, string_t a, string_t b);

//==== Console commands and builtins ===========================================================

void ED_PrintEdict_f(void);             // "edict"
void ED_PrintEdicts_f(void);            // "edicts"
void ED_Count_f(void);                  // "edictcount"

// At start-up: the text buffers of the text builtins, on the hunk below the level mark.
void PF_InitText(void);
void PF_Fixme(void);
void PF_statementtraceon(void);
void PF_statementtraceoff(void);
