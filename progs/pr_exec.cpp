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

// Parameter i comes from words 4 + 3i on; each lands in the callee's next words from
// first_parm on. The caller reads the record before any word is stored: a word stored could
// otherwise be a byte of it. One test covers the usual record, every size at most 3 and every
// destination a word the program has: its sources then all lie below the system globals.
// Any other record is copied word by word through the checks.
static inline void PR_CopyParameters(int dest, int parm_count, uint64_t packed) {
    prvalue_t *g = progs_globals;
    // With every byte at most 3 their sum (at most 24) collects in the top byte.
    int total = (int)((packed * 0x0101010101010101u) >> 56);
    if (!(packed & 0xfcfcfcfcfcfcfcfcu) && dest >= 0 &&
        (int64_t)dest + total <= progs_header.globals_count) {
        static_assert(4 + 3 * PROGS_MAX_PARMS <= PROGS_SYSTEM_GLOBALS, "argument words");
        for (int i = 0; i < parm_count; i++, packed >>= 8) {
            const prvalue_t *source = &g[4 + 3 * i];
            prvalue_t       *to = &g[dest];
            int              size = (int)(packed & 0xff);
            // In word order, as the checked copy goes: the two ranges may overlap.
            if (size > 0)
                to[0] = source[0];
            if (size > 1)
                to[1] = source[1];
            if (size > 2)
                to[2] = source[2];
            dest += size;
        }
        return;
    }
    for (int i = 0; i < parm_count; i++, packed >>= 8) {
        int size = (int)(packed & 0xff), source = 4 + 3 * i;
        for (int j = 0; j < size; j++, dest++)
            g[pr_ChkGlobalNamed("PR_EnterFunction2", dest)] =
                g[pr_ChkGlobalNamed("PR_EnterFunction3", source + j)];
    }
}

// The bodies of PR_EnterFunction and PR_LeaveFunction, inlined into the statement loop. The
// stacks' counts are kept in locals while words are stored, which the compiler must assume
// could change them.
static inline int PR_Enter(progs_function_t *f) {
    pr_exec_t *x = &pr_exec;
    const int first_statement = f->first_statement, locals = f->locals, first = f->first_parm;
    const int parm_count = f->parm_count;           // 0 to 8, checked at load
    uint64_t  packed;                               // the sizes, parameter 0 in the low byte
    memcpy(&packed, f->parm_sizes, sizeof(packed));
    if (parm_count < PROGS_MAX_PARMS)
        packed &= ((uint64_t)1 << (8 * parm_count)) - 1;

    int depth = x->depth;
    x->stack[depth].statement = x->xstatement;
    x->stack[depth].function = x->xfunction;
    x->depth = ++depth;
    if (depth >= PR_MAX_STACK_DEPTH)
        PR_RunError("PR_EnterFunction: stack overflow (%d, max = %d)", depth,
                    PR_MAX_STACK_DEPTH - 1);
    if (depth > x->max_depth)
        x->max_depth = depth;

    int used = x->local_used;
    if (used + locals > PR_LOCAL_STACK_SIZE)
        PR_RunError("PR_EnterFunction: locals stack overflow (%d, max = %d)", used + locals,
                    PR_LOCAL_STACK_SIZE);
    x->local_used = used + locals;
    prvalue_t *saved = &x->local_stack[used];
    if (PR_WordsInside(first, locals)) {
        memcpy(saved, &progs_globals[first], (size_t)locals * sizeof(*saved));
    } else {
        for (int k = 0; k < locals; k++)
            saved[k] = progs_globals[pr_ChkGlobalNamed("PR_EnterFunction1", first + k)];
    }

    PR_CopyParameters(first, parm_count, packed);
    x->xfunction = f;
    return first_statement - 1;
}

static inline int PR_Leave(void) {
    pr_exec_t              *x = &pr_exec;
    int                     depth = x->depth;
    const progs_function_t *f = x->xfunction;
    if (depth < 1 || !f)
        PR_RunError("PR_LeaveFunction: prog stack underflow (%d)", depth);
    const int locals = f->locals, first = f->first_parm;
    int       used = x->local_used - locals;
    x->local_used = used;
    if (used < 0)
        PR_RunError("PR_LeaveFunction: locals stack underflow (%d)", used);
    const prvalue_t *saved = &x->local_stack[used];
    if (PR_WordsInside(first, locals)) {
        memcpy(&progs_globals[first], saved, (size_t)locals * sizeof(*saved));
    } else {
        for (int k = 0; k < locals; k++)
            progs_globals[pr_ChkGlobalNamed("PR_LeaveFunction", first + k)] = saved[k];
    }
    x->depth = --depth;
    x->xfunction = x->stack[depth].function;
    return x->stack[depth].statement;
}

int PR_EnterFunction(progs_function_t *f) {
    return PR_Enter(f);
}

int PR_LeaveFunction(void) {
    return PR_Leave();
}

//==== The statement loop ======================================================================

// What one run keeps. The loop holds the statement and the statements left before its next
// stop in registers; the run's count is event_at minus that. Checks of entity values are
// arithmetic on the edict table's end and size, the edict count only growing while a level
// runs; a value they refuse gets the accessor's own check, which also tells a good value
// of an edict spawned since the run looked.
typedef struct {
    byte    *edicts;
    int      field_count;
    uint32_t entity_end;                // sv.num_edicts x progs_edict_size when last looked
    uint64_t entity_divisor;            // 2^64 / progs_edict_size rounded up
    int      valid_pointer;             // pointer made by the last ADDRESS, room for 4 bytes
    int      valid_vector;              // the same when it has room for 12; -1 none
    int      last_edict;                // entity of the last load, ADDRESS or STATE
    int      event_at;                  // count at which the loop stops by next
    int      next_countdown;            // count of the next runaway line
    int      profile_mark;              // count at the last call
} pr_run_t;

static inline int PR_StatementIndex(const progs_statement_t *st) {
    return (int)(st - progs_statements);
}

static void PR_LookAtEdicts(pr_run_t *r) {
    int64_t end = (int64_t)sv.num_edicts * progs_edict_size;   // below 2^31 with a good table
    r->entity_end = end < 0 ? 0 : end > INT32_MAX ? (uint32_t)INT32_MAX : (uint32_t)end;
}

// An entity value names an edict: a multiple of the edict size below the table's end. For
// values below 2^32, x times the rounded-up 2^64 / size, kept to 64 bits, is below that
// divisor exactly when x is a multiple of the size.
static inline int PR_EntityNamesEdict(const pr_run_t *r, int entity) {
    uint32_t value = (uint32_t)entity;  // negative ones lie past the end
    return value < r->entity_end && (uint64_t)value * r->entity_divisor < r->entity_divisor;
}

// The accessor's check of a value that the quick one refused; returns when it is good
// after all.
[[gnu::noinline, gnu::cold]] static void PR_CheckEntityFully(pr_run_t *r,
                                                               const progs_statement_t *st,
                                                               const char *name, int entity) {
    pr_exec.xstatement = PR_StatementIndex(st);
    pr_ChkEdictOffset(name, entity, 0);
    PR_LookAtEdicts(r);
}

static inline void PR_CheckEntity(pr_run_t *r, const progs_statement_t *st, const char *name,
                                  int entity) {
    if (!PR_EntityNamesEdict(r, entity))
        PR_CheckEntityFully(r, st, name, entity);
}

// Fields field to field + words - 1, one of which the quick test refused: the accessor
// refuses it too.
[[noreturn, gnu::noinline, gnu::cold]] static void PR_BadField(const progs_statement_t *st,
                                                                 const char *name, int field,
                                                                 int words) {
    pr_exec.xstatement = PR_StatementIndex(st);
    pr_ChkField(name, field);
    pr_ChkField(name, field + words - 1);
    PR_RunError2("%s: invalid entity field (%d, max = %d)", name, field + words - 1,
                 progs_header.entityfield_count);
}

static inline prvalue_t *PR_FieldWord(pr_run_t *r, const progs_statement_t *st,
                                      const char *entity_name, const char *field_name,
                                      int entity, int field, int words) {
    PR_CheckEntity(r, st, entity_name, entity);
    if ((unsigned)field > (unsigned)(r->field_count - words))     // negative ones as well
        PR_BadField(st, field_name, field, words);
    r->last_edict = entity;
    return (prvalue_t *)(r->edicts + entity + EDICT_HEADER_SIZE) + field;
}

[[gnu::noinline, gnu::cold]] static void PR_CheckPointerFully(const progs_statement_t *st,
                                                                int pointer, int bytes) {
    pr_exec.xstatement = PR_StatementIndex(st);
    pr_ChkEdictOffset("PR_ExecuteProgram7", pointer, bytes);
}

// STOREP nearly always stores through the pointer that the ADDRESS just before made.
static inline prvalue_t *PR_StoreTarget(const pr_run_t *r, const progs_statement_t *st,
                                        int pointer, int bytes) {
    if (pointer != (bytes > 4 ? r->valid_vector : r->valid_pointer))
        PR_CheckPointerFully(st, pointer, bytes);
    return (prvalue_t *)(r->edicts + pointer);
}

[[noreturn, gnu::noinline, gnu::cold]] static void PR_WorldAssignment(
    const progs_statement_t *st) {
    pr_exec.xstatement = PR_StatementIndex(st);
    pr_exec.full_context = 1;
    PR_RunError("PR_ExecuteProgram: assignment to world entity");
}

static inline int PR_Address(pr_run_t *r, const progs_statement_t *st, int entity,
                             int field) {
    PR_FieldWord(r, st, "PR_ExecuteProgram5", "PR_ExecuteProgram6", entity, field, 1);
    if (entity == 0 && sv.state == SV_STATE_ACTIVE)
        PR_WorldAssignment(st);
    int pointer = entity + EDICT_HEADER_SIZE + 4 * field;
    r->valid_pointer = pointer;
    r->valid_vector = field + 3 <= r->field_count ? pointer : -1;
    return pointer;
}

static inline const char *PR_RunString(string_t value) {
    return pr_StringPtr("PR_ExecuteProgram8", value);
}

[[noreturn, gnu::noinline, gnu::cold]] static void PR_RefuseRunStrings(
    const progs_statement_t *st, string_t a, string_t b) {
    pr_exec.xstatement = PR_StatementIndex(st);
    PR_RefuseCompare("PR_ExecuteProgram8", a, b);
}

// EQ_S and NE_S: pr_CompareStrings with the compare inline and the report out of line.
static inline int PR_RunStringOrder(const progs_statement_t *st, string_t a, string_t b) {
    int order = PR_StringOrder(a, b);
    if (order == PR_STRINGS_REFUSED)
        PR_RefuseRunStrings(st, a, b);
    return order;
}

static void PR_State(pr_run_t *r, const progs_statement_t *st, const prvalue_t *frame,
                     const prvalue_t *think) {
    int self = pr_sysvars->self;
    PR_CheckEntity(r, st, "PR_ExecuteProgram9", self);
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
// next runaway line or the limit.
static inline int PR_NextEvent(const pr_run_t *r, int count) {
    if (pr_exec.trace)
        return count + 1;
    return r->next_countdown < PR_RUNAWAY_LIMIT ? r->next_countdown : PR_RUNAWAY_LIMIT;
}

// Sets the next stop after the count-th statement; returns the statements until it, at least
// one, so that the loop's countdown always meets zero.
static inline int PR_Resume(pr_run_t *r, int count) {
    int next = PR_NextEvent(r, count);
    r->event_at = next > count ? next : count + 1;
    return r->event_at - count;
}

// The runaway lines and limit, and the trace, at the statement the count reached event_at
// with; returns the statements until the next stop.
static int PR_StatementEvent(pr_run_t *r, const progs_statement_t *st) {
    int count = r->event_at;
    pr_exec.xstatement = PR_StatementIndex(st);
    if (count >= PR_RUNAWAY_LIMIT)
        PR_RunError("runaway loop error %d", PR_RUNAWAY_LIMIT);
    if (count >= r->next_countdown) {
        Con_Printf("PR_ExecuteProgram: runaway loop %d\n",
                   (PR_RUNAWAY_LIMIT - count) / PR_RUNAWAY_STEP);
        if (pr_client_hooks.Stalled)
            pr_client_hooks.Stalled();
        r->next_countdown += PR_RUNAWAY_STEP;
    }
    if (pr_exec.trace)
        PR_PrintStatement(st);
    return PR_Resume(r, count);
}

// CALL0 to CALL8 of function value `value` as the count-th statement of the run: the
// profile, the argument count and the checks of the value; returns the callee.
static inline progs_function_t *PR_Callee(pr_run_t *r, const progs_statement_t *st,
                                          int value, int count) {
    int s = PR_StatementIndex(st);
    pr_exec.xstatement = s;
    progs_function_t *current = pr_exec.xfunction;
    current->profile = (int32_t)((uint32_t)current->profile + (count - r->profile_mark));
    r->profile_mark = count;
    progs_arg_count = st->op - OP_CALL0;
    if (!value)
        PR_NullCall(r, s);
    if ((unsigned)value >= (unsigned)progs_header.functions_count)
        pr_ChkFunction("PR_ExecuteProgram2", value);
    return &pr_functions[value];
}

static void PR_Run(int s, int exit_depth) {
    pr_run_t run = {};
    run.edicts = (byte *)sv.edicts;
    run.field_count = progs_header.entityfield_count;
    run.entity_divisor = UINT64_MAX / (uint64_t)progs_edict_size + 1;
    run.valid_pointer = run.valid_vector = -1;
    run.next_countdown = PR_RUNAWAY_STEP;
    run.event_at = PR_NextEvent(&run, 0);
    PR_LookAtEdicts(&run);
    pr_run_t *r = &run;
    prvalue_t *g = progs_globals;
    const progs_statement_t *statements = progs_statements;
    const progs_statement_t *st = &statements[s + 1];
    int left = r->event_at;             // statements until the next stop; the count is 0

    for (;; st++) {
        if (--left == 0)
            left = PR_StatementEvent(r, st);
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

        case OP_IFNOT: if (!a->bits) st += (int16_t)st->b - 1; continue;
        case OP_IF:    if (a->bits) st += (int16_t)st->b - 1; continue;
        case OP_GOTO:  st += (int16_t)st->a - 1; continue;

        // The checks below make their statement the current one, which error reports and
        // stack traces read, only on their way to an error; statements that call out set it
        // first, as builtins and new edicts read it too.
        case OP_NOT_S:
            pr_exec.xstatement = PR_StatementIndex(st);
            c->f = !a->i || !*PR_RunString(a->i);
            continue;
        case OP_NOT_ENT:
            PR_CheckEntity(r, st, "PR_ExecuteProgram9", a->i);
            c->f = !a->i;
            continue;
        case OP_EQ_S:
            c->f = !PR_RunStringOrder(st, a->i, b->i);
            continue;
        case OP_NE_S:
            c->f = (float)PR_RunStringOrder(st, a->i, b->i);
            continue;

        case OP_STOREP_F: case OP_STOREP_ENT: case OP_STOREP_FLD: case OP_STOREP_S:
        case OP_STOREP_FNC:
            *PR_StoreTarget(r, st, b->i, 4) = *a;
            continue;
        case OP_STOREP_V: {
            prvalue_t *w = PR_StoreTarget(r, st, b->i, 12);
            w[0] = a[0]; w[1] = a[1]; w[2] = a[2];
            continue;
        }
        case OP_ADDRESS:
            c->i = PR_Address(r, st, a->i, b->i);
            continue;
        case OP_LOAD_F: case OP_LOAD_FLD: case OP_LOAD_ENT: case OP_LOAD_S: case OP_LOAD_FNC:
            *c = *PR_FieldWord(r, st, "PR_ExecuteProgram3", "PR_ExecuteProgram4", a->i, b->i, 1);
            continue;
        case OP_LOAD_V: {
            const prvalue_t *w =
                PR_FieldWord(r, st, "PR_ExecuteProgram3", "PR_ExecuteProgram4", a->i, b->i, 3);
            c[0] = w[0]; c[1] = w[1]; c[2] = w[2];
            continue;
        }
        case OP_STATE:
            PR_State(r, st, a, b);
            continue;

        case OP_CALL0: case OP_CALL1: case OP_CALL2: case OP_CALL3: case OP_CALL4:
        case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8: {
            int count = r->event_at - left;
            progs_function_t *f = PR_Callee(r, st, a->i, count);
            if (f->first_statement >= 0) {
                st = &statements[PR_Enter(f)];
                continue;
            }
            PR_CallBuiltin(f->first_statement, st->op - OP_CALL0);
            left = PR_Resume(r, count);     // the builtin may have switched tracing
            continue;
        }

        case OP_DONE:
        case OP_RETURN:
            pr_exec.xstatement = PR_StatementIndex(st);
            g[1] = a[0]; g[2] = a[1]; g[3] = a[2];
            st = &statements[PR_Leave()];
            if (pr_exec.depth != exit_depth)
                continue;
            if (pr_exec.max_depth >= PR_EXCESSIVE_DEPTH)
                PR_Warn("PR_ExecuteProgram", "excessive stack (%d, normal max = %d)\n",
                        pr_exec.max_depth, PR_EXCESSIVE_DEPTH - 1);
            return;

        default:
            pr_exec.xstatement = PR_StatementIndex(st);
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
