// pr_check.cpp: the guarded accessors: every entity, field, function, global word and string
// value the game program hands over is checked here before the engine follows it. A bad one
// is fatal through PR_RunError2 (pr_exec.cpp), naming the caller.
#include "progs/pr_local.h"

#include <math.h>
#include <string.h>

#include "core/console.h"
#include "core/host_state.h"
#include "core/mem.h"

//==== State ===================================================================================

// The engine's memory block, found once per load: a program text must end inside it.
static uintptr_t pr_memory_low, pr_memory_high;
// Its reach below the string block and its size, as the folder's compares read them.
uintptr_t        pr_memory_below, pr_memory_span;

//==== Static helpers ==========================================================================

// Where a string value points, computed without forming an out-of-range pointer.
static uintptr_t PR_StringAddress(string_t offset) {
    return (uintptr_t)progs_strings + (uintptr_t)(intptr_t)offset;
}

// How far the memory block reaches from base: the largest n with [base, base + n) inside it,
// or with downward set the largest n with base - n inside it. A doubling, then halving search.
static uintptr_t PR_BlockReach(uintptr_t base, int downward) {
    auto inside = [base, downward](uintptr_t n) {
        return downward ? Hunk_Contains((const void *)(base - n), 1)
                        : Hunk_Contains((const void *)base, (int)n);
    };
    uintptr_t good = 0, bad = 1;
    while (bad < ((uintptr_t)1 << 31) && inside(bad)) {
        good = bad;
        bad *= 2;
    }
    while (bad - good > 1) {
        uintptr_t middle = good + (bad - good) / 2;
        if (inside(middle))
            good = middle;
        else
            bad = middle;
    }
    return good;
}

// True when a zero byte ends the text before the engine's memory block does. Texts of the
// string block pass at once: the loader made sure the block ends with a zero.
static int PR_StringReadable(string_t offset) {
    if (offset >= 0 && offset < progs_header.strings_size)
        return 1;
    uintptr_t p = PR_StringAddress(offset);
    if (p < pr_memory_low || p >= pr_memory_high)
        return 0;
    return memchr((const void *)p, 0, pr_memory_high - p) != nullptr;
}

static void PR_WarnFreeEdict(int number) {
    const edict_debug_t *debug = &edict_debug[number];
    PR_TraceOnce();
    if (debug->function > 0 && debug->function < progs_header.functions_count) {
        const progs_function_t *f = &pr_functions[debug->function];
        Con_SafePrintf("removed at %s : %s : statement %i\n", PR_FunctionFile(f),
                       PR_FunctionName(f), debug->statement - f->first_statement);
    }
    PR_Warn("pr_GetEdict", "accessing free edict %d", number);
    pr_PrMember(debug->classname);
    pr_PrMember(debug->model);
    Con_SafePrintf(", %.3fs\n", fabs(sv.time - edict_free_time[number]));
}

//==== Entry points: memory ====================================================================

void PR_FindMemoryBounds(void) {
    uintptr_t base = (uintptr_t)progs_strings;
    pr_memory_high = base + PR_BlockReach(base, 0);
    pr_memory_low = base - PR_BlockReach(base, 1);
    pr_memory_below = base - pr_memory_low;
    pr_memory_span = pr_memory_high - pr_memory_low;
}

//==== Edicts ==================================================================================

edict_t *pr_EdictByNumber(const char *name, int number) {
    if (number < 0 || number >= sv.max_edicts)
        PR_RunError2("%s: bad edict %i, max = %d", name, number, sv.max_edicts);
    return ED_EdictAt(number);
}

int pr_ChkEdictOffset(const char *name, int offset, int size) {
    int edict_size = progs_edict_size;
    if (offset < 0 || offset / edict_size >= sv.num_edicts)
        PR_RunError2("%s: invalid edict %d, max = %d", name, offset / edict_size,
                     sv.num_edicts);
    int rest = offset % edict_size;
    if (size == 0 ? rest != 0 : rest < EDICT_HEADER_SIZE || rest + size > edict_size)
        PR_RunError2("%s: misaligned edict %g", name, offset / (double)edict_size);
    return offset;
}

byte *pr_EdictOffset(const char *name, int offset, int size) {
    return (byte *)sv.edicts + pr_ChkEdictOffset(name, offset, size);
}

int pr_EdictNumber(const char *name, const edict_t *edict) {
    return pr_ChkEdictOffset(name, ED_ValueOf(edict), 0) / progs_edict_size;
}

edict_t *pr_GetEdict(const char *name, int word) {
    int value = progs_globals[pr_ChkGlobalNamed(name, word)].i;
    edict_t *edict = (edict_t *)pr_EdictOffset(name, value, 0);
    int number = value / progs_edict_size;
    if (edict_free[number] && developer.value > 1)
        PR_WarnFreeEdict(number);
    return edict;
}

//==== Functions and fields ====================================================================

int pr_ChkFunction(const char *name, int index) {
    if (index < 0 || index >= progs_header.functions_count)
        PR_RunError2("%s: invalid function %d, max = %d", name, index,
                     progs_header.functions_count);
    return index;
}

int pr_ChkField(const char *name, int field) {
    if (field < 0 || field >= progs_header.entityfield_count)
        PR_RunError2("%s: invalid entity field (%d, max = %d)", name, field,
                     progs_header.entityfield_count);
    return field;
}

//==== Global words ============================================================================

int pr_ChkGlobalAt(const char *name, int word, int statement) {
    if (word < 0)
        word &= 0xffff;
    if (word >= progs_header.globals_count) {
        char where[32] = "";
        if (statement >= 0)
            snprintf(where, sizeof(where), ": statement %d", statement);
        PR_RunError2("%s%s: invalid global %d, max = %d", name, where, word,
                     progs_header.globals_count);
    }
    return word;
}

int pr_ChkGlobals(int word) {
    return pr_ChkGlobalAt("pr_ChkGlobals", word, -1);
}

int pr_ChkGlobalNamed(const char *name, int word) {
    return pr_ChkGlobalAt(name, word, -1);
}

int pr_ChkStatementGlobal(const char *name, int word, int statement) {
    return pr_ChkGlobalAt(name, word, statement);
}

//==== Strings =================================================================================

int pr_ChkString(const char *name, string_t offset) {
    if (!PR_StringReadable(offset))
        PR_RunError2("%s: invalid string pointer 0x%08x", name,
                     (unsigned)PR_StringAddress(offset));
    return offset;
}

void PR_RefuseCompare(const char *name, string_t a, string_t b) {
    pr_ChkString(name, a);
    pr_ChkString(name, b);
    PR_RunError2("%s: invalid string pointer 0x%08x", name, (unsigned)PR_StringAddress(a));
}

int pr_CompareStrings(const char *name, string_t a, string_t b) {
    int order = PR_StringOrder(a, b);
    if (order == PR_STRINGS_REFUSED)
        PR_RefuseCompare(name, a, b);
    return order;
}

const char *pr_StringPtr(const char *name, string_t offset) {
    return (const char *)PR_StringAddress(pr_ChkString(name, offset));
}

const char *pr_GetString(int word) {
    return pr_StringPtr("pr_GetString", progs_globals[pr_ChkGlobalNamed("pr_GetString", word)].i);
}

const char *pr_GetEString(edict_t *edict, int field) {
    return pr_StringPtr("pr_GetEString", ED_FieldWords(edict)[pr_ChkField("pr_GetEString",
                                                                          field)].i);
}

void pr_PrMember(string_t value) {
    if (!value)
        return;
    const char *text = pr_StringPtr("pr_PrMember", value);
    if (*text)
        Con_SafePrintf(", %s", text);
}
