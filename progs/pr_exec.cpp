// pr_exec.cpp: the bytecode interpreter: the statement loop, calls with the call and locals
// stacks, builtin dispatch, the runaway limit, profiling, statement tracing and the two kinds
// of program error with their context prints. The loaded tables are pr_load.cpp's.
//
// Sections: limits and tables; state; calls; the statement loop; printing;
// errors and warnings; builtins kept here; console commands.
#include "progs/pr_local.h"

#include <string.h>

#include "core/console.h"
#include "core/host_state.h"
#include "core/sys.h"

//==== Limits and tables =======================================================================

#define PR_EXCESSIVE_DEPTH    32        // deepest depth of a run that gets a warning
#define PR_CONTEXT_STATEMENTS 7         // statements before the current one in a full context
#define PR_GLOBAL_TEXT_WIDTH  20        // PR_GlobalString pads to this, then adds a blank
#define PR_ERROR_TEXT         4096      // a run error's message, terminator included

static const char *const pr_opnames[OP_COUNT] = {
    "DONE", "MUL_F", "MUL_V", "MUL_FV", "MUL_VF", "DIV", "ADD_F", "ADD_V", "SUB_F", "SUB_V",
    "EQ_F", "EQ_V", "EQ_S", "EQ_E", "EQ_FNC", "NE_F", "NE_V", "NE_S", "NE_E", "NE_FNC",
    "LE", "GE", "LT", "GT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT",
    "INDIRECT", "ADDRESS", "STORE_F", "STORE_V", "STORE_S", "STORE_ENT", "STORE_FLD",
    "STORE_FNC", "STOREP_F", "STOREP_V", "STOREP_S", "STOREP_ENT", "STOREP_FLD", "STOREP_FNC",
    "RETURN", "NOT_F", "NOT_V", "NOT_S", "NOT_ENT", "NOT_FNC", "IF", "IFNOT", "CALL0", "CALL1",
    "CALL2", "CALL3", "CALL4", "CALL5", "CALL6", "CALL7", "CALL8", "STATE", "GOTO", "AND", "OR",
    "BITAND", "BITOR",
};

//==== State ===================================================================================

pr_exec_t pr_exec;
int       progs_arg_count;

//==== Calls ===================================================================================

// A builtin by its number (first_statement -n); a number past the table is a program error.
static void PR_CallBuiltin(int32_t first_statement, int arg_count) {
    int64_t number = -(int64_t)first_statement;
    if (number >= PR_BUILTIN_COUNT) {
        pr_exec.full_context = 1;
        PR_RunError("PR_ExecuteProgram: bad builtin call number (%d, max = %d)", (int)number,
                    PR_BUILTIN_COUNT);
    }
    progs_arg_count = arg_count;
    pr_builtins[number]();
}

// The words first .. first + count - 1 are all global words the program has.
static inline int PR_WordsInside(int64_t first, int64_t count) {
    return first >= 0 && first + count <= progs_header.globals_count;
}

// Parameter i comes from words 4 + 3i on; each lands in the callee's next words. The sizes
// and counts are copied first: a word stored could otherwise be a byte of the record read.
static inline void PR_CopyParameters(const progs_function_t *f) {
    prvalue_t *g = progs_globals;
    const int64_t words = progs_header.globals_count;
    const int     parm_count = f->parm_count;
    uint8_t       sizes[PROGS_MAX_PARMS];
    memcpy(sizes, f->parm_sizes, sizeof(sizes));
    int dest = f->first_parm;
    for (int i = 0; i < parm_count; i++) {
        int size = sizes[i], source = 4 + 3 * i;
        if (dest >= 0 && (int64_t)dest + size <= words && source + size <= words) {
            for (int j = 0; j < size; j++)
                g[dest + j] = g[source + j];
            dest += size;
            continue;
        }
        for (int j = 0; j < size; j++, dest++)
            g[pr_ChkGlobalNamed("PR_EnterFunction2", dest)] =
                g[pr_ChkGlobalNamed("PR_EnterFunction3", source + j)];
    }
}

// The bodies of PR_EnterFunction and PR_LeaveFunction, inlined into the statement loop.
static inline int PR_Enter(progs_function_t *f) {
    pr_exec_t *x = &pr_exec;
    x->stack[x->depth].statement = x->xstatement;
    x->stack[x->depth].function = x->xfunction;
    x->depth++;
    if (x->depth >= PR_MAX_STACK_DEPTH)
        PR_RunError("PR_EnterFunction: stack overflow (%d, max = %d)", x->depth,
                    PR_MAX_STACK_DEPTH - 1);
    if (x->depth > x->max_depth)
        x->max_depth = x->depth;

    int locals = f->locals, first = f->first_parm;
    if (x->local_used + locals > PR_LOCAL_STACK_SIZE)
        PR_RunError("PR_EnterFunction: locals stack overflow (%d, max = %d)",
                    x->local_used + locals, PR_LOCAL_STACK_SIZE);
    prvalue_t *saved = &x->local_stack[x->local_used];
    if (PR_WordsInside(first, locals)) {
        const prvalue_t *words = &progs_globals[first];
        for (int k = 0; k < locals; k++)    // a few words: a loop beats a call of memcpy
            saved[k] = words[k];
    } else {
        for (int k = 0; k < locals; k++)
            saved[k] = progs_globals[pr_ChkGlobalNamed("PR_EnterFunction1", first + k)];
    }
    x->local_used += locals;

    PR_CopyParameters(f);
    x->xfunction = f;
    return f->first_statement - 1;
}

static inline int PR_Leave(void) {
    pr_exec_t *x = &pr_exec;
    if (x->depth < 1 || !x->xfunction)
        PR_RunError("PR_LeaveFunction: prog stack underflow (%d)", x->depth);
    int locals = x->xfunction->locals, first = x->xfunction->first_parm;
    x->local_used -= locals;
    if (x->local_used < 0)
        PR_RunError("PR_LeaveFunction: locals stack underflow (%d)", x->local_used);
    const prvalue_t *saved = &x->local_stack[x->local_used];
    if (PR_WordsInside(first, locals)) {
        prvalue_t *words = &progs_globals[first];
        for (int k = 0; k < locals; k++)
            words[k] = saved[k];
    } else {
        for (int k = 0; k < locals; k++)
            progs_globals[pr_ChkGlobalNamed("PR_LeaveFunction", first + k)] = saved[k];
    }
    x->depth--;
    x->xfunction = x->stack[x->depth].function;
    return x->stack[x->depth].statement;
}

int PR_EnterFunction(progs_function_t *f) {
    return PR_Enter(f);
}

int PR_LeaveFunction(void) {
    return PR_Leave();
}

//==== The statement loop ======================================================================

// What one run keeps. Values checked once stay valid for the rest of the run, the edict
// count only growing while a level runs: remembering them keeps divisions out of most field
// accesses.
typedef struct {
    byte *edicts;
    int   field_count;
    int   valid_entity[2];              // last two entity values that passed; -1 none
    int   valid_turn;
    int   valid_pointer;                // last pointer made by ADDRESS ...
    int   pointer_room;                 // ... and the bytes of field area from it on
    int   last_edict;                   // entity of the last load, ADDRESS or STATE
    int   count;                        // statements of this run
    int   next_countdown;               // count of the next runaway line
    int   profile_mark;                 // count at the last call
} pr_run_t;

static inline void PR_CheckEntity(pr_run_t *r, const char *name, int entity) {
    if (entity == r->valid_entity[0] || entity == r->valid_entity[1])
        return;
    pr_ChkEdictOffset(name, entity, 0);
    r->valid_entity[r->valid_turn] = entity;
    r->valid_turn ^= 1;
}

static inline prvalue_t *PR_FieldWord(pr_run_t *r, const char *entity_name,
                                      const char *field_name, int entity, int field, int words) {
    PR_CheckEntity(r, entity_name, entity);
    if ((unsigned)field > (unsigned)(r->field_count - words)) {    // negative ones as well
        pr_ChkField(field_name, field);
        pr_ChkField(field_name, field + words - 1);
    }
    r->last_edict = entity;
    return (prvalue_t *)(r->edicts + entity + EDICT_HEADER_SIZE) + field;
}

static inline prvalue_t *PR_StoreTarget(pr_run_t *r, int pointer, int bytes) {
    if (pointer != r->valid_pointer || bytes > r->pointer_room)
        pr_ChkEdictOffset("PR_ExecuteProgram7", pointer, bytes);
    return (prvalue_t *)(r->edicts + pointer);
}

static int PR_Address(pr_run_t *r, int entity, int field) {
    PR_FieldWord(r, "PR_ExecuteProgram5", "PR_ExecuteProgram6", entity, field, 1);
    if (entity == 0 && sv.state == SV_STATE_ACTIVE) {
        pr_exec.full_context = 1;
        PR_RunError("PR_ExecuteProgram: assignment to world entity");
    }
    int offset = EDICT_HEADER_SIZE + 4 * field;
    r->valid_pointer = entity + offset;
    r->pointer_room = progs_edict_size - offset;
    return r->valid_pointer;
}

static inline const char *PR_RunString(string_t value) {
    return pr_StringPtr("PR_ExecuteProgram8", value);
}

static void PR_State(pr_run_t *r, const prvalue_t *frame, const prvalue_t *think) {
    int self = pr_sysvars->self;
    PR_CheckEntity(r, "PR_ExecuteProgram9", self);
    r->last_edict = self;
    edict_t *e = (edict_t *)(r->edicts + self);
    e->v.next_think = pr_sysvars->time + 0.1;
    e->v.frame = frame->f;
    e->v.think = think->i;
}

[[noreturn]] static void PR_NullCall(pr_run_t *r, int statement) {
    int shown = pr_sysvars->self;
    if (statement > 0 && progs_statements[statement - 1].op == OP_LOAD_FNC)
        shown = r->last_edict;
    if (shown)
        ED_Print((edict_t *)pr_EdictOffset("PR_ExecuteProgram2", shown, 0));
    pr_exec.full_context = 1;
    PR_RunError("PR_ExecuteProgram2: NULL function");
}

// The count at which the loop must stop by again: every statement while tracing, else the
// next runaway line.
static inline int PR_NextEvent(const pr_run_t *r) {
    return pr_exec.trace ? r->count + 1 : r->next_countdown;
}

// The runaway lines and limit, and the trace; returns the next event's count.
static int PR_StatementEvent(pr_run_t *r, const progs_statement_t *st) {
    if (r->count >= r->next_countdown) {
        if (r->count >= PR_RUNAWAY_LIMIT)
            PR_RunError("runaway loop error %d", PR_RUNAWAY_LIMIT);
        Con_Printf("PR_ExecuteProgram: runaway loop %d\n",
                   (PR_RUNAWAY_LIMIT - r->count) / PR_RUNAWAY_STEP);
        // TODO: redraw the screen and silence the sound output once both exist, so a long
        // stall shows and does not buzz.
        r->next_countdown += PR_RUNAWAY_STEP;
    }
    if (pr_exec.trace)
        PR_PrintStatement(st);
    return PR_NextEvent(r);
}

// CALL0 to CALL8; returns the statement before the next one to run.
static int PR_Call(pr_run_t *r, const progs_statement_t *st, int s) {
    progs_function_t *current = pr_exec.xfunction;
    current->profile = (int32_t)((uint32_t)current->profile + (r->count - r->profile_mark));
    r->profile_mark = r->count;
    int arg_count = st->op - OP_CALL0;
    progs_arg_count = arg_count;
    int value = progs_globals[st->a].i;
    if (!value)
        PR_NullCall(r, s);
    if ((unsigned)value >= (unsigned)progs_header.functions_count)
        pr_ChkFunction("PR_ExecuteProgram2", value);
    progs_function_t *f = &pr_functions[value];
    if (f->first_statement >= 0)
        return PR_Enter(f);
    PR_CallBuiltin(f->first_statement, arg_count);
    return s;
}

static void PR_Run(int s, int exit_depth) {
    pr_run_t run = {(byte *)sv.edicts, progs_header.entityfield_count, {-1, -1}, 0, -1, 0, 0,
                    0, PR_RUNAWAY_STEP, 0};
    pr_run_t *r = &run;
    prvalue_t *g = progs_globals;
    const progs_statement_t *statements = progs_statements;
    int next_event = PR_NextEvent(r);

    for (;;) {
        const progs_statement_t *st = &statements[++s];
        if (++r->count >= next_event) {
            pr_exec.xstatement = s;
            next_event = PR_StatementEvent(r, st);
        }
        prvalue_t *a = &g[st->a], *b = &g[st->b], *c = &g[st->c];

        switch (st->op) {
        case OP_ADD_F: c->f = a->f + b->f; continue;
        case OP_SUB_F: c->f = a->f - b->f; continue;
        case OP_MUL_F: c->f = a->f * b->f; continue;
        case OP_DIV:   c->f = a->f / b->f; continue;
        case OP_ADD_V: for (int k = 0; k < 3; k++) c[k].f = a[k].f + b[k].f; continue;
        case OP_SUB_V: for (int k = 0; k < 3; k++) c[k].f = a[k].f - b[k].f; continue;
        case OP_MUL_V: c->f = a[0].f * b[0].f + a[1].f * b[1].f + a[2].f * b[2].f; continue;
        case OP_MUL_FV: for (int k = 0; k < 3; k++) c[k].f = a->f * b[k].f; continue;
        case OP_MUL_VF: for (int k = 0; k < 3; k++) c[k].f = b->f * a[k].f; continue;
        case OP_BITAND: c->f = (float)(COM_FloatToInt(a->f) & COM_FloatToInt(b->f)); continue;
        case OP_BITOR:  c->f = (float)(COM_FloatToInt(a->f) | COM_FloatToInt(b->f)); continue;

        case OP_GE:  c->f = a->f >= b->f; continue;
        case OP_LE:  c->f = !(a->f > b->f); continue;
        case OP_GT:  c->f = a->f > b->f; continue;
        case OP_LT:  c->f = a->f < b->f; continue;
        case OP_AND: c->f = a->f != 0 && b->f != 0; continue;
        case OP_OR:  c->f = a->f != 0 || b->f != 0; continue;

        case OP_NOT_F:   c->f = a->f == 0; continue;
        case OP_NOT_V:   c->f = a[0].f == 0 && a[1].f == 0 && a[2].f == 0; continue;
        case OP_NOT_FNC: c->f = !a->i; continue;
        case OP_EQ_F:    c->f = a->f == b->f; continue;
        case OP_EQ_V:    c->f = a[0].f == b[0].f && a[1].f == b[1].f && a[2].f == b[2].f; continue;
        case OP_EQ_E:
        case OP_EQ_FNC:  c->f = a->i == b->i; continue;
        case OP_NE_F:    c->f = a->f != b->f; continue;
        case OP_NE_V:    c->f = a[0].f != b[0].f || a[1].f != b[1].f || a[2].f != b[2].f; continue;
        case OP_NE_E:
        case OP_NE_FNC:  c->f = a->i != b->i; continue;

        case OP_STORE_F: case OP_STORE_ENT: case OP_STORE_FLD: case OP_STORE_S:
        case OP_STORE_FNC:
            *b = *a;
            continue;
        case OP_STORE_V: b[0] = a[0]; b[1] = a[1]; b[2] = a[2]; continue;

        case OP_IFNOT: if (!a->bits) s += (int16_t)st->b - 1; continue;
        case OP_IF:    if (a->bits) s += (int16_t)st->b - 1; continue;
        case OP_GOTO:  s += (int16_t)st->a - 1; continue;

        // Each of the rest checks a value, calls out or leaves: it first makes its statement
        // the current one, which error reports, stack traces and new edicts read.
        case OP_NOT_S:
            pr_exec.xstatement = s;
            c->f = !a->i || !*PR_RunString(a->i);
            continue;
        case OP_NOT_ENT:
            pr_exec.xstatement = s;
            PR_CheckEntity(r, "PR_ExecuteProgram9", a->i);
            c->f = !a->i;
            continue;
        case OP_EQ_S:
            pr_exec.xstatement = s;
            c->f = !pr_CompareStrings("PR_ExecuteProgram8", a->i, b->i);
            continue;
        case OP_NE_S:
            pr_exec.xstatement = s;
            c->f = (float)pr_CompareStrings("PR_ExecuteProgram8", a->i, b->i);
            continue;

        case OP_STOREP_F: case OP_STOREP_ENT: case OP_STOREP_FLD: case OP_STOREP_S:
        case OP_STOREP_FNC:
            pr_exec.xstatement = s;
            *PR_StoreTarget(r, b->i, 4) = *a;
            continue;
        case OP_STOREP_V: {
            pr_exec.xstatement = s;
            prvalue_t *w = PR_StoreTarget(r, b->i, 12);
            w[0] = a[0]; w[1] = a[1]; w[2] = a[2];
            continue;
        }
        case OP_ADDRESS:
            pr_exec.xstatement = s;
            c->i = PR_Address(r, a->i, b->i);
            continue;
        case OP_LOAD_F: case OP_LOAD_FLD: case OP_LOAD_ENT: case OP_LOAD_S: case OP_LOAD_FNC:
            pr_exec.xstatement = s;
            *c = *PR_FieldWord(r, "PR_ExecuteProgram3", "PR_ExecuteProgram4", a->i, b->i, 1);
            continue;
        case OP_LOAD_V: {
            pr_exec.xstatement = s;
            const prvalue_t *w =
                PR_FieldWord(r, "PR_ExecuteProgram3", "PR_ExecuteProgram4", a->i, b->i, 3);
            c[0] = w[0]; c[1] = w[1]; c[2] = w[2];
            continue;
        }
        case OP_STATE:
            pr_exec.xstatement = s;
            PR_State(r, a, b);
            continue;

        case OP_CALL0: case OP_CALL1: case OP_CALL2: case OP_CALL3: case OP_CALL4:
        case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8:
            pr_exec.xstatement = s;
            s = PR_Call(r, st, s);
            next_event = PR_NextEvent(r);   // a builtin may have switched tracing
            continue;

        case OP_DONE:
        case OP_RETURN:
            pr_exec.xstatement = s;
            g[1] = a[0]; g[2] = a[1]; g[3] = a[2];
            s = PR_Leave();
            if (pr_exec.depth != exit_depth)
                continue;
            if (pr_exec.max_depth >= PR_EXCESSIVE_DEPTH)
                PR_Warn("PR_ExecuteProgram", "excessive stack (%d, normal max = %d)\n",
                        pr_exec.max_depth, PR_EXCESSIVE_DEPTH - 1);
            return;

        default:
            pr_exec.xstatement = s;
            pr_exec.full_context = 1;
            PR_RunError("PR_ExecuteProgram: bad opcode %i", st->op);
        }
    }
}

void PR_ExecuteProgram(int function, const char *description) {
    if (function <= 0 || function >= progs_header.functions_count) {
        if (pr_sysvars && pr_sysvars->self)
            ED_Print((edict_t *)pr_EdictOffset("PR_ExecuteProgram1", pr_sysvars->self, 0));
        if (!function)
            Host_Error("PR_ExecuteProgram1: NULL '%s' function", description);
        Host_Error("PR_ExecuteProgram1: invalid '%s' function (%d, max = %d)", description,
                   function, progs_header.functions_count);
    }
    pr_exec.trace = 0;
    pr_exec.max_depth = 0;
    int exit_depth = pr_exec.depth;
    progs_function_t *f = &pr_functions[function];
    // Map text can name a builtin as a classname or a think function: it runs as a builtin
    // called without arguments, never as statements before the table's start.
    if (f->first_statement < 0) {
        PR_CallBuiltin(f->first_statement, 0);
        return;
    }
    PR_Run(PR_EnterFunction(f), exit_depth);
}

//==== Printing ================================================================================

static const char *PR_PadGlobalText(char *text) {
    size_t length = strlen(text);
    while (length < PR_GLOBAL_TEXT_WIDTH)
        text[length++] = ' ';
    text[length++] = ' ';
    text[length] = 0;
    return text;
}

const char *PR_GlobalString(int word) {
    static char text[PR_VALUE_TEXT + PR_GLOBAL_TEXT_WIDTH + 2];
    word = pr_ChkGlobalNamed("PR_GlobalString", word);
    const progs_def_t *def = ED_GlobalAtOfs(word);
    if (def)
        snprintf(text, PR_VALUE_TEXT, "%i(%s)%s", word, PR_DefName(def),
                 PR_ValueString(def->type, &progs_globals[word]));
    else
        snprintf(text, PR_VALUE_TEXT, "%i(?]", word);
    return PR_PadGlobalText(text);
}

const char *PR_GlobalStringNoContents(int word) {
    static char text[PR_VALUE_TEXT + PR_GLOBAL_TEXT_WIDTH + 2];
    word = pr_ChkGlobalNamed("PR_GlobalStringNoContents", word);
    const progs_def_t *def = ED_GlobalAtOfs(word);
    if (def)
        snprintf(text, PR_VALUE_TEXT, "%i(%s)", word, PR_DefName(def));
    else
        snprintf(text, PR_VALUE_TEXT, "%i(?]", word);
    return PR_PadGlobalText(text);
}

void PR_PrintStatement(const progs_statement_t *s) {
    if (s->op < OP_COUNT)
        Con_SafePrintf("%-10s ", pr_opnames[s->op]);
    if (s->op == OP_IF || s->op == OP_IFNOT) {
        Con_SafePrintf("%sbranch %i", PR_GlobalString(s->a), (int16_t)s->b);
    } else if (s->op == OP_GOTO) {
        Con_SafePrintf("branch %i", (int16_t)s->a);
    } else if (s->op >= OP_STORE_F && s->op <= OP_STORE_FNC) {
        Con_SafePrintf("%s", PR_GlobalString(s->a));
        Con_SafePrintf("%s", PR_GlobalStringNoContents(s->b));
    } else {
        if (s->a)
            Con_SafePrintf("%s", PR_GlobalString(s->a));
        if (s->b)
            Con_SafePrintf("%s", PR_GlobalString(s->b));
        if (s->c)
            Con_SafePrintf("%s", PR_GlobalStringNoContents(s->c));
    }
    Con_SafePrintf("\n");
}

void PR_StackTrace(void) {
    pr_exec_t *x = &pr_exec;
    if (x->depth <= 0) {
        Con_SafePrintf("<NO STACK>\n");
        return;
    }
    x->printing_trace = 1;
    int depth = x->depth > PR_MAX_STACK_DEPTH ? PR_MAX_STACK_DEPTH : x->depth;
    x->stack[depth].statement = x->xstatement;
    x->stack[depth].function = x->xfunction;
    for (int i = depth; i >= 1; i--) {
        const progs_function_t *f = x->stack[i].function;
        if (!f)
            Con_SafePrintf("<NO FUNCTION>\n");
        else
            Con_SafePrintf("%12s : %s : statement %i\n", PR_FunctionFile(f), PR_FunctionName(f),
                           x->stack[i].statement - f->first_statement);
    }
    x->printing_trace = 0;
}

void PR_PrintContext(void) {
    pr_exec_t *x = &pr_exec;
    const progs_function_t *f = x->xfunction;
    if (f) {
        int last = x->xstatement;
        int first = last;
        if (x->full_context || developer.value > 2)
            first -= PR_CONTEXT_STATEMENTS;
        if (first < f->first_statement)
            first = f->first_statement;
        for (int i = first; i <= last && i < progs_header.statements_count; i++)
            PR_PrintStatement(&progs_statements[i]);
    }
    x->full_context = 0;
    PR_StackTrace();
}

void PR_TraceOnce(void) {
    if (!pr_exec.xfunction || pr_exec.printing_context)
        return;
    pr_exec.printing_context = 1;
    PR_PrintContext();
    pr_exec.printing_context = 0;
}

//==== Errors and warnings =====================================================================

void PR_ResetStack(void) {
    pr_exec.depth = 0;
    pr_exec.local_used = 0;
    pr_exec.xstatement = 0;
    pr_exec.xfunction = nullptr;
    // An error raised inside a print leaves these set; the next print must not be refused.
    pr_exec.printing_trace = 0;
    pr_exec.printing_context = 0;
}

void PR_RunError(const char *format, ...) {
    char    text[PR_ERROR_TEXT];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    PR_PrintContext();
    Con_Printf("%s\n", text);
    PR_ResetStack();
    Host_Error("Program error");
}

void PR_RunError2(const char *format, ...) {
    char    text[PR_ERROR_TEXT];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    if (!pr_exec.printing_trace && pr_exec.depth > 0)
        PR_StackTrace();
    PR_ResetStack();
    Sys_Error("%s", text);
}

void PR_Warn(const char *reporter, const char *format, ...) {
    char    text[PR_ERROR_TEXT];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Con_SafePrintf("\002%s: ", reporter);
    Con_SafePrintf("%s", text);
}

void PR_DevWarn(const char *reporter, const char *format, ...) {
    char    text[PR_ERROR_TEXT];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Con_DPrintf("\002%s: ", reporter);
    Con_DPrintf("%s", text);
}

//==== Builtins kept here ======================================================================

void PF_Fixme(void) {
    PR_RunError("PF_Fixme: unimplemented builtin");
}

void PF_statementtraceon(void) {
    pr_exec.trace = 1;
}

void PF_statementtraceoff(void) {
    pr_exec.trace = 0;
}

//==== Console commands ========================================================================

void PR_Profile_f(void) {
    if (!PR_ProgsLoaded()) {
        Con_Printf("No progs loaded, can't profile\n");
        return;
    }
    for (int printed = 0;; printed++) {
        progs_function_t *best = nullptr;
        for (int i = 0; i < progs_header.functions_count; i++) {
            progs_function_t *f = &pr_functions[i];
            if (f->profile > 0 && (!best || f->profile > best->profile))
                best = f;
        }
        if (!best)
            return;
        if (printed < 10)
            Con_Printf("%9i %s\n", best->profile, PR_FunctionName(best));
        best->profile = 0;
    }
}
