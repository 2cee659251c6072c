// pr_local.h: what the files of the game-program VM share and no other folder needs: the
// interpreter's stacks and position, the console variables the VM reads, the handlers that
// PR_Init registers and the builtins kept with the interpreter.
#pragma once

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

//==== Console commands and builtins ===========================================================

void ED_PrintEdict_f(void);             // "edict"
void ED_PrintEdicts_f(void);            // "edicts"
void ED_Count_f(void);                  // "edictcount"

// At start-up: the text buffers of the text builtins, on the hunk below the level mark.
void PF_InitText(void);
void PF_Fixme(void);
void PF_statementtraceon(void);
void PF_statementtraceoff(void);
